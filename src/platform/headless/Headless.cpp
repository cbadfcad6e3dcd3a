/*
 * Records message boxes under one mutex and takes their answers from a replaceable handler.
 */
#include "platform/headless/Headless.h"

int RecordingMessageBoxes::Show(const String& text, const String& caption, unsigned type) {
  RecordedBox box{text, caption, type};
  std::function<int(const RecordedBox&)> handler;
  {
    std::lock_guard lock(mutex_);
    boxes_.push_back(box);
    // Copied so that it runs after the lock is released: a handler may then call Boxes, Clear or
    // SetHandler, which lock the same non-recursive mutex.
    handler = handler_;
  }
  return handler ? handler(box) : IDOK;
}

std::vector<RecordedBox> RecordingMessageBoxes::Boxes() const {
  std::lock_guard lock(mutex_);
  return boxes_;
}

void RecordingMessageBoxes::Clear() {
  std::lock_guard lock(mutex_);
  boxes_.clear();
}

void RecordingMessageBoxes::SetHandler(std::function<int(const RecordedBox&)> handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

RecordingMessageBoxes& InstallHeadlessBackend() {
  static RecordingMessageBoxes boxes;
  SetMessageBoxBackend(&boxes);
  return boxes;
}
