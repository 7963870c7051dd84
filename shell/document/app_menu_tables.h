// The two tables that map the command ids of the application's own menu
// entries back to the framework's records: menu commands, languages,
// import formats ("Paste As") and export formats ("Copy As"), and the plot
// choices. Each holds at most 256 entries and describes the last build.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kx {

constexpr int32_t kAppTableCapacity = 256;
// Each kind of entry numbers its own range of kAppTableCapacity ids, so
// that however many entries of one kind there are, none takes an id of
// another: menu commands from 11200, languages from 11456, import formats
// from 11712, export formats from 11968 (to 12223).
constexpr int32_t kFirstAppMenuId = 11200;
constexpr int32_t kFirstLanguageId = kFirstAppMenuId + kAppTableCapacity;
constexpr int32_t kFirstImportId = kFirstLanguageId + kAppTableCapacity;
constexpr int32_t kFirstExportId = kFirstImportId + kAppTableCapacity;
constexpr int32_t kLastAppCommandId = kFirstExportId + kAppTableCapacity - 1;
// The plot choices after them: "&Remove", then the figures.
constexpr int32_t kRemovePlotId = 12300;
constexpr int32_t kFirstPlotId = kRemovePlotId + 2;
constexpr int32_t kLastPlotId = 12999;
static_assert(kLastAppCommandId < kRemovePlotId &&
              kFirstPlotId + kAppTableCapacity - 1 <= kLastPlotId);

enum AppCommandKind : int32_t {
  kAppCommandMenu = 0,
  kAppCommandImport = 1,
  kAppCommandExport = 2,
  kAppCommandLanguage = 3,
};

struct AppCommandEntry {
  int32_t id = -1;      // -1: a separator
  int32_t record = -1;  // the record's offset from the application header
  int32_t kind = kAppCommandMenu;
  std::string text;     // at most 60 characters
};

struct PlotChoiceEntry {
  int32_t id = -1;
  int32_t figure = -1;
  std::string text;
};

struct AppMenuTables {
  std::vector<AppCommandEntry> commands;  // at most 256
  std::vector<PlotChoiceEntry> plots;     // at most 256
  bool hasLanguages = false;
  bool hasImports = false;
  bool hasExports = false;
};

}  // namespace kx
