#pragma once
// DOS directory search (find first, find next) over the host's directories.
//
// Find first takes a snapshot of every matching entry, sorted by name so
// that a run does not depend on the order of the directory listing; find
// next walks the snapshot. Names are matched case-insensitively with "*"
// (any run of characters) and "?" (exactly one character); a pattern
// without wildcards finds the one entry of that name.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_file.h"

namespace dos {

namespace attr {
inline constexpr std::uint8_t kReadOnly = 0x01;
inline constexpr std::uint8_t kHidden = 0x02;
inline constexpr std::uint8_t kSystem = 0x04;
inline constexpr std::uint8_t kVolume = 0x08;
inline constexpr std::uint8_t kDirectory = 0x10;
inline constexpr std::uint8_t kArchive = 0x20;
inline constexpr std::uint8_t kAnyFile = 0x3F;
}  // namespace attr

struct SearchRec {
  // Current match: the bare name (no directory part), size, attributes and
  // modification time (seconds since the epoch).
  std::string name;
  std::uint32_t size = 0;
  std::uint8_t attributes = 0;
  std::int64_t time = 0;

  // The snapshot of find first; next entry to hand out.
  struct Entry {
    std::string name;
    std::uint32_t size;
    std::uint8_t attributes;
    std::int64_t time;
  };
  std::vector<Entry> matches;
  std::size_t next = 0;
};

// Starts a search. Returns 0 with the first match in `rec`, kNoMoreFiles
// (18) when nothing matches, kPathNotFound (3) when the directory part does
// not exist. Directories are found only when `attributes` holds kDirectory
// and hidden entries (names starting with a dot) only with kHidden; "." and
// ".." are never found. Files larger than 4 GiB report 0xFFFFFFFF.
int FindFirst(std::string_view pattern, std::uint8_t attributes, SearchRec& rec);
// Next match: 0, or kNoMoreFiles when the snapshot is used up.
int FindNext(SearchRec& rec);

// The name test of the search: case-insensitive, "*" any run, "?" one character.
bool MatchesPattern(std::string_view pattern, std::string_view name);

// Whether the text holds "*" or "?".
bool HasWildcards(std::string_view text);

}  // namespace dos
