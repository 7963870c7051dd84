// An old-style extension built by the tests against the public header
// alone. Its functions exercise the callback record:
//   ext_old_add(a, b)   a + b of two numeric scalars, complex included
//   ext_hello(name)     the text "hello, " name
//   ext_pair            two results, 1 and 2
//   ext_fail            fails without saying why
//   ext_raise           fails with the error "ext:oops", "Oops"
//   ext_echo_line       asks for a line of input and gives it back
//   ext_list_sum(list)  the sum of the real scalars of a list
//   ext_field(s, name)  field `name` of a structure s, as a number
//   ext_columns         how many 3-row columns of doubles fit (pushes none
//                       of them)
//   ext_pack(x), ext_unpack(b)  a double into a binary block and back
//   ext_nargs(...)      the number of arguments it receives
//   ext_named_a(..., a=x)  x, from the structure the named arguments become
//   <ext_method         a method of the library's class
#include <cstdint>
#include <cstring>

#include "include/kestrix/extension.h"

namespace {

using kx::ext::CallbackRecord;
using kx::ext::FunctionDescriptor;
using kx::ext::ValueRef;

int32_t OldAdd(CallbackRecord* r, int32_t nargin, int32_t nargout) {
  (void)nargin;
  (void)nargout;
  double are = 0, aim = 0, bre = 0, bim = 0;
  if (!r->getScalarArg(r, 1, &are, &aim) || !r->getScalarArg(r, 2, &bre, &bim)) return 0;
  return r->pushComplex(r, are + bre, aim + bim);
}

int32_t Hello(CallbackRecord* r, int32_t nargin, int32_t nargout) {
  (void)nargin;
  (void)nargout;
  const char* name = nullptr;
  int32_t length = 0;
  if (!r->getStringArg(r, 1, &name, &length)) return 0;
  static constexpr char kGreeting[] = "hello, ";
  int32_t size = static_cast<int32_t>(sizeof kGreeting - 1) + length;
  char* text = nullptr;
  if (!r->openTextResult(r, &size, &text)) return 0;
  std::memcpy(text, kGreeting, sizeof kGreeting - 1);
  std::memcpy(text + sizeof kGreeting - 1, name, static_cast<size_t>(length));
  return r->closeTextResult(r, -1);
}

int32_t Pair(CallbackRecord* r, int32_t, int32_t) {
  return r->pushComplex(r, 1, 0) && r->pushComplex(r, 2, 0);
}

int32_t FailSilently(CallbackRecord*, int32_t, int32_t) { return 0; }

int32_t Raise(CallbackRecord* r, int32_t, int32_t) {
  r->raiseError(r, "ext:oops", "Oops");
  return 0;
}

int32_t EchoLine(CallbackRecord* r, int32_t nargin, int32_t) {
  if (nargin == 0) return 2;  // a line of input, please
  const char* line = nullptr;
  int32_t length = 0;
  if (!r->getStringArg(r, nargin, &line, &length)) return 0;
  int32_t size = length;
  char* text = nullptr;
  if (!r->openTextResult(r, &size, &text)) return 0;
  std::memcpy(text, line, static_cast<size_t>(length));
  return r->closeTextResult(r, length);
}

int32_t ListSum(CallbackRecord* r, int32_t, int32_t) {
  ValueRef list{};
  int32_t count = 0;
  if (!r->getArgRef(r, 1, &list) || !r->getRefCount(r, &list, &count)) return 0;
  double sum = 0;
  for (int32_t i = 1; i <= count; ++i) {
    ValueRef element{};
    int32_t ndims = 0, size = 0, arrayClass = 0;
    int32_t dims[kx::ext::kMaxDims];
    void* data = nullptr;
    if (!r->getListElement(r, &list, i, &element) ||
        !r->getRefArray(r, &element, &ndims, dims, &size, &arrayClass, &data)) {
      return 0;
    }
    double x = 0;
    std::memcpy(&x, data, sizeof x);
    sum += x;
  }
  return r->pushComplex(r, sum, 0);
}

int32_t Field(CallbackRecord* r, int32_t, int32_t) {
  ValueRef structure{};
  const char* name = nullptr;
  int32_t length = 0;
  if (!r->getArgRef(r, 1, &structure) || !r->getStringArg(r, 2, &name, &length)) return 0;
  ValueRef field{};
  int32_t ndims = 0, size = 0, arrayClass = 0;
  int32_t dims[kx::ext::kMaxDims];
  void* data = nullptr;
  if (!r->getField(r, &structure, name, &field) ||
      !r->getRefArray(r, &field, &ndims, dims, &size, &arrayClass, &data)) {
    return 0;
  }
  double x = 0;
  std::memcpy(&x, data, sizeof x);
  return r->pushComplex(r, x, 0);
}

int32_t Columns(CallbackRecord* r, int32_t, int32_t) {
  int32_t dims[2] = {3, -1};
  if (!r->pushArray(r, 2, dims, 8, kx::ext::kClassReal, nullptr)) return 0;
  if (r->results != 0) return 0;  // measuring pushes nothing
  return r->pushComplex(r, dims[1], 0);
}

int32_t Pack(CallbackRecord* r, int32_t, int32_t) {
  double x = 0, im = 0;
  void* data = nullptr;
  if (!r->getScalarArg(r, 1, &x, &im) || !r->pushBinary(r, sizeof x, &data)) return 0;
  std::memcpy(data, &x, sizeof x);
  return 1;
}

int32_t Unpack(CallbackRecord* r, int32_t, int32_t) {
  int32_t size = 0;
  void* data = nullptr;
  if (!r->getBinaryArg(r, 1, &size, &data)) return 0;
  double x = 0;
  if (size != sizeof x) return 0;
  std::memcpy(&x, data, sizeof x);
  return r->pushComplex(r, x, 0);
}

int32_t CountArguments(CallbackRecord* r, int32_t nargin, int32_t) {
  return r->pushComplex(r, nargin, 0);
}

int32_t NamedA(CallbackRecord* r, int32_t nargin, int32_t) {
  ValueRef options{};
  ValueRef field{};
  double x = 0, im = 0;
  int32_t ndims = 0, size = 0, arrayClass = 0;
  int32_t dims[kx::ext::kMaxDims];
  void* data = nullptr;
  if (!r->getArgRef(r, nargin, &options) || !r->getField(r, &options, "a", &field) ||
      !r->getRefArray(r, &field, &ndims, dims, &size, &arrayClass, &data)) {
    return 0;
  }
  std::memcpy(&x, data, sizeof x);
  return r->pushComplex(r, x, im);
}

int32_t Method(CallbackRecord* r, int32_t, int32_t) { return r->pushNull(r); }

FunctionDescriptor Describe(const char* name, kx::ext::ExtensionFunction function, int32_t minIn,
                            int32_t maxIn, int32_t minOut, int32_t maxOut) {
  FunctionDescriptor d{};
  std::strncpy(d.name, name, sizeof d.name - 1);
  d.function = function;
  d.minIn = minIn;
  d.maxIn = maxIn;
  d.minOut = minOut;
  d.maxOut = maxOut;
  return d;
}

FunctionDescriptor gDescriptors[] = {
    Describe("ext_old_add", &OldAdd, 2, 2, 1, 1),
    Describe("ext_hello", &Hello, 1, 1, 1, 1),
    Describe("ext_pair", &Pair, 0, 0, 1, 2),
    Describe("ext_fail", &FailSilently, 0, 0, 0, 1),
    Describe("ext_raise", &Raise, 0, 0, 0, 1),
    Describe("ext_echo_line", &EchoLine, 0, 0, 1, 1),
    Describe("ext_list_sum", &ListSum, 1, 1, 1, 1),
    Describe("ext_field", &Field, 2, 2, 1, 1),
    Describe("ext_columns", &Columns, 0, 0, 1, 1),
    Describe("ext_pack", &Pack, 1, 1, 1, 1),
    Describe("ext_unpack", &Unpack, 1, 1, 1, 1),
    Describe("ext_nargs", &CountArguments, 0, kx::ext::kNamedArgsAccepted, 1, 1),
    Describe("ext_named_a", &NamedA, 1, kx::ext::kNamedArgsAccepted, 1, 1),
    Describe("<ext_method", &Method, 1, 1, 1, 1),
};

}  // namespace

extern "C" int32_t InstallFn(CallbackRecord* record, const FunctionDescriptor** descriptors) {
  if (record == nullptr || record->word0 != kx::ext::kCallbackRecordWord0 ||
      record->word1 != kx::ext::kCallbackRecordWord1) {
    return -1;
  }
  *descriptors = gDescriptors;
  return static_cast<int32_t>(sizeof gDescriptors / sizeof gDescriptors[0]);
}

extern "C" void ShutdownFn() {}
