// The window's texts by language: the status line by its tag, the labels' face, the hidden captions,
// the start and full-check pictures by button state, and the language switches.

#include <gtest/gtest.h>

#include "LauncherFixture.h"
#include "controls/ImgBtn.h"
#include "platform/forms/Label.h"

namespace {

const String kFace = u"Liberation Serif";

using LauncherLanguage = LauncherWindow;

struct TagCase {
  intptr_t tag;
  String suffix;
  String caption;    // of lblStatus afterwards
  bool faceApplied;  // the five labels take the embedded face
};

TEST_F(LauncherLanguage, StatusLineAndFacesFollowTheStatusTag) {
  const TagCase cases[] = {
      {1, u"", u"Checking files, please wait...", true},
      {-4, u"", u"Downloading ", true},
      {-4, u"system\\game.bin", u"Downloading system\\game.bin", true},
      {7, u"ignored", u"All files are up to date, You may start the game", true},
      {0, u"ignored", u"Loading...", false},  // the layout's caption and fonts stay
  };
  for (const TagCase& c : cases) {
    SCOPED_TRACE(c.tag);
    TMainForm& form = MakeForm();
    form.fileProgress->SetCaption(u"-");
    form.totalProgress->SetCaption(u"-");
    form.lblStatus->SetTag(c.tag);
    form.ApplyLanguage(c.suffix);

    EXPECT_EQ(form.lblStatus->Caption(), c.caption);
    for (TLabel* label : {form.lblStatus, form.downloadStatus, form.fileProgress, form.totalProgress})
      EXPECT_EQ(label->Font()->Name(), c.faceApplied ? kFace : String(u"Cambria")) << StringToUtf8(label->Name());
    EXPECT_EQ(form.speedStatus->Font()->Name(), c.faceApplied ? kFace : String(u"Purple Purse"));
    // Only the name changes: sizes and colours stay the layout's.
    EXPECT_EQ(form.lblStatus->Font()->Height(), -15);
    EXPECT_EQ(form.downloadStatus->Font()->Color(), RGB(119, 118, 122));
    // The hidden captions are set whatever the tag.
    EXPECT_EQ(form.fileProgress->Caption(), u"File Progress");
    EXPECT_EQ(form.totalProgress->Caption(), u"Total Progress");
  }
}

TEST_F(LauncherLanguage, EachCallRebuildsTheListOfItsLanguage) {
  TMainForm& form = MakeForm();
  form.ApplyLanguage(u"");
  form.ApplyLanguage(u"");
  const TStringList& lang = MainFormInternals::Lang(form);
  ASSERT_EQ(lang.Count(), 18);
  EXPECT_EQ(lang[0], u"LIBERATIONSERIF_BOLD|Liberation Serif");
  EXPECT_EQ(lang[16], u"FILE IN USE!\n\nYour game is running or file is being used by a different application. "
                      u"Please close the game first and try again!");
  EXPECT_EQ(lang[17], u"Path is case-sensitive - try to correct it.");
}

// The displayed picture is the state's own: disabled or up, never over, even under the pointer.
TEST_F(LauncherLanguage, ButtonsShowThePictureOfTheirState) {
  TMainForm& form = MakeForm();
  ASSERT_FALSE(form.StartBtn->Enabled());  // as the layout has it
  form.FullCheckBtn->SetEnabled(true);
  form.FullCheckBtn->MouseEnter();
  form.ApplyLanguage(u"");

  EXPECT_TRUE(ShowsPackImage(form, form.FullCheckBtn->DisPict->Graphic(), 50));
  EXPECT_TRUE(ShowsPackImage(form, form.FullCheckBtn->UpPict->Graphic(), 51));
  EXPECT_TRUE(ShowsPackImage(form, form.FullCheckBtn->DownPict->Graphic(), 51));
  EXPECT_TRUE(ShowsPackImage(form, form.FullCheckBtn->OverPict->Graphic(), 52));
  EXPECT_TRUE(ShowsPackImage(form, form.FullCheckBtn->Picture()->Graphic(), 51));
  EXPECT_TRUE(ShowsPackImage(form, form.StartBtn->DisPict->Graphic(), 53));
  EXPECT_TRUE(ShowsPackImage(form, form.StartBtn->UpPict->Graphic(), 54));
  EXPECT_TRUE(ShowsPackImage(form, form.StartBtn->DownPict->Graphic(), 54));
  EXPECT_TRUE(ShowsPackImage(form, form.StartBtn->OverPict->Graphic(), 55));
  EXPECT_TRUE(ShowsPackImage(form, form.StartBtn->Picture()->Graphic(), 53));
}

// A switch keeps the path that followed the status text; switching to the language in use does
// nothing.
TEST_F(LauncherLanguage, SwitchKeepsThePathOfTheStatusLine) {
  TMainForm& form = MakeForm();
  form.lblStatus->SetTag(-4);
  form.ApplyLanguage(u"");
  form.lblStatus->SetCaption(u"Downloading system\\data1.pak");  // as the engine shows it

  form.secondlangBtnClick(form.secondlangBtn);
  EXPECT_EQ(MainFormInternals::Language(form), 100);
  EXPECT_EQ(form.lblStatus->Caption(), u"Загружаем system\\data1.pak");
  EXPECT_EQ(form.fileProgress->Caption(), u"Загрузка файлов");
  EXPECT_EQ(MainFormInternals::Lang(form).Count(), 18);
  EXPECT_TRUE(ShowsPackImage(form, form.StartBtn->Picture()->Graphic(), 153));
  EXPECT_TRUE(ShowsPackImage(form, form.FullCheckBtn->OverPict->Graphic(), 152));

  form.lblStatus->SetCaption(u"changed by hand");
  form.secondlangBtnClick(form.secondlangBtn);
  EXPECT_EQ(form.lblStatus->Caption(), u"changed by hand");

  form.lblStatus->SetCaption(u"Загружаем system\\data1.pak");
  form.engBtnClick(form.engBtn);
  EXPECT_EQ(MainFormInternals::Language(form), 0);
  EXPECT_EQ(form.lblStatus->Caption(), u"Downloading system\\data1.pak");
  EXPECT_TRUE(ShowsPackImage(form, form.StartBtn->Picture()->Graphic(), 53));
}

// The list ends at its first empty text, so a gap loses every later index.
TEST_F(LauncherLanguage, AnEmptyTextEndsTheList) {
  ReplaceTexts({{5, u""}});
  TMainForm& form = MakeForm();
  EXPECT_THROW(form.ApplyLanguage(u""), EStringListError);  // entry 11 is missing
  EXPECT_EQ(MainFormInternals::Lang(form).Count(), 5);
  EXPECT_EQ(form.lblStatus->Caption(), u"Checking files, please wait...");
}

// An entry without "|" is a face name as a whole.
TEST_F(LauncherLanguage, FontEntryWithoutBarIsTheFace) {
  ReplaceTexts({{0, u"Some Face"}});
  TMainForm& form = MakeForm();
  form.ApplyLanguage(u"");
  EXPECT_EQ(form.lblStatus->Font()->Name(), u"Some Face");
}

}  // namespace
