#include "platform/forms/Application.h"

#include <atomic>
#include <cstdio>

#include "platform/classes/MainThread.h"
#include "platform/os/ExceptionDisplay.h"
#include "platform/os/Process.h"

// Never freed: its forms are freed by DestroyForms at the program's end, and threads may still ask
// for it while static objects go away.
TApplication* Application = new TApplication;

namespace {
// Set from any thread or a signal handler; the loop closes the main form when it sees it.
std::atomic<bool> closeRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");
}  // namespace

TApplication::TApplication() : TComponent(nullptr) {}

TApplication::~TApplication() = default;

void TApplication::Initialize() {
  if (initialized_) return;
  std::string error;
  if (!WindowSystem().Open(error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    ExitProcess(1);
  }
  initialized_ = true;
}

void TApplication::finishCreation(TForm* form) {
  form->DoCreate();
  if (form->Visible()) form->Show();
  if (!mainForm_) mainForm_ = form;
}

bool TApplication::keepRunning() {
  if (closeRequested.exchange(false) && Application->mainForm_) Application->mainForm_->Close();
  return !Application->terminated_;
}

void TApplication::Run() {
  if (!mainForm_) return;
  WindowSystem().Run(&TApplication::keepRunning);
}

void TApplication::Terminate() {
  terminated_ = true;
  WindowSystem().Wake();
}

void TApplication::RequestClose() {
  closeRequested.store(true);
  // Only a write to the wake-up descriptor: safe in a signal handler.
  WakeMainThread();
}

void TApplication::ProcessMessages() { WindowSystem().ProcessPending(); }

void TApplication::Minimize() {
  if (mainForm_) mainForm_->Peer()->Minimize();
}

void TApplication::Restore() {
  if (mainForm_) mainForm_->Peer()->Show();
}

HWND TApplication::MainFormHandle() const {
  return mainForm_ && mainForm_->HandleAllocated() ? static_cast<HWND>(mainForm_) : nullptr;
}

String TApplication::ExeName() const { return ApplicationExeName(); }

String TApplication::Title() const { return ApplicationTitle(); }

void TApplication::SetTitle(const String& title) { SetApplicationTitle(title); }

void TApplication::HandleException(TObject*) {
  if (!std::current_exception()) return;
  try {
    throw;
  } catch (const Exception& e) {
    ShowException(&e);
  } catch (...) {
    const Exception unnamed(u"");
    ShowException(&unnamed);
  }
}

void TApplication::ShowException(const Exception* E) {
  if (E) ::ShowException(*E);
}

void TApplication::DestroyForms() {
  mainForm_ = nullptr;
  terminated_ = false;
  while (ComponentCount() > 0) delete Components(ComponentCount() - 1);
}
