// What the working window's buttons do: close, minimise, the web pages, a full check, and the game.

#include "app/MainWnd.h"

#include "controls/ImgBtn.h"
#include "platform/forms/Application.h"
#include "platform/os/Modules.h"
#include "platform/os/Process.h"
#include "platform/os/Shell.h"

namespace {

// The server's pages and its community, opened in the desktop's browser.
constexpr const char16_t* websiteAddress = u"https://drakmoor.example.com/";
constexpr const char16_t* registerAddress = u"https://drakmoor.example.com/ucp/?page=register";
constexpr const char16_t* userPanelAddress = u"https://drakmoor.example.com/ucp";
constexpr const char16_t* chatInviteAddress = u"https://chat.example.org/invite/drakmoor";
constexpr const char16_t* donationAddress = u"https://donate.example.net/drakmoor";

// Whether the browser came up is not looked at: nothing is reported either way.
void openAddress(const String& address) {
  ShellExecuteW(Application->Handle(), u"open", address, u"", u"", SW_SHOW);
}

}  // namespace

void TMainForm::CloseBtnClick(TObject*) { ExitProcess(0); }

void TMainForm::MinBtnClick(TObject*) { Application->Minimize(); }

void TMainForm::WebsiteBtnClick(TObject*) { openAddress(websiteAddress); }

void TMainForm::AccountBtnClick(TObject*) { openAddress(registerAddress); }

void TMainForm::ShopBtnClick(TObject*) { openAddress(userPanelAddress); }

void TMainForm::DiscordBtnClick(TObject*) { openAddress(chatInviteAddress); }

void TMainForm::FbBtnClick(TObject*) { openAddress(donationAddress); }

void TMainForm::ForumBtnClick(TObject*) { openAddress(u""); }

void TMainForm::FullCheckBtnClick(TObject*) {
  StartBtn->SetEnabled(false);
  FullCheckBtn->SetEnabled(false);
  startPass(true);
}

void TMainForm::StartBtnClick(TObject*) {
  const String path = launcherFolder() + settings.gamePath;
  // Never the launcher's own file, nor a library it has loaded. A game that does not start is not
  // reported: the launcher ends all the same.
  if (!GetModuleHandleW(path)) StartProgram(path, u"");
  Application->MainForm()->Close();
}
