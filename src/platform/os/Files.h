#pragma once
// Files the way the launcher's code expects them: CreateFileW, ReadFile, WriteFile and friends, with
// Windows error codes from GetLastError, plus the class library's FileExists/DirectoryExists/CreateDir/
// ForceDirectories. Every path goes through NativePath (NativePath.h): "\" and "/" both separate
// names, relative paths start at the current directory, and names match regardless of letter case
// where no exact entry exists.
//
// Sharing modes are accepted and not enforced: Linux has no mandatory sharing. The one refusal the
// launcher relies on, writing to a running executable, comes from the kernel (ETXTBSY) and is
// reported as ERROR_SHARING_VIOLATION.
//
// The first CreateFileW makes SIGXFSZ harmless, so that writing past the process's file size limit
// fails with ERROR_DISK_FULL instead of ending the process.

#include <cstdint>

#include "platform/rtl/String.h"

using DWORD = std::uint32_t;
using HANDLE = void*;
struct SECURITY_ATTRIBUTES;  // never defined: callers pass null
struct OVERLAPPED;           // never defined: all I/O is synchronous, callers pass null

inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));

constexpr DWORD GENERIC_READ = 0x80000000;
constexpr DWORD GENERIC_WRITE = 0x40000000;

constexpr DWORD FILE_SHARE_READ = 0x00000001;
constexpr DWORD FILE_SHARE_WRITE = 0x00000002;
constexpr DWORD FILE_SHARE_DELETE = 0x00000004;

constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;

constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;

constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_NOT_SAME_DEVICE = 17;
constexpr DWORD ERROR_GEN_FAILURE = 31;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;
constexpr DWORD ERROR_HANDLE_DISK_FULL = 39;
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_DISK_FULL = 112;
constexpr DWORD ERROR_INVALID_NAME = 123;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
constexpr DWORD ERROR_IO_DEVICE = 1117;
constexpr DWORD ERROR_CANT_RESOLVE_FILENAME = 1921;

// The calling thread's last error; the functions below set it when they fail and leave it alone
// when they succeed.
DWORD GetLastError();
void SetLastError(DWORD code);

// Opens or creates a file. access is GENERIC_READ and/or GENERIC_WRITE; share is accepted and not
// enforced; creation is one of CREATE_NEW .. TRUNCATE_EXISTING; flags and the template are ignored.
// A directory is never opened (ERROR_ACCESS_DENIED). The handle is not inherited by child processes.
// Returns INVALID_HANDLE_VALUE on failure.
HANDLE CreateFileW(const String& path, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security,
                   DWORD creation, DWORD flags, HANDLE templateFile);

// Reads up to toRead bytes; fewer only at the end of the file (0 there, with success).
bool ReadFile(HANDLE file, void* buffer, DWORD toRead, DWORD* read, OVERLAPPED* overlapped);
// Writes all toWrite bytes or fails; *written tells how many reached the file either way.
bool WriteFile(HANDLE file, const void* buffer, DWORD toWrite, DWORD* written, OVERLAPPED* overlapped);
bool CloseHandle(HANDLE handle);

// Removes a file; a directory is refused with ERROR_ACCESS_DENIED, and a file in use (a running
// program) with ERROR_SHARING_VIOLATION, as Windows refuses it. A link is removed, not what it names.
bool DeleteFileW(const String& path);
// Renames a file or directory; fails with ERROR_ALREADY_EXISTS when the new name is taken, except
// by the same entry under another letter case, which is a case-only rename. No copy across file
// systems (ERROR_NOT_SAME_DEVICE).
bool MoveFileW(const String& existing, const String& newName);
constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x00000001;

// MoveFileW, and with MOVEFILE_REPLACE_EXISTING a file of the new name (under any letter case) is
// replaced in one step: the name holds the old file or the new one at every moment, never neither.
// A link of the new name is replaced itself, and a directory there never is (ERROR_ACCESS_DENIED).
bool MoveFileExW(const String& existing, const String& newName, DWORD flags);
// Creates one directory; its parent must exist. ERROR_ALREADY_EXISTS for any existing entry.
bool CreateDirectoryW(const String& path, SECURITY_ATTRIBUTES* security);

// True for an existing entry that is not a directory, links followed.
bool FileExists(const String& path);
// True for an existing directory, links followed.
bool DirectoryExists(const String& path);
// CreateDirectoryW without security attributes.
bool CreateDir(const String& dir);
// Creates dir and every missing parent; true when it exists as a directory afterwards. An empty
// path fails with ERROR_INVALID_NAME.
bool ForceDirectories(const String& dir);
