#pragma once
// The window's side of a pass, for tests that drive a thread object by hand on this (main) thread,
// where its main-thread steps run at once: the controls, the English texts, the taskbar pointer,
// the stored timestamp, and a thread object that is never started.

#include <memory>

#include "Units/DownloaderThread.h"
#include "controls/ALProgressBar.h"
#include "controls/ImgBtn.h"
#include "passrun/EnglishTexts.h"
#include "platform/forms/Label.h"

struct PassControls {
  PassControls() { FillEnglishTexts(lang); }

  // A new unstarted thread object reporting to these controls.
  std::unique_ptr<TDownloaderThread> MakeThread(const String& base = u"http://127.0.0.1:1/",
                                                bool fullCheckPass = false) {
    return std::make_unique<TDownloaderThread>(
        true,
        DownloadSettings(base, u"game.bin", fullCheckPass, &status, &amount, &speed, &fileBar, &totalBar, &start,
                         &fullCheck, &lang, false, false),
        &taskbar, &stored);
  }

  TLabel status{nullptr}, amount{nullptr}, speed{nullptr};
  TALProgressBar fileBar{nullptr}, totalBar{nullptr};
  TImgBtn start{nullptr}, fullCheck{nullptr};
  TStringList lang;
  ITaskbarList3* taskbar = nullptr;
  double stored = 0.0;
};
