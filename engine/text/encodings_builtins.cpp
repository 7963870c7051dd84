// base64encode, base64decode, base32encode and base32decode: the argument's
// bytes go through the selected codec into one buffer that takes the whole
// free data space, which then shrinks to the output and replaces the
// argument.
#include "engine/text/encodings_builtins.h"

#include "engine/core/args.h"
#include "engine/text/byte_args.h"
#include "engine/core/push.h"
#include "engine/core/status.h"
#include "engine/core/text.h"
#include "engine/text/basen.h"

namespace kx {

namespace {

bool IsEncoder(char selector) {
  return selector == kBase64EncodeSelector || selector == kBase32EncodeSelector;
}

int InvalidTextCode(char selector) {
  return selector == kBase64DecodeSelector ? kErrBadBase64Data : kErrBadArg;
}

// The argument's bytes: a char array packed in place to one byte per unit
// (each unit must fit a byte), or a one-byte integer array as it is.
int GetInputBytes(InterpreterContext* ctx, char selector, const uint8_t** bytes, int32_t* count) {
  if (!IsCharArg(ctx, 0)) return GetByteArrayArg(ctx, 0, bytes, count);
  // A unit above 255 has no byte: encoding its low byte would give two
  // texts the same code, and as input of a decoder it is no character of
  // the alphabet.
  if (!CharArgFitsBytes(ctx, 0)) {
    return IsEncoder(selector) ? kErrOutOfRangeArg : InvalidTextCode(selector);
  }
  char* text = nullptr;
  const int status = GetStringArg(ctx, 0, &text, count);
  if (status == 0) *bytes = reinterpret_cast<const uint8_t*>(text);
  return status;
}

// Runs the codec from input into the buffer; 0 or the builtin's error code.
int RunCodec(char selector, const uint8_t* input, int32_t length, uint8_t* output, int32_t size,
             int* outputLength) {
  int n = 0;
  int status = 0;
  switch (selector) {
    case kBase64EncodeSelector:
      if (!Base64Encode(reinterpret_cast<char*>(output), input, length, size, n)) {
        status = kErrDataOverflow;
      }
      break;
    case kBase32EncodeSelector:
      if (!Base32Encode(length, reinterpret_cast<char*>(output), input, size, n)) {
        status = kErrDataOverflow;
      }
      break;
    default: {
      const char* text = reinterpret_cast<const char*>(input);
      const int decoded = selector == kBase64DecodeSelector
                              ? Base64Decode(text, length, output, size, n)
                              : Base32Decode(text, length, output, size, n);
      if (decoded == kDecodeBufferTooSmall) status = kErrDataOverflow;
      if (decoded == kDecodeInvalidCharacter) status = InvalidTextCode(selector);
      if (decoded == kDecodeBadArgument) status = kErrBadArg;
      break;
    }
  }
  *outputLength = n;
  return status;
}

}  // namespace

int ApplyBaseNCodec(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  const char selector = SelectorLetter(userData, {&kBase64EncodeSelector, &kBase64DecodeSelector,
                                                  &kBase32EncodeSelector, &kBase32DecodeSelector});
  if (selector != kBase64EncodeSelector && selector != kBase64DecodeSelector &&
      selector != kBase32EncodeSelector && selector != kBase32DecodeSelector) {
    return kErrIllegal;
  }
  if (nargin < 1) return kErrTooFewArgin;
  if (nargin > 1) return kErrTooManyArgin;
  int status = CheckArgTypes(ctx, nargin, nullptr);
  if (status != 0) return status;

  const uint8_t* input = nullptr;
  int32_t length = 0;
  status = GetInputBytes(ctx, selector, &input, &length);
  if (status != 0) return status;
  // The buffer lies above the argument, whose bytes stay where they are.
  int32_t size = -1;
  uint8_t* output = nullptr;
  status = PushByteBuffer(ctx, &size, &output);
  if (status != 0) return status;
  int outputLength = 0;
  status = RunCodec(selector, input, length, output, size, &outputLength);
  if (status == 0) status = FinishByteBuffer(ctx, outputLength);
  if (status != 0) {
    PopValues(ctx, 1);
    return status;
  }
  return DropBelowResults(ctx, 1, 1);
}

}  // namespace kx
