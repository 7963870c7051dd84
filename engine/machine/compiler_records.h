// The records the machine and the compiler above it both read: the
// requests the machine hands the compiler through its entries
// (compiler_entries.h), the view of a library's use list in the code area
// and the name of the command line's library.
#pragma once

#include <cstdint>

namespace kx {

// What CompileSource (engine/compiler/compiler.h) compiles: a function into
// the code area on its first call (mode = its FunctionTable index), the
// command line and eval text against a frame's variables (mode -1), inline
// functions (modes -2 and -3).
struct CompileSourceRequest {
  uint16_t* output;  // header (when the mode has one), then the code
  int32_t library;   // scope of function names
  const char* text;
  int32_t length;          // bytes
  bool stopAtNextHeader;   // another function header or definition ends the text
  int32_t outputSpace;     // words
  int32_t* wordsWritten;   // out: header and code
  char* callerNames;       // mode -1: the caller's 32-byte variable names
  int32_t* callerCount;    // mode -1: their count, raised for new names
  int32_t callerMaxCount;  // mode -1: the table's size limit (0: no new names)
  int32_t mode;
  int32_t startLine;             // line number of the text's first line
  int32_t resultsWanted;         // expression mode: values to return (0 otherwise)
  int32_t* expressionCount;      // out: a list of expressions is accepted (null: not)
  bool ansVariable;              // expression results go to "ans" when variable 0 is named so
  bool forwardReferences;        // unknown function names are declared on the spot
  bool skipFunctionDefinitions;  // text from function to endfunction is skipped
};

// What CompileAndRun (engine/compiler/run_source.h) compiles and prepares
// to run.
struct CompileAndRunRequest {
  const char* text;
  int32_t length;
  int nargout = 0;         // < 0 not allowed here (eval pushes a void value itself)
  bool valueMode = false;  // the code returns the frame's variables as a structure
  int32_t scope = 0;
  bool newFrame = false;      // the text gets a frame with variables of its own
  bool functionHook = false;  // unknown names are functions (forward references)
  bool ansVariable = false;
  bool definitionsAllowed = false;  // function definitions in the text are skipped
  bool continueRun = false;         // the frame returns to the current location
  bool ownVariables = false;        // new frame's variables from the structure on top
  bool bindingUncharged = false;    // the running stretch's clock stops while they are bound
};

// The library of functions defined at the command line.
constexpr const char* kCommandLineLibrary = "_cli";

// A library's use list as it lies in the code area; checked against the
// code end before use.
struct UseListView {
  int32_t blockOffset = 0;  // word offset of the block, 0 when none
  uint16_t* slots = nullptr;
  int32_t capacity = 0;
  const char* originFolder = nullptr;  // null when the block holds none
  int32_t folderBytes = 0;             // bytes between the header and the list
};

}  // namespace kx
