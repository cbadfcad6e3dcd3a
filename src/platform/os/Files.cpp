#include "platform/os/Files.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "platform/os/NativePath.h"

namespace {

thread_local DWORD lastError = ERROR_SUCCESS;

// A handle is the descriptor plus one, so that a zeroed handle never names standard input.
HANDLE handleFromFd(int fd) { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(fd) + 1); }
int fdFromHandle(HANDLE handle) {
  const std::intptr_t fd = reinterpret_cast<std::intptr_t>(handle) - 1;
  return fd >= 0 && fd <= INT32_MAX ? static_cast<int>(fd) : -1;
}

// Writing past RLIMIT_FSIZE raises SIGXFSZ, whose default ends the process. An empty handler makes
// the write fail with EFBIG instead; unlike SIG_IGN it is not passed on to programs we start.
void onFileSizeLimit(int) {}
void keepFileSizeLimitHarmless() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction current {};
    if (sigaction(SIGXFSZ, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) return;
    struct sigaction harmless {};
    harmless.sa_handler = onFileSizeLimit;
    harmless.sa_flags = SA_RESTART;
    sigemptyset(&harmless.sa_mask);
    sigaction(SIGXFSZ, &harmless, nullptr);
  });
}

// Windows tells a missing file (its folder exists) from a missing folder on the way to it.
DWORD notFoundError(const std::string& native) {
  std::string parent = native;
  while (!parent.empty() && parent.back() == '/') parent.pop_back();
  const size_t slash = parent.rfind('/');
  parent = slash == std::string::npos ? "." : parent.substr(0, slash + 1);
  struct stat st;
  return stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? ERROR_FILE_NOT_FOUND
                                                                : ERROR_PATH_NOT_FOUND;
}

// The Windows code for a failed call on native; EEXIST is left to the caller, whose meaning differs.
DWORD errorFromErrno(int err, const std::string& native) {
  switch (err) {
    case ENOENT: return notFoundError(native);
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case ETXTBSY:
    case EBUSY: return ERROR_SHARING_VIOLATION;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return ERROR_DISK_FULL;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ELOOP: return ERROR_CANT_RESOLVE_FILENAME;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EBADF: return ERROR_INVALID_HANDLE;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case EIO: return ERROR_IO_DEVICE;
    default: return ERROR_GEN_FAILURE;
  }
}

bool fail(DWORD code) {
  lastError = code;
  return false;
}

// An empty name, or one with a NUL that the system would silently cut, names nothing.
bool validName(const String& path) { return !path.empty() && path.find(u'\0') == String::npos; }

bool statPath(const String& path, struct stat& st) {
  return validName(path) && stat(NativePath(path).c_str(), &st) == 0;
}

}  // namespace

DWORD GetLastError() { return lastError; }
void SetLastError(DWORD code) { lastError = code; }

