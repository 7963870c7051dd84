// The runtime's preferences in a GLib key file (see runtime_settings.h).
// Numbers are read in decimal or with a 0x prefix and written in decimal;
// a number past the 32-bit range saturates before the clamps apply.
#include "shell/settings/runtime_settings.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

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
    {"FormatLoose", &RuntimeSettings::formatLoose},
    {"FormatNDigits", &RuntimeSettings::formatNDigits},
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

// Reads the lines that are groups or key=value pairs and skips the rest
// (one bad line costs only itself, never the settings around it).
void LoadLinesLeniently(GKeyFile* file, const char* text, size_t length) {
  std::string group;
  const char* end = text + length;
  for (const char* p = text; p < end;) {
    const char* lineEnd = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    if (lineEnd == nullptr) lineEnd = end;
    const std::string line = TrimmedLine(p, lineEnd);
    p = lineEnd < end ? lineEnd + 1 : end;
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      const std::string name = line.size() >= 2 && line.back() == ']' ? line.substr(1, line.size() - 2) : "";
      // A bad header leaves its lines without a group: they are skipped.
      group = IsPlainName(name, false) ? name : "";
      continue;
    }
    const size_t equals = line.find('=');
    if (group.empty() || equals == std::string::npos) continue;
    const std::string key = TrimmedLine(line.data(), line.data() + equals);
    const std::string value = TrimmedLine(line.data() + equals + 1, line.data() + line.size());
    if (!IsPlainName(key, true) ||
        !g_utf8_validate(value.data(), static_cast<gssize>(value.size()), nullptr)) {
      continue;
    }
    g_key_file_set_value(file, group.c_str(), key.c_str(), value.c_str());
  }
}

// Loads the settings file: as it is when GLib takes it (comments kept),
// else line by line. False when there is no readable file.
bool LoadSettingsFile(GKeyFile* file, const std::string& path) {
  if (g_key_file_load_from_file(file, path.c_str(), G_KEY_FILE_KEEP_COMMENTS, nullptr)) return true;
  if (!g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR)) return false;
  gchar* contents = nullptr;
  gsize length = 0;
  GStatBuf info{};
  if (g_stat(path.c_str(), &info) != 0 || static_cast<gsize>(info.st_size) > kSettingsFileLimit ||
      !g_file_get_contents(path.c_str(), &contents, &length, nullptr)) {
    return false;
  }
  if (length <= kSettingsFileLimit) LoadLinesLeniently(file, contents, length);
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

