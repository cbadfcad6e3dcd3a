// Shortcuts saved as Desktop Entries: read back by a reader of the format's own rules, checked by
// desktop-file-validate, replaced atomically, startable from the desktop folder.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ShellTestSupport.h"
#include "os/ScratchDir.h"
#include "platform/os/ShellLink.h"

namespace {

// A string value as readers take it: \s \n \t \r \\ resolved.
std::string UnescapeValue(const std::string& value) {
  // Works in one pass from left to right, so a resolved backslash is never read again: the three
  // characters \\n become a backslash and an "n", not a newline.
  std::string plain;
  for (size_t i = 0; i < value.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept as it stands.
    if (value[i] != '\\' || i + 1 == value.size()) {
      plain += value[i];
      continue;
    }
    switch (value[++i]) {
      case 's': plain += ' '; break;
      case 'n': plain += '\n'; break;
      case 't': plain += '\t'; break;
      case 'r': plain += '\r'; break;
      case '\\': plain += '\\'; break;
      // An unknown escape keeps both characters, so a wrong one written by the launcher shows up
      // in the comparison instead of vanishing.
      default: plain += '\\', plain += value[i];
    }
  }
  return plain;
}

// The arguments of an unescaped Exec value: words split at unquoted blanks, double quotes with
// their backslash escapes, "%%" as "%". A lone "%" (a field code) or a reserved character outside
// quotes makes the value unusable: nullopt.
std::optional<std::vector<std::string>> ExecArguments(const std::string& exec) {
  std::vector<std::string> args;
  std::string word;
  // Tells "no word yet" from "a word that is empty so far": a pair of quotes with nothing between
  // them is still an argument, while several blanks in a row add none.
  bool inWord = false;
  for (size_t i = 0; i < exec.size(); ++i) {
    const char c = exec[i];
    if (c == '"') {
      inWord = true;
      // Leaves i on the closing quote, which the outer loop then steps over. The word stays open,
      // so text directly after the quote joins it: "a"b is the one argument ab.
      for (++i; i < exec.size() && exec[i] != '"'; ++i) {
        const char inner = exec[i];
        if (inner == '\\') {
          // Inside quotes a backslash may stand only before a double quote, backquote, dollar sign
          // or another backslash; before anything else the value is rejected.
          if (i + 1 >= exec.size() || std::string("\"`$\\").find(exec[i + 1]) == std::string::npos) return std::nullopt;
          word += exec[++i];
          continue;
        }
        // These two are valid in quotes only with a backslash, which the branch above has already
        // consumed.
        if (inner == '`' || inner == '$') return std::nullopt;
        if (inner == '%') {
          if (i + 1 >= exec.size() || exec[i + 1] != '%') return std::nullopt;
          // Skips the first of the two percent signs; the line below then adds a single one.
          ++i;
        }
        word += inner;
      }
      // The text ended before a closing quote was found.
      if (i >= exec.size()) return std::nullopt;
    } else if (c == ' ') {
      if (inWord) args.push_back(word);
      word.clear();
      inWord = false;
    } else if (std::string("\t\n'\\><~|&;$*?#()`").find(c) != std::string::npos) {
      return std::nullopt;
    } else if (c == '%') {
      if (i + 1 >= exec.size() || exec[i + 1] != '%') return std::nullopt;
      ++i;
      word += '%';
      inWord = true;
    } else {
      word += c;
      inWord = true;
    }
  }
  // The last word has no blank after it to push it.
  if (inWord) args.push_back(word);
  return args;
}

// Both views are needed: the map gives values by key, while the lines reveal what a map hides,
// such as a repeated key or a line without "=".
struct Entry {
  std::vector<std::string> lines;
  std::map<std::string, std::string> keys;  // raw values
};

// Starts after the first line, which is the group header, and splits at the first "=" so that
// later ones stay in the value. A file that cannot be read gives an entry without lines or keys.
Entry ReadEntry(const std::string& path) {
  Entry entry;
  entry.lines = Lines(ReadFileText(path).value_or(""));
  for (size_t i = 1; i < entry.lines.size(); ++i) {
    const size_t equals = entry.lines[i].find('=');
    if (equals != std::string::npos) entry.keys[entry.lines[i].substr(0, equals)] = entry.lines[i].substr(equals + 1);
  }
  return entry;
}

// The folder's entries, hidden ones included.
std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& item : std::filesystem::directory_iterator(folder)) names.push_back(item.path().filename());
  // The directory iterator promises no order, so the names are sorted to make them comparable.
  std::sort(names.begin(), names.end());
  return names;
}