HANDLE CreateFileW(const String& path, DWORD access, DWORD, SECURITY_ATTRIBUTES*, DWORD creation,
                   DWORD, HANDLE) {
  keepFileSizeLimitHarmless();
  if (!validName(path)) {
    fail(ERROR_INVALID_NAME);
    return INVALID_HANDLE_VALUE;
  }
  const bool reading = access & GENERIC_READ;
  const bool writing = access & GENERIC_WRITE;
  int flags = O_CLOEXEC | (reading && writing ? O_RDWR : writing ? O_WRONLY : O_RDONLY);
  switch (creation) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case TRUNCATE_EXISTING:
      if (!writing) {
        fail(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
      }
      flags |= O_TRUNC;
      break;
    default: fail(ERROR_INVALID_PARAMETER); return INVALID_HANDLE_VALUE;
  }
  const std::string native = NativePath(path);
  int fd;
  do {
    fd = open(native.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    fail(errno == EEXIST ? ERROR_FILE_EXISTS : errorFromErrno(errno, native));
    return INVALID_HANDLE_VALUE;
  }
  // Linux opens a directory for reading; Windows refuses it unless asked for directory handles.
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    fail(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  return handleFromFd(fd);
}

bool ReadFile(HANDLE file, void* buffer, DWORD toRead, DWORD* read, OVERLAPPED*) {
  const int fd = fdFromHandle(file);
  DWORD done = 0;
  if (read) *read = 0;
  while (done < toRead) {
    const ssize_t n = ::read(fd, static_cast<char*>(buffer) + done, toRead - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(errorFromErrno(errno, {}));
    if (n == 0) break;
    done += static_cast<DWORD>(n);
    if (read) *read = done;
  }
  return true;
}

bool WriteFile(HANDLE file, const void* buffer, DWORD toWrite, DWORD* written, OVERLAPPED*) {
  const int fd = fdFromHandle(file);
  DWORD done = 0;
  if (written) *written = 0;
  while (done < toWrite) {
    const ssize_t n = ::write(fd, static_cast<const char*>(buffer) + done, toWrite - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(errorFromErrno(errno, {}));
    if (n == 0) return fail(ERROR_DISK_FULL);
    done += static_cast<DWORD>(n);
    if (written) *written = done;
  }
  return true;
}

bool CloseHandle(HANDLE handle) {
  const int fd = fdFromHandle(handle);
  if (fd < 0) return fail(ERROR_INVALID_HANDLE);
  // The descriptor is gone after close whatever it reports, so EINTR is not retried.
  if (close(fd) != 0 && errno != EINTR) return fail(errorFromErrno(errno, {}));
  return true;
}

bool DeleteFileW(const String& path) {
  if (!validName(path)) return fail(ERROR_INVALID_NAME);
  const std::string native = NativePath(path);
  // Windows refuses to delete a file in use. The one such file Linux shows is a running program,
  // which cannot be opened for writing; the test opens and closes it without changing a byte.
  struct stat st;
  if (lstat(native.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    int fd;
    do {
      fd = open(native.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) close(fd);
    if (fd < 0 && errno == ETXTBSY) return fail(ERROR_SHARING_VIOLATION);
  }
  if (unlink(native.c_str()) != 0) return fail(errorFromErrno(errno, native));
  return true;
}

bool MoveFileW(const String& existing, const String& newName) {
  if (!validName(existing) || !validName(newName)) return fail(ERROR_INVALID_NAME);
  const std::string from = NativePath(existing);
  std::string to = NativePath(newName);
  // The new name found the entry itself under another case: the rename changes only the case.
  if (to == from) to = NativePath(newName, false);
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL) {
    const int err = errno;
    struct stat st;
    return fail(errorFromErrno(err, err == ENOENT && lstat(from.c_str(), &st) != 0 ? from : to));
  }
  // A file system without RENAME_NOREPLACE: test for the target, then rename.
  struct stat st;
  if (lstat(to.c_str(), &st) == 0) return fail(ERROR_ALREADY_EXISTS);
  if (rename(from.c_str(), to.c_str()) != 0) return fail(errorFromErrno(errno, from));
  return true;
}

bool MoveFileExW(const String& existing, const String& newName, DWORD flags) {
  if (!(flags & MOVEFILE_REPLACE_EXISTING)) return MoveFileW(existing, newName);
  if (!validName(existing) || !validName(newName)) return fail(ERROR_INVALID_NAME);
  const std::string from = NativePath(existing);
  std::string to = NativePath(newName);
  if (to == from) to = NativePath(newName, false);
  struct stat st;
  if (lstat(to.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return fail(ERROR_ACCESS_DENIED);
  if (rename(from.c_str(), to.c_str()) == 0) return true;
  const int err = errno;
  return fail(errorFromErrno(err, err == ENOENT && lstat(from.c_str(), &st) != 0 ? from : to));
}

bool CreateDirectoryW(const String& path, SECURITY_ATTRIBUTES*) {
  if (!validName(path)) return fail(ERROR_INVALID_NAME);
  const std::string native = NativePath(path);
  if (mkdir(native.c_str(), 0777) != 0) return fail(errorFromErrno(errno, native));
  return true;
}

bool FileExists(const String& path) {
  struct stat st;
  return statPath(path, st) && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const String& path) {
  struct stat st;
  return statPath(path, st) && S_ISDIR(st.st_mode);
}

bool CreateDir(const String& dir) { return CreateDirectoryW(dir, nullptr); }

bool ForceDirectories(const String& dir) {
  if (dir.empty()) return fail(ERROR_INVALID_NAME);
  String path = dir;
  while (!path.empty() && (path.back() == u'\\' || path.back() == u'/')) path.pop_back();
  if (path.empty()) return true;  // only separators: the root
  if (DirectoryExists(path)) return true;
  const size_t slash = path.find_last_of(u"\\/");
  if (slash != String::npos && !ForceDirectories(path.substr(0, slash + 1))) return false;
  // Another process may have made it meanwhile; that is as good.
  return CreateDir(path) || (GetLastError() == ERROR_ALREADY_EXISTS && DirectoryExists(path));
}
