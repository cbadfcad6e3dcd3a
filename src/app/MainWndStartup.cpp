// The window class's members and tables, and the start-up that FormCreate runs for each window.

#include "app/MainWnd.h"

#include "Units/DownloaderThread.h"
#include "Units/Misc.h"
#include "controls/ALProgressBar.h"
#include "controls/ImgBtn.h"
#include "platform/forms/Application.h"
#include "platform/forms/Image.h"
#include "platform/forms/Label.h"
#include "platform/forms/Panel.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/PngImage.h"
#include "platform/os/Files.h"
#include "platform/os/MessageBox.h"
#include "platform/os/Process.h"
#include "platform/os/TaskbarDBus.h"
#include "platform/rtl/Convert.h"
#include "platform/rtl/Paths.h"
#include "platform/rtl/StringList.h"

TMainForm* MainForm = nullptr;
TMainForm* MainFormFG = nullptr;

namespace {

// In the order the window class publishes them.
constexpr TPublishedField mainFormFields[] = {
    PUBLISHED_FIELD(TMainForm, background),     PUBLISHED_FIELD(TMainForm, downloadStatus),
    PUBLISHED_FIELD(TMainForm, file_progress),  PUBLISHED_FIELD(TMainForm, CloseBtn),
    PUBLISHED_FIELD(TMainForm, total_progress), PUBLISHED_FIELD(TMainForm, MinBtn),
    PUBLISHED_FIELD(TMainForm, ForumBtn),       PUBLISHED_FIELD(TMainForm, FbBtn),
    PUBLISHED_FIELD(TMainForm, engBtn),         PUBLISHED_FIELD(TMainForm, secondlangBtn),
    PUBLISHED_FIELD(TMainForm, StartBtn),       PUBLISHED_FIELD(TMainForm, FullCheckBtn),
    PUBLISHED_FIELD(TMainForm, lblStatus),      PUBLISHED_FIELD(TMainForm, speedStatus),
    PUBLISHED_FIELD(TMainForm, Panel1),         PUBLISHED_FIELD(TMainForm, fileProgress),
    PUBLISHED_FIELD(TMainForm, totalProgress),  PUBLISHED_FIELD(TMainForm, WebsiteBtn),
    PUBLISHED_FIELD(TMainForm, AccountBtn),     PUBLISHED_FIELD(TMainForm, DiscordBtn),
};

// In the order of the class's method table.
constexpr TPublishedMethod mainFormMethods[] = {
    PUBLISHED_METHOD(TMainForm, FormCreate),         PUBLISHED_METHOD(TMainForm, CloseBtnClick),
    PUBLISHED_METHOD(TMainForm, MinBtnClick),        PUBLISHED_METHOD(TMainForm, ForumBtnClick),
    PUBLISHED_METHOD(TMainForm, FbBtnClick),         PUBLISHED_METHOD(TMainForm, FullCheckBtnClick),
    PUBLISHED_METHOD(TMainForm, StartBtnClick),      PUBLISHED_METHOD(TMainForm, engBtnClick),
    PUBLISHED_METHOD(TMainForm, secondlangBtnClick), PUBLISHED_METHOD(TMainForm, WebsiteBtnClick),
    PUBLISHED_METHOD(TMainForm, AccountBtnClick),    PUBLISHED_METHOD(TMainForm, DiscordBtnClick),
    PUBLISHED_METHOD(TMainForm, ShopBtnClick),
};

// The desktop file the taskbar progress names: the shortcut's, or the program's own when there is
// no shortcut name.
String taskbarDesktopId() {
  return settings.shortcutName.empty() ? String(u"drakmoor-launcher.desktop") : settings.shortcutName + u".desktop";
}

}  // namespace

const TFormClass TMainForm::Class = {u"TMainForm", mainFormFields, mainFormMethods};

String launcherFolder() { return ExtractFilePath(Application->ExeName()); }

void createShortcut(const String& name, const String& workingDirectory, const String& description) {
  Misc::CreateDesktopIcon(Application->ExeName(), name, workingDirectory, description);
}

TMainForm::TMainForm(TComponent* AOwner) : TForm(AOwner) {
  // What the inherited constructor does on the platform: C++ dispatches to this class only here.
  InitInheritedComponent(Class);
  lang = std::make_unique<TStringList>();
  language = 0;
  hitMask = std::make_unique<TBitmap>();
  thread = nullptr;
}

TMainForm::~TMainForm() {
  // The pass reports to the controls, the text list and the taskbar object: it ends first.
  thread.reset();
  delete taskbar;
  taskbar = nullptr;
  // hitMask, pack and lang go with the members, in that order; the controls with the form.
}

void TMainForm::FormCreate(TObject*) {
  if (this == MainForm)
    createBackground();
  else
    createWorking();
}

void TMainForm::createBackground() {
  if (!loadSettings()) {
    Application->Terminate();
    ExitProcess(1);
  }
  if (!settings.noShortcut) createShortcut(settings.shortcutName, launcherFolder(), u"Play Drakmoor");

  // The layer's temporaries outlive the controls, as the window keeps what was uploaded.
  TBitmap layer;
  TPngImage picture;
  makeLayered(layer, picture);
  for (int i = ControlCount() - 1; i >= 0; --i) delete Controls(i);
}

void TMainForm::createWorking() {
  pack.Load(MAKEINTRESOURCEW(1));
  loadFonts();
  ApplyLanguage(u"");
  {
    TPngImage picture;
    pack.GetImage(-1, &picture);
    background->Picture()->Assign(&picture);
  }
  makeRegion();
  makeColorKey();
  makeTaskbar();
  StartBtn->SetEnabled(false);
  FullCheckBtn->SetEnabled(false);
  makeHitMask();
  refuseGameInUse();
  startPass(false);
}

void TMainForm::makeTaskbar() {
  // Every desktop this runs on is one with taskbar progress, when a session bus answers.
  auto* list = new TDBusTaskbar(taskbarDesktopId());
  if (list->HrInit() == S_OK) {
    taskbar = list;
  } else {
    delete list;
    taskbar = nullptr;
  }
  if (taskbar) taskbar->SetProgressState(Application->MainFormHandle(), TBPF_NOPROGRESS);
}

void TMainForm::refuseGameInUse() {
  const HANDLE game = CreateFileW(launcherFolder() + settings.gamePath, GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                  nullptr);
  const DWORD error = GetLastError();
  if (game == INVALID_HANDLE_VALUE && error == ERROR_SHARING_VIOLATION) {
    MessageBoxW(nullptr, listString(lang.get(), 16), IntToStr(error), MB_ICONERROR | MB_OK);
    ExitProcess(0);
  }
  if (game != INVALID_HANDLE_VALUE) CloseHandle(game);
}

void TMainForm::startPass(bool fullCheck) {
  const DownloadSettings passSettings(settings.base, settings.gamePath, fullCheck, lblStatus, downloadStatus,
                                      speedStatus, file_progress, total_progress, StartBtn, FullCheckBtn,
                                      lang.get(), false, false);
  // May end the process when the base address is malformed.
  std::unique_ptr<TDownloaderThread> next =
      std::make_unique<TDownloaderThread>(true, passSettings, &taskbar, &settings.storedTimestamp);
  // The previous pass has ended (its end enabled the button); destroying it waits all the same,
  // serving its last calls to the window, before the new pass takes its place.
  thread.reset();
  thread = std::move(next);
  thread->Start();
}
