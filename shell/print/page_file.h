// One printed page written to a file as every file of the runtime is
// written (atomic_file.h): whole, or not at all with the old file kept. A
// PDF, PostScript or SVG page of the paper's size, whose painter draws on
// the printable part of it.
#pragma once

#include <string>

#include "engine/status/status.h"
#include "shell/platform/ui_layer.h"

namespace kx {

// The format of a print-to-file setting's name: "ps" PostScript, "svg"
// SVG, anything else PDF.
PageFormat PageFormatOfName(const std::string& name);

// Writes the requested page to path: fitted to the page's printable part
// first (its handlers run before the file is opened), then painted. 0;
// the fit's or the painter's status; kDrawCannotWrite when the page cannot
// be made or the file cannot be written (*error then holds the write's
// error number, else 0). A fit that a break halted opens no file; a stop
// test that answers while the page is painted and written (the one open
// around the call, or `stop`, asked from the fit's end on) ends the write.
// Either way the old file stays as it was and no temporary file is left.
Status WritePageFile(const std::string& path, PageFormat format, const PageGeometry& page,
                     const UiPrintRequest& request, int* error, const PageStopTest* stop = nullptr);

}  // namespace kx
