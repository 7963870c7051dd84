// The builtin `latex2mathml`: TeX text converted by the converter in the
// free data space of the value stack, with #1 to #9 standing for the extra
// text arguments.
#pragma once

#include <cstdint>

#include "engine/core/builtin_api.h"
#include "markup/tex_reader.h"

namespace kx {

// Writer data of ExpandTexParameter: the builtin's context, its number of
// positional arguments and the interpreter error code of a failure inside
// the writer (0 when none).
struct TexParameterData {
  InterpreterContext* ctx;
  int32_t argumentCount;
  Status resultCode;
};

// The element writer of latex2mathml: a parameter node writes the units of
// the extra argument it names, verbatim (the caller passes MathML
// fragments); every other node goes to TexWriteElement.
TexErrorCode ExpandTexParameter(const TexElementCall& call, const TexElementOutput& out,
                                void* writerData);

Status latex2mathml(InterpreterContext* ctx, int nargin, int nargout, void* userData);

}  // namespace kx
