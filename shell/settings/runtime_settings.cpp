// The runtime's preferences in a GLib key file (see runtime_settings.h).
// Numbers are read in decimal or with a 0x prefix and written in decimal;
// a number past the 32-bit range saturates before the clamps apply, and a
// value that holds no number is refused (its line reported), as are the
// number format's values that `format` cannot set.
#include "shell/settings/runtime_settings.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "shell/platform/atomic_file.h"

namespace kx {

namespace {

constexpr const char kMainGroup[] = "1.0";
constexpr const char kRecentGroup[] = "Recent File List";
constexpr const char kBarGroup[] = "BarSettings";

// The figure font's weight as the settings keep it (a chosen bold face is
// kept as bold, any other as normal).
constexpr int32_t kNormalWeight = 400;
constexpr int32_t kBoldWeight = 700;

struct IntSetting {
  const char* key;
  int32_t RuntimeSettings::*field;
};

// The plain integers of the main group, read at start-up.
constexpr IntSetting kIntSettings[] = {
    {"MemMin", &RuntimeSettings::memMin},
    {"MemMax", &RuntimeSettings::memMax},
    {"CodeOptimization", &RuntimeSettings::codeOptimization},
    {"IgnorePrivate", &RuntimeSettings::ignorePrivate},
    {"LimitMouseRate", &RuntimeSettings::limitMouseRate},
    {"DiscardAssert", &RuntimeSettings::discardAssert},
    {"InteractiveHilight", &RuntimeSettings::interactiveHilight},
    {"ThickLines", &RuntimeSettings::thickLines},
    {"KXPossibleErrorWarnings", &RuntimeSettings::possibleErrorWarnings},
    {"AskBeforeClosing", &RuntimeSettings::askBeforeClosing},
    {"FigFontSize", &RuntimeSettings::figFontSize},
    {"CmdPanelHeight", &RuntimeSettings::cmdPanelHeight},
};

struct KeyFile {
  GKeyFile* file = g_key_file_new();
  ~KeyFile() { g_key_file_free(file); }
};

// A settings file larger than this is not read: it is no settings file.
constexpr gsize kSettingsFileLimit = 1 << 20;

std::string TrimmedLine(const char* begin, const char* end) {
  while (begin < end && (*begin == ' ' || *begin == '\t')) ++begin;
  while (end > begin && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\r')) --end;
  return std::string(begin, end);
}

// Group names and keys as the key file takes them without complaint:
// printable, no brackets, no "=" (keys), nothing GLib would refuse.
bool IsPlainName(const std::string& name, bool key) {
  if (name.empty() || !g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr)) {
    return false;
  }
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == '[' || c == ']' || (key && c == '=')) return false;
  }
  return true;
}

// One line of a settings file as the lenient reader sees it.
struct SettingsLine {
  std::string text;   // as in the file, without its line feed
  std::string group;  // a header's group, or the group of a key line
  std::string key;    // a key line's key (empty for headers and other lines)
  std::string value;  // a key line's raw value
  bool opensSection = false;  // a group header, well-formed or not
  bool header = false;        // a well-formed group header
  bool blank = false;
};

// Splits the file into lines: well-formed headers, key=value lines of a
// well-formed group, and the rest (blank, comments, damaged lines, the
// lines under a damaged header), which no reader takes and every writer
// keeps as they were.
std::vector<SettingsLine> SplitSettingsLines(const char* text, size_t length) {
  std::vector<SettingsLine> lines;
  std::string group;
  const char* end = text + length;
  for (const char* p = text; p < end;) {
    const char* lineEnd = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    if (lineEnd == nullptr) lineEnd = end;
    SettingsLine entry;
    entry.text.assign(p, lineEnd);
    const std::string line = TrimmedLine(p, lineEnd);
    p = lineEnd < end ? lineEnd + 1 : end;
    entry.blank = line.empty();
    entry.opensSection = !line.empty() && line[0] == '[';
    if (entry.opensSection) {
      const std::string name = line.size() >= 2 && line.back() == ']' ? line.substr(1, line.size() - 2) : "";
      // A bad header leaves its lines without a group: they are not read.
      group = IsPlainName(name, false) ? name : "";
      entry.header = !group.empty();
      entry.group = group;
    } else if (!line.empty() && line[0] != '#' && !group.empty()) {
      const size_t equals = line.find('=');
      if (equals != std::string::npos) {
        const std::string key = TrimmedLine(line.data(), line.data() + equals);
        std::string value = TrimmedLine(line.data() + equals + 1, line.data() + line.size());
        if (IsPlainName(key, true) &&
            g_utf8_validate(value.data(), static_cast<gssize>(value.size()), nullptr)) {
          entry.group = group;
          entry.key = key;
          entry.value = std::move(value);
        }
      }
    }
    lines.push_back(std::move(entry));
  }
  return lines;
}

