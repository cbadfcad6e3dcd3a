/*
 * Decides from a file's first bytes whether it is a program and then adds execute permission, all
 * through one descriptor, so a rename in between cannot switch files.
 */
#include "platform/os/ExecutableBit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/os/NativePath.h"

bool IsProgramContent(const char* bytes, unsigned length) {
  // The literal is split because E is a hex digit and would otherwise extend the \x7f escape.
  if (length >= 4 && std::memcmp(bytes, "\x7f" "ELF", 4) == 0) return true;
  return length >= 2 && bytes[0] == '#' && bytes[1] == '!';
}

bool MarkExecutableIfProgram(const String& path) {
  const std::string native = NativePath(path);
  int fd;
  do {
    fd = open(native.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  bool ok = true;
  struct stat st;
  char head[4];
  ssize_t got = 0;
  if (fstat(fd, &st) != 0) {
    ok = false;
  } else if (S_ISREG(st.st_mode)) {
    do {
      got = pread(fd, head, sizeof head, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
      ok = false;
    } else if (IsProgramContent(head, static_cast<unsigned>(got))) {
      // Execute where read is allowed: the umask that shaped the read bits shapes these too.
      const mode_t wanted = st.st_mode | ((st.st_mode & 0444) >> 2);
      // Mode 0640 gains 0110 and becomes 0750; the mask drops the file type bits of st_mode.
      if (wanted != st.st_mode) ok = fchmod(fd, wanted & 07777) == 0;
    }
  }
  close(fd);
  return ok;
}
