// The window's texts by language, the embedded display font, and the two language switches.

#include <algorithm>

#include "app/MainWnd.h"

#include "Units/DownloaderThread.h"
#include "controls/ImgBtn.h"
#include "platform/forms/Application.h"
#include "platform/forms/Label.h"
#include "platform/graphics/Fonts.h"
#include "platform/graphics/PngImage.h"
#include "platform/os/MessageBox.h"
#include "platform/os/Process.h"
#include "platform/os/Resources.h"
#include "platform/rtl/StringList.h"

namespace {

// The font entry's separator between the resource name and the face.
constexpr char16_t fontEntrySeparator = u'|';

// Never returns, so the callers use their handles without a further check. The box's caption is
// the name of the failed call.
[[noreturn]] void fontFailure(const String& call) {
  MessageBoxW(nullptr, u"Failure", call, MB_ICONERROR | MB_OK);
  Application->Terminate();
  ExitProcess(1);
}

}  // namespace

void loadFontResource(const String& name) {
  const HRSRC found = FindResourceW(HInstance, name.c_str(), RT_RCDATA);
  if (!found) fontFailure(u"FindResource");
  const HGLOBAL loaded = LoadResource(HInstance, found);
  if (!loaded) fontFailure(u"LoadResource");
  DWORD added = 0;
  if (!AddFontMemResourceEx(LockResource(loaded), SizeofResource(HInstance, found), nullptr, &added))
    fontFailure(u"AddFontMemResourceEx");
}

// Each language's texts start at a multiple of 100 with a font entry. From "FONT1|Some Face" this
// takes "FONT1"; ApplyLanguage takes "Some Face".
void loadFonts() {
  for (int id = 0;; id += 100) {
    const String entry = LoadStr(id);
    if (entry.empty()) return;
    const std::size_t bar = entry.find(fontEntrySeparator);
    loadFontResource(bar == String::npos ? String() : entry.substr(0, bar));
  }
}

void TMainForm::ApplyLanguage(const String& suffix) {
  lang->Clear();
  // A text's list index is its id less the language base: index 11 is id 11 in English and 111 in
  // Russian. The first empty text ends the list, so a gap in the ids would drop everything after
  // it.
  for (int id = language;; ++id) {
    const String text = LoadStr(id);
    if (text.empty()) break;
    lang->Add(text);
  }

  const String entry = listString(lang.get(), 0);
  const std::size_t bar = entry.find(fontEntrySeparator);
  const String face = bar == String::npos ? entry : entry.substr(bar + 1);

  // The label's Tag is the index of the status text, and its sign tells whether a suffix follows:
  // -3 shows text 3 plus the suffix, 3 shows text 3 alone. With 0 the status caption stays as it
  // is and no label gets the new face.
  const intptr_t tag = lblStatus->Tag();
  if (tag != 0) {
    if (tag < 0)
      lblStatus->SetCaption(listString(lang.get(), static_cast<int>(-tag)) + suffix);
    else
      lblStatus->SetCaption(listString(lang.get(), static_cast<int>(tag)));
    for (TLabel* label : {lblStatus, downloadStatus, speedStatus, totalProgress, fileProgress}) {
      label->Font()->SetName(face);
      // A font tells nobody of its change: the label shows the new face once it repaints.
      label->Invalidate();
    }
  }

  fileProgress->SetCaption(listString(lang.get(), 11));
  totalProgress->SetCaption(listString(lang.get(), 12));

  // One image serves all six: each copy is the picture's own.
  TPngImage image;
  // Pictures 50 to 55 serve English and 150 to 155 Russian, three for each button: disabled, up
  // and down, and over. Picture() holds what is on screen now, so it also needs the new image,
  // chosen by whether the button is enabled.
  pack.GetImage(language + 50, &image);
  FullCheckBtn->DisPict->Assign(&image);
  if (!FullCheckBtn->Enabled()) FullCheckBtn->Picture()->Assign(&image);
  pack.GetImage(language + 51, &image);
  FullCheckBtn->UpPict->Assign(&image);
  FullCheckBtn->DownPict->Assign(&image);
  if (FullCheckBtn->Enabled()) FullCheckBtn->Picture()->Assign(&image);
  pack.GetImage(language + 52, &image);
  FullCheckBtn->OverPict->Assign(&image);
  pack.GetImage(language + 53, &image);
  StartBtn->DisPict->Assign(&image);
  if (!StartBtn->Enabled()) StartBtn->Picture()->Assign(&image);
  pack.GetImage(language + 54, &image);
  StartBtn->UpPict->Assign(&image);
  StartBtn->DownPict->Assign(&image);
  if (StartBtn->Enabled()) StartBtn->Picture()->Assign(&image);
  pack.GetImage(language + 55, &image);
  StartBtn->OverPict->Assign(&image);
}

void TMainForm::engBtnClick(TObject*) { switchLanguage(engBtn); }

void TMainForm::secondlangBtnClick(TObject*) { switchLanguage(secondlangBtn); }

void TMainForm::switchLanguage(TImgBtn* button) {
  // The button's Tag is the base of its language, so a click on the current language changes
  // nothing.
  if (button->Tag() == language) return;
  // A running pass reads the text list: the language changes only between passes.
  if (thread && !thread->Finished()) return;
  String suffix;
  const intptr_t tag = lblStatus->Tag();
  // The suffix exists only inside the caption, so it is cut out by the length of the old text.
  // This must happen before ApplyLanguage clears the list. If text 3 is "Loading " and the caption
  // "Loading a.dat", the first 8 characters go and "a.dat" is carried over. The min keeps substr
  // from throwing when the caption is shorter than the text.
  if (tag < 0) {
    const std::size_t shown = listString(lang.get(), static_cast<int>(-tag)).size();
    const String& caption = lblStatus->Caption();
    suffix = caption.substr(std::min(shown, caption.size()));
  }
  language = static_cast<int>(button->Tag());
  ApplyLanguage(suffix);
}