// Reads the lines that are groups or key=value pairs and skips the rest
// (one bad line costs only itself, never the settings around it).
void LoadLinesLeniently(GKeyFile* file, const std::vector<SettingsLine>& lines) {
  for (const SettingsLine& line : lines) {
    if (!line.key.empty()) {
      g_key_file_set_value(file, line.group.c_str(), line.key.c_str(), line.value.c_str());
    }
  }
}

// The settings file as the reader takes it: a key file as it is when GLib
// takes it (comments kept), else its lines. *parsed is true in the first
// case. False when there is no readable file.
bool LoadSettingsFile(GKeyFile* file, const std::string& path, bool* parsed,
                      std::vector<SettingsLine>* lines) {
  *parsed = false;
  // A FIFO or a device is no settings file: opening one could wait for a
  // writer, reading one might never end.
  if (!g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR)) return false;
  if (g_key_file_load_from_file(file, path.c_str(), G_KEY_FILE_KEEP_COMMENTS, nullptr)) {
    *parsed = true;
    return true;
  }
  gchar* contents = nullptr;
  gsize length = 0;
  GStatBuf info{};
  if (g_stat(path.c_str(), &info) != 0 || static_cast<gsize>(info.st_size) > kSettingsFileLimit ||
      !g_file_get_contents(path.c_str(), &contents, &length, nullptr)) {
    return false;
  }
  if (length <= kSettingsFileLimit) {
    *lines = SplitSettingsLines(contents, length);
    LoadLinesLeniently(file, *lines);
  }
  g_free(contents);
  return true;
}

// A value as text; false when the key is absent.
bool ReadText(GKeyFile* file, const char* group, const char* key, std::string* text) {
  gchar* value = g_key_file_get_value(file, group, key, nullptr);
  if (value == nullptr) return false;
  *text = value;
  g_free(value);
  return true;
}

// The number a value holds: blanks, an optional sign, then decimal digits
// or "0x" and hexadecimal digits, and nothing after them (a leading zero is
// only a digit: no octal). Saturated to 64 bits; false for anything else.
bool ParseNumber(const std::string& text, int64_t* value) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  unsigned base = 10;
  if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i == text.size()) return false;
  constexpr uint64_t kLimit = uint64_t{1} << 63;  // beyond the magnitude of any int64
  uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const unsigned digit = c >= '0' && c <= '9'   ? c - '0'
                           : c >= 'a' && c <= 'f' ? c - 'a' + 10
                           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                  : 99;
    if (digit >= base) return false;
    magnitude = magnitude > (kLimit - digit) / base ? kLimit : magnitude * base + digit;
  }
  if (negative) {
    *value = magnitude >= kLimit ? INT64_MIN : -static_cast<int64_t>(magnitude);
  } else {
    *value = magnitude >= kLimit ? INT64_MAX : static_cast<int64_t>(magnitude);
  }
  return true;
}

// A number clamped to low .. high; false when absent or not a number, and
// a value that holds no number is refused (*refused names its line).
bool ReadNumber(GKeyFile* file, const char* key, int64_t low, int64_t high, int64_t* value,
                std::vector<std::string>* refused) {
  std::string text;
  if (!ReadText(file, kMainGroup, key, &text)) return false;
  int64_t v = 0;
  if (!ParseNumber(text, &v)) {
    refused->push_back(std::string(key) + "=" + text);
    return false;
  }
  *value = v < low ? low : (v > high ? high : v);
  return true;
}

bool ReadInt(GKeyFile* file, const char* key, int32_t* field, std::vector<std::string>* refused) {
  int64_t v = 0;
  if (!ReadNumber(file, key, INT32_MIN, INT32_MAX, &v, refused)) return false;
  *field = static_cast<int32_t>(v);
  return true;
}

// A number that only low .. high means: any other is refused (its line
// named) and the default kept.
void ReadBoundedNumber(GKeyFile* file, const char* key, int32_t low, int32_t high, int32_t* field,
                       std::vector<std::string>* refused) {
  int64_t v = 0;
  if (!ReadNumber(file, key, INT64_MIN, INT64_MAX, &v, refused)) return;
  if (v >= low && v <= high) {
    *field = static_cast<int32_t>(v);
    return;
  }
  std::string text;
  if (ReadText(file, kMainGroup, key, &text)) refused->push_back(std::string(key) + "=" + text);
}

