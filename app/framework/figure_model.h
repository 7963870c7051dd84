// What the framework asks of the figure model, which lies above it: the
// default figure style, subplot selection and layout, the
// figure choices, the grid and scale keys, the GUI commands, the
// subplot builtins that apply an application's default layout and the
// figure model's records of the framework's builtin tables. The figure
// library fills the table and the host installs it, once, before it
// creates a framework; the framework reaches the figure model only
// through it, so it links without the figure library.
#pragma once

#include <cstdint>

#include "app/framework/framework_header.h"
#include "engine/machine/builtin_records.h"
#include "engine/status/status.h"
#include "lib/figure_records/style_records.h"

namespace kx {

struct DrawingFunctionTable;

struct FigureModel {
  // The screen's drawing table: what a new framework draws with.
  const DrawingFunctionTable* screenDrawingTable;
  // Fills kFigureStyleBytes bytes with the built-in default figure style.
  void (*storeStyleTemplate)(uint8_t* style);

  int32_t (*selectedSubplot)(FrameworkHeader* h, int32_t id);
  Status (*selectAllSubplots)(FrameworkHeader* h, int32_t id, bool select);
  Status (*assignFigureToSubplots)(FrameworkHeader* h, int32_t id, int32_t row, int32_t column,
                                   int32_t figure, bool force);
  Status (*choosePlot)(FrameworkHeader* h, int32_t id, int32_t figure);
  void (*layoutSubplots)(FrameworkHeader* h, int32_t id);
  Status (*storeLayoutVariables)(FrameworkHeader* h, int32_t id);
  void (*restoreLayoutFromVariables)(FrameworkHeader* h, int32_t id);
  void (*getGridLayout)(FrameworkHeader* h, int32_t id, int32_t* rows, int32_t* columns);
  Status (*setGridLayoutWithUndo)(FrameworkHeader* h, int32_t id, int32_t rows, int32_t columns);

  void (*getSelectedFigureOptions)(FrameworkHeader* h, int32_t id, int32_t* common,
                                   int32_t* applicable, int32_t* mixed);
  Status (*setSelectedFigureOptions)(FrameworkHeader* h, int32_t id, int32_t value, int32_t mask);
  void (*getSelectedScaleFlags)(FrameworkHeader* h, int32_t id, int32_t* common,
                                int32_t* userMask, int32_t* mixed);
  void (*setSelectedScaleFlags)(FrameworkHeader* h, int32_t id, int32_t flags);
  void (*toggleSelectedScaleLock)(FrameworkHeader* h, int32_t id);

  // GUI commands by name; the code of the sandbox command apart.
  int32_t (*lookupGuiCommand)(const char* name, int32_t length);
  Status (*executeGuiCommand)(int32_t code, FrameworkHeader* h, int32_t id);
  bool (*guiCommandEnabled)(int32_t code, int32_t id, FrameworkHeader* h);
  bool (*guiCommandChecked)(bool* mixed, FrameworkHeader* h, int32_t code, int32_t id);
  int32_t sandboxCommand;

  // The subplot builtins that apply an application's default layout.
  BuiltinHandler subplots;
  BuiltinHandler subplotprops;
  BuiltinHandler subplotsync;
  BuiltinHandler subplotpos;
  BuiltinHandler subplotspring;
  BuiltinHandler subplotsize;
  BuiltinHandler subplotparam;

  // The figure model's builtins, each list ended by a record with an empty
  // name: those of the framework's main table (plots, layout, styles,
  // scales, annotations, the camera) and those of its figure table (the
  // figure windows). The framework's tables take them in this order
  // (framework_tables.h).
  const BuiltinRecord* builtins;
  const BuiltinRecord* windowBuiltins;
};

// The host installs the figure model once, before it creates a framework;
// the table must outlive every framework.
void InstallFigureModel(const FigureModel* model);
// The installed model. A framework is never created without one.
const FigureModel& Figures();

}  // namespace kx
