// The builtins getfile and putfile (group "@KXdlg"): the file-open and
// file-save dialogs of the platform layer, getfile's filter made from a
// list of MIME types through the MIME table; and kxfilepath, the location
// of the running program.
//
// The filter is built in a growing buffer, so that every row of a long
// list fits. The builtins reach the desktop only through the platform
// layer given to SetFileDialogLayer (the process has one); without one
// they answer '' as a cancelled dialog does.
#pragma once

#include <string>
#include <vector>

#include "engine/machine/builtin_records.h"
#include "engine/machine/context.h"
#include "engine/status/status.h"
#include "shell/platform/ui_layer.h"

namespace kx {

// The extensions of the MIME types in `types` (items separated by any
// character below 32), joined by "/": the first table row of each type;
// unknown types add nothing; no item is looked at once the list holds 100
// characters or more.
std::string MimeExtensionList(const std::string& types);

// The filter rows for a list L: {L, "*.a;*.b"} and {"All files", "*.*"};
// none for an empty list.
std::vector<UiFileFilter> FiltersForExtensions(const std::string& list);

// The rows as one text "desc|patterns|...||" (how the rows read in a
// message).
std::string FilterText(const std::vector<UiFileFilter>& filters);

// The platform layer the builtins use; null: none.
void SetFileDialogLayer(const UiLayer* layer);

// The program location kxfilepath answers (read at each call, so that it
// follows a program chosen later); null: none, kxfilepath answers ''.
void SetProgramLocationSource(const std::string* location);

Status getfile(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status putfile(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status kxfilepath(InterpreterContext* ctx, int nargin, int nargout, void* userData);

// "@KXdlg", getfile, putfile, kxfilepath and the end record.
extern const BuiltinRecord kFileDialogTable[];

}  // namespace kx