// The number format's type and digits only as `format` sets them: a value
// outside that (a damaged or hostile file) would make every number shown
// wrong, so its line is refused and the default kept.
void ReadNumberFormat(GKeyFile* file, RuntimeSettings* s) {
  std::string text;
  if (ReadText(file, kMainGroup, "FormatType", &text)) {
    if (text.size() == 1 && IsFormatTypeLetter(text[0])) {
      s->formatType = text[0];
    } else {
      s->refusedLines.push_back("FormatType=" + text);
    }
  }
  ReadBoundedNumber(file, "FormatNDigits", 0, kFormatDigitsMax, &s->formatNDigits,
                    &s->refusedLines);
  // Compact or loose, as `format compact` and `format loose` set it.
  ReadBoundedNumber(file, "FormatLoose", 0, 1, &s->formatLoose, &s->refusedLines);
}

void ReadPlacement(GKeyFile* file, WindowPlacementSetting* p, std::vector<std::string>* refused) {
  p->flagsGiven = ReadInt(file, "WindowFlags", &p->flags, refused);
  p->showCmdGiven = ReadInt(file, "WindowShowCmd", &p->showCmd, refused);
  ReadInt(file, "WindowLeft", &p->left, refused);
  ReadInt(file, "WindowTop", &p->top, refused);
  ReadInt(file, "WindowRight", &p->right, refused);
  ReadInt(file, "WindowBottom", &p->bottom, refused);
}

void ReadRecentFiles(GKeyFile* file, std::vector<std::string>* files) {
  files->clear();
  for (int k = 1; k <= kRecentFiles; ++k) {
    std::string name;
    if (ReadText(file, kRecentGroup, ("File" + std::to_string(k)).c_str(), &name) && !name.empty()) {
      files->push_back(name);
    }
  }
}

void ReadBarSettings(GKeyFile* file, std::vector<std::pair<std::string, std::string>>* bars) {
  bars->clear();
  gchar** keys = g_key_file_get_keys(file, kBarGroup, nullptr, nullptr);
  if (keys == nullptr) return;
  for (gchar** k = keys; *k != nullptr; ++k) {
    std::string value;
    if (ReadText(file, kBarGroup, *k, &value)) bars->emplace_back(*k, value);
  }
  g_strfreev(keys);
}

// One change a write makes: a group emptied of its keys, or a key set to a
// raw (escaped) value.
struct SettingsEdit {
  std::string group;
  std::string key;  // empty: the group loses its keys
  std::string value;
};

void EditNumber(std::vector<SettingsEdit>* edits, const char* key, int64_t value) {
  edits->push_back({kMainGroup, key, std::to_string(value)});
}

// Texts are escaped as the key file escapes them.
void EditText(std::vector<SettingsEdit>* edits, const char* group, const std::string& key,
              const std::string& text) {
  KeyFile scratch;
  g_key_file_set_string(scratch.file, group, key.c_str(), text.c_str());
  std::string raw;
  ReadText(scratch.file, group, key.c_str(), &raw);
  edits->push_back({group, key, raw});
}

std::vector<SettingsEdit> PartEdits(const RuntimeSettings& s, uint32_t parts) {
  std::vector<SettingsEdit> edits;
  if (parts & kSettingsFormat) {
    EditText(&edits, kMainGroup, "FormatType", std::string(1, s.formatType));
    EditText(&edits, kMainGroup, "FormatImagSymbol", std::string(1, s.formatImagSymbol));
    EditNumber(&edits, "FormatLoose", s.formatLoose);
    EditNumber(&edits, "FormatNDigits", s.formatNDigits);
  }
  if (parts & kSettingsHighlight) EditNumber(&edits, "InteractiveHilight", s.interactiveHilight);
  if (parts & kSettingsThickLines) EditNumber(&edits, "ThickLines", s.thickLines);
  if (parts & kSettingsBkColor) EditNumber(&edits, "BkColor", s.bkColor);
  if (parts & kSettingsFigureFont) {
    EditText(&edits, kMainGroup, "FigFontName", s.figFontName);
    EditNumber(&edits, "FigFontSize", s.figFontSize);
    EditNumber(&edits, "FigFontWeight", s.figFontBold ? kBoldWeight : kNormalWeight);
    EditNumber(&edits, "FigFontItalic", s.figFontItalic ? 1 : 0);
  }
  if (parts & kSettingsPlacement) {
    const WindowPlacementSetting& p = s.placement;
    EditNumber(&edits, "WindowFlags", p.flags);
    EditNumber(&edits, "WindowShowCmd", p.showCmd);
    EditNumber(&edits, "WindowLeft", p.left);
    EditNumber(&edits, "WindowTop", p.top);
    EditNumber(&edits, "WindowRight", p.right);
    EditNumber(&edits, "WindowBottom", p.bottom);
  }
  if (parts & kSettingsRecent) {
    edits.push_back({kRecentGroup, "", ""});
    for (size_t k = 0; k < s.recentFiles.size() && k < kRecentFiles; ++k) {
      EditText(&edits, kRecentGroup, "File" + std::to_string(k + 1), s.recentFiles[k]);
    }
  }
  if (parts & kSettingsBars) {
    edits.push_back({kBarGroup, "", ""});
    for (const auto& bar : s.barSettings) EditText(&edits, kBarGroup, bar.first, bar.second);
  }
  return edits;
}

