/*
 * Carries out record-based file operations with POSIX calls on a File's descriptor and reports
 * failures through one process-wide pending code. Reset and Rewrite share one opening routine,
 * BlockRead and BlockWrite one transfer loop. Operations that test the pending code return at once
 * while it is set, so a caller may run a series and ask IoResult once at the end, but must ask
 * before work can go on. MovePointer, the long-name functions and SameFileOnDisk stay outside this
 * scheme and answer through their return value.
 */
#include "platform/dos_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace dos {

int FileMode = 2;

namespace {
// Shared by all File objects: a failure on one file also stops work on the others until IoResult
// clears it.
int g_pending = 0;

// Reads or writes the whole count unless the file ends (reads) or the
// device refuses (writes); returns the bytes moved or -1 with errno.
long long TransferAll(int handle, std::uint8_t* bytes, std::size_t count, bool reading) {
  std::size_t total = 0;
  while (total < count) {
    const ssize_t n = reading ? read(handle, bytes + total, count - total)
                              : write(handle, bytes + total, count - total);
    if (n < 0) {
      // A signal arrived before any byte moved, so the same remainder is tried again.
      if (errno == EINTR) continue;
      return -1;
    }
    // End of file on a read: with 300 bytes asked and 200 left, the second round gets 0 and the
    // result is 200.
    if (n == 0) break;
    total += static_cast<std::size_t>(n);
  }
  return static_cast<long long>(total);
}

// While a code is pending this refuses without recording anything, so the first failure stays the
// reported one.
bool UsableOpenFile(File& file) {
  if (g_pending != 0) return false;
  if (file.state != File::State::kOpen) {
    SetIoResult(kFileNotOpen);
    return false;
  }
  return true;
}

}  // namespace

int OpenError(int host_errno, const std::string& name) {
  if (host_errno != ENOENT) return DosErrorFromErrno(host_errno);
  const std::size_t slash = name.find_last_of('/');
  // Without a directory part, or directly under the root, there is no directory to test.
  if (slash == std::string::npos || slash == 0) return kFileNotFound;
  struct stat info {};
  const std::string directory = name.substr(0, slash);
  return stat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? kFileNotFound : kPathNotFound;
}

namespace {

void OpenWith(File& file, int flags, std::uint32_t record_size, bool readable, bool writable) {
  if (g_pending != 0) return;
  if (file.state == File::State::kOpen) Close(file);
  // Closing the previous file may itself have recorded a failure; the new open is then given up,
  // with the file left closed.
  if (g_pending != 0) return;
  // Positions, sizes and transfer counts are divided by the record size, so it must never be zero.
  if (record_size == 0) record_size = 1;
  const int handle = open(file.name.c_str(), flags | O_CLOEXEC, 0666);
  if (handle < 0) {
    SetIoResult(OpenError(errno, file.name));
    return;
  }
  struct stat info {};
  // The host lets a directory be opened read-only, so it has to be turned away here.
  if (fstat(handle, &info) == 0 && S_ISDIR(info.st_mode)) {
    close(handle);
    SetIoResult(kAccessDenied);
    return;
  }
  // The File changes only after every check has passed; a failed open leaves it closed.
  file.handle = handle;
  file.record_size = record_size;
  file.state = File::State::kOpen;
  file.readable = readable;
  file.writable = writable;
}
}  // namespace

int DosErrorFromErrno(int host_errno) {
  switch (host_errno) {
    case 0: return kNoError;
    case ENOENT: return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return kPathNotFound;
    case EMFILE:
    case ENFILE: return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EBUSY:
    case ETXTBSY: return kAccessDenied;
    case EBADF: return kInvalidHandle;
    case ENOMEM: return kNotEnoughMemory;
    case EINVAL: return kInvalidAccessCode;
    case EROFS: return kWriteProtected;
    case EEXIST: return kFileExists;
    case ENOSPC:
    case EFBIG: return kDiskWriteError;
    case EIO: return kReadFault;
    default: return kAccessDenied;
  }
}

int IoResult() {
  const int code = g_pending;
  g_pending = 0;
  return code;
}

int PendingIoResult() { return g_pending; }

void SetIoResult(int code) {
  if (g_pending == 0) g_pending = code;
}

void Assign(File& file, std::string_view name) {
  if (file.state == File::State::kOpen) return;
  file.name.assign(name);
  file.handle = -1;
}

void Reset(File& file, std::uint32_t record_size) {
  // Only the low two bits choose the access: 0x42 gives 2, read and write, and 3 opens the same
  // way.
  const int access = FileMode & 3;
  const int flags = access == 0 ? O_RDONLY : access == 1 ? O_WRONLY : O_RDWR;
  OpenWith(file, flags, record_size, access != 1, access != 0);
}

void Rewrite(File& file, std::uint32_t record_size) {
  OpenWith(file, O_RDWR | O_CREAT | O_TRUNC, record_size, true, true);
}

void Close(File& file) {
  if (!UsableOpenFile(file)) return;
  const int result = close(file.handle);
  // The handle is forgotten even when close fails, because its number may already belong to
  // another file.
  file.handle = -1;
  file.state = File::State::kClosed;
  if (result != 0 && errno != EINTR) SetIoResult(DosErrorFromErrno(errno));
}

