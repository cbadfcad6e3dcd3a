#pragma once
// The backend without a display: message boxes are recorded and answered with OK (or with what a test
// asks for), and a window's surface is a pixel buffer that tests read.

#include <functional>
#include <mutex>
#include <vector>

#include "platform/os/MessageBox.h"

struct RecordedBox {
  String text;
  String caption;
  unsigned type = 0;
};

class RecordingMessageBoxes : public MessageBoxBackend {
public:
  int Show(const String& text, const String& caption, unsigned type) override;

  std::vector<RecordedBox> Boxes() const;
  void Clear();
  // Called on the showing thread for every box before it is answered; its result is the answer
  // (IDOK when no handler is set).
  void SetHandler(std::function<int(const RecordedBox&)> handler);

private:
  mutable std::mutex mutex_;
  std::vector<RecordedBox> boxes_;
  std::function<int(const RecordedBox&)> handler_;
};

// Installs the headless backend for the whole process and returns its message-box recorder.
RecordingMessageBoxes& InstallHeadlessBackend();
