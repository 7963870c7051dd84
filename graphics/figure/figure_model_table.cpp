// The figure library's entries of the framework's figure model.
#include "graphics/figure/figure_model_table.h"

#include "graphics/figure/drawing_table.h"
#include "graphics/figure/figure_interaction.h"
#include "graphics/figure/figure_style.h"
#include "graphics/figure/subplot_builtins.h"
#include "graphics/figure/subplot_layout.h"

namespace kx {

// Gives the framework its only handle on this library: a constant table of function addresses, one
// command code and two record arrays. Entries bind to FigureModel's members by position, so their
// order is part of the contract. GetSelectedFigureOptions and GetSelectedScaleFlags share one
// signature, so swapping them would still compile and misroute calls.
const FigureModel kFigureModelTable = {
    &kScreenDrawingTable,
    &StoreFigureStyleTemplate,
    &GetSelectedSubplot,
    &SelectAllSubplots,
    &AssignFigureToSubplots,
    &ChoosePlot,
    &LayoutSubplots,
    &StoreLayoutVariables,
    &RestoreLayoutFromVariables,
    &GetGridLayout,
    &SetGridLayoutWithUndo,
    &GetSelectedFigureOptions,
    &SetSelectedFigureOptions,
    &GetSelectedScaleFlags,
    &SetSelectedScaleFlags,
    &ToggleSelectedScaleLock,
    &LookupGuiCommand,
    &ExecuteGuiCommand,
    &IsGuiCommandEnabled,
    &IsGuiCommandChecked,
    kGuiCommandSandbox,
    &subplots,
    &subplotprops,
    &subplotsync,
    &subplotpos,
    &subplotspring,
    &subplotsize,
    &subplotparam,
    kFigureBuiltinRecords,
    kFigureWindowBuiltinRecords,
};

}  // namespace kx
