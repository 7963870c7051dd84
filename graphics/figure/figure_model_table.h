// The figure model as the framework below asks for it: one table over the
// figure library's styles, layout, interaction and GUI commands. Hosts
// install it (InstallFigureModel) before they create a framework.
#pragma once

#include "app/framework/figure_model.h"

namespace kx {

extern const FigureModel kFigureModelTable;

}  // namespace kx
