// Moving selected subplots between the cells of a grid layout: the cell
// each subplot comes from, and the rebuild of the layout from the layout
// variables saved at the press with those sources applied.
//
// The rebuild writes the permuted variables, restores the layout from
// them, and writes the saved ones back, so that every later move of the
// same drag starts again from the layout of the press. Values live on the
// interpreter's stack only inside one call, copied out before anything is
// pushed again.
#include <cstring>
#include <vector>

#include "app/framework/event_variables.h"
#include "app/framework/name_table.h"
#include "app/framework/window_records.h"
#include "engine/machine/args.h"
#include "engine/values/containers.h"
#include "engine/text_kernels/numconv.h"
#include "engine/values/push.h"
#include "engine/status/status.h"
#include "engine/machine_tables/value.h"
#include "graphics/figure/subplot_layout.h"
#include "graphics/render/interact/interaction.h"
#include "graphics/render/interact/interaction_internal.h"

namespace kx {
namespace {

// A real matrix variable at the current level: its values and shape;
// false (nothing pushed) for an undefined or other value.
bool ReadMatrixVariable(FrameworkHeader* h, int32_t id, int32_t code, std::vector<double>* values,
                        int32_t* rows, int32_t* columns) {
  InterpreterContext* ctx = FrameworkContext(h);
  if (PushApplicationVariable(code, 0, h, id) != 0) return false;
  double* re = nullptr;
  double* im = nullptr;
  const bool ok = GetMatrixArg(ctx, 0, rows, columns, &re, &im) == 0 && im == nullptr;
  if (ok) values->assign(re, re + int64_t{*rows} * *columns);
  PopValues(ctx, 1);
  return ok && !values->empty();
}

Status WriteMatrixVariable(FrameworkHeader* h, int32_t id, int32_t code,
                           const std::vector<double>& values, int32_t rows, int32_t columns) {
  InterpreterContext* ctx = FrameworkContext(h);
  double* re = nullptr;
  Status status = AllocMatrix(ctx, rows, columns, &re, nullptr);
  if (status != 0) return status;
  if (!values.empty()) std::memcpy(re, values.data(), values.size() * sizeof(double));
  status = SetApplicationVariable(h, id, 0, code, 0);
  PopValues(ctx, 1);
  return status;
}

int32_t WholeIndex(double v) {
  int32_t k = 0;
  return DoubleToInt32Exact(v, &k) ? k : -1;
}

}  // namespace

void GridMoveSources(int32_t rows, int32_t columns, uint32_t mask, int32_t dc, int32_t dr,
                     bool copy, int32_t* sources) {
  const int32_t n = rows * columns;
  auto inMask = [&](int32_t r, int32_t c) {
    return r >= 0 && r < rows && c >= 0 && c < columns && (mask & (1u << (r * columns + c)));
  };
  int32_t scan = 0;  // the row-order scan for displaced subplots goes on across cells
  for (int32_t cell = 0; cell < n; ++cell) {
    const int32_t r = cell / columns, c = cell % columns;
    if (inMask(r - dr, c - dc)) {
      sources[cell] = (r - dr) * columns + (c - dc);
      continue;
    }
    sources[cell] = cell;
    if (copy || !inMask(r, c)) continue;
    for (; scan < n; ++scan) {
      const int32_t sr = scan / columns, sc = scan % columns;
      if (!inMask(sr, sc) && inMask(sr - dr, sc - dc)) {
        sources[cell] = scan++;
        break;
      }
    }
  }
}

Status MoveGridSubplots(FrameworkBlock block, int32_t windowId, uint32_t mask, int32_t dc,
                        int32_t dr, bool copy) {
  FrameworkHeader* h = HeaderOf(block);
  uint8_t* w = FindWindowRecord(windowId, h);
  if (w == nullptr) return kKxNonexistentInstance;
  const int32_t rows = ReadField(w, kWinRows), columns = ReadField(w, kWinColumns);
  const int32_t n = rows * columns;
  if (rows < 1 || columns < 1 || n > kSubplotCapacity) return kOk;
  int32_t sources[kSubplotCapacity];
  GridMoveSources(rows, columns, mask, dc, dr, copy, sources);

  std::vector<double> pl, ssync, cameras;
  int32_t plRows = 0, plColumns = 0, syncRows = 0, syncColumns = 0, camRows = 0, camColumns = 0;
  if (!ReadMatrixVariable(h, windowId, kVarPl, &pl, &plRows, &plColumns)) return kOk;
  const int64_t group = (static_cast<int64_t>(pl.size()) - 2) / n;
  if (group < 6 || static_cast<int64_t>(pl.size()) != 2 + group * n) return kOk;
  const bool hasSync = ReadMatrixVariable(h, windowId, kVarSsync, &ssync, &syncRows, &syncColumns) &&
                       syncColumns == 2;
  const bool hasCameras = ReadMatrixVariable(h, windowId, kVar3d, &cameras, &camRows, &camColumns) &&
                          camColumns == kCameraRowValues;

  std::vector<double> movedPl(pl.begin(), pl.begin() + 2);
  std::vector<double> movedSync;
  std::vector<double> movedCameras;
  for (int32_t cell = 0; cell < n; ++cell) {
    const int32_t s = sources[cell];
    movedPl.insert(movedPl.end(), pl.begin() + 2 + group * s, pl.begin() + 2 + group * (s + 1));
    if (hasSync) {
      // A source without an entry resets the cell's sync to none.
      movedSync.push_back(s < syncRows ? ssync[2 * s] : 0);
      movedSync.push_back(s < syncRows ? ssync[2 * s + 1] : 0);
    }
    for (int32_t row = 0; hasCameras && row < camRows; ++row) {
      if (WholeIndex(cameras[kCameraRowValues * row]) != s) continue;
      movedCameras.insert(movedCameras.end(), cameras.begin() + kCameraRowValues * row,
                          cameras.begin() + kCameraRowValues * (row + 1));
      movedCameras[movedCameras.size() - kCameraRowValues] = cell;
    }
  }
  Status status =
      WriteMatrixVariable(h, windowId, kVarPl, movedPl, 1, static_cast<int32_t>(movedPl.size()));
  if (status == 0 && hasSync) status = WriteMatrixVariable(h, windowId, kVarSsync, movedSync, n, 2);
  if (status == 0 && hasCameras) {
    status = WriteMatrixVariable(h, windowId, kVar3d, movedCameras,
                                 static_cast<int32_t>(movedCameras.size() / kCameraRowValues),
                                 kCameraRowValues);
  }
  // The subplot parameters of the sources, as they were before the press.
  InterpreterContext* ctx = FrameworkContext(h);
  if (status == 0 && PushApplicationVariable(kVarPpl, 1, h, windowId) == 0) {
    ContainerLayout layout;
    if (GetContainerInfoArg(ctx, 0, kFamilyListCell, &layout) == 0) {
      for (int32_t cell = 0; cell < n; ++cell) {
        if (sources[cell] >= layout.numel) continue;
        if (PushContainerElement(ctx, 0, sources[cell] + 1) != 0 ||
            SetSubplotParam(h, cell, windowId) != 0) {
          break;
        }
      }
    }
    PopValues(ctx, 1);
  }
  if (status == 0) RestoreLayoutFromVariables(h, windowId);
  // Later moves of the same drag start from the press's layout again: each
  // variable is put back even when another could not be; the first failure
  // is the answer.
  Status kept = WriteMatrixVariable(h, windowId, kVarPl, pl, plRows, plColumns);
  if (hasSync) {
    const Status sync = WriteMatrixVariable(h, windowId, kVarSsync, ssync, syncRows, syncColumns);
    if (kept == 0) kept = sync;
  }
  if (hasCameras) {
    const Status camera = WriteMatrixVariable(h, windowId, kVar3d, cameras, camRows, camColumns);
    if (kept == 0) kept = camera;
  }
  return status != 0 ? status : kept;
}

}  // namespace kx
