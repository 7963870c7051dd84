// The runtime's preferences: the start-up clamps of the memory sizes and
// the format letters, the file's place under XDG_CONFIG_HOME, and writes
// that store only the named values and keep the rest of the file.
#include "shell/settings/runtime_settings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace kx {
namespace {

std::string TempFile(const std::string& name, const std::string& text) {
  const std::string path = ::testing::TempDir() + name;
  std::ofstream(path, std::ios::trunc | std::ios::binary) << text;
  return path;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(RuntimeSettings, StartUpClampsTheMemorySizesAndFormatLetters) {
  struct Case {
    const char* lines;  // of the group [1.0]
    int32_t memMin, memMax;
    char type, imag;
  };
  const Case cases[] = {
      {"", 0x2000000, 0x8000000, 'g', 'j'},
      {"MemMin=0x100000\n", 0x800000, 0x8000000, 'g', 'j'},
      {"MemMin=0x1000000\nMemMax=0x400000\n", 0x1000000, 0x1000000, 'g', 'j'},
      {"MemMax=0x7FFFFFFF\n", 0x2000000, 0x7FF00000, 'g', 'j'},
      {"MemMin=2147483647\nMemMax=99999999999\n", 0x7FF00000, 0x7FF00000, 'g', 'j'},
      {"MemMin=-5\nMemMax=junk\n", 0x800000, 0x8000000, 'g', 'j'},
      {"FormatType=5\nFormatImagSymbol=I\n", 0x2000000, 0x8000000, 'g', 'j'},
      {"FormatType=e\nFormatImagSymbol=i\n", 0x2000000, 0x8000000, 'e', 'i'},
      {"FormatType=E\nFormatImagSymbol=i\n", 0x2000000, 0x8000000, 'g', 'i'},
      {"FormatType=\nFormatImagSymbol=\n", 0x2000000, 0x8000000, 'g', 'j'},
  };
  for (const Case& c : cases) {
    const std::string path = TempFile("settings_clamp.ini", std::string("[1.0]\n") + c.lines);
    RuntimeSettings s;
    ReadSettings(path, &s);
    EXPECT_EQ(s.memMin, c.memMin) << c.lines;
    EXPECT_EQ(s.memMax, c.memMax) << c.lines;
    EXPECT_EQ(s.formatType, c.type) << c.lines;
    EXPECT_EQ(s.formatImagSymbol, c.imag) << c.lines;
  }
}

// The number format is read only as `format` sets it: any other type or
// digit count keeps the default and names its line among the refused.
TEST(RuntimeSettings, ANumberFormatThatFormatCannotSetIsRefused) {
  struct Case {
    const char* line;
    char type;
    int32_t digits;
    bool refused;
  };
  const Case cases[] = {
      {"FormatNDigits=-2147483648", 'g', 4, true},
      {"FormatNDigits=99999999999", 'g', 4, true},
      {"FormatNDigits=-1", 'g', 4, true},
      {"FormatNDigits=16", 'g', 4, true},
      {"FormatNDigits=0", 'g', 0, false},
      {"FormatNDigits=15", 'g', 15, false},
      {"FormatType=Z", 'g', 4, true},
      {"FormatType=5", 'g', 4, true},
      {"FormatType=gg", 'g', 4, true},
      {"FormatType=/", 'g', 4, true},
      {"FormatType=F", 'F', 4, false},
      {"FormatType=n", 'n', 4, false},
  };
  for (const Case& c : cases) {
    const std::string path =
        TempFile("settings_refused.ini", std::string("[1.0]\nFormatLoose=1\n") + c.line + "\n");
    RuntimeSettings s;
    ReadSettings(path, &s);
    EXPECT_EQ(s.formatType, c.type) << c.line;
    EXPECT_EQ(s.formatNDigits, c.digits) << c.line;
    EXPECT_EQ(s.formatLoose, 1) << c.line;
    EXPECT_EQ(s.refusedLines,
              c.refused ? std::vector<std::string>{c.line} : std::vector<std::string>{})
        << c.line;
  }
}

TEST(RuntimeSettings, AMissingFileGivesTheDefaults) {
  RuntimeSettings s;
  s.thickLines = 7;
  ReadSettings(::testing::TempDir() + "no_such_settings.ini", &s);
  EXPECT_EQ(s.thickLines, 0);
  EXPECT_EQ(s.bkColor, 0xE5E5E5u);
  EXPECT_EQ(s.figFontName, "Arial");
  EXPECT_EQ(s.figFontSize, -11);
  EXPECT_EQ(s.formatNDigits, 4);
  EXPECT_FALSE(s.placement.flagsGiven);
  EXPECT_EQ(s.placement.right, -1);
}

TEST(RuntimeSettings, TheFileLivesUnderTheConfigFolderByProgramName) {
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  const std::string keep = saved != nullptr ? saved : "";
  setenv("XDG_CONFIG_HOME", "/tmp/cfg", 1);
  EXPECT_EQ(SettingsFilePath("/opt/apps/demo"), "/tmp/cfg/velmora/demo/settings.ini");
  EXPECT_EQ(SettingsFilePath("demo"), "/tmp/cfg/velmora/demo/settings.ini");
  if (saved != nullptr) {
    setenv("XDG_CONFIG_HOME", keep.c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
}

// Closing writes the number format back; the background colour command
// writes BkColor alone; other values, groups and comments stay.
TEST(RuntimeSettings, WritesStoreOnlyTheNamedValues) {
  const std::string folder = ::testing::TempDir() + "settings_write/velmora/app";
  const std::string path = folder + "/settings.ini";
  std::remove(path.c_str());
  RuntimeSettings s;
  s.memMin = 0x100000;  // never written
  s.formatType = 'x';
  s.formatImagSymbol = 'i';
  s.formatLoose = 1;
  s.formatNDigits = 9;
  s.thickLines = 1;
  ASSERT_EQ(SaveSettings(path, s, kSettingsFormat), 0);
  EXPECT_EQ(ReadAll(path),
            "[1.0]\nFormatType=x\nFormatImagSymbol=i\nFormatLoose=1\nFormatNDigits=9\n");
  s.bkColor = 0x102030;
  s.recentFiles = {"/a.kx", "/b.kx"};
  ASSERT_EQ(SaveSettings(path, s, kSettingsBkColor | kSettingsRecent), 0);
  RuntimeSettings back;
  ReadSettings(path, &back);
  EXPECT_EQ(back.formatType, 'x');
  EXPECT_EQ(back.formatNDigits, 9);
  EXPECT_EQ(back.bkColor, 0x102030u);
  EXPECT_EQ(back.thickLines, 0);
  EXPECT_EQ(back.memMin, 0x2000000);
  EXPECT_EQ(back.recentFiles, (std::vector<std::string>{"/a.kx", "/b.kx"}));
}

// The figure font comes back as it was chosen: face, height, and a bold
// or italic style.
TEST(RuntimeSettings, TheFigureFontKeepsItsStyle) {
  const std::string path = ::testing::TempDir() + "settings_font.ini";
  std::remove(path.c_str());
  RuntimeSettings s;
  s.figFontName = "Liberation Serif";
  s.figFontSize = -14;
  s.figFontBold = true;
  s.figFontItalic = true;
  ASSERT_EQ(SaveSettings(path, s, kSettingsFigureFont), 0);
  RuntimeSettings back;
  ReadSettings(path, &back);
  EXPECT_EQ(back.figFontName, "Liberation Serif");
  EXPECT_EQ(back.figFontSize, -14);
  EXPECT_TRUE(back.figFontBold);
  EXPECT_TRUE(back.figFontItalic);
  // A file from before the style was kept reads as a normal face.
  ReadSettings(TempFile("settings_font_old.ini", "[1.0]\nFigFontName=Arial\nFigFontSize=-9\n"),
               &back);
  EXPECT_FALSE(back.figFontBold);
  EXPECT_FALSE(back.figFontItalic);
}

// Whether every line of text stands in written as a line of its own.
bool KeepsEveryLine(const std::string& text, const std::string& written) {
  std::istringstream original(text);
  for (std::string line; std::getline(original, line);) {
    const size_t at = ("\n" + written).find("\n" + line + "\n");
    if (at == std::string::npos) return false;
  }
  return true;
}

// A bad line costs only itself: the values around it are read, and a
// write keeps every line of the file as it was, the bad one and the lines
// under a bad group header included. The failing lines are of the kinds
// GLib's key-file reader refuses outright.
TEST(RuntimeSettings, ABadLineSkipsOnlyItself) {
  const std::string badLines[] = {
      "this line is not a key file line\n",
      "[unclosed group\nOrphan=1\n",
      "[Recent File List\nFile1=/u/kept.kx\nFile2=/u/also.kx\n",
      "Bad\xff\xfeKey=1\n",
      "Key=\xc3\x28\n",
      "[]\nEmptyGroup=1\n",
      std::string("\x01\x02\0\x7fjunk\xff\n", 9),
  };
  for (const std::string& bad : badLines) {
    const std::string text = std::string("[1.0]\nFormatNDigits=10\n") + bad +
                             "[1.0]\nFormatType=e\n[Recent File List]\nFile1=/u/important.kx\n";
    const std::string path = TempFile("settings_bad.ini", text);
    RuntimeSettings s;
    ReadSettings(path, &s);
    EXPECT_EQ(s.formatNDigits, 10) << bad;
    EXPECT_EQ(s.formatType, 'e') << bad;
    EXPECT_EQ(s.recentFiles, (std::vector<std::string>{"/u/important.kx"})) << bad;
    s.thickLines = 1;
    ASSERT_EQ(SaveSettings(path, s, kSettingsThickLines | kSettingsFormat), 0) << bad;
    EXPECT_TRUE(KeepsEveryLine(text, ReadAll(path))) << bad << "\n" << ReadAll(path);
    RuntimeSettings back;
    ReadSettings(path, &back);
    EXPECT_EQ(back.formatNDigits, 10) << bad;
    EXPECT_EQ(back.formatType, 'e') << bad;
    EXPECT_EQ(back.thickLines, 1) << bad;
    EXPECT_EQ(back.recentFiles, (std::vector<std::string>{"/u/important.kx"})) << bad;
  }
}

}  // namespace
}  // namespace kx
