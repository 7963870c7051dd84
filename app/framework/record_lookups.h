// Lookups in the compiled application records of the instances: an
// application's header record, the next handler of a kind with language
// sections taken into account, section texts (title, version, help, path),
// figure records with their names and handler positions, applications by
// name, the languages of an application and the window's current one, the
// removal of an application's records, the compilation of its functions
// and the library reader that serves them as "_KX_" + name.
//
// All scans step by the records' length words, checked against the words
// in use, and stop at the next application's header record: a damaged
// stream ends a scan, it never leads outside the region.
#pragma once

#include <cstdint>
#include <vector>

#include "app/framework/app_records.h"
#include "app/framework/framework_header.h"
#include "engine/status/status.h"
#include "engine/compiler/source_read.h"

namespace kx {

// 0 with the word index of the instance's header record; kKxNonexistentInstance when the
// window or its application does not exist.
Status FindApplicationHeader(FrameworkHeader* h, int32_t id, int32_t* index);

// The next visible record of `kind` after *position (a word index in the
// stream; -1 to start at the application's header): 0 with its index in
// *position, kKxUndefinedElement at the end, kKxNonexistentInstance without
// window or application. Kind 54 finds the init records of the current
// language.
Status FindHandlerRecord(FrameworkHeader* h, int32_t id, int32_t* position, int32_t kind);

// The word indices of the application's records after its header that are
// visible in the window's language (language markers left out), in one
// pass: 0, or kKxNonexistentInstance without window or application.
Status VisibleRecords(FrameworkHeader* h, int32_t id, std::vector<int32_t>* indices);

// The text of the first visible record of a section kind: 0, kKxUndefinedElement when
// there is none, kKxNonexistentInstance without an application.
Status FindSectionRecord(int32_t id, FrameworkHeader* h, int32_t kind, const char** text,
                         int32_t* length);

// The id of the first window whose application has this name (an extension
// after a "." in the stored name allowed), or -1.
int32_t FindApplicationByName(FrameworkHeader* h, const char* name, int32_t length);
bool IsScriptApplication(FrameworkHeader* h, int32_t id);
bool HasApplicationRecords(FrameworkHeader* h, int32_t id);
// Header word 3 (the application's function library), 0 without one.
int32_t ApplicationModuleWord(FrameworkHeader* h, int32_t id);
void RemoveApplicationRecords(int32_t id, FrameworkHeader* h);

// Whether the instance has a figure record at all.
bool HasFigureRecords(FrameworkHeader* h, int32_t id);

// The name of the figure whose record lies at `figure` (word offset from
// the header record): 0, kKxUndefinedElement when there is none, kKxNonexistentInstance without an
// application.
Status FigureRecordName(FrameworkHeader* h, int32_t id, int32_t figure, const char** name,
                        int32_t* length);

// The handler positions (record offsets from the header) of a figure
// (draw, mousedown, mousedrag, mousedragcont, mouseup, mousedoubleclick,
// mouseover, mouseout, mousescroll, dragin, dragout; -2 none) for an item
// id (-1 any): a handler declared for that id wins over one without id.
// 0, or kKxNonexistentInstance when the instance's header record is missing.
Status FigureHandlerPositions(FrameworkHeader* h, int32_t id, int32_t figure, int32_t itemId,
                              int32_t positions[11]);

// Whether mouse handlers (down, drag, dragcont, up, double click, scroll)
// follow the figure's record.
bool FigureHasMouseHandlerRecords(FrameworkHeader* h, int32_t id, int32_t figure);

// Languages. Offsets are word offsets of beginlanguage records from the
// header record; -2 stands for none.
struct LanguageText {
  const char* code = "";
  int32_t codeLength = 0;
  const char* name = "";
  int32_t nameLength = 0;
};
Status GetLanguageText(FrameworkHeader* h, int32_t id, int32_t offset, LanguageText* text);
// The next distinct language after *position (-1 to start): 0, kKxUndefinedElement after
// the last.
Status NextLanguage(FrameworkHeader* h, int32_t id, int32_t* position, LanguageText* text);
Status GetCurrentLanguageText(FrameworkHeader* h, int32_t id, LanguageText* text);
void SetWindowLanguage(int32_t id, FrameworkHeader* h, int32_t offset);
// A language whose code or name equals the text ignoring ASCII case becomes
// current: 0, kKxUndefinedElement when none matches, kKxNonexistentInstance without an application.
Status SelectLanguageByName(int32_t length, int32_t id, FrameworkHeader* h, const char* text);

// Compiles the application's use records and function block into its
// library, restricted when the window is sandboxed; errors are shown on
// stream 2 and skipped. Clears 0x20 and sets 0x10.
Status CompileApplicationFunctions(FrameworkHeader* h, int32_t id);
// The same when the application file has just been compiled: the first
// error ends the compile and is answered unshown, with its line (the
// file's) in the context, so that the load fails naming it.
Status CompileLoadedApplicationFunctions(FrameworkHeader* h, int32_t id);

// The "+readlib" reader of the framework's table (a SourceReaderFn): serves
// the library "_KX_" + name from that application's function block, from
// the byte offset asked for; kCtlSourceMissing for any other request.
Status ReadEmbeddedLibrary(InterpreterContext* ctx, const SourceReadRequest& request,
                           SourceReadResult* result, void* userData);

}  // namespace kx
