// One printed page written to a file as every file of the runtime is
// written (atomic_file.h): whole, or not at all with the old file kept. A
// PDF, PostScript or SVG page of the paper's size, whose painter draws on
// the printable part of it.
#pragma once

#include <string>

#include "engine/core/status.h"
#include "shell/platform/ui_layer.h"

namespace kx {

enum class PageFormat { kPdf, kPostScript, kSvg };

// The paper and its printable part, in points: the painter gets a page of
// width x height whose origin lies at (left, top) of the paper.
struct PageGeometry {
  double paperWidth = 0, paperHeight = 0;
  double left = 0, top = 0;
  double width = 0, height = 0;
};

// The format of a print-to-file setting's name: "ps" PostScript, "svg"
// SVG, anything else PDF.
PageFormat PageFormatOfName(const std::string& name);

// Writes the requested page to path: fitted to the page's printable part
// first (its handlers run before the file is opened), then painted. 0;
// the painter's status; kDrawCannotWrite when the page cannot be made or
// the file cannot be written (*error then holds the write's error number,
// else 0). A stop test that answers meanwhile (kernel_stop.h) ends the
// write with the old file kept.
Status WritePageFile(const std::string& path, PageFormat format, const PageGeometry& page,
                     const UiPrintRequest& request, int* error);

}  // namespace kx
