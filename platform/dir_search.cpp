/*
 * Searches a directory in two stages. FindFirst splits the pattern at its last slash, filters the
 * directory's entries by name, attributes and file type, and stores the sorted matches in the
 * caller's SearchRec; TakeCurrent then copies one entry at a time into the record's current
 * fields, for FindFirst and for each later FindNext. The search state is held in the record, so
 * searches with separate records do not disturb each other.
 */
#include "platform/dir_search.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "platform/dos_file.h"

namespace dos {
namespace {

char Fold(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// The caller must have checked that `next` is below the number of matches; the index is not tested
// here.
void TakeCurrent(SearchRec& rec) {
  const SearchRec::Entry& entry = rec.matches[rec.next++];
  rec.name = entry.name;
  rec.size = entry.size;
  rec.attributes = entry.attributes;
  rec.time = entry.time;
}

std::uint8_t AttributesOf(const struct stat& info, const std::string& name) {
  std::uint8_t attributes = 0;
  if (S_ISDIR(info.st_mode)) attributes |= attr::kDirectory;
  else attributes |= attr::kArchive;
  if (!name.empty() && name[0] == '.') attributes |= attr::kHidden;
  // Looks at the owner's write bit alone, not at whether this process may write the file.
  if ((info.st_mode & S_IWUSR) == 0) attributes |= attr::kReadOnly;
  return attributes;
}

}  // namespace

bool HasWildcards(std::string_view text) {
  return text.find_first_of("*?") != std::string_view::npos;
}

bool MatchesPattern(std::string_view pattern, std::string_view name) {
  // Iterative matching with one back-tracking point for the last "*":
  // linear in practice and never recursive.
  std::size_t p = 0, n = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  // On a mismatch the last "*" takes one more character and matching resumes behind it. With
  // "a*bc" and "abbc", the star first takes nothing and "c" fails against the second "b"; resume
  // moves from 1 to 2, and "bc" then matches the rest.
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || Fold(pattern[p]) == Fold(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

int FindFirst(std::string_view pattern, std::uint8_t attributes, SearchRec& rec) {
  rec.matches.clear();
  rec.next = 0;
  rec.name.clear();
  rec.size = 0;
  rec.attributes = 0;
  rec.time = 0;

  const std::size_t slash = pattern.find_last_of('/');
  const std::string directory =
      slash == std::string_view::npos ? std::string(".") : std::string(pattern.substr(0, slash + 1));
  const std::string_view name_pattern =
      slash == std::string_view::npos ? pattern : pattern.substr(slash + 1);
  if (name_pattern.empty()) return kNoMoreFiles;

  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return errno == ENOENT || errno == ENOTDIR ? kPathNotFound : DosErrorFromErrno(errno);
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (!MatchesPattern(name_pattern, name)) continue;
    const std::string path = (slash == std::string_view::npos ? std::string() : directory) + name;
    struct stat info {};
    // stat follows symbolic links, so a link is judged by its target, and one whose target is gone
    // is skipped.
    if (stat(path.c_str(), &info) != 0) continue;
    const std::uint8_t found = AttributesOf(info, name);
    if ((found & attr::kDirectory) && !(attributes & attr::kDirectory)) continue;
    if ((found & attr::kHidden) && !(attributes & attr::kHidden)) continue;
    if (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode)) continue;
    const std::uint32_t size =
        info.st_size > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<std::uint32_t>(info.st_size);
    rec.matches.push_back({name, size, found, static_cast<std::int64_t>(info.st_mtime)});
  }
  closedir(dir);
  std::sort(rec.matches.begin(), rec.matches.end(),
            [](const SearchRec::Entry& a, const SearchRec::Entry& b) { return a.name < b.name; });
  if (rec.matches.empty()) return kNoMoreFiles;
  TakeCurrent(rec);
  return 0;
}

// When the snapshot is used up, the current fields keep the last match, so the return value must
// be tested before they are read.
int FindNext(SearchRec& rec) {
  if (rec.next >= rec.matches.size()) return kNoMoreFiles;
  TakeCurrent(rec);
  return 0;
}

}  // namespace dos
