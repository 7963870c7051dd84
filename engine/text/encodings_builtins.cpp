// base64encode, base64decode, base32encode and base32decode: the argument's
// bytes go through the selected codec into one buffer that takes the whole
// free data space, which then shrinks to the output and replaces the
// argument.
#include "engine/text/encodings_builtins.h"

#include "engine/machine/args.h"
#include "engine/machine/builtin_records.h"
#include "engine/text/byte_args.h"
#include "engine/values/push.h"
#include "engine/status/status.h"
#include "engine/machine/text.h"
#include "engine/text_kernels/basen.h"

namespace kx {

namespace {

// The codec and direction a base-N record names.
enum class BaseNCodec { kBase64Encode, kBase64Decode, kBase32Encode, kBase32Decode };

bool IsEncoder(BaseNCodec codec) {
  return codec == BaseNCodec::kBase64Encode || codec == BaseNCodec::kBase32Encode;
}

Status InvalidTextCode(BaseNCodec codec) {
  return codec == BaseNCodec::kBase64Decode ? kErrBadBase64Data : kErrBadArg;
}

// The argument's bytes: a char array packed in place to one byte per unit
// (each unit must fit a byte), or a one-byte integer array as it is.
Status GetInputBytes(InterpreterContext* ctx, BaseNCodec codec, const uint8_t** bytes,
                     int32_t* count) {
  if (!IsCharArg(ctx, 0)) return GetByteArrayArg(ctx, 0, bytes, count);
  // A unit above 255 has no byte: encoding its low byte would give two
  // texts the same code, and as input of a decoder it is no character of
  // the alphabet.
  if (!CharArgFitsBytes(ctx, 0)) {
    return IsEncoder(codec) ? kErrOutOfRangeArg : InvalidTextCode(codec);
  }
  char* text = nullptr;
  const Status status = GetStringArg(ctx, 0, &text, count);
  if (status == 0) *bytes = reinterpret_cast<const uint8_t*>(text);
  return status;
}

// Runs the codec from input into the buffer; 0 or the builtin's error code.
Status RunCodec(BaseNCodec codec, const uint8_t* input, int32_t length, uint8_t* output,
                int32_t size, int* outputLength) {
  int n = 0;
  Status status = kOk;
  switch (codec) {
    case BaseNCodec::kBase64Encode:
      if (!Base64Encode(reinterpret_cast<char*>(output), input, length, size, n)) {
        status = kErrDataOverflow;
      }
      break;
    case BaseNCodec::kBase32Encode:
      if (!Base32Encode(length, reinterpret_cast<char*>(output), input, size, n)) {
        status = kErrDataOverflow;
      }
      break;
    case BaseNCodec::kBase64Decode:
    case BaseNCodec::kBase32Decode: {
      const char* text = reinterpret_cast<const char*>(input);
      const DecodeStatus decoded = codec == BaseNCodec::kBase64Decode
                                       ? Base64Decode(text, length, output, size, n)
                                       : Base32Decode(text, length, output, size, n);
      if (decoded == kDecodeBufferTooSmall) status = kErrDataOverflow;
      if (decoded == kDecodeInvalidCharacter) status = InvalidTextCode(codec);
      if (decoded == kDecodeBadArgument) status = kErrBadArg;
      break;
    }
  }
  *outputLength = n;
  return status;
}

}  // namespace

Status ApplyBaseNCodec(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  BaseNCodec codec = BaseNCodec::kBase64Encode;
  if (!DecodeSelector<BaseNCodec>(userData,
                                  {{&kBase64EncodeSelector, BaseNCodec::kBase64Encode},
                                   {&kBase64DecodeSelector, BaseNCodec::kBase64Decode},
                                   {&kBase32EncodeSelector, BaseNCodec::kBase32Encode},
                                   {&kBase32DecodeSelector, BaseNCodec::kBase32Decode}},
                                  &codec)) {
    return kErrIllegal;
  }
  if (nargin < 1) return kErrTooFewArgin;
  if (nargin > 1) return kErrTooManyArgin;
  Status status = CheckArgTypes(ctx, nargin, nullptr);
  if (status != 0) return status;

  const uint8_t* input = nullptr;
  int32_t length = 0;
  status = GetInputBytes(ctx, codec, &input, &length);
  if (status != 0) return status;
  // The buffer lies above the argument, whose bytes stay where they are.
  int32_t size = -1;
  uint8_t* output = nullptr;
  status = PushByteBuffer(ctx, &size, &output);
  if (status != 0) return status;
  int outputLength = 0;
  status = RunCodec(codec, input, length, output, size, &outputLength);
  if (status == 0) status = FinishByteBuffer(ctx, outputLength);
  if (status != 0) {
    PopValues(ctx, 1);
    return status;
  }
  return DropBelowResults(ctx, 1, 1);
}

}  // namespace kx
