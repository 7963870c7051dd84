// The runtime's user preferences: a key file
// $XDG_CONFIG_HOME/velmora/<program base name>/settings.ini with the group
// "1.0" (memory sizes, interpreter switches, number format, figure font and
// colours, window placement), "Recent File List" (4 entries) and
// "BarSettings" (bar visibility).
//
// Reading never fails: absent values take their defaults and out-of-range
// memory sizes are clamped; a number format that `format` cannot set is
// refused (the default kept, the line reported); a damaged line costs only
// itself. Writing touches only the values a caller names, keeps everything
// else in the file (damaged lines as they were), and replaces the file
// atomically. Owns nothing beyond the record it fills; never
// touches the interpreter (the host copies the values in).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kx {

constexpr int32_t kMemMinFloor = 0x800000;
constexpr int32_t kMemCeiling = 0x7FF00000;
constexpr int kRecentFiles = 4;
// The number format as `format` sets it: its type letters and its largest
// digit count.
constexpr const char kFormatTypeLetters[] = "fegnFdboux";
constexpr int32_t kFormatDigitsMax = 15;

struct WindowPlacementSetting {
  int32_t flags = 0;
  int32_t showCmd = 0;
  int32_t left = -1, top = -1, right = -1, bottom = -1;
  bool flagsGiven = false;    // absent values keep the window's own
  bool showCmdGiven = false;
};

struct RuntimeSettings {
  int32_t memMin = 0x2000000;
  int32_t memMax = 0x8000000;
  int32_t codeOptimization = 1;
  int32_t ignorePrivate = 0;
  int32_t limitMouseRate = 1;
  int32_t discardAssert = 0;
  int32_t interactiveHilight = 1;
  int32_t thickLines = 0;
  uint32_t bkColor = 0xE5E5E5;  // 0x00BBGGRR
  int32_t possibleErrorWarnings = 0;
  int32_t askBeforeClosing = 0;
  char formatType = 'g';
  char formatImagSymbol = 'j';
  int32_t formatLoose = 0;
  int32_t formatNDigits = 4;
  std::string figFontName = "Arial";
  int32_t figFontSize = -11;
  // The chosen figure font's style, kept as FigFontWeight (400, or 700
  // for bold) and FigFontItalic (0 or 1) beside the name and height.
  bool figFontBold = false;
  bool figFontItalic = false;
  WindowPlacementSetting placement;
  int32_t cmdPanelHeight = 0;
  std::vector<std::string> recentFiles;                         // at most 4
  std::vector<std::pair<std::string, std::string>> barSettings;  // key, value
  // Lines the reader refused (key=value as in the file): their defaults
  // stand, and the caller reports them and writes the defaults back.
  std::vector<std::string> refusedLines;
};

// Which values a write stores.
enum SettingsPart : uint32_t {
  kSettingsFormat = 0x1,       // FormatType, FormatImagSymbol, FormatLoose, FormatNDigits
  kSettingsHighlight = 0x2,    // InteractiveHilight
  kSettingsThickLines = 0x4,   // ThickLines
  kSettingsBkColor = 0x8,      // BkColor
  kSettingsFigureFont = 0x10,  // FigFontName, FigFontSize, FigFontWeight, FigFontItalic
  kSettingsPlacement = 0x20,   // Window*
  kSettingsRecent = 0x40,      // [Recent File List]
  kSettingsBars = 0x80,        // [BarSettings]
};

// The settings file of a program (its path or base name):
// $XDG_CONFIG_HOME (else $HOME/.config) + "/velmora/<base>/settings.ini".
std::string SettingsFilePath(const std::string& program);

// Fills *settings from the file (absent file or values: defaults), then
// clamps. Always succeeds.
void ReadSettings(const std::string& path, RuntimeSettings* settings);

// The start-up clamps: MemMin to 0x800000 ... 0x7FF00000, MemMax to MemMin
// ... 0x7FF00000; an imaginary symbol other than 'i' becomes 'j'.
void ClampSettings(RuntimeSettings* settings);
// Whether c is a type letter that `format` sets; FormatTypeFromText gives
// 'g' for any other first character.
bool IsFormatTypeLetter(char c);
char FormatTypeFromText(const std::string& text);
char ImagSymbolFromText(const std::string& text);

// Writes the named parts into the file (created with its folders), keeping
// the rest, as atomic_file.h writes (a link is written through). A file
// that only the lenient reader takes keeps every line but those of the
// keys written, damaged ones included. A file that holds the values
// already is not written. 0, or the error number of what failed.
int SaveSettings(const std::string& path, const RuntimeSettings& settings, uint32_t parts);

}  // namespace kx
