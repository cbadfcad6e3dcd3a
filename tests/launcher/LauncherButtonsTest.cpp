// The web-link buttons: each opens its own address through the desktop's opener, as one argument;
// the hidden forum button asks for nothing at all.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "LauncherFixture.h"

namespace fs = std::filesystem;

namespace {

// A stand-in opener first on PATH that records its arguments, one per line.
class LauncherButtons : public LauncherWindow {
protected:
  void SetUp() override {
    LauncherWindow::SetUp();
    char pattern[] = "/tmp/launcher_buttons.XXXXXX";
    root_ = mkdtemp(pattern);
    fs::create_directories(root_ / "bin");
    const fs::path opener = root_ / "bin" / "xdg-open";
    std::ofstream(opener) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" << Record().string()
                          << ".part\" && mv \"" << Record().string() << ".part\" \"" << Record().string() << "\"\n";
    fs::permissions(opener, fs::perms::owner_all);
    oldPath_ = std::getenv("PATH");
    setenv("PATH", ((root_ / "bin").string() + ":" + oldPath_).c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", oldPath_.c_str(), 1);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
    LauncherWindow::TearDown();
  }

  fs::path Record() const { return root_ / "record"; }
  // What the opener was given, once it has run; empty when it did not run within timeoutMs.
  std::string Opened(int timeoutMs) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!fs::exists(Record()) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ifstream in(Record());
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    fs::remove(Record());
    return text;
  }

  fs::path root_;
  std::string oldPath_;
};

TEST_F(LauncherButtons, EachLinkOpensItsAddress) {
  TMainForm& form = MakeForm();
  const struct {
    void (TMainForm::*handler)(TObject*);
    const char* address;
  } links[] = {
      {&TMainForm::WebsiteBtnClick, "https://drakmoor.example.com/"},
      {&TMainForm::AccountBtnClick, "https://drakmoor.example.com/ucp/?page=register"},
      {&TMainForm::ShopBtnClick, "https://drakmoor.example.com/ucp"},
      {&TMainForm::DiscordBtnClick, "https://chat.example.org/invite/drakmoor"},
      {&TMainForm::FbBtnClick, "https://donate.example.net/drakmoor"},
  };
  for (const auto& link : links) {
    SCOPED_TRACE(link.address);
    (form.*link.handler)(nullptr);
    EXPECT_EQ(Opened(10000), std::string(link.address) + "\n");
  }
  form.ForumBtnClick(nullptr);
  EXPECT_EQ(Opened(500), "");
  EXPECT_TRUE(gBoxes->Boxes().empty());  // nothing is ever reported
}

}  // namespace
