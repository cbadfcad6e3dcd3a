#pragma once
// Message boxes as dialogs of the X server. Each box opens a connection of its own on the calling
// thread and waits there, so a worker thread's box blocks only that worker; on the main thread the
// application's windows, queue and timers are served while the box waits.

#include "platform/os/MessageBox.h"

class TX11MessageBoxes : public MessageBoxBackend {
public:
  // Shows the box and returns the answer (IDOK, IDCANCEL, IDYES, ...). Without a display: one line
  // "[caption] text" on standard error, answering IDOK.
  int Show(const String& text, const String& caption, unsigned type) override;
};

// Makes MessageBoxW show X11 dialogs, for the whole process.
void InstallX11MessageBoxes();