// An edit that empties a group (its key empty) keeps the keys that the
// edits after it set again: they are set where they stand, so that a
// group written with the values it holds comes out as it was. A group the
// edits leave without keys goes.
void ApplyToKeyFile(GKeyFile* file, const std::vector<SettingsEdit>& edits) {
  std::vector<std::string> emptied;
  for (size_t i = 0; i < edits.size(); ++i) {
    const SettingsEdit& e = edits[i];
    if (!e.key.empty()) {
      g_key_file_set_value(file, e.group.c_str(), e.key.c_str(), e.value.c_str());
      continue;
    }
    emptied.push_back(e.group);
    gchar** keys = g_key_file_get_keys(file, e.group.c_str(), nullptr, nullptr);
    for (gchar** key = keys; key != nullptr && *key != nullptr; ++key) {
      const bool setAgain = std::any_of(
          edits.begin() + static_cast<std::ptrdiff_t>(i) + 1, edits.end(),
          [&](const SettingsEdit& later) { return later.group == e.group && later.key == *key; });
      if (!setAgain) g_key_file_remove_key(file, e.group.c_str(), *key, nullptr);
    }
    g_strfreev(keys);
  }
  for (const std::string& group : emptied) {
    gsize count = 0;
    gchar** keys = g_key_file_get_keys(file, group.c_str(), &count, nullptr);
    g_strfreev(keys);
    if (keys != nullptr && count == 0) g_key_file_remove_group(file, group.c_str(), nullptr);
  }
}

// Sets a key in the lines of a file GLib does not take: the last line that
// gives it (the one the reader keeps) changes; without one the key goes
// after the last line of the group's last section, or a new section at
// the end holds it.
void SetKeyInLines(std::vector<SettingsLine>* lines, const SettingsEdit& e) {
  SettingsLine entry;
  entry.text = e.key + "=" + e.value;
  entry.group = e.group;
  entry.key = e.key;
  entry.value = e.value;
  int64_t last = -1;        // the line that gives the key
  int64_t sectionEnd = -1;  // the last line of the group's last section, blank ones aside
  bool inGroup = false;
  for (size_t i = 0; i < lines->size(); ++i) {
    const SettingsLine& line = (*lines)[i];
    if (line.opensSection) inGroup = line.header && line.group == e.group;
    if (inGroup && !line.blank) sectionEnd = static_cast<int64_t>(i);
    if (line.group == e.group && line.key == e.key) last = static_cast<int64_t>(i);
  }
  if (last >= 0) {
    (*lines)[static_cast<size_t>(last)] = entry;
  } else if (sectionEnd >= 0) {
    lines->insert(lines->begin() + sectionEnd + 1, entry);
  } else {
    if (!lines->empty() && !lines->back().blank) {
      SettingsLine gap;
      gap.blank = true;
      lines->push_back(gap);
    }
    SettingsLine header;
    header.text = "[" + e.group + "]";
    header.group = e.group;
    header.opensSection = header.header = true;
    lines->push_back(header);
    lines->push_back(entry);
  }
}

// The file's new text: every line kept but the keys the edits change.
std::string ApplyToLines(std::vector<SettingsLine> lines, const std::vector<SettingsEdit>& edits) {
  for (const SettingsEdit& e : edits) {
    if (e.key.empty()) {
      std::erase_if(lines, [&](const SettingsLine& line) {
        return !line.key.empty() && line.group == e.group;
      });
    } else {
      SetKeyInLines(&lines, e);
    }
  }
  std::string text;
  for (const SettingsLine& line : lines) text += line.text + "\n";
  return text;
}

}  // namespace

