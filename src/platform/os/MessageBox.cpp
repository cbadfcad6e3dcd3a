/*
 * Forwards message boxes to one process-wide backend held in an atomic pointer, so it can be
 * swapped while other threads show boxes.
 */
#include "platform/os/MessageBox.h"

#include <atomic>
#include <cstdio>

namespace {

struct StderrBoxes : MessageBoxBackend {
  int Show(const String& text, const String& caption, unsigned) override {
    std::fprintf(stderr, "[%s] %s\n", StringToUtf8(caption).c_str(), StringToUtf8(text).c_str());
    return IDOK;
  }
};

StderrBoxes stderrBoxes;
std::atomic<MessageBoxBackend*> backend{&stderrBoxes};

}  // namespace

// Only the pointer is kept, so the backend must outlive its use here.
void SetMessageBoxBackend(MessageBoxBackend* b) { backend.store(b ? b : &stderrBoxes); }

int MessageBoxW(HWND, const String& text, const String& caption, unsigned type) {
  return backend.load()->Show(text, caption, type);
}
