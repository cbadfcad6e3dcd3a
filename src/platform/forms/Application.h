#pragma once
// The application object: it opens the display, makes the forms, runs the message loop on the main
// thread and shows the exceptions that nobody handled. The global Application exists from the
// program's start; the forms it makes are its components and are freed with it, last made first.

#include <new>

#include "platform/forms/Form.h"
#include "platform/rtl/Exceptions.h"

class TApplication : public TComponent {
public:
  TApplication();
  ~TApplication() override;

  // Connects to the window system. Without a display: one line on standard error, exit code 1.
  void Initialize();

  // The main form owns the taskbar button; every other form is then an owned window of it.
  bool MainFormOnTaskBar() const { return mainFormOnTaskBar_; }
  void SetMainFormOnTaskBar(bool v) { mainFormOnTaskBar_ = v; }

  // Makes a form of class T as the platform does: Reference names it before its constructor runs,
  // the constructor loads its layout, then OnCreate runs (an exception there goes to the exception
  // dialog and the form is still made), a visible form is shown, and the first form made becomes
  // the main form.
  template <class T>
  void CreateForm(T*& Reference);

  // Serves the windows, the main-thread queue and the timers until the main form closes or
  // Terminate is called.
  void Run();
  void Terminate();
  bool Terminated() const { return terminated_; }
  // One round of the loop without waiting.
  void ProcessMessages();

  // Minimises the main form; its owned windows hide with it and come back when it is restored.
  void Minimize();
  void Restore();

  TForm* MainForm() const { return mainForm_; }
  HWND MainFormHandle() const;
  // The application's own window: the main form's here.
  HWND Handle() const { return MainFormHandle(); }
  String ExeName() const;
  String Title() const;
  void SetTitle(const String& title);

  // Inside a catch block: shows the exception being handled (one that is not an Exception shows as
  // an Exception with an empty message).
  void HandleException(TObject* Sender);
  void ShowException(const Exception* E);

  // Frees every form, last made first (the program's end); the application starts afresh after it.
  void DestroyForms();

  // Asks the loop, from any thread or a signal handler, to close the main form at its next pass.
  void RequestClose();

private:
  void finishCreation(TForm* form);
  static bool keepRunning();

  TForm* mainForm_ = nullptr;
  bool mainFormOnTaskBar_ = false;
  bool terminated_ = false;
  bool initialized_ = false;
};

extern TApplication* Application;

template <class T>
void TApplication::CreateForm(T*& Reference) {
  // The form's storage first, so that Reference already names it while the constructor runs.
  void* storage = ::operator new(sizeof(T));
  Reference = static_cast<T*>(storage);
  T* form = nullptr;
  try {
    form = new (storage) T(this);
  } catch (...) {
    ::operator delete(storage);
    Reference = nullptr;
    throw;
  }
  finishCreation(form);
}
