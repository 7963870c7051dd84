// The builtin table of the array library: its builtins that are not
// machine operations, in the trusted group "!ZPA" (pure functions of their
// arguments). The order of the records is part of the format of compiled
// code: append, never reorder.
#include <cstddef>

#include "engine/core/builtin_records.h"
#include "engine/text/byte_args.h"
#include "lib/array/array_builtins.h"

namespace kx {

namespace {

template <size_t N>
constexpr BuiltinRecord Record(const char (&name)[N], BuiltinHandler handler, void* userData,
                               uint8_t minIn, uint8_t maxIn, uint8_t minOut, uint8_t maxOut) {
  return MakeBuiltinRecord(name, handler, userData, 0, minIn, maxIn, minOut, maxOut);
}

template <size_t N>
constexpr BuiltinRecord Marker(const char (&name)[N]) {
  return Record(name, nullptr, nullptr, 0, 0, 0, 0);
}

constexpr void* Selector(const char& letter) { return const_cast<char*>(&letter); }

// The degree forms of the trigonometric functions take the record's code
// letter as a char: 's', 'c', 't' and their upper-case reciprocal forms.
constexpr char kDegreeSin = 's';
constexpr char kDegreeCos = 'c';
constexpr char kDegreeTan = 't';
constexpr char kDegreeReciprocalSin = 'S';
constexpr char kDegreeReciprocalCos = 'C';
constexpr char kDegreeReciprocalTan = 'T';

char DegreeCode(const void* userData) {
  return SelectorLetter(userData, {&kDegreeSin, &kDegreeCos, &kDegreeTan, &kDegreeReciprocalSin,
                                   &kDegreeReciprocalCos, &kDegreeReciprocalTan});
}

int DegreeTrigHandler(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  return ApplyDegreeTrig(ctx, nargin, nargout, DegreeCode(userData));
}

int InverseDegreeTrigHandler(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  return ApplyInverseDegreeTrig(ctx, nargin, nargout, DegreeCode(userData));
}

int Atan2dHandler(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)userData;
  return atan2d(ctx, nargin, nargout, 0);
}

}  // namespace

constinit const BuiltinRecord kArrayBuiltinTable[] = {
    Marker("!ZPA"),
    Record("bitget", bitget, nullptr, 2, 2, 1, 1),
    Record("bitset", bitset, nullptr, 2, 3, 1, 1),
    Record("bitand", bitand_, nullptr, 2, 2, 1, 1),
    Record("bitor", bitor_, nullptr, 2, 2, 1, 1),
    Record("bitxor", bitxor, nullptr, 2, 2, 1, 1),
    Record("bitcmp", bitcmp, nullptr, 1, 2, 1, 1),
    Record("bitshift", bitshift, nullptr, 2, 3, 1, 1),
    Record("bitall", ReduceBitwise, Selector(kBitAllSelector), 1, 2, 1, 1),
    Record("bitany", ReduceBitwise, Selector(kBitAnySelector), 1, 2, 1, 1),
    Record("graycode", ConvertGrayCode, Selector(kGrayCodeSelector), 1, 1, 1, 1),
    Record("igraycode", ConvertGrayCode, Selector(kInverseGrayCodeSelector), 1, 1, 1, 1),
    Record("intmax", PushIntegerLimit, Selector(kIntMaxSelector), 0, 1, 1, 1),
    Record("intmin", PushIntegerLimit, Selector(kIntMinSelector), 0, 1, 1, 1),
    Record("map2int", map2int, nullptr, 1, 4, 1, 1),
    Record("sind", DegreeTrigHandler, Selector(kDegreeSin), 1, 1, 1, 1),
    Record("cosd", DegreeTrigHandler, Selector(kDegreeCos), 1, 1, 1, 1),
    Record("tand", DegreeTrigHandler, Selector(kDegreeTan), 1, 1, 1, 1),
    Record("cscd", DegreeTrigHandler, Selector(kDegreeReciprocalSin), 1, 1, 1, 1),
    Record("secd", DegreeTrigHandler, Selector(kDegreeReciprocalCos), 1, 1, 1, 1),
    Record("cotd", DegreeTrigHandler, Selector(kDegreeReciprocalTan), 1, 1, 1, 1),
    Record("asind", InverseDegreeTrigHandler, Selector(kDegreeSin), 1, 1, 1, 1),
    Record("acosd", InverseDegreeTrigHandler, Selector(kDegreeCos), 1, 1, 1, 1),
    Record("atand", InverseDegreeTrigHandler, Selector(kDegreeTan), 1, 1, 1, 1),
    Record("acscd", InverseDegreeTrigHandler, Selector(kDegreeReciprocalSin), 1, 1, 1, 1),
    Record("asecd", InverseDegreeTrigHandler, Selector(kDegreeReciprocalCos), 1, 1, 1, 1),
    Record("acotd", InverseDegreeTrigHandler, Selector(kDegreeReciprocalTan), 1, 1, 1, 1),
    Record("atan2d", Atan2dHandler, nullptr, 2, 2, 1, 1),
    Marker(""),
};

}  // namespace kx
