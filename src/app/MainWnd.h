#pragma once
// The launcher's main window unit: its settings, read from the executable at start-up, the stored
// timestamp from "data.dat", and the window class. Two windows are made of the class from one
// layout: MainForm, the background that shows the image pack's picture with per-pixel alpha, and
// MainFormFG over it, which carries the controls, the texts and the update passes.

#include <cstdint>
#include <memory>

#include "app/Pngpack.h"
#include "app/SettingsMask.h"
#include "platform/forms/Form.h"
#include "platform/rtl/String.h"

class TImage;
class TLabel;
class TPanel;
class TALProgressBar;
class TImgBtn;
class TBitmap;
class TStringList;
class TDownloaderThread;
class ITaskbarList3;

// The values of the settings block plus the newest list timestamp applied so far.
struct Settings {
  String firstText;      // kept, read by nothing
  String base;           // base address of the update server, ends in "/"
  String shortcutName;   // desktop shortcut's name; empty: no shortcut
  String gamePath;       // game executable relative to the launcher folder
  bool noShortcut = false;   // fourth value is not exactly "0"
  bool startupFlag = false;  // fifth value is not exactly "0"; kept, read by nothing
  double storedTimestamp = 0.0;

  Settings() = default;
  // Reads and unscrambles the settings block with that id. Raises Exception "No resource!" after
  // the "No settings" box when the block is missing, and Exception without a box when it is cut.
  Settings(std::uint16_t resourceId, double storedTimestamp);
  ~Settings();
};

// The process-wide settings: empty until loadSettings fills them.
extern Settings settings;

// Reads one value (a 16-bit count, then that many UTF-16LE code units) at cursor and moves the
// cursor past it. Raises Exception, reading nothing, when the value does not lie wholly before end.
String readSettingsString(const std::uint8_t*& cursor, const std::uint8_t* end);

// Fills settings from the block and settings.storedTimestamp from "data.dat" (0.0 when there is
// none). False on any failure; never raises.
bool loadSettings();

// The launcher's window. Its layout (resource TMAINFORM) names the components below; the fields and
// handlers are published to it in this order.
class TMainForm : public TForm {
public:
  // The layout's components, bound by name while the layout is read.
  TImage* background = nullptr;
  TLabel* downloadStatus = nullptr;
  TALProgressBar* file_progress = nullptr;
  TImgBtn* CloseBtn = nullptr;
  TALProgressBar* total_progress = nullptr;
  TImgBtn* MinBtn = nullptr;
  TImgBtn* ForumBtn = nullptr;
  TImgBtn* FbBtn = nullptr;
  TImgBtn* engBtn = nullptr;
  TImgBtn* secondlangBtn = nullptr;
  TImgBtn* StartBtn = nullptr;
  TImgBtn* FullCheckBtn = nullptr;
  TLabel* lblStatus = nullptr;
  TLabel* speedStatus = nullptr;
  TPanel* Panel1 = nullptr;
  TLabel* fileProgress = nullptr;
  TLabel* totalProgress = nullptr;
  TImgBtn* WebsiteBtn = nullptr;
  TImgBtn* AccountBtn = nullptr;
  TImgBtn* DiscordBtn = nullptr;

  // Reads the layout, then sets up the members; the application runs FormCreate afterwards.
  explicit TMainForm(TComponent* AOwner);
  // Waits for a running pass before anything it reports to goes.
  ~TMainForm() override;

  // WM_MOVE and WM_NCHITTEST are this window's own; every other message goes on to the form.
  void Dispatch(TMessage& Message) override;

  // The start-up of either window, told apart by comparing with MainForm.
  void FormCreate(TObject* Sender);
  // Ends the process at once with exit code 0; safe from any thread.
  void CloseBtnClick(TObject* Sender);
  void MinBtnClick(TObject* Sender);
  void ForumBtnClick(TObject* Sender);
  void FbBtnClick(TObject* Sender);
  // Replaces the finished pass by a full check.
  void FullCheckBtnClick(TObject* Sender);
  // Starts the game and closes the main window, which ends the program.
  void StartBtnClick(TObject* Sender);
  void engBtnClick(TObject* Sender);
  void secondlangBtnClick(TObject* Sender);
  void WebsiteBtnClick(TObject* Sender);
  void AccountBtnClick(TObject* Sender);
  void DiscordBtnClick(TObject* Sender);
  void ShopBtnClick(TObject* Sender);

  // Rebuilds the text list of the current language and shows it: the status line (a path-carrying
  // status gets suffix after its text), the labels' face, the two hidden captions, and the start
  // and full-check buttons' pictures from the image pack.
  void ApplyLanguage(const String& suffix);
  // Drag areas answer HTCAPTION; the rest of the working window is client area.
  void OnNcHitTest(TMessage& Message);
  // Keeps the partner window at this window's place.
  void OnMove(TMessage& Message);

  // What the layout loader binds.
  static const TFormClass Class;

private:
  friend struct MainFormInternals;  // the window tests look at the text list and the pack

  // FormCreate of the background window: settings, shortcut, layer, no controls.
  void createBackground();
  // FormCreate of the working window: pack, fonts, texts, shapes, taskbar, the start-up pass.
  void createWorking();
  // Shows the pack's background picture with per-pixel alpha (premultiplied into layer).
  void makeLayered(TBitmap& layer, TPngImage& picture);
  // Clips the window to its visible controls less the fully transparent pixels of PNG buttons.
  void makeRegion();
  // Pure white becomes see-through and lets the mouse through.
  void makeColorKey();
  // Marks the drag areas: visible controls with a Tag that are no image buttons.
  void makeHitMask();
  // The taskbar progress object, when the session bus answers.
  void makeTaskbar();
  // Ends the process (after the in-use box) when the game runs.
  void refuseGameInUse();
  // A new pass with its own copy of the window's settings; a previous thread is destroyed first.
  void startPass(bool fullCheck);
  // The switch handlers' common step.
  void switchLanguage(TImgBtn* button);

  // The taskbar progress of the working window; null when the desktop offers none. Its address goes
  // to every pass, which sets the progress through it.
  ITaskbarList3* taskbar = nullptr;
  // The texts of the current language, by index; every pass reads them.
  std::unique_ptr<TStringList> lang;
  // The string-table base of the current language: 0 English, 100 Russian.
  int language = 0;
  // This window's own image pack, loaded by FormCreate.
  TPngPack pack{nullptr};
  // Non-black where the working window drags; empty on the background window.
  std::unique_ptr<TBitmap> hitMask;
  // The current or last update pass; null before the first.
  std::unique_ptr<TDownloaderThread> thread;
};

// The two windows; each is named before its constructor runs.
extern TMainForm* MainForm;
extern TMainForm* MainFormFG;

// Whether the last hit test of the working window found a drag area; read when it moves.
extern bool dragHit;

// The launcher folder: the running executable's folder with its final separator.
String launcherFolder();

// Writes the desktop shortcut to the running launcher (Misc::CreateDesktopIcon).
void createShortcut(const String& name, const String& workingDirectory, const String& description);

// Adds the named RCDATA font resource to the process's fonts; a failure shows "Failure" captioned
// with the failed call and ends the process with exit code 1.
void loadFontResource(const String& name);
// Adds the fonts the string table names: ids 0, 100, 200, ... up to the first empty text, each
// naming its resource before a "|".
void loadFonts();