// A number in decimal or 0x hexadecimal, saturated to 32 bits; false when
// absent or not a number.
bool ReadNumber(GKeyFile* file, const char* key, int64_t low, int64_t high, int64_t* value) {
  std::string text;
  if (!ReadText(file, kMainGroup, key, &text) || text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(text.c_str(), &end, 0);
  if (end == text.c_str() || *end != '\0') return false;
  if (v < low) v = low;
  if (v > high) v = high;
  *value = v;
  return true;
}

bool ReadInt(GKeyFile* file, const char* key, int32_t* field) {
  int64_t v = 0;
  if (!ReadNumber(file, key, INT32_MIN, INT32_MAX, &v)) return false;
  *field = static_cast<int32_t>(v);
  return true;
}

void ReadPlacement(GKeyFile* file, WindowPlacementSetting* p) {
  p->flagsGiven = ReadInt(file, "WindowFlags", &p->flags);
  p->showCmdGiven = ReadInt(file, "WindowShowCmd", &p->showCmd);
  ReadInt(file, "WindowLeft", &p->left);
  ReadInt(file, "WindowTop", &p->top);
  ReadInt(file, "WindowRight", &p->right);
  ReadInt(file, "WindowBottom", &p->bottom);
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

void SetInt(GKeyFile* file, const char* key, int64_t value) {
  g_key_file_set_int64(file, kMainGroup, key, value);
}

void SetText(GKeyFile* file, const char* group, const char* key, const std::string& text) {
  g_key_file_set_string(file, group, key, text.c_str());
}

void StoreParts(GKeyFile* file, const RuntimeSettings& s, uint32_t parts) {
  if (parts & kSettingsFormat) {
    SetText(file, kMainGroup, "FormatType", std::string(1, s.formatType));
    SetText(file, kMainGroup, "FormatImagSymbol", std::string(1, s.formatImagSymbol));
    SetInt(file, "FormatLoose", s.formatLoose);
    SetInt(file, "FormatNDigits", s.formatNDigits);
  }
  if (parts & kSettingsHighlight) SetInt(file, "InteractiveHilight", s.interactiveHilight);
  if (parts & kSettingsThickLines) SetInt(file, "ThickLines", s.thickLines);
  if (parts & kSettingsBkColor) SetInt(file, "BkColor", s.bkColor);
  if (parts & kSettingsFigureFont) {
    SetText(file, kMainGroup, "FigFontName", s.figFontName);
    SetInt(file, "FigFontSize", s.figFontSize);
    SetInt(file, "FigFontWeight", s.figFontBold ? kBoldWeight : kNormalWeight);
    SetInt(file, "FigFontItalic", s.figFontItalic ? 1 : 0);
  }
  if (parts & kSettingsPlacement) {
    const WindowPlacementSetting& p = s.placement;
    SetInt(file, "WindowFlags", p.flags);
    SetInt(file, "WindowShowCmd", p.showCmd);
    SetInt(file, "WindowLeft", p.left);
    SetInt(file, "WindowTop", p.top);
    SetInt(file, "WindowRight", p.right);
    SetInt(file, "WindowBottom", p.bottom);
  }
  if (parts & kSettingsRecent) {
    g_key_file_remove_group(file, kRecentGroup, nullptr);
    for (size_t k = 0; k < s.recentFiles.size() && k < kRecentFiles; ++k) {
      SetText(file, kRecentGroup, ("File" + std::to_string(k + 1)).c_str(), s.recentFiles[k]);
    }
  }
  if (parts & kSettingsBars) {
    g_key_file_remove_group(file, kBarGroup, nullptr);
    for (const auto& bar : s.barSettings) SetText(file, kBarGroup, bar.first.c_str(), bar.second);
  }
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

char FormatTypeFromText(const std::string& text) {
  const char c = text.empty() ? '\0' : text[0];
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ? c : 'g';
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
  if (LoadSettingsFile(keys.file, path)) {
    for (const IntSetting& row : kIntSettings) ReadInt(keys.file, row.key, &(s->*row.field));
    int64_t color = 0;
    if (ReadNumber(keys.file, "BkColor", 0, 0xFFFFFF, &color)) s->bkColor = static_cast<uint32_t>(color);
    std::string text;
    if (ReadText(keys.file, kMainGroup, "FormatType", &text)) s->formatType = FormatTypeFromText(text);
    if (ReadText(keys.file, kMainGroup, "FormatImagSymbol", &text)) {
      s->formatImagSymbol = ImagSymbolFromText(text);
    }
    gchar* font = g_key_file_get_string(keys.file, kMainGroup, "FigFontName", nullptr);
    if (font != nullptr) {
      s->figFontName = font;
      g_free(font);
    }
    int64_t style = 0;
    if (ReadNumber(keys.file, "FigFontWeight", 1, 1000, &style)) {
      s->figFontBold = style > kNormalWeight;
    }
    if (ReadNumber(keys.file, "FigFontItalic", 0, 1, &style)) s->figFontItalic = style != 0;
    ReadPlacement(keys.file, &s->placement);
    ReadRecentFiles(keys.file, &s->recentFiles);
    ReadBarSettings(keys.file, &s->barSettings);
  }
  ClampSettings(s);
}

bool WriteSettings(const std::string& path, const RuntimeSettings& settings, uint32_t parts) {
  KeyFile keys;
  // What the runtime does not change stays, the other groups included.
  LoadSettingsFile(keys.file, path);
  StoreParts(keys.file, settings, parts);
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0 &&
      g_mkdir_with_parents(path.substr(0, slash).c_str(), 0700) != 0) {
    return false;
  }
  // g_key_file_save_to_file writes a temporary file and renames it.
  return g_key_file_save_to_file(keys.file, path.c_str(), nullptr) != FALSE;
}

}  // namespace kx
