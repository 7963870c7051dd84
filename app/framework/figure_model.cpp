// The installed figure model of the framework.
#include "app/framework/figure_model.h"

#include <cstdio>
#include <cstdlib>

namespace kx {
namespace {
const FigureModel* gFigureModel = nullptr;
}  // namespace

void InstallFigureModel(const FigureModel* model) { gFigureModel = model; }

const FigureModel& Figures() {
  if (gFigureModel == nullptr) {
    // A host that creates a framework without the figure model is a
    // programming error: stop at once rather than call through nothing.
    std::fputs("kestrix: the figure model was not installed\n", stderr);
    std::abort();
  }
  return *gFigureModel;
}

}  // namespace kx
