// Digest builtins: options and inputs of md5, sha1, sha2 and hmac, the hash
// of a stream's remaining content, and the output forms. Hash states live
// in the handlers' own frames and are wiped before the handlers return.
#include "engine/text/digest_builtins.h"

#include <cstring>

#include "engine/machine/args.h"
#include "engine/text/byte_args.h"
#include "engine/values/keys.h"
#include "engine/values/push.h"
#include "engine/machine/stack.h"
#include "engine/status/status.h"
#include "engine/streams/streams.h"
#include "engine/machine/text.h"
#include "engine/machine_tables/value.h"
#include "engine/machine/vm.h"
#include "engine/text_kernels/basen.h"
#include "engine/text_kernels/digest.h"

namespace kx {

namespace {

constexpr int32_t kCharChunkBytes = 256;

bool TextEqualsIgnoringCase(const char* text, int32_t length, const char* word) {
  int32_t i = 0;
  for (; i < length; ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (word[i] == 0 || c != word[i]) return false;
  }
  return word[i] == 0;
}

// Removes the named option "type" from the top *n arguments, if given.
Status TakeOutputTypeOption(InterpreterContext* ctx, int* n, int* type) {
  *type = kDigestOutputHex;
  const int position = FindNamedArg(ctx, *n, ctx->keyType);
  if (position < 0) return kOk;
  char text[8];
  int32_t length = 0;
  const Status status = GetStringArgToBuffer(ctx, position, text, sizeof(text), &length);
  if (status == kErrObjTooLarge) return kErrUnknownOpt;  // longer than any type name
  if (status != 0) return status;
  if (TextEqualsIgnoringCase(text, length, "hex")) {
    *type = kDigestOutputHex;
  } else if (TextEqualsIgnoringCase(text, length, "base64")) {
    *type = kDigestOutputBase64;
  } else if (TextEqualsIgnoringCase(text, length, "uint8")) {
    *type = kDigestOutputUInt8;
  } else {
    return kErrUnknownOpt;
  }
  *n -= 2;
  return DropBelowResults(ctx, position, 2);
}

// Removes the named option "variant" of sha2, if given and valid.
Status TakeVariantOption(InterpreterContext* ctx, int* n, const DigestAlgorithm** algorithm) {
  *algorithm = &kSha256Digest;
  const KeyId key = LookupKey(ctx, "variant", -1);
  const int position = FindNamedArg(ctx, *n, key);
  if (position < 0) return kOk;
  int32_t variant = 0;
  const Status status = GetIntegerArg(ctx, position, false, &variant);
  if (status != 0) return status;
  *algorithm = Sha2Algorithm(variant);
  if (*algorithm == nullptr) return kErrUnknownOpt;
  *n -= 2;
  return DropBelowResults(ctx, position, 2);
}

// Hashes the low bytes of n units, every one of which fits a byte.
void HashUnits(const DigestAlgorithm* a, DigestState* state, const char16_t* units, int32_t n) {
  uint8_t chunk[kCharChunkBytes];
  for (int32_t done = 0; done < n;) {
    const int32_t k = n - done < kCharChunkBytes ? n - done : kCharChunkBytes;
    for (int32_t i = 0; i < k; ++i) chunk[i] = static_cast<uint8_t>(units[done + i]);
    a->update(state, chunk, static_cast<size_t>(k));
    done += k;
  }
}

// Reads the descriptor's remaining content through a buffer pushed over the
// free data space (so that a hook that pushes values cannot write into it)
// and hashes it chunk by chunk.
Status HashStream(InterpreterContext* ctx, FileDescriptor fd, const DigestAlgorithm* a,
                  DigestState* state) {
  // A hint: the answer is ignored.
  (void)StreamControl(ctx, fd, IocBeforeRawRead, 0, nullptr, nullptr);
  int64_t freeBytes = 0;
  GetFreeDataSpace(ctx, &freeBytes, nullptr);
  if (freeBytes < 8) return kErrStackOverflow;
  int32_t capacity = -2;  // half of the free space: hooks keep room of their own
  uint8_t* buffer = nullptr;
  Status status = PushByteBuffer(ctx, &capacity, &buffer);
  if (status != 0) return status;
  for (;;) {
    int32_t count = 0;
    status = StreamRead(ctx, fd, reinterpret_cast<char*>(buffer), capacity, false, &count);
    if ((status == 0 || status == kErrEof) && count > 0) {
      a->update(state, buffer, static_cast<size_t>(count));
    }
    if (status == kErrEof) {
      status = kOk;
      break;
    }
    if (status == kCtlRetryLater || status == kCtlNeedInput || (status == 0 && count == 0)) {
      // No data now: the hash cannot be suspended and resumed, and reading
      // again at once would never end.
      status = kErrIoErr;
    }
    if (status != 0) break;
    if (PollBreak(ctx)) {
      status = kCtlHalted;
      break;
    }
  }
  PopValues(ctx, 1);
  return status;
}

// Hashes the top value (a char array, a one-byte integer array or a
// descriptor number) and removes it.
Status HashTopValue(InterpreterContext* ctx, const DigestAlgorithm* a, DigestState* state) {
  if (IsCharArg(ctx, 0)) {
    // A unit above 255 has no byte of its own: hashing its low byte would
    // give distinct texts the same digest.
    if (!CharArgFitsBytes(ctx, 0)) return kErrOutOfRangeArg;
    char16_t* units = nullptr;
    int32_t n = 0;
    const Status status = GetWideStringArg(ctx, 0, &units, &n);
    if (status != 0) return status;
    HashUnits(a, state, units, n);
    PopValues(ctx, 1);
    return kOk;
  }
  int32_t elementSize = 0;
  if (GetIntegerArrayArg(ctx, 0, nullptr, nullptr, nullptr, &elementSize, nullptr, nullptr) == 0) {
    const uint8_t* bytes = nullptr;
    int32_t n = 0;
    const Status status = GetByteArrayArg(ctx, 0, &bytes, &n);
    if (status != 0) return status;  // wider integers are refused
    a->update(state, bytes, static_cast<size_t>(n));
    PopValues(ctx, 1);
    return kOk;
  }
  FileDescriptor fd = 0;
  const Status status = PopInteger(ctx, false, &fd);
  if (status != 0) return status;
  return HashStream(ctx, fd, a, state);
}

// Pushes the hexadecimal text of a digest, then its requested form.
Status PushDigest(InterpreterContext* ctx, const uint8_t* digest, int32_t size, int type) {
  char text[2 * kMaxDigestBytes];
  BytesToHex(digest, size, text);
  const Status status = PushStringFromBytes(ctx, 2 * size, text);
  if (status != 0 || type == kDigestOutputHex) return status;
  return ConvertDigestOutput(ctx, type);
}

// md5, sha1 and sha2 (variant option when allowVariant).
Status ComputeDigestBuiltin(InterpreterContext* ctx, int nargin, const DigestAlgorithm* algorithm,
                            bool allowVariant) {
  if (nargin < 0) return kErrBadArg;
  Status status = CheckArgTypes(ctx, nargin, nullptr);
  if (status != 0) return status;
  int n = nargin;
  int type = kDigestOutputHex;
  status = TakeOutputTypeOption(ctx, &n, &type);
  if (status == 0 && allowVariant) status = TakeVariantOption(ctx, &n, &algorithm);
  if (status != 0) return status;
  if (CountNamedArgs(ctx, n) > 0) return kErrUnknownNamedArg;
  if (n > 1) return kErrTooManyArgin;
  if (n < 1) return kErrTooFewArgin;

  DigestState state;
  algorithm->init(&state);
  status = HashTopValue(ctx, algorithm, &state);
  uint8_t digest[kMaxDigestBytes];
  if (status == 0) {
    algorithm->final(&state);
    algorithm->output(&state, digest);
  }
  algorithm->clear(&state);
  if (status != 0) return status;
  return PushDigest(ctx, digest, algorithm->digestSize, type);
}

// The key or message of hmac at a position as bytes: a char array is
// replaced there by its bytes in the host encoding. *highWater follows the
// highest data cell written on the way.
Status PrepareHmacBytes(InterpreterContext* ctx, int position, int32_t* highWater) {
  if (!IsCharArg(ctx, position)) {
    int32_t elementSize = 0;
    if (GetIntegerArrayArg(ctx, position, nullptr, nullptr, nullptr, &elementSize, nullptr,
                           nullptr) != 0 ||
        elementSize != 1) {
      return kErrWrongType;
    }
    return kOk;
  }
  // Without a host encoder the text is taken as its low bytes, which must
  // then stand for the units without loss.
  if (ctx->charEncoder == nullptr && !CharArgFitsBytes(ctx, position)) return kErrOutOfRangeArg;
  // The encoded row is written above the top, then moved into place.
  const int32_t top = ctx->dataTop;
  const Status status = GetNativeStringArg(ctx, position, false, nullptr, nullptr);
  if (status != 0) return status;
  const int32_t reach = top + DescAt(ctx, position)->cells;
  if (reach > *highWater) *highWater = reach;
  return kOk;
}

Status ComputeHmacBuiltin(InterpreterContext* ctx, int nargin) {
  if (nargin < 0) return kErrBadArg;
  Status status = CheckArgTypes(ctx, nargin, nullptr);
  if (status != 0) return status;
  int n = nargin;
  int type = kDigestOutputHex;
  status = TakeOutputTypeOption(ctx, &n, &type);
  if (status != 0) return status;
  if (CountNamedArgs(ctx, n) > 0) return kErrUnknownNamedArg;
  if (n > 3) return kErrTooManyArgin;
  if (n < 3) return kErrTooFewArgin;

  char name[8];
  int32_t nameLength = 0;
  status = GetStringArgToBuffer(ctx, 2, name, sizeof(name), &nameLength);
  if (status == kErrObjTooLarge) return kErrUnknownOpt;
  if (status != 0) return status;
  const DigestAlgorithm* algorithm = FindDigestAlgorithm(name, nameLength);
  if (algorithm == nullptr) return kErrUnknownOpt;

  // Every cell that held the key, or a copy of it, lies between the first
  // argument's data and the high-water mark: they are wiped once the
  // arguments are gone.
  const int32_t argumentsStart = static_cast<int32_t>(DataAt(ctx, 2) - ctx->dataBase);
  int32_t highWater = ctx->dataTop;
  status = PrepareHmacBytes(ctx, 1, &highWater);
  if (status == 0) status = PrepareHmacBytes(ctx, 0, &highWater);
  const uint8_t* key = nullptr;
  const uint8_t* message = nullptr;
  int32_t keyLength = 0, messageLength = 0;
  if (status == 0) status = GetByteArrayArg(ctx, 1, &key, &keyLength);
  if (status == 0) status = GetByteArrayArg(ctx, 0, &message, &messageLength);
  uint8_t mac[kMaxDigestBytes];
  if (status == 0) {
    ComputeHmac(algorithm, key, static_cast<size_t>(keyLength), message,
                static_cast<size_t>(messageLength), mac);
    PopValues(ctx, 3);
  }
  // On an error the arguments stay for the error path: only the free cells
  // above them are wiped.
  const int32_t wipeFrom = ctx->dataTop > argumentsStart ? ctx->dataTop : argumentsStart;
  if (highWater > wipeFrom) {
    WipeBytes(ctx->dataBase + wipeFrom, static_cast<size_t>(highWater - wipeFrom) * sizeof(double));
  }
  if (status != 0) return status;
  return PushDigest(ctx, mac, algorithm->digestSize, type);
}

int HexDigitValue(char16_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The top char row of hexadecimal digit pairs becomes a uint8 row.
Status HexTextToByteRow(InterpreterContext* ctx) {
  char16_t* units = nullptr;
  int32_t n = 0;
  Status status = GetWideStringArg(ctx, 0, &units, &n);
  if (status != 0) return status;
  if (n % 2 != 0) return kErrBadArg;
  const int32_t dims[2] = {1, n / 2};
  void* data = nullptr;
  status = AllocIntegerArray(ctx, 2, dims, 1, true, &data);
  if (status != 0) return status;
  status = GetWideStringArg(ctx, 1, &units, &n);
  if (status != 0) return status;
  uint8_t* bytes = static_cast<uint8_t*>(data);
  for (int32_t i = 0; i < n / 2; ++i) {
    const int high = HexDigitValue(units[2 * i]);
    const int low = HexDigitValue(units[2 * i + 1]);
    if (high < 0 || low < 0) {
      PopValues(ctx, 1);
      return kErrBadArg;
    }
    bytes[i] = static_cast<uint8_t>(high * 16 + low);
  }
  return DropBelowResults(ctx, 1, 1);
}

// The top uint8 row becomes the char row of its base64 text.
Status ByteRowToBase64(InterpreterContext* ctx) {
  int32_t size = -1;
  uint8_t* buffer = nullptr;
  Status status = PushByteBuffer(ctx, &size, &buffer);
  if (status != 0) return status;
  const uint8_t* bytes = nullptr;
  int32_t n = 0;
  status = GetByteArrayArg(ctx, 1, &bytes, &n);
  int length = 0;
  if (status == 0 && !Base64Encode(reinterpret_cast<char*>(buffer), bytes, n, size, length)) {
    status = kErrDataOverflow;
  }
  if (status == 0) status = FinishByteBuffer(ctx, length);
  if (status != 0) {
    PopValues(ctx, 1);
    return status;
  }
  return DropBelowResults(ctx, 1, 1);
}

}  // namespace

Status ConvertDigestOutput(InterpreterContext* ctx, int type) {
  if (type == kDigestOutputHex) return kOk;
  if (type != kDigestOutputBase64 && type != kDigestOutputUInt8) return kErrBadArg;
  const Status status = HexTextToByteRow(ctx);
  if (status != 0 || type == kDigestOutputUInt8) return status;
  return ByteRowToBase64(ctx);
}

Status md5(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  (void)userData;
  return ComputeDigestBuiltin(ctx, nargin, &kMd5Digest, false);
}

Status sha1(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  (void)userData;
  return ComputeDigestBuiltin(ctx, nargin, &kSha1Digest, false);
}

Status sha2(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  (void)userData;
  return ComputeDigestBuiltin(ctx, nargin, &kSha256Digest, true);
}

Status hmac(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  (void)userData;
  return ComputeHmacBuiltin(ctx, nargin);
}

}  // namespace kx