void BlockRead(File& file, void* buffer, std::uint32_t count, std::uint32_t* done) {
  // Cleared before the checks, so every early return leaves a count of 0.
  if (done) *done = 0;
  if (!UsableOpenFile(file)) return;
  if (!file.readable) {
    SetIoResult(kAccessDenied);
    return;
  }
  // Multiplied in 64 bits: 70000 records of 70000 bytes would overflow 32.
  const std::uint64_t bytes = std::uint64_t{count} * file.record_size;
  if (bytes > SSIZE_MAX) {
    SetIoResult(kInvalidFunction);
    return;
  }
  const long long got = TransferAll(file.handle, static_cast<std::uint8_t*>(buffer),
                                    static_cast<std::size_t>(bytes), true);
  if (got < 0) {
    SetIoResult(DosErrorFromErrno(errno));
    return;
  }
  // Only whole records count: 300 bytes at record size 128 give 2, though the other 44 bytes are
  // in the buffer and the position is past them.
  const std::uint32_t records = static_cast<std::uint32_t>(got / file.record_size);
  if (done) {
    *done = records;
  } else if (records != count) {
    SetIoResult(kDiskReadError);
  }
}

void BlockWrite(File& file, const void* buffer, std::uint32_t count, std::uint32_t* done) {
  if (done) *done = 0;
  if (!UsableOpenFile(file)) return;
  if (!file.writable) {
    SetIoResult(kAccessDenied);
    return;
  }
  const std::uint64_t bytes = std::uint64_t{count} * file.record_size;
  if (bytes > SSIZE_MAX) {
    SetIoResult(kInvalidFunction);
    return;
  }
  // Dropping const is harmless, since the loop only reads from the buffer when writing to the
  // file.
  const long long put =
      TransferAll(file.handle, const_cast<std::uint8_t*>(static_cast<const std::uint8_t*>(buffer)),
                  static_cast<std::size_t>(bytes), false);
  if (put < 0) {
    SetIoResult(DosErrorFromErrno(errno));
    return;
  }
  const std::uint32_t records = static_cast<std::uint32_t>(put / file.record_size);
  if (done) {
    *done = records;
  } else if (records != count) {
    SetIoResult(kDiskWriteError);
  }
}

void Seek(File& file, std::uint32_t record) {
  if (!UsableOpenFile(file)) return;
  // Widened before multiplying. A target past the end is accepted by the host and does not change
  // the file's size.
  const off_t target = static_cast<off_t>(record) * file.record_size;
  if (lseek(file.handle, target, SEEK_SET) < 0) SetIoResult(DosErrorFromErrno(errno));
}

std::uint32_t FilePos(File& file) {
  if (!UsableOpenFile(file)) return 0;
  const off_t at = lseek(file.handle, 0, SEEK_CUR);
  if (at < 0) {
    SetIoResult(DosErrorFromErrno(errno));
    return 0;
  }
  return static_cast<std::uint32_t>(at / file.record_size);
}

std::uint32_t FileSize(File& file) {
  if (!UsableOpenFile(file)) return 0;
  struct stat info {};
  if (fstat(file.handle, &info) != 0) {
    SetIoResult(DosErrorFromErrno(errno));
    return 0;
  }
  return static_cast<std::uint32_t>(info.st_size / file.record_size);
}

bool Eof(File& file) {
  // Failures answer true, so a loop that runs until Eof ends.
  if (!UsableOpenFile(file)) return true;
  struct stat info {};
  const off_t at = lseek(file.handle, 0, SEEK_CUR);
  if (at < 0 || fstat(file.handle, &info) != 0) {
    SetIoResult(DosErrorFromErrno(errno));
    return true;
  }
  // Compared in bytes, not records: in a 300-byte file with 128-byte records, FileSize is 2, yet
  // Eof at record 2 is still false.
  return at >= info.st_size;
}

void Erase(File& file) {
  if (g_pending != 0) return;
  if (file.state == File::State::kOpen) {
    SetIoResult(kAccessDenied);
    return;
  }
  if (unlink(file.name.c_str()) != 0) SetIoResult(DosErrorFromErrno(errno));
}

int MovePointer(int handle, std::int32_t offset, std::uint8_t method, std::uint32_t& position) {
  if (method > 2) return kInvalidFunction;
  const int whence = method == 0 ? SEEK_SET : method == 1 ? SEEK_CUR : SEEK_END;
  // The offset is signed, so methods 1 and 2 can move backwards; on failure the caller's position
  // stays untouched.
  const off_t at = lseek(handle, offset, whence);
  if (at < 0) return DosErrorFromErrno(errno);
  position = static_cast<std::uint32_t>(at);
  return 0;
}

namespace {
constexpr std::uint16_t kNoLongNameFunction = 0x7100;
Version g_version{7, 10};
bool g_long_names = true;
}  // namespace

Version DosVersion() { return g_version; }

void SetDosForTest(Version version, bool long_names) {
  g_version = version;
  g_long_names = long_names;
}

std::uint16_t LongNameCurrentDirectory(std::uint8_t drive, std::string& directory) {
  if (!g_long_names) return kNoLongNameFunction;
  // Only drive 0 is served, with the process's working directory in host form.
  if (drive != 0) return kPathNotFound;
  char buffer[4096];
  if (getcwd(buffer, sizeof buffer) == nullptr) return static_cast<std::uint16_t>(DosErrorFromErrno(errno));
  directory = buffer;
  return 0;
}

int LongNameShortPath(std::string_view name, std::string& short_name) {
  if (!g_long_names) return kNoLongNameFunction;
  if (name.empty()) return kFileNotFound;
  short_name.assign(name);
  return 0;
}

bool SameFileOnDisk(std::string_view first, std::string_view second) {
  struct stat a {};
  struct stat b {};
  // The views need not end in a null character, hence the string copies; stat follows symbolic
  // links, so a link matches its target.
  if (stat(std::string(first).c_str(), &a) != 0 || stat(std::string(second).c_str(), &b) != 0) return false;
  // Inode numbers are unique only within one device, so both must agree.
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace dos
