// The figure model as the framework below asks for it: one table over the
// figure library's styles, layout, interaction and GUI commands. Hosts
// install it (InstallFigureModel) before they create a framework.
#pragma once

#include "app/framework/figure_model.h"

namespace kx {

extern const FigureModel kFigureModelTable;

// The figure model's builtin records (figure_builtin_table.cpp), as
// FigureModel::builtins and FigureModel::windowBuiltins give them.
extern const BuiltinRecord kFigureBuiltinRecords[];
extern const BuiltinRecord kFigureWindowBuiltinRecords[];

}  // namespace kx
