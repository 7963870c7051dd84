// `latex2mathml`: the TeX text (and the texts that #1 to #9 stand for) is
// converted with the free data space of the value stack as the work area,
// and the UTF-8 result is pushed from there as the char result. Between the
// conversion and the push nothing may be pushed: the area is scratch above
// the stack's top.
#include "markup/tex_builtins.h"

#include <cstring>

#include "engine/core/builtin_api.h"
#include "markup/tex_convert.h"

namespace kx {

namespace {

constexpr int32_t kInlineOptions = kTexDisplayMathOptions | kTexOptionInline;

// Bytes a char row of `length` units takes beyond its units (header and
// padding), with room to spare.
constexpr int64_t kRowOverheadBytes = 72;

// Pushes the UTF-8 text that lies in the free data space as a char row. The
// text is first moved to the far end of the free space, so that the row
// built at the stack's top (two bytes per unit) never overlaps it.
Status PushResultText(InterpreterContext* ctx, const char* text, int32_t length) {
  int64_t freeBytes = 0;
  double* freeStart = nullptr;
  GetFreeDataSpace(ctx, &freeBytes, &freeStart);
  if (3 * int64_t{length} + kRowOverheadBytes > freeBytes) return kErrDataOverflow;
  char* end = reinterpret_cast<char*>(freeStart) + freeBytes;
  std::memmove(end - length, text, static_cast<size_t>(length));
  return PushStringFromUtf8(ctx, length, end - length);
}

}  // namespace

TexErrorCode ExpandTexParameter(const TexElementCall& call, const TexElementOutput& out,
                                void* writerData) {
  if (call.kind != kTexKindParameter) return TexWriteElement(call, out, nullptr);
  *out.written = 0;
  if (call.callType != kTexBeforeNode) return kTexOk;
  auto* data = static_cast<TexParameterData*>(writerData);
  const uint32_t* text = call.text;
  const bool inRange = call.textLength == 1 && text[0] >= '1' && text[0] <= '9' &&
                       static_cast<int32_t>(text[0] - '0') <= data->argumentCount - 1;
  if (!inRange) {
    data->resultCode = RaiseErrorWithIdentifier(data->ctx, "tex:param", -1,
                                                "TeX parameter out of range", -1);
    return kTexIllegalParameter;
  }
  // #k stands for argument k counted from 0, the TeX text being argument 0.
  const int32_t k = static_cast<int32_t>(text[0] - '0');
  char16_t* units = nullptr;
  int32_t length = 0;
  const int position = ArgsOf(data->ctx, data->argumentCount).At(k);
  const Status status = GetWideStringArg(data->ctx, position, &units, &length);
  if (status != 0) {
    data->resultCode = status;
    return kTexConversionError;
  }
  if (out.room < length) {
    data->resultCode = kErrDataOverflow;
    return kTexStackOverflow;
  }
  for (int32_t i = 0; i < length; ++i) out.output[i] = units[i];
  *out.written = length;
  return kTexOk;
}

Status latex2mathml(InterpreterContext* ctx, int nargin, int /*nargout*/, void* /*userData*/) {
  if (nargin < 0) return kErrBadArg;
  Status status = CheckArgTypes(ctx, nargin, nullptr);
  if (status != 0) return status;
  int n = nargin;
  bool display = true;
  const KeyId displayKey = LookupKey(ctx, "displaymath", -1);
  if (FindNamedArg(ctx, n, displayKey) >= 0) {
    status = TakeNamedBooleanArg(ctx, &n, displayKey, &display);
    if (status != 0) return status;
  }
  if (CountNamedArgs(ctx, n) > 0) return kErrUnknownNamedArg;
  if (n < 1) return kErrTooFewArgin;
  for (int position = 0; position < n; ++position) {
    if (!IsCharArg(ctx, position)) return kErrWrongType;
  }
  char16_t* source = nullptr;
  int32_t sourceLength = 0;
  status = GetWideStringArg(ctx, ArgsOf(ctx, n).At(0), &source, &sourceLength);
  if (status != 0) return status;

  int64_t freeBytes = 0;
  double* freeStart = nullptr;
  GetFreeDataSpace(ctx, &freeBytes, &freeStart);
  int64_t wordCount = freeBytes / 4;
  if (wordCount > INT32_MAX) wordCount = INT32_MAX;
  TexWorkArea work;
  TexParameterData data{ctx, n, kOk};
  TexErrorCode texStatus = TexToMathML(&work, reinterpret_cast<uint32_t*>(freeStart), source,
                                       sourceLength, TexDecodeUtf16, ExpandTexParameter, &data,
                                       display ? kTexDisplayMathOptions : kInlineOptions,
                                       static_cast<int32_t>(wordCount));
  if (texStatus != 0) {
    if (data.resultCode != 0) return data.resultCode;
    // The break test stopped it: the machine reports the break itself.
    if (texStatus == kTexStopped) return kCtlHalted;
    return RaiseErrorWithIdentifier(ctx, "tex:convert", -1, TexErrorMessage(texStatus), -1);
  }
  const char* text = nullptr;
  int32_t length = 0;
  texStatus = TexOutputToUtf8(&work, &text, &length);
  if (texStatus != 0) {
    return RaiseErrorWithIdentifier(ctx, "tex:output", -1, TexErrorMessage(texStatus), -1);
  }
  status = PushResultText(ctx, text, length);
  if (status != 0) return status;
  return DropBelowResults(ctx, 1, n);
}

}  // namespace kx
