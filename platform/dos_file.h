#pragma once
// Files as a DOS program of this system sees them, over the host's files.
//
// Input/output results follow the run-time convention the picture code
// relies on: a failing operation records a DOS error code as the pending
// result, and while a result is pending every further file operation does
// nothing, until IoResult() hands the code out and clears it. DOS error codes
// are mapped from the host's errno values.

#include <cstdint>
#include <string>
#include <string_view>

namespace dos {

// DOS and run-time error codes the file layer reports.
enum DosError : int {
  kNoError = 0,
  kInvalidFunction = 1,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kInvalidHandle = 6,
  kNotEnoughMemory = 8,
  kInvalidAccessCode = 12,
  kNoMoreFiles = 18,
  kWriteProtected = 19,
  kReadFault = 30,
  kFileExists = 80,
  kDiskReadError = 100,   // a read returned fewer records than asked
  kDiskWriteError = 101,  // a write stored fewer records than asked
  kFileNotAssigned = 102,
  kFileNotOpen = 103,
  kFileNotOpenForInput = 104,
  kFileNotOpenForOutput = 105,
};

// DOS error code for a host errno value (unknown values give kAccessDenied).
int DosErrorFromErrno(int host_errno);
// The same for a failed open of `name`: a missing directory gives
// kPathNotFound, a missing file in an existing directory kFileNotFound.
int OpenError(int host_errno, const std::string& name);

// The pending input/output result: IoResult() returns it and clears it;
// PendingIoResult() only looks. SetIoResult() records a code unless one is
// already pending (the first failure is the one reported).
int IoResult();
int PendingIoResult();
void SetIoResult(int code);

// Access with which Reset opens a file: 0 read only, 1 write only,
// 2 read and write (the start value).
extern int FileMode;

// An untyped file: a handle, the assigned name and the record size of the
// block operations. The name is kept whole: host paths outgrow the 79
// characters a DOS file record holds.
struct File {
  int handle = -1;
  std::string name;
  std::uint32_t record_size = 128;
  enum class State { kClosed, kOpen } state = State::kClosed;
  bool readable = false;
  bool writable = false;
};

// Every operation below does nothing while an input/output result is
// pending; failures record one.
void Assign(File& file, std::string_view name);
// Opens an existing file with FileMode access.
void Reset(File& file, std::uint32_t record_size = 128);
// Creates (or truncates) the file, open for reading and writing.
void Rewrite(File& file, std::uint32_t record_size = 128);
void Close(File& file);
// Reads count records. With `done` the number of whole records read is
// stored there and a short read is no error; without it a short read
// records kDiskReadError.
void BlockRead(File& file, void* buffer, std::uint32_t count,
               std::uint32_t* done = nullptr);
// Writes count records; a short write records kDiskWriteError unless `done`
// receives the count written.
void BlockWrite(File& file, const void* buffer, std::uint32_t count,
                std::uint32_t* done = nullptr);
// Moves to the given record number.
void Seek(File& file, std::uint32_t record);
// Current record number and size in records (0 after a failure).
std::uint32_t FilePos(File& file);
std::uint32_t FileSize(File& file);
bool Eof(File& file);
// Deletes the (closed) file by its assigned name.
void Erase(File& file);

// Whether two names denote one file on disk: both exist and share device
// and inode (a second name, a link or a differently written path of one
// file). Nothing is recorded as pending.
bool SameFileOnDisk(std::string_view first, std::string_view second);

// int 21h function 42h: moves the position of an open handle. method 0 from
// the start, 1 from the current position, 2 from the end. Returns 0 and the
// new position, or a DOS error code (nothing is recorded as pending).
int MovePointer(int handle, std::int32_t offset, std::uint8_t method,
                std::uint32_t& position);

// int 21h function 30h: the DOS version this layer answers as (7.10, a DOS
// that offers the long-name services).
struct Version {
  std::uint8_t major;
  std::uint8_t minor;
};
Version DosVersion();

// int 21h AX=7147h: current directory through the long-name service. Returns
// the AX answer: 0 on success (the text is stored), 7100h when long names are
// not supported.
std::uint16_t LongNameCurrentDirectory(std::uint8_t drive, std::string& directory);

// Tests: the DOS the layer answers as, and whether it has the long-name
// services (without them 7147h and 7160h answer 7100h). The start state is
// 7.10 with long names.
void SetDosForTest(Version version, bool long_names);

// int 21h AX=7160h CL=1 CH=80h: short path form of a name. Host names have no
// separate short alias, so the name comes back unchanged. Returns 0 on success
// or a DOS error code (an empty name gives kFileNotFound).
int LongNameShortPath(std::string_view name, std::string& short_name);

}  // namespace dos
