/*
 * Shows an exception in an error box whose caption is shared by all threads under a mutex and,
 * unless set earlier, derived from the executable's name on first use.
 */
#include "platform/os/ExceptionDisplay.h"

#include <mutex>
#include <optional>

#include "platform/os/MessageBox.h"
#include "platform/os/Process.h"

namespace {

std::mutex titleMutex;
std::optional<String> title;

String exeBaseName() {
  String name = ApplicationExeName();
  // Without a separator find_last_of returns npos, and npos + 1 wraps to 0, so nothing is erased.
  name.erase(0, name.find_last_of(u"\\/") + 1);
  // A leading dot starts a hidden file's name, not an extension.
  const size_t dot = name.rfind(u'.');
  if (dot != String::npos && dot > 0) name.erase(dot);
  return name;
}

}  // namespace

String ApplicationTitle() {
  std::lock_guard lock(titleMutex);
  if (!title) title = exeBaseName();
  return *title;
}

void SetApplicationTitle(const String& newTitle) {
  std::lock_guard lock(titleMutex);
  title = newTitle;
}

void ShowException(const Exception& exception) {
  MessageBoxW(nullptr, exception.Message(), ApplicationTitle(), MB_ICONERROR);
}
