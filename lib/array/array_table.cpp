// The builtin table of the array library: its builtins that are not
// machine operations, in the trusted group "!ZPA" (pure functions of their
// arguments). The order of the records is part of the format of compiled
// code: append, never reorder.
#include <cstddef>

#include "engine/core/builtin_api.h"
#include "lib/array/array_builtins.h"

namespace kx {

namespace {

// The degree forms of the trigonometric functions take the record's code
// letter as a char: 's', 'c', 't' and their upper-case reciprocal forms.
constexpr char kDegreeSin = 's';
constexpr char kDegreeCos = 'c';
constexpr char kDegreeTan = 't';
constexpr char kDegreeReciprocalSin = 'S';
constexpr char kDegreeReciprocalCos = 'C';
constexpr char kDegreeReciprocalTan = 'T';

// The function a degree record names; an unknown user-data word is refused
// as the handlers always refused it.
bool DegreeFunction(const void* userData, DegreeTrig* function) {
  return DecodeSelector<DegreeTrig>(userData,
                                    {{&kDegreeSin, DegreeTrig::kSin},
                                     {&kDegreeCos, DegreeTrig::kCos},
                                     {&kDegreeTan, DegreeTrig::kTan},
                                     {&kDegreeReciprocalSin, DegreeTrig::kCsc},
                                     {&kDegreeReciprocalCos, DegreeTrig::kSec},
                                     {&kDegreeReciprocalTan, DegreeTrig::kCot}},
                                    function);
}

Status DegreeTrigHandler(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  DegreeTrig function = DegreeTrig::kSin;
  if (!DegreeFunction(userData, &function)) return kErrIllegal;
  return ApplyDegreeTrig(ctx, nargin, nargout, function);
}

Status InverseDegreeTrigHandler(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  DegreeTrig function = DegreeTrig::kSin;
  if (!DegreeFunction(userData, &function)) return kErrIllegal;
  return ApplyInverseDegreeTrig(ctx, nargin, nargout, function);
}

Status Atan2dHandler(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)userData;
  return atan2d(ctx, nargin, nargout);
}

}  // namespace

constinit const BuiltinRecord kArrayBuiltinTable[] = {
    TableMarker("!ZPA"),
    TableRecord("bitget", bitget, nullptr, 2, 2, 1, 1),
    TableRecord("bitset", bitset, nullptr, 2, 3, 1, 1),
    TableRecord("bitand", bitand_, nullptr, 2, 2, 1, 1),
    TableRecord("bitor", bitor_, nullptr, 2, 2, 1, 1),
    TableRecord("bitxor", bitxor, nullptr, 2, 2, 1, 1),
    TableRecord("bitcmp", bitcmp, nullptr, 1, 2, 1, 1),
    TableRecord("bitshift", bitshift, nullptr, 2, 3, 1, 1),
    TableRecord("bitall", ReduceBitwise, SelectorWord(kBitAllSelector), 1, 2, 1, 1),
    TableRecord("bitany", ReduceBitwise, SelectorWord(kBitAnySelector), 1, 2, 1, 1),
    TableRecord("graycode", ConvertGrayCode, SelectorWord(kGrayCodeSelector), 1, 1, 1, 1),
    TableRecord("igraycode", ConvertGrayCode, SelectorWord(kInverseGrayCodeSelector), 1, 1, 1, 1),
    TableRecord("intmax", PushIntegerLimit, SelectorWord(kIntMaxSelector), 0, 1, 1, 1),
    TableRecord("intmin", PushIntegerLimit, SelectorWord(kIntMinSelector), 0, 1, 1, 1),
    TableRecord("map2int", map2int, nullptr, 1, 4, 1, 1),
    TableRecord("sind", DegreeTrigHandler, SelectorWord(kDegreeSin), 1, 1, 1, 1),
    TableRecord("cosd", DegreeTrigHandler, SelectorWord(kDegreeCos), 1, 1, 1, 1),
    TableRecord("tand", DegreeTrigHandler, SelectorWord(kDegreeTan), 1, 1, 1, 1),
    TableRecord("cscd", DegreeTrigHandler, SelectorWord(kDegreeReciprocalSin), 1, 1, 1, 1),
    TableRecord("secd", DegreeTrigHandler, SelectorWord(kDegreeReciprocalCos), 1, 1, 1, 1),
    TableRecord("cotd", DegreeTrigHandler, SelectorWord(kDegreeReciprocalTan), 1, 1, 1, 1),
    TableRecord("asind", InverseDegreeTrigHandler, SelectorWord(kDegreeSin), 1, 1, 1, 1),
    TableRecord("acosd", InverseDegreeTrigHandler, SelectorWord(kDegreeCos), 1, 1, 1, 1),
    TableRecord("atand", InverseDegreeTrigHandler, SelectorWord(kDegreeTan), 1, 1, 1, 1),
    TableRecord("acscd", InverseDegreeTrigHandler, SelectorWord(kDegreeReciprocalSin), 1, 1, 1, 1),
    TableRecord("asecd", InverseDegreeTrigHandler, SelectorWord(kDegreeReciprocalCos), 1, 1, 1, 1),
    TableRecord("acotd", InverseDegreeTrigHandler, SelectorWord(kDegreeReciprocalTan), 1, 1, 1, 1),
    TableRecord("atan2d", Atan2dHandler, nullptr, 2, 2, 1, 1),
    TableMarker(""),
};

}  // namespace kx
