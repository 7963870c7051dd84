// Random arrays: rand and randn (uniform and normal draws, seeding form,
// class options), randi (uniform integers of a class) and rng (reading and
// setting the generator through its settings structure). The generators,
// their seeding and the draw of one number belong to the numeric library;
// this file shapes the arrays, parses the options and builds the structure.
#include <cmath>
#include <cstring>

#include "engine/machine/args.h"
#include "engine/values/break_poll.h"
#include "engine/values/containers.h"
#include "engine/machine/context.h"
#include "engine/machine/convert.h"
#include "engine/values/keys.h"
#include "engine/text_kernels/numconv.h"
#include "engine/values/push.h"
#include "engine/status/status.h"
#include "engine/machine/text.h"
#include "engine/machine_tables/value.h"
#include "engine/machine/array/array_ops.h"
#include "engine/machine/array/array_support.h"
#include "engine/machine/array/option_text.h"
#include "engine/machine_tables/random.h"
#include "engine/machine/operation_door.h"

namespace kx {

namespace {

// The top value converted to uint32 words: 1 to 4 of them (else kErrBadSize).
Status ReadSeedWords(InterpreterContext* ctx, uint32_t* words, int* count) {
  // The conversion replaces the value on the stack, so the words read below are already 32-bit
  // unsigned; the value stays there and the caller pops it.
  Status status = ConvertArgToIntegerClass(ctx, 0, 4, true, false);
  if (status != 0) return status;
  int32_t ndims = 0;
  int32_t dims[kMaxDims];
  int32_t numel = 0;
  int32_t size = 0;
  bool isUnsigned = false;
  void* data = nullptr;
  status = GetIntegerArrayArg(ctx, 0, &ndims, dims, &numel, &size, &isUnsigned, &data);
  if (status != 0) return status;
  // This test must precede the copy: both callers pass a buffer of four words, and an empty seed
  // is refused here as well.
  if (numel < 1 || numel > 4) return kErrBadSize;
  std::memcpy(words, data, static_cast<size_t>(numel) * 4);
  *count = numel;
  return kOk;
}

// The class a draw ends up in. Numbers are drawn as doubles in each case: kSingle adds a
// conversion at the end, and kRaw, which only rand accepts, changes the kind of draw and leaves
// the result double. In randi an integer class is not a value here but a nonzero size.
enum class DrawClass { kDouble, kSingle, kRaw };

}  // namespace

// Takes nargin values from the top of the stack, the last argument at position 0, and leaves one
// array in their place. Values beneath them are not touched; randi relies on this to keep its
// bounds under the result.
Status DrawRandomArray(InterpreterContext* ctx, RandomDistribution selector, int nargin) {
  if (selector != RandomDistribution::kUniform && selector != RandomDistribution::kNormal) {
    return kErrIllegal;
  }
  Status status = CheckArgTypes(ctx, nargin, nullptr);
  if (status != 0) return status;
  if (nargin == 0) {
    // One draw, the most frequent call by far: the scalar, then its value.
    status = PushRealScalar(ctx, 0.0);
    // The push precedes the draw, so a failed push leaves the generator where it was.
    if (status != 0) return status;
    *DataAt(ctx, 0) = RngDraw(ctx, selector == RandomDistribution::kNormal ? RngDrawKind::kNormal
                                                                           : RngDrawKind::kUniform);
    return kOk;
  }
  // Position 1 is the first of two arguments, so a leading text selects seeding, while in rand(3,
  // "single") the text is at position 0 and goes on to the class options.
  if (nargin == 2 && IsCharArg(ctx, 1)) {
    uint32_t words[4];
    int count = 0;
    status = ReadSeedWords(ctx, words, &count);
    if (status != 0) return status;
    // This form seeds kRngKiss whatever method was active before; rng is the way to choose another
    // one.
    RngSetSeed(ctx, kRngKiss, count, words);
    PopValues(ctx, 2);
    return PushEmptyMatrix(ctx);
  }
  int n = nargin;
  DrawClass drawClass = DrawClass::kDouble;
  if (n > 0 && IsCharArg(ctx, 0)) {
    // Seven characters and the terminator fit, enough for each word tested below; a longer text
    // comes back with length -1 and ends in kErrUnknownOpt.
    char text[8];
    int32_t length = 0;
    status = ReadOptionText(ctx, 0, text, sizeof text, &length);
    if (status != 0) return status;
    if (OptionIs(text, length, "double")) {
      drawClass = DrawClass::kDouble;
    } else if (OptionIs(text, length, "single")) {
      drawClass = DrawClass::kSingle;
    } else if (selector == RandomDistribution::kUniform && OptionIs(text, length, "raw")) {
      drawClass = DrawClass::kRaw;
    } else {
      return kErrUnknownOpt;
    }
    // With the option gone, the n values on top are the dimensions alone.
    PopValues(ctx, 1);
    --n;
  }
  int32_t ndims = 0;
  int32_t dims[kMaxDims];
  int32_t numel = 0;
  status = GetDimensionArgs(ctx, n, n - 1, &ndims, dims, &numel);
  if (status != 0) return AsArgTypeError(status);
  // The dimensions have been copied to dims, so the arguments can go before the result is
  // allocated.
  PopValues(ctx, n);
  double* values = nullptr;
  status = AllocDoubleArray(ctx, ndims, dims, &values, nullptr);
  if (status != 0) return status;
  const RngDrawKind kind =
      selector == RandomDistribution::kNormal
          ? RngDrawKind::kNormal
          : (drawClass == DrawClass::kRaw ? RngDrawKind::kRawWord : RngDrawKind::kUniform);
  // A normal draw costs about 0.1 µs: a large array asks the break test
  // between blocks of draws.
  constexpr int32_t kDrawBlock = 1 << 20;
  // With 2,500,000 elements the blocks start at 0, 1,048,576 and 2,097,152, the last one holding
  // 402,848 draws. The poll runs before the second and third, so an array of a single block is
  // never polled.
  for (int32_t start = 0; start < numel; start += kDrawBlock) {
    if (start > 0 && (status = PollLongBuiltin(ctx)) != 0) return status;
    const int32_t end = numel - start > kDrawBlock ? start + kDrawBlock : numel;
    for (int32_t k = start; k < end; ++k) values[k] = RngDraw(ctx, kind);
  }
  if (drawClass == DrawClass::kSingle) return ConvertArgToFloatClass(ctx, 0, true, nullptr);
  return kOk;
}

// Draws uniform doubles through DrawRandomArray, then scales them in place to integers and
// converts to the requested class last. The stack holds the bounds first, then the dimensions,
// then an optional class name.
Status randi(InterpreterContext* ctx, int nargin) {
  Status status = CheckArgTypes(ctx, nargin, "R*");
  if (status != 0) return status;
  int n = nargin;
  DrawClass drawClass = DrawClass::kDouble;
  // Stays 0 unless an integer class name is parsed; the last conversion depends on that.
  int32_t size = 0;
  bool isUnsigned = false;
  // At least two arguments are required, because the first is always read as the bounds, never as
  // a class name.
  if (n >= 2 && IsCharArg(ctx, 0)) {
    char text[16];
    int32_t length = 0;
    status = ReadOptionText(ctx, 0, text, sizeof text, &length);
    if (status != 0) return status;
    if (OptionIs(text, length, "") || OptionIs(text, length, "double")) {
      drawClass = DrawClass::kDouble;
    } else if (OptionIs(text, length, "single")) {
      // The length is tested first so that the parser is not handed the -1 of an overlong or
      // non-ASCII text.
      drawClass = DrawClass::kSingle;
    } else if (length < 0 || ParseIntegerTypeName(text, length, &isUnsigned, &size) != 0) {
      return kErrUnknownOpt;
    }
    PopValues(ctx, 1);
    --n;
  }
  // The bounds are checked before anything is drawn, so that a refused call
  // leaves the generator as it was.
  int32_t rows = 0;
  int32_t cols = 0;
  double* bounds = nullptr;
  status = ArgsOf(ctx, n).Matrix(0, &rows, &cols, &bounds, nullptr);
  if (status != 0) return AsArgTypeError(status);
  // One element or two are accepted in either orientation, so a 1 by 2 and a 2 by 1 matrix are the
  // same range.
  const int64_t count = int64_t{rows} * cols;
  if (count != 1 && count != 2) return kErrBadSize;
  for (int64_t k = 0; k < count; ++k) {
    if (!IsIntegralDouble(bounds[k])) return kErrNonIntArg;
  }
  // The limits are copied out by value here, before the draw allocates on the stack. A single
  // bound m means the range 1 to m.
  const double low = count == 2 ? bounds[0] : 1.0;
  const double high = count == 2 ? bounds[1] : bounds[0];
  // The bounds are not counted, so they stay below the new array. For randi(10) the count is 0 and
  // the one-draw path supplies a scalar.
  status = DrawRandomArray(ctx, RandomDistribution::kUniform, n - 1);
  if (status != 0) return status;
  ArrayView u;
  status = ReadArrayView(ctx, 0, &u);
  if (status != 0) return status;
  double* values = static_cast<double*>(u.real);
  // The span is the number of integers in the range. For [3 7] it is 5: a draw of 0.5 gives
  // floor(2.5) + 3 = 5, and 0.93 gives floor(4.65) + 3 = 7.
  const double span = count == 2 ? high - low + 1.0 : high;
  for (int64_t k = 0; k < u.numel; ++k) values[k] = std::floor(values[k] * span) + low;
  // Removes the bounds from under the result, which stays on top for the conversions.
  status = DropBelowResults(ctx, 1, 1);
  if (status != 0) return status;
  if (drawClass == DrawClass::kSingle) return ConvertArgToFloatClass(ctx, 0, true, nullptr);
  if (size != 0) return ConvertArgToIntegerClass(ctx, 0, size, isUnsigned, false);
  return kOk;
}

namespace {

// The generator name of the char argument at position (kErrUnknownOpt when unknown).
Status ReadMethodName(InterpreterContext* ctx, int position, int32_t* method) {
  char text[16];
  int32_t length = 0;
  const Status status = ReadOptionText(ctx, position, text, sizeof text, &length);
  if (status != 0) return status;
  if (length < 0) return kErrUnknownOpt;
  return RngMethodFromName(text, length, method);
}

// Replaces the settings structure on top by its seed, and takes its method.
Status TakeSettingsStructure(InterpreterContext* ctx, KeyId stateKey, int32_t* method) {
  // A missing type field falls back to kRngKiss and a missing state to seed 0; other errors are
  // returned.
  Status status = PushStructField(ctx, 0, ctx->keyType);
  if (status == kErrUndefField) {
    *method = kRngKiss;
  } else if (status == 0) {
    status = ReadMethodName(ctx, 0, method);
    if (status != 0) return status;
    // The name must go so that the structure is at position 0 again for the next field.
    PopValues(ctx, 1);
  } else {
    return status;
  }
  status = PushStructField(ctx, 0, stateKey);
  if (status == kErrUndefField) {
    status = PushRealScalar(ctx, 0.0);
  }
  if (status != 0) return status;
  return DropBelowResults(ctx, 1, 1);
}

Status PushSettingsStructure(InterpreterContext* ctx, KeyId stateKey, KeyId rawmaxKey) {
  Status status = PushEmptyStruct(ctx);
  if (status != 0) return status;
  const int32_t method = ctx->rngMethod;
  // The method indexes the generator table, so a number outside its range gives an empty name
  // instead of a lookup.
  const bool known = method >= kRngKiss && method <= kRngMwc;
  status = PushStringFromBytes(ctx, known ? -1 : 0, known ? RandomGeneratorTable[method].name : "");
  if (status == 0) status = AddStructField(ctx, ctx->keyType);
  if (status != 0) return status;
  // Trailing zero words are left out, but inner ones are kept: 5, 0, 7, 0 gives a state of three
  // elements, 5, 0 and 7.
  int32_t words = 4;
  while (words > 0 && ctx->rngWords[words - 1] == 0) --words;
  double* state = nullptr;
  status = AllocMatrix(ctx, words, 1, &state, nullptr);
  if (status != 0) return status;
  // A double holds each 32-bit word exactly, so a state passed back to rng converts to the same
  // words.
  for (int32_t k = 0; k < words; ++k) state[k] = ctx->rngWords[k];
  status = AddStructField(ctx, stateKey);
  if (status == 0) status = PushRealScalar(ctx, RngDraw(ctx, RngDrawKind::kRange));
  if (status == 0) status = AddStructField(ctx, rawmaxKey);
  return status;
}

}  // namespace

// Reads its arguments from the top down: a generator name, then a seed or settings structure. The
// structure is returned after any seeding, so it describes the new settings, not the previous
// ones.
Status rng(InterpreterContext* ctx, int nargin, int nargout) {
  if (nargin == 0 && nargout < 0) nargout = 1;
  KeyId stateKey = 0;
  KeyId rawmaxKey = 0;
  Status status = InternKey(ctx, "state", -1, kNameLimit, &stateKey);
  if (status == 0) status = InternKey(ctx, "rawmax", -1, kNameLimit, &rawmaxKey);
  if (status != 0) return status;
  int n = nargin;
  int32_t method = 0;
  if (n >= 1) {
    if (IsCharArg(ctx, 0)) {
      status = ReadMethodName(ctx, 0, &method);
      if (status != 0) return status;
      PopValues(ctx, 1);
      --n;
    } else if (n >= 2) {
      return kErrWrongType;
    }
  }
  // The structure is replaced by its seed, which the next branch then reads like a plain one. Its
  // method overrides a name given beside it.
  if (n == 1 && IsStructArg(ctx, 0)) {
    status = TakeSettingsStructure(ctx, stateKey, &method);
    if (status != 0) return status;
  }
  if (n >= 1) {
    uint32_t words[4];
    int count = 0;
    status = ReadSeedWords(ctx, words, &count);
    if (status != 0) return status;
    RngSetSeed(ctx, method, count, words);
    PopValues(ctx, n);
  } else if (nargin >= 1) {
    // A name alone selects the method without seed words; a call without arguments reaches neither
    // branch and leaves the generator unchanged.
    RngSetSeed(ctx, method, 0, nullptr);
  }
  if (nargout >= 1) return PushSettingsStructure(ctx, stateKey, rawmaxKey);
  if (nargout < 0) return PushVoid(ctx);
  return kOk;
}

// The doors of the random arrays: {name, opcode, place, inputs, outputs,
// operation [, restricted use, flags]} (operation_door.h).
constinit const OperationDoor kRandomDoors[] = {
    Door(
        "rand", kOpRand, 194, CountRange(0, 16), 1,
        DOOR_OPERATION(DrawRandomArray(ctx, RandomDistribution::kUniform, OperationInputs(instr)))),
    Door("randn", kOpRandn, 196, CountRange(0, 16), 1,
         DOOR_OPERATION(DrawRandomArray(ctx, RandomDistribution::kNormal, OperationInputs(instr)))),
    Door("randi", kOpRandi, 195, CountRange(1, 16), 1,
         DOOR_OPERATION(randi(ctx, OperationInputs(instr)))),
    Door("rng", kOpRng, 212, CountRange(0, 2), CountRange(0, 1),
         DOOR_OPERATION(rng(ctx, OperationInputs(instr), OperationOutputs(instr)))),
};

constinit const OperationDoorSet kRandomDoorSet = DoorSetOf(kRandomDoors);

}  // namespace kx