// desktop-file-validate's verdict and messages. The validator Debian ships knows the format up to
// version 1.4; what 1.5 added is nothing an application entry uses, so a copy saying 1.4 is checked.
std::pair<int, std::string> Validate(const std::string& path) {
  std::string text = ReadFileText(path).value_or("");
  const size_t version = text.find("\nVersion=1.5\n");
  // The 13 characters are the searched text itself: two newlines and the eleven of "Version=1.5".
  // Matching the newlines keeps a value that merely contains this text untouched.
  if (version != std::string::npos) text.replace(version, 13, "\nVersion=1.4\n");
  // Goes one level above the entry's own folder, so the copy never shows up in a listing of the
  // desktop. It keeps the ".desktop" ending, which the validator expects of its input.
  const std::string copy = std::filesystem::path(path).parent_path().parent_path().string() + "/validated.desktop";
  // The temporary stream is closed at the end of this statement, so the whole text is in the file
  // before the validator reads it.
  std::ofstream(copy, std::ios::binary) << text;
  // popen runs its command through a shell, hence the quoting; the redirection brings error
  // messages into the same pipe as the normal output.
  const std::string command = "desktop-file-validate " + ShellQuoted(copy) + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  std::string output;
  char buffer[512];
  while (pipe && fgets(buffer, sizeof buffer, pipe)) output += buffer;
  const int status = pipe ? pclose(pipe) : -1;
  std::filesystem::remove(copy);
  // Gives -1 when the pipe could not be opened or the command was ended by a signal, so neither
  // can pass for the success status 0.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// Keeps the desktop folder apart from the scratch folder around it, which holds the programs and
// the validator's copies. A listing of desktop_ therefore shows exactly what saving left there.
class ShellLink : public ::testing::Test {
protected:
  void SetUp() override {
    desktop_ = scratch_.path() + "/Desktop";
    std::filesystem::create_directories(desktop_);
  }

  // A link as the launcher fills it, to a program in a folder of the given name.
  TShellLink LinkTo(const std::string& program) const {
    // The program must already exist, because SetIconLocation refuses a missing file. The checks
    // are EXPECT and not ASSERT, since ASSERT can only be used in functions that return void.
    TShellLink link;
    EXPECT_EQ(link.SetName(u"Drakmoor"), S_OK);
    EXPECT_EQ(link.SetDescription(u"Play Drakmoor"), S_OK);
    EXPECT_EQ(link.SetPath(S(program)), S_OK);
    EXPECT_EQ(link.SetWorkingDirectory(S(std::filesystem::path(program).parent_path().string() + "/")), S_OK);
    EXPECT_EQ(link.SetIconLocation(S(program), 0), S_OK);
    return link;
  }

  ScratchDir scratch_;
  std::string desktop_;
};

TEST_F(ShellLink, EntryHoldsEveryFieldAndExecNamesTheProgramExactly) {
  // Each name becomes a real folder, so quotes, dollar signs, percent signs and reserved
  // characters all go through a path that exists on disk.
  const std::string folders[] = {
      "Drakmoor",
      "Drakmoor Online",
      "it's \"quoted\"",
      "cost $HOME and `date`",
      "100% sure %f %u %%",
      "semi;colon & pipe | <redirect> ~tilde *?#()",
      "Ünïcödé ページ",
  };
  for (const std::string& folder : folders) {
    SCOPED_TRACE(folder);
    const std::string program = scratch_.path() + "/" + folder + "/launcher";
    WriteScript(program, "exit 0\n");
    const std::string file = desktop_ + "/Drakmoor.desktop";
    ASSERT_EQ(LinkTo(program).Save(S(file), false), S_OK);

    const Entry entry = ReadEntry(file);
    ASSERT_FALSE(entry.lines.empty());
    EXPECT_EQ(entry.lines.front(), "[Desktop Entry]");
    // Comparing the whole map also catches keys that should not be there. Exec is filled in from
    // the entry itself, so this step only demands that it is present; its content is taken apart
    // below. Path and Icon are the plain paths: percent signs are doubled in Exec alone.
    const std::map<std::string, std::string> expected = {
        {"Type", "Application"},
        {"Version", "1.5"},
        {"Name", "Drakmoor"},
        {"Comment", "Play Drakmoor"},
        {"Exec", entry.keys.count("Exec") ? entry.keys.at("Exec") : ""},
        {"Path", program.substr(0, program.rfind('/') + 1)},
        {"Icon", program},
        {"Terminal", "false"},
    };
    EXPECT_EQ(entry.keys, expected);
    // The order matters: the escapes of a string value are resolved first, then the quoting of the
    // Exec line, the reverse of how the value is built.
    const std::optional<std::vector<std::string>> args = ExecArguments(UnescapeValue(entry.keys.at("Exec")));
    ASSERT_TRUE(args.has_value()) << entry.keys.at("Exec");
    EXPECT_EQ(*args, std::vector<std::string>{program});

    const auto [status, messages] = Validate(file);
    EXPECT_EQ(status, 0) << messages;
    // Warnings count as failures too, even where the exit status is 0.
    EXPECT_EQ(messages, "");
  }
}

TEST_F(ShellLink, ExecQuotingRoundTripsEveryReservedCharacter) {
  // The first path ends in a backslash, which would swallow the closing quote if it were not
  // escaped. The one with line break, tab and return holds the real control characters, not their
  // escapes.
  const std::string programs[] = {
      "/opt/back\\slash\\",
      "/opt/\\\"both\\`$",
      "/opt/%%%",
      "/opt/line\nbreak\ttab\rreturn",
      "/opt/ leading and trailing ",
  };
  for (const std::string& program : programs) {
    SCOPED_TRACE(program);
    // DesktopEntryExec only builds text, so these programs need not exist.
    const std::string exec = StringToUtf8(DesktopEntryExec(S(program)));
    // A raw newline would end the value and start another line of the entry.
    EXPECT_EQ(exec.find('\n'), std::string::npos);
    const std::optional<std::vector<std::string>> args = ExecArguments(UnescapeValue(exec));
    ASSERT_TRUE(args.has_value()) << exec;
    EXPECT_EQ(*args, std::vector<std::string>{program}) << exec;
  }
  // Four backslashes stand for one in a quoted argument, as the format's rules say.
  EXPECT_EQ(DesktopEntryExec(u"/a\\b"), u"\"/a\\\\\\\\b\"");
  // A percent sign is doubled once and not again by the value escaping, unlike a backslash, which
  // both steps double.
  EXPECT_EQ(DesktopEntryExec(u"/a%b"), u"\"/a%%b\"");
}

TEST_F(ShellLink, TextValuesKeepTheirCharacters) {
  // "\\n" in the third text is a backslash followed by an "n" and must not come back as a newline.
  // The leading space matters because readers drop blanks after "=" unless they are written as an
  // escape.
  const std::string descriptions[] = {"two\nlines", "tab\there", "back\\slash \\n not a newline",
                                      " leading space", "carriage\rreturn", "= equals [brackets]"};
  WriteScript(scratch_.path() + "/launcher", "exit 0\n");
  for (const std::string& description : descriptions) {
    SCOPED_TRACE(description);
    TShellLink link = LinkTo(scratch_.path() + "/launcher");
    ASSERT_EQ(link.SetDescription(S(description)), S_OK);
    ASSERT_EQ(link.SetName(S(description)), S_OK);
    ASSERT_EQ(link.Save(S(desktop_ + "/Drakmoor.desktop"), false), S_OK);
    const Entry entry = ReadEntry(desktop_ + "/Drakmoor.desktop");
    // Nine lines are the header and the eight keys; a line break that got through unescaped would
    // make a tenth.
    EXPECT_EQ(entry.lines.size(), 9u);
    EXPECT_EQ(UnescapeValue(entry.keys.at("Comment")), description);
    EXPECT_EQ(UnescapeValue(entry.keys.at("Name")), description);
  }
}

TEST_F(ShellLink, NameDefaultsToTheFileNameAndPathsBecomeAbsolute) {
  WriteScript(scratch_.path() + "/Game Folder/launcher", "exit 0\n");
  TShellLink link;
  // The launcher's own spelling: "\" between names, relative to the current directory (the
  // scratch folder), another letter case than on disk.
  ASSERT_EQ(link.SetPath(u"game folder\\Launcher"), S_OK);
  ASSERT_EQ(link.SetWorkingDirectory(u"GAME FOLDER\\"), S_OK);
  ASSERT_EQ(link.SetIconLocation(u"Game Folder\\launcher", 0), S_OK);
  ASSERT_EQ(link.Save(S(desktop_ + "/Drakmoor Online.desktop"), false), S_OK);
  const Entry entry = ReadEntry(desktop_ + "/Drakmoor Online.desktop");
  // No name was set, so it is the file's name without ".desktop".
  EXPECT_EQ(entry.keys.at("Name"), "Drakmoor Online");
  // A description that was never set leaves its key out instead of writing an empty one.
  EXPECT_EQ(entry.keys.count("Comment"), 0u);
  EXPECT_EQ(ExecArguments(UnescapeValue(entry.keys.at("Exec"))),
            std::vector<std::string>{scratch_.path() + "/Game Folder/launcher"});
  // The path takes the folder's spelling on disk and keeps the separator at its end.
  EXPECT_EQ(entry.keys.at("Path"), scratch_.path() + "/Game Folder/");
  EXPECT_EQ(entry.keys.at("Icon"), scratch_.path() + "/Game Folder/launcher");
}

TEST_F(ShellLink, SavingAgainReplacesTheEntryAtOnce) {
  WriteScript(scratch_.path() + "/launcher", "exit 0\n");
  const std::string file = desktop_ + "/Drakmoor.desktop";
  TShellLink link = LinkTo(scratch_.path() + "/launcher");
  ASSERT_EQ(link.SetDescription(u"first"), S_OK);
  ASSERT_EQ(link.Save(S(file), false), S_OK);
  // A reader that has the first entry open keeps reading it whole: the new one is another file.
  std::ifstream reader(file);
  struct stat first {};
  ASSERT_EQ(stat(file.c_str(), &first), 0);

  ASSERT_EQ(link.SetDescription(u"second"), S_OK);
  ASSERT_EQ(link.Save(S(file), false), S_OK);
  // The stream was opened before the second save but is read only now, so an entry overwritten in
  // place would show "second" here.
  std::stringstream old;
  old << reader.rdbuf();
  EXPECT_NE(old.str().find("Comment=first\n"), std::string::npos);
  EXPECT_EQ(ReadEntry(file).keys["Comment"], "second");
  struct stat second {};
  ASSERT_EQ(stat(file.c_str(), &second), 0);
  // The open reader keeps the first file alive, so its inode number cannot have been given to the
  // new one; equal numbers would mean the same file was rewritten.
  EXPECT_NE(first.st_ino, second.st_ino);
  // The listing includes hidden files, so a temporary left by either save would be seen.
  EXPECT_EQ(Listing(desktop_), std::vector<std::string>{"Drakmoor.desktop"});
}

TEST_F(ShellLink, EntryIsExecutableWhateverTheUmask) {
  WriteScript(scratch_.path() + "/launcher", "exit 0\n");
  // This mask would cut a file created with 0755 down to 0700. It applies to the whole process, so
  // it is put back before the first assertion that could leave the test early.
  const mode_t previous = umask(077);
  const HRESULT saved = LinkTo(scratch_.path() + "/launcher").Save(S(desktop_ + "/Drakmoor.desktop"), false);
  umask(previous);
  ASSERT_EQ(saved, S_OK);
  struct stat info {};
  ASSERT_EQ(stat((desktop_ + "/Drakmoor.desktop").c_str(), &info), 0);
  // The mask drops the file type but keeps the set-id and sticky bits, so the mode has to be 0755
  // exactly.
  EXPECT_EQ(info.st_mode & 07777, 0755u);
}

TEST_F(ShellLink, FailedSaveLeavesNothingBehind) {
  WriteScript(scratch_.path() + "/launcher", "exit 0\n");
  const TShellLink link = LinkTo(scratch_.path() + "/launcher");
  TShellLink copy = link;
  // Saving does not create the folder it is told to write into.
  EXPECT_EQ(copy.Save(S(scratch_.path() + "/no such folder/Drakmoor.desktop"), false), E_FAIL);
  EXPECT_FALSE(std::filesystem::exists(scratch_.path() + "/no such folder"));
  // A folder in the entry's place cannot be replaced by a file; the written temporary goes again.
  std::filesystem::create_directories(desktop_ + "/Drakmoor.desktop");
  EXPECT_EQ(copy.Save(S(desktop_ + "/Drakmoor.desktop"), false), E_FAIL);
  // The one name left is the folder made above.
  EXPECT_EQ(Listing(desktop_), std::vector<std::string>{"Drakmoor.desktop"});
  EXPECT_EQ(copy.Save(u"", false), E_FAIL);
  // Without a program there is nothing to start.
  TShellLink empty;
  EXPECT_EQ(empty.Save(S(desktop_ + "/Empty.desktop"), false), E_FAIL);
  EXPECT_FALSE(std::filesystem::exists(desktop_ + "/Empty.desktop"));
}

TEST_F(ShellLink, IconMustBeAnExistingFile) {
  WriteScript(scratch_.path() + "/launcher", "exit 0\n");
  std::filesystem::create_directories(scratch_.path() + "/folder");
  TShellLink link = LinkTo(scratch_.path() + "/launcher");
  // An empty path, a missing file and a folder: existing is not enough, it has to be a file.
  for (const std::string& icon : {std::string(), scratch_.path() + "/missing.png", scratch_.path() + "/folder"}) {
    SCOPED_TRACE(icon);
    EXPECT_EQ(link.SetIconLocation(S(icon), 0), E_FAIL);
  }
  // The failed calls changed nothing.
  ASSERT_EQ(link.Save(S(desktop_ + "/Drakmoor.desktop"), false), S_OK);
  EXPECT_EQ(ReadEntry(desktop_ + "/Drakmoor.desktop").keys["Icon"], scratch_.path() + "/launcher");
}

TEST_F(ShellLink, TextWithNulIsRefused) {
  TShellLink link;
  // The explicit length is needed, since a string built from the literal alone would end at the
  // NUL and hold just "a".
  const String withNul(u"a\0b", 3);
  // Every setter that takes text refuses it at once, so a NUL cannot reach the saved entry or cut
  // a path short where it is used as a C string.
  EXPECT_EQ(link.SetName(withNul), E_FAIL);
  EXPECT_EQ(link.SetDescription(withNul), E_FAIL);
  EXPECT_EQ(link.SetPath(withNul), E_FAIL);
  EXPECT_EQ(link.SetWorkingDirectory(withNul), E_FAIL);
  EXPECT_EQ(link.SetIconLocation(withNul, 0), E_FAIL);
}

}  // namespace