std::string SettingsFilePath(const std::string& program) {
  const size_t slash = program.rfind('/');
  const std::string base = slash == std::string::npos ? program : program.substr(slash + 1);
  std::string folder;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') {
    folder = config;
  } else {
    const char* home = std::getenv("HOME");
    folder = std::string(home != nullptr ? home : "") + "/.config";
  }
  return folder + "/velmora/" + base + "/settings.ini";
}

bool IsFormatTypeLetter(char c) {
  return c != '\0' && std::strchr(kFormatTypeLetters, c) != nullptr;
}

char FormatTypeFromText(const std::string& text) {
  const char c = text.empty() ? '\0' : text[0];
  return IsFormatTypeLetter(c) ? c : 'g';
}

char ImagSymbolFromText(const std::string& text) {
  return !text.empty() && text[0] == 'i' ? 'i' : 'j';
}

void ClampSettings(RuntimeSettings* s) {
  if (s->memMin < kMemMinFloor) s->memMin = kMemMinFloor;
  if (s->memMin > kMemCeiling) s->memMin = kMemCeiling;
  if (s->memMax > kMemCeiling) s->memMax = kMemCeiling;
  if (s->memMax < s->memMin) s->memMax = s->memMin;
}

void ReadSettings(const std::string& path, RuntimeSettings* s) {
  *s = RuntimeSettings();
  KeyFile keys;
  bool parsed = false;
  std::vector<SettingsLine> lines;
  if (LoadSettingsFile(keys.file, path, &parsed, &lines)) {
    std::vector<std::string>* refused = &s->refusedLines;
    for (const IntSetting& row : kIntSettings) {
      ReadInt(keys.file, row.key, &(s->*row.field), refused);
    }
    int64_t color = 0;
    if (ReadNumber(keys.file, "BkColor", 0, 0xFFFFFF, &color, refused)) {
      s->bkColor = static_cast<uint32_t>(color);
    }
    ReadNumberFormat(keys.file, s);
    std::string text;
    if (ReadText(keys.file, kMainGroup, "FormatImagSymbol", &text)) {
      s->formatImagSymbol = ImagSymbolFromText(text);
    }
    gchar* font = g_key_file_get_string(keys.file, kMainGroup, "FigFontName", nullptr);
    if (font != nullptr) {
      s->figFontName = font;
      g_free(font);
    }
    int64_t style = 0;
    if (ReadNumber(keys.file, "FigFontWeight", 1, 1000, &style, refused)) {
      s->figFontBold = style > kNormalWeight;
    }
    if (ReadNumber(keys.file, "FigFontItalic", 0, 1, &style, refused))
      s->figFontItalic = style != 0;
    ReadPlacement(keys.file, &s->placement, refused);
    ReadRecentFiles(keys.file, &s->recentFiles);
    ReadBarSettings(keys.file, &s->barSettings);
  }
  ClampSettings(s);
}

namespace {

// Whether the regular file at path holds exactly the text.
bool SettingsFileHolds(const std::string& path, const std::string& text) {
  gchar* contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path.c_str(), &contents, &length, nullptr)) return false;
  const bool same = length == text.size() && text.compare(0, text.size(), contents, length) == 0;
  g_free(contents);
  return same;
}

}  // namespace

int SaveSettings(const std::string& path, const RuntimeSettings& settings, uint32_t parts) {
  KeyFile keys;
  // What the runtime does not change stays, the other groups included; in
  // a file GLib does not take, every line stays as it was.
  bool parsed = false;
  std::vector<SettingsLine> lines;
  const bool loaded = LoadSettingsFile(keys.file, path, &parsed, &lines);
  const std::vector<SettingsEdit> edits = PartEdits(settings, parts);
  std::string text;
  if (loaded && !parsed) {
    text = ApplyToLines(std::move(lines), edits);
  } else {
    ApplyToKeyFile(keys.file, edits);
    gsize length = 0;
    gchar* data = g_key_file_to_data(keys.file, &length, nullptr);
    if (data == nullptr) return ENOMEM;
    text.assign(data, length);
    g_free(data);
  }
  // A file that holds these values already is left alone: a save that
  // changes nothing writes nothing (and cannot fail for room).
  if (loaded && SettingsFileHolds(path, text)) return 0;
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0 &&
      g_mkdir_with_parents(path.substr(0, slash).c_str(), 0700) != 0) {
    return errno;
  }
  return WriteFileWhole(path, text.data(), text.size());
}

}  // namespace kx
