// The launcher program: the X11 window system and dialogs, the engine's hooks into the window, the
// two windows made from one layout, and the message loop.

#include <signal.h>

#include "Units/DownloaderThread.h"
#include "app/MainWnd.h"
#include "controls/RegisterControls.h"
#include "platform/forms/Application.h"
#include "platform/x11/MessageDialog.h"
#include "platform/x11/X11WindowSystem.h"

namespace {

// What the engine reaches of the window once it exists.
HWND mainWindow() { return Application->MainFormHandle(); }
void closeMainWindow() { MainForm->CloseBtnClick(MainForm); }
void terminateApplication() { Application->Terminate(); }

// A close request (the self-update script's taskkill) closes the main window as its close box
// would: the loop ends and the program ends normally.
void onCloseRequest(int) { Application->RequestClose(); }

}  // namespace

// The platform's program entry: reads no command line, returns 0 however it ends.
int WinMain() {
  try {
    Application->Initialize();
    Application->SetMainFormOnTaskBar(true);
    Application->CreateForm(MainForm);
    Application->CreateForm(MainFormFG);
    Application->Run();
  } catch (...) {
    Application->HandleException(nullptr);
  }
  return 0;
}

int main() {
  InstallX11WindowSystem();
  InstallX11MessageBoxes();
  RegisterControlClasses();

  mainFormHandle = mainWindow;
  mainFormClose = closeMainWindow;
  applicationTerminate = terminateApplication;

  struct sigaction closeRequest = {};
  closeRequest.sa_handler = onCloseRequest;
  closeRequest.sa_flags = SA_RESTART;
  sigemptyset(&closeRequest.sa_mask);
  sigaction(SIGTERM, &closeRequest, nullptr);

  const int code = WinMain();
  Application->DestroyForms();
  return code;
}
