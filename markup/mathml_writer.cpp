// `mathml` and `mathmlpoly`: numbers, complex numbers, matrices and
// polynomials as MathML text, written into a byte buffer pushed over the
// free data space and then decoded as UTF-8 into the char result. A text
// that does not fit the free space raises "ZPA:dataOverflow": a cut MathML
// text would be malformed.
#include "markup/mathml_writer.h"

#include <cmath>
#include <cstring>

#include "engine/core/builtin_api.h"

namespace kx {

namespace {

constexpr int32_t kNumberScratchBytes = 20;
// Precisions beyond what the 20-byte scratch text can show change nothing;
// the bound keeps the formatter's digit loops short.
constexpr int32_t kMaxPrecision = 40;
constexpr int32_t kDefaultPrecision = 4;
// A matrix with more rows or columns than this is written as its size instead of its elements,
// unless the caller gives another limit.
constexpr uint32_t kDefaultMaxDimension = 100;

constexpr const char* kImaginaryUnit = "<mi>&ImaginaryI;</mi>";
constexpr const char* kTimesImaginaryUnit = "<mo>&it;</mo><mi>&ImaginaryI;</mi>";
constexpr const char* kPlus = "<mo>+</mo>";
constexpr const char* kMinus = "<mo>-</mo>";

void Put(MathMLText* out, const char* text) {
  // AppendText returns the part it could not place, so anything but the terminating zero there
  // means the text was cut. The flag stays set from then on, and PushMathMLText turns it into the
  // overflow error.
  if (*AppendText(text, out->position, out->capacity, out->bytes) != 0) out->cut = true;
}

void PutChars(MathMLText* out, const char* text, int32_t count) {
  if (AppendChars(out->position, count, out->bytes, text, out->capacity) < count) out->cut = true;
}

// Zero would get a minus, so the callers deal with zero before they come here.
void PutSign(MathMLText* out, double value) { Put(out, value > 0 ? kPlus : kMinus); }

void PutDecimal(MathMLText* out, int32_t value) {
  // The longest value, -2147483648, takes 11 characters and the terminating zero.
  char digits[16];
  int position = 0;
  FormatInt32Decimal(digits, position, sizeof(digits), IntegerFormat{}, value);
  digits[position] = 0;
  Put(out, digits);
}

// "<mn>digits</mn>", or the negative form with its sign as an operator.
void PutSignedMn(MathMLText* out, const char* text, int32_t length) {
  if (length > 0 && text[0] == '-') {
    Put(out, "<mrow><mo>-</mo><mn>");
    PutChars(out, text + 1, length - 1);
    Put(out, "</mn></mrow>");
  } else {
    Put(out, "<mn>");
    PutChars(out, text, length);
    Put(out, "</mn>");
  }
}

int32_t BoundedPrecision(int32_t precision) {
  // Unsigned values above 2^31 - 1 arrive negative.
  return precision < 0 || precision > kMaxPrecision ? kMaxPrecision : precision;
}

}  // namespace

// Returns true when the digits shown are exactly 1 or -1, which lets PutCoefficient leave out a
// factor of one. This goes by the text, not the value: 1.00001 at precision 4 shows as 1 and
// counts.
bool NumberToMathML(MathMLText* out, double value, char letter, int32_t precision) {
  if (std::isinf(value)) {
    Put(out, value > 0 ? "<mn>&#x221E;</mn>" : "<mrow><mo>-</mo><mn>&#x221E;</mn></mrow>");
    return false;
  }
  char text[kNumberScratchBytes];
  int length = 0;
  FormatDouble(
      text, length, kNumberScratchBytes,
      NumberFormat{
          .conversion = letter, .precision = BoundedPrecision(precision), .leftAlign = true},
      value);
  text[length] = 0;
  const bool unit = std::strcmp(text, "1") == 0 || std::strcmp(text, "-1") == 0;
  const char* e = std::strchr(text, 'e');
  // The text is split at its exponent: 2.5e-7 gives a mantissa three characters long and the
  // exponent -7.
  const auto mantissa = static_cast<int32_t>(e != nullptr ? e - text : length);
  // An exponent of zero is dropped, so 2.5e0 is written as plain 2.5.
  if (e == nullptr || std::strcmp(e, "e0") == 0) {
    PutSignedMn(out, text, mantissa);
    return unit;
  }
  const char* exponent = e + 1;
  // A mantissa of exactly 1 is left out: 1e7 becomes 10 to the power 7, without a leading "1
  // times".
  if (mantissa == 1 && text[0] == '1') {
    Put(out, "<msup><mn>10</mn>");
  } else if (mantissa == 2 && text[0] == '-' && text[1] == '1') {
    Put(out, "<mrow><mo>-</mo><msup><mn>10</mn>");
  } else {
    Put(out, "<mrow>");
    if (text[0] == '-') {
      Put(out, "<mo>-</mo><mn>");
      PutChars(out, text + 1, mantissa - 1);
    } else {
      Put(out, "<mn>");
      PutChars(out, text, mantissa);
    }
    Put(out, "</mn><mo>&CenterDot;</mo><msup><mn>10</mn>");
  }
  PutSignedMn(out, exponent, static_cast<int32_t>(std::strlen(exponent)));
  // Must test the same condition as the first branch above, the one case that opened no mrow;
  // otherwise the tags would not balance.
  if (mantissa == 1 && text[0] == '1') {
    Put(out, "</msup>");
  } else {
    Put(out, "</msup></mrow>");
  }
  return unit;
}

// With signedTerm the number continues a sum: its sign is written as an operator, the magnitude
// follows, and no mrow of its own is opened around the parts. The return value is that of
// NumberToMathML for a real number and false otherwise.
bool ComplexToMathML(MathMLText* out, bool signedTerm, char letter, int32_t precision, double re,
                     double im) {
  if (im == 0) {
    if (!signedTerm) return NumberToMathML(out, re, letter, precision);
    // A zero inside a sum adds nothing, not even a sign.
    if (re == 0) return false;
    PutSign(out, re);
    return NumberToMathML(out, std::fabs(re), letter, precision);
  }
  if (re == 0) {
    // A unit imaginary part shows just the imaginary unit, so -1 gives a minus and the unit,
    // grouped in an mrow when the number stands alone.
    if (im == 1) {
      if (signedTerm) Put(out, kPlus);
      Put(out, kImaginaryUnit);
    } else if (im == -1) {
      Put(out, signedTerm ? kMinus : "<mrow><mo>-</mo>");
      Put(out, kImaginaryUnit);
      if (!signedTerm) Put(out, "</mrow>");
    } else if (signedTerm) {
      PutSign(out, im);
      NumberToMathML(out, std::fabs(im), letter, precision);
      Put(out, kTimesImaginaryUnit);
    } else {
      Put(out, "<mrow>");
      NumberToMathML(out, im, letter, precision);
      Put(out, kTimesImaginaryUnit);
      Put(out, "</mrow>");
    }
    return false;
  }
  if (signedTerm) {
    PutSign(out, re);
    NumberToMathML(out, std::fabs(re), letter, precision);
  } else {
    Put(out, "<mrow>");
    NumberToMathML(out, re, letter, precision);
  }
  // The sign between the parts carries that of im, so the magnitude follows without one: 3 - 2i is
  // written as 3, minus, 2, times, i.
  PutSign(out, im);
  if (std::fabs(im) == 1) {
    Put(out, kImaginaryUnit);
  } else {
    NumberToMathML(out, std::fabs(im), letter, precision);
    Put(out, kTimesImaginaryUnit);
  }
  if (!signedTerm) Put(out, "</mrow>");
  return false;
}

Status MatrixToMathML(MathMLText* out, InterpreterContext* ctx, bool withMath, char letter,
                      int32_t precision, uint32_t maxDimension) {
  out->position = 0;
  if (withMath) Put(out, "<math>\n");
  int32_t rows = 0, cols = 0;
  double* re = nullptr;
  double* im = nullptr;
  // The matrix is argument 1 because the output buffer lies above it on the stack while this runs.
  if (GetMatrixArg(ctx, 1, &rows, &cols, &re, &im) != 0) return kErrWrongArgType;
  auto element = [&](int64_t k) {
    if (im != nullptr) {
      ComplexToMathML(out, false, letter, precision, re[k], im[k]);
    } else {
      NumberToMathML(out, re[k], letter, precision);
    }
  };
  // The product is taken in 64 bits, as two large int32 dimensions could overflow. An empty matrix
  // becomes a bare pair of brackets.
  if (int64_t{rows} * cols == 0) {
    Put(out, "<mrow>\n <mo>[</mo>\n <mo>]</mo>\n </mrow>");
  } else if (rows == 1 && cols == 1) {
    element(0);
  } else if (static_cast<uint32_t>(rows) > maxDimension ||
             static_cast<uint32_t>(cols) > maxDimension) {
    Put(out, "<mrow>\n <mo>[</mo>\n <mtext>");
    PutDecimal(out, rows);
    Put(out, "x");
    PutDecimal(out, cols);
    Put(out, " matrix</mtext>\n <mo>]</mo>\n</mrow>");
  } else {
    Put(out, "<mfenced open=\"[\" close=\"]\">\n <mtable>\n");
    // Both loops stop once the text is cut, since the caller discards it.
    for (int32_t i = 0; i < rows && !out->cut; ++i) {
      Put(out, "  <mtr>\n");
      for (int32_t j = 0; j < cols && !out->cut; ++j) {
        Put(out, "   <mtd>");
        // Elements are stored row by row: with three columns, row 1 and column 2 is element 5.
        element(int64_t{i} * cols + j);
        Put(out, "</mtd>\n");
      }
      Put(out, "  </mtr>\n");
    }
    Put(out, " </mtable>\n</mfenced>");
  }
  if (withMath) Put(out, "\n</math>");
  out->bytes[out->position] = 0;
  return kOk;
}

// Takes the two named options off the stack and lowers n to match, so the callers can then count
// the remaining arguments by position. The defaults apply to an option that is absent.
Status GetMathMLOptions(InterpreterContext* ctx, int* n, char* letter, int32_t* precision) {
  *letter = 'g';
  *precision = kDefaultPrecision;
  const KeyId formatKey = LookupKey(ctx, "Format", -1);
  const int position = FindNamedArg(ctx, *n, formatKey);
  if (position >= 0) {
    char text[1];
    int32_t length = 0;
    const Status status = GetStringArgToBuffer(ctx, position, text, 1, &length);
    if (status != 0) return status;
    // The format must be a single character; the buffer has room for no more.
    if (length != 1) return kErrWrongType;
    *letter = text[0];
    // Keeps the values above the option and removes its name and value, two stack entries.
    const Status dropped = DropBelowResults(ctx, position, 2);
    if (dropped != 0) return dropped;
    *n -= 2;
  }
  const KeyId precisionKey = LookupKey(ctx, "NPrec", -1);
  if (FindNamedArg(ctx, *n, precisionKey) >= 0) {
    const Status status = TakeNamedIntegerArg(ctx, n, precisionKey, true, precision);
    if (status != 0) return status;
  }
  // NumberToMathML looks for a lower-case 'e' to find the exponent, so an upper-case format would
  // leave it undetected.
  if (*letter >= 'A' && *letter <= 'Z') *letter = static_cast<char>(*letter - 'A' + 'a');
  return kOk;
}

namespace {

// A logical last argument (after the first) is the with-math flag: popped.
Status TakeWithMathFlag(InterpreterContext* ctx, int* n, bool* withMath) {
  *withMath = true;
  // Index 0 is the last argument. With just one argument left, a logical value is the data to be
  // written and not the flag.
  if (*n < 2 || !IsLogicalArg(ctx, 0)) return kOk;
  const Status status = PopBoolean(ctx, withMath);
  if (status == 0) --*n;
  return status;
}

// Pushes a byte buffer over the free data space, lets `write` fill it and
// turns the text into the char result that replaces the top `inputs`
// values. A text that does not fit gives 3.
template <typename Write>
Status PushMathMLText(InterpreterContext* ctx, int inputs, Write write) {
  int32_t capacity = -1;
  uint8_t* bytes = nullptr;
  Status status = PushByteBuffer(ctx, &capacity, &bytes);
  if (status != 0) return status;
  MathMLText out{reinterpret_cast<char*>(bytes), capacity, 0, false};
  status = capacity > 0 ? write(&out) : kErrDataOverflow;
  // A cut text fails even though the writer reported success; an error from the writer itself is
  // kept.
  if (status == 0 && out.cut) status = kErrDataOverflow;
  if (status != 0) {
    // Removes the buffer on failure, so the stack is as it was before the push.
    PopValues(ctx, 1);
    return status;
  }
  status = FinishUtf8Buffer(ctx, out.position);
  if (status != 0) return status;
  // The inputs are dropped last, because the writer reads its data from them while it fills the
  // buffer.
  return DropBelowResults(ctx, 1, inputs);
}

}  // namespace

Status mathml(InterpreterContext* ctx, int nargin, int /*nargout*/, void* /*userData*/) {
  if (nargin < 0) return kErrBadArg;
  Status status = CheckArgTypes(ctx, nargin, "C*");
  if (status != 0) return status;
  int n = nargin;
  char letter = 'g';
  int32_t precision = kDefaultPrecision;
  status = GetMathMLOptions(ctx, &n, &letter, &precision);
  if (status != 0) return status;
  // The two known options are already gone, so any named argument still there is unknown.
  if (CountNamedArgs(ctx, n) > 0) return kErrUnknownNamedArg;
  if (n < 1) return kErrTooFewArgin;
  bool withMath = true;
  status = TakeWithMathFlag(ctx, &n, &withMath);
  if (status != 0) return status;
  int32_t maxDimension = static_cast<int32_t>(kDefaultMaxDimension);
  // Values are popped from the end, so the size limit can be taken only after the flag that may
  // follow it.
  if (n >= 2) {
    status = PopInteger(ctx, true, &maxDimension);
    if (status != 0) return status;
    --n;
  }
  if (n > 1) return kErrTooManyArgin;
  status = PushMathMLText(ctx, 1, [&](MathMLText* out) {
    return MatrixToMathML(out, ctx, withMath, letter, precision,
                          static_cast<uint32_t>(maxDimension));
  });
  return status == kErrWrongArgType ? kErrWrongType : status;
}

namespace {

// The pointers refer to the arguments on the stack and not to copies, so those must stay in place
// until the text is written.
struct PolynomialTerms {
  int32_t count;
  const double* re;
  const double* im;      // null when real
  const double* powers;  // null when implicit
  const char* variable;
  int32_t variableLength;
  char letter;
  int32_t precision;
};

void PutVariable(MathMLText* out, const PolynomialTerms& p) {
  if (p.variableLength > 0 && p.variable[0] == '<') {  // a MathML fragment, as it is
    PutChars(out, p.variable, p.variableLength);
    return;
  }
  Put(out, "<mi>");
  PutChars(out, p.variable, p.variableLength);
  Put(out, "</mi>");
}

// The coefficient of a term that is not the constant one, with the
// multiplication sign that follows it (none for a unit coefficient).
void PutCoefficient(MathMLText* out, const PolynomialTerms& p, bool first, double re, double im) {
  if (im == 0) {
    // The coefficient is written on trial, as only its formatted digits tell whether it shows as
    // one. If it does, the position goes back to the mark, which discards sign and digits, and the
    // sign alone is written again: -1 leaves a minus.
    const int32_t mark = out->position;
    const bool unit = ComplexToMathML(out, !first, p.letter, p.precision, re, 0);
    if (!unit) {
      Put(out, "<mo>&it;</mo>");
      return;
    }
    out->position = mark;  // a coefficient of one shows only its sign
    if (first) {
      if (re < 0) Put(out, kMinus);
    } else {
      PutSign(out, re);
    }
    return;
  }
  // A purely imaginary coefficient is a single term with its own sign, so it needs no parentheses.
  if (re == 0) {
    ComplexToMathML(out, !first, p.letter, p.precision, 0, im);
  } else {
    // The signs of the parts stay inside the parentheses, so the term is joined with a plus: 2 -
    // 3i gives + (2 - 3i).
    if (!first) Put(out, kPlus);
    Put(out, "<mrow><mo>(</mo>");
    ComplexToMathML(out, false, p.letter, p.precision, re, im);
    Put(out, "<mo>)</mo></mrow>");
  }
  Put(out, "<mo>&it;</mo>");
}

void WritePolynomial(MathMLText* out, const PolynomialTerms& p, bool withMath) {
  if (withMath) Put(out, "<math>\n");
  bool first = true;
  for (int32_t i = 0; i < p.count && !out->cut; ++i) {
    const double re = p.re[i];
    const double im = p.im != nullptr ? p.im[i] : 0;
    // Zero terms leave `first` set, so the next term written still opens the row and has no
    // leading plus. Coefficients 1, 0, -2 give x squared minus 2.
    if (re == 0 && im == 0) continue;
    if (first) Put(out, "<mrow>");
    // Without given powers the coefficients run from the highest power down: of three, the first
    // has power 2 and the last is the constant.
    const int32_t implicitPower = p.count - 1 - i;
    const bool constant = p.powers != nullptr ? p.powers[i] == 0 : implicitPower == 0;
    if (constant) {
      ComplexToMathML(out, !first, p.letter, p.precision, re, im);
      first = false;
      continue;
    }
    PutCoefficient(out, p, first, re, im);
    // Given powers may be negative or fractional, so each except 1 is shown; power 0 was handled
    // above as the constant.
    const bool showPower = p.powers != nullptr ? p.powers[i] != 1 : implicitPower >= 2;
    if (showPower) Put(out, "<msup>");
    PutVariable(out, p);
    if (showPower) {
      if (p.powers != nullptr) {
        NumberToMathML(out, p.powers[i], 'g', 9);
      } else {
        NumberToMathML(out, implicitPower, 'g', 0);
      }
      Put(out, "</msup>");
    }
    first = false;
  }
  // Closes the row opened by the first term; if every coefficient was zero, no row is open and a
  // single 0 is written.
  Put(out, first ? "<mn>0</mn>" : "</mrow>");
  if (withMath) Put(out, "\n</math>");
}

}  // namespace

Status mathmlpoly(InterpreterContext* ctx, int nargin, int /*nargout*/, void* /*userData*/) {
  if (nargin < 0) return kErrBadArg;
  Status status = CheckArgTypes(ctx, nargin, nullptr);
  if (status != 0) return status;
  int n = nargin;
  PolynomialTerms p{};
  status = GetMathMLOptions(ctx, &n, &p.letter, &p.precision);
  if (status != 0) return status;
  if (n < 1) return kErrTooFewArgin;
  bool withMath = true;
  status = TakeWithMathFlag(ctx, &n, &withMath);
  if (status != 0) return status;
  // The nulls make this a type test only. A numeric last argument after the first holds the
  // powers; otherwise the second argument, if present, is the variable name.
  const bool hasPowers = n >= 2 && GetMatrixArg(ctx, 0, nullptr, nullptr, nullptr, nullptr) == 0;
  if (n > (hasPowers ? 3 : 2)) return kErrTooManyArgin;
  // The variable first: reading it replaces the argument in place, which
  // moves the values above it.
  p.variable = "x";
  p.variableLength = 1;
  if (n == (hasPowers ? 3 : 2)) {
    uint8_t* bytes = nullptr;
    status = GetNativeStringArg(ctx, ArgsOf(ctx, n).At(1), false, &bytes, &p.variableLength);
    if (status != 0) return status;
    p.variable = reinterpret_cast<const char*>(bytes);
  }
  double* re = nullptr;
  double* im = nullptr;
  status = GetDoubleArrayArg(ctx, ArgsOf(ctx, n).At(0), nullptr, nullptr, &p.count, &re, &im);
  if (status != 0) return status;
  p.re = re;
  p.im = im;
  // The powers are read after the variable, so this pointer is taken once the values have stopped
  // moving.
  if (hasPowers) {
    int32_t powerCount = 0;
    double* powers = nullptr;
    status = GetDoubleArrayArg(ctx, 0, nullptr, nullptr, &powerCount, &powers, nullptr);
    if (status != 0) return status;
    if (powerCount != p.count) return kErrIncompSize;
    p.powers = powers;
  }
  // All n remaining arguments are replaced by the result. They are removed after the text is
  // finished, so the pointers in p hold while it is written.
  return PushMathMLText(ctx, n, [&](MathMLText* out) {
    WritePolynomial(out, p, withMath);
    out->bytes[out->position] = 0;
    return kOk;
  });
}

}  // namespace kx
