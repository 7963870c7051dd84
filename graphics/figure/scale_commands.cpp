// scale, altscale, daspect, plotoption and scalefactor.
#include "graphics/figure/scale_commands.h"

#include <cmath>
#include <cstring>

#include "app/framework/framework_errors.h"
#include "engine/core/builtin_api.h"
#include "lib/figure_records/camera_transform.h"
#include "lib/figure_records/display_list.h"
#include "graphics/figure/plot_frame.h"
#include "lib/figure_records/scales.h"
#include "lib/figure_records/subplot_record.h"

namespace kx {

namespace {

// Each command opens the current subplot, works on the fields of its record and, once open, leaves
// through FinishPlotCommand on every path. For scale, words and flag numbers are gathered into a
// ScaleCommand first, and the limits, which come last, are applied under it; without arguments it
// reports the range instead. Named kinds and numeric options end in the same flag bits, so the
// rest of the code need not know which was given. The two commands that set a row of three values
// share one reader and one output rule, while plotoption looks its words up in tables.
struct ScaleKind {
  const char* name;
  int32_t flags;
  int32_t mask;
};

// ScaleKindTable, searched in this order.
constexpr ScaleKind kScaleKindTable[] = {
    {"equal", 0x40, 0}, {"pixel", 0x200, 0}, {"linlin", 0, 0},    {"linlog", 0x2, 0x2},
    {"loglin", 0x1, 0x1}, {"loglog", 0x3, 0x3}, {"lindb", 0x10, 0x12}, {"logdb", 0x11, 0x13},
};

// The length is compared as well as the bytes, because the text may be a slice that ends at a
// slash and not at a zero. A mere prefix such as "lin" matches nothing. Null means an unknown
// name.
const ScaleKind* FindScaleKind(const char* text, size_t length) {
  for (const ScaleKind& k : kScaleKindTable) {
    if (std::strlen(k.name) == length && std::memcmp(k.name, text, length) == 0) return &k;
  }
  return nullptr;
}

// A kind text: "name", "name/set" or "name/lname". 0 or 109.
Status ParseScaleKind(const char* text, int32_t length, int32_t* flags, int32_t* mask) {
  // "linlog/set" has length 10 and splits into a head of 6 and a tail of 10 - 6 - 1 = 3
  // characters. It yields flags 0x2 with mask 0, where plain "linlog" would keep mask 0x2.
  const char* slash = static_cast<const char*>(std::memchr(text, '/', static_cast<size_t>(length)));
  const size_t head = slash ? static_cast<size_t>(slash - text) : static_cast<size_t>(length);
  const ScaleKind* kind = FindScaleKind(text, head);
  if (kind == nullptr) return kErrUnknownOpt;
  *flags = kind->flags;
  *mask = kind->mask;
  if (slash == nullptr) return kOk;
  const char* tail = slash + 1;
  const size_t tailLength = static_cast<size_t>(length) - head - 1;
  if (tailLength == 3 && std::memcmp(tail, "set", 3) == 0) {
    *mask = 0;
    return kOk;
  }
  // The empty tail is tested first, so tail[0] is not read past the text. The second name must
  // begin with l, which keeps "equal" and "pixel" from serving as a mask; "loglog/linlog" gives
  // flags 0x3 under mask 0x2.
  if (tailLength == 0 || tail[0] != 'l') return kErrUnknownOpt;
  const ScaleKind* second = FindScaleKind(tail, tailLength);
  if (second == nullptr) return kErrUnknownOpt;
  *mask = second->mask;
  return kOk;
}

// ScaleOptionBits: a number's bits as ScaleFlags (flags) or as a mask.
int32_t TranslateScaleBits(double value, bool asMask) {
  // Option numbers use other bit positions than the scale flags, and bits not listed here are
  // dropped. For example 65 is 0x41 and becomes 0x3, the flags of "loglog"; 129 is 0x81 and
  // becomes 0x11, those of "logdb".
  const int32_t v = DoubleToInt32Saturate(value);
  int32_t out = 0;
  if (v & 0x1) out |= 0x1;
  if (v & 0x40) out |= 0x2;
  if (v & 0x80) out |= 0x10;
  // These two bits count only as flags, so a mask can hold nothing but 0x1, 0x2 and 0x10.
  if (!asMask && (v & 0x1000)) out |= 0x40;
  if (!asMask && (v & 0x400000)) out |= 0x200;
  return out;
}

// Compares exactly, without a tolerance; a NaN on either side counts as a difference. Both arrays
// hold their limits in pairs, x first.
bool SameLimits(const double* current, const double* given, int n) {
  for (int i = 0; i < n; ++i) {
    if (!(current[i] == given[i])) return false;
  }
  return true;
}

// What a scale command's words asked for besides its limits: a kind
// (flags under mask), "lock" or "force".
struct ScaleCommand {
  int32_t flags = 0;
  int32_t mask = 0;
  // Needed beside the flags because flags of 0 are a real kind, "linlin", and cannot stand for
  // "none given".
  bool kindGiven = false;
  // At most one of lock and force is set, since only the first argument may be a word.
  bool lock = false;
  bool force = false;
};

// Without a kind (a bare "lock" or limits alone) the scale keeps its
// kind: clearing the logarithmic flags would leave limits and map in
// different units.
void ApplyScaleLimits(uint8_t* sp, const double* v, int32_t n, const ScaleCommand& command) {
  // The current limits are laid out as x, y and z pairs, the order of v, so that the lock test can
  // compare the first n of them directly.
  double cur[6] = {};
  GetScaleLimits(sp, cur, cur + 2, cur + 4);
  const double y0 = n >= 4 ? v[2] : 0, y1 = n >= 4 ? v[3] : 0;
  // The order of the tests decides: six limits without "lock" are handled here even when "force"
  // was given. The subplot is marked 3D before its limits are set.
  if (n == 6 && !command.lock) {
    if (command.kindGiven) SetScaleFlagsFromCommand(sp, command.flags, command.mask);
    WriteField(sp, kSp3D, 1);
    SetScaleCommandLimits(sp, v[0], v[1], v[2], v[3], v[4], v[5]);
  } else if (command.force) {
    ReleaseScaleLocks(sp);
    SetScaleLimits(sp, v[0], v[1], y0, y1);
  } else if (command.lock) {
    // Two limits concern x alone, so only that axis is asked; otherwise the whole scale is.
    const bool locked = n == 2 ? AxisState(sp, kAxisX) == kLimitsFixed : IsScaleLocked(sp);
    // A locked scale with other limits wins silently, and the command still succeeds. If x is
    // fixed at [0 10], a "lock" with [0 5] changes nothing.
    if (locked && !SameLimits(cur, v, n)) return;
    ReleaseScaleLocks(sp);
    if (n == 6) {
      WriteField(sp, kSp3D, 1);
      SetScaleLimits3D(sp, v[0], v[1], v[2], v[3], v[4], v[5]);
    } else {
      SetScaleLimits(sp, v[0], v[1], y0, y1);
    }
  } else if (ReadField(sp, kSp3D)) {
    // Only two or four limits get here, as six were handled above. A 3D subplot keeps its kind
    // even when the command named one.
    SetScaleLimits(sp, v[0], v[1], y0, y1);
  } else {
    // The kind goes in before the limits, so that the limits are set on a scale that already has
    // its new kind.
    if (command.kindGiven) SetScaleFlagsFromCommand(sp, command.flags, command.mask);
    SetScaleCommandLimits(sp, v[0], v[1], y0, y1, 0, 0);
  }
}

Status PushScaleQuery(InterpreterContext* ctx, const uint8_t* sp, int nargout) {
  if (nargout == 0) return kOk;
  // The kind is pushed before the limits, which end up on top. Each axis adds at most three
  // letters, so the longest text, such as "loglog", takes seven bytes with its zero and fits the
  // buffer. The decibel flag is tested before the logarithmic one and wins if both are set.
  if (nargout >= 2) {
    const int32_t f = ReadField(sp, kSpScaleFlags);
    char kind[8];
    std::strcpy(kind, (f & kScaleDbX) ? "db" : (f & kScaleLogX) ? "log" : "lin");
    std::strcat(kind, (f & kScaleDbY) ? "db" : (f & kScaleLogY) ? "log" : "lin");
    const Status status = PushStringFromBytes(ctx, static_cast<int32_t>(std::strlen(kind)), kind);
    if (status != 0) return status;
  }
  double v[6] = {};
  int32_t n = 0;
  if (ReadField(sp, kSp3D)) {
    GetScaleLimits(sp, v, v + 2, v + 4);
    n = 6;
  } else {
    // In 2D an axis whose state is below kLimitsGiven is left out, and n moves on only for those
    // reported. The row therefore has four values, two or none, and a pair may be x or y.
    if (AxisState(sp, kAxisX) >= kLimitsGiven) {
      GetVisibleXRange(sp, &v[n], &v[n + 1]);
      n += 2;
    }
    if (AxisState(sp, ReadField(sp, kSpAltSelected) ? kAxisAlt : kAxisY) >= kLimitsGiven) {
      GetVisibleYRange(sp, &v[n], &v[n + 1]);
      n += 2;
    }
  }
  if (n == 0) return PushEmptyMatrix(ctx);
  double* re = nullptr;
  const Status status = AllocMatrix(ctx, 1, n, &re, nullptr);
  if (status == 0) std::memcpy(re, v, sizeof(double) * static_cast<size_t>(n));
  return status;
}

// Walks the arguments in the caller's order, with args.At turning that order into stack positions.
// The arguments stay on the stack; the caller pops them after success.
Status SetScale(InterpreterContext* ctx, int nargin, PlotTarget* t) {
  uint8_t* sp = t->sp;
  ScaleCommand command;
  bool limits = false;
  const Args args = ArgsOf(ctx, nargin);
  for (int p = 0; p < nargin; ++p) {
    const int position = args.At(p);
    if (p == 0 && IsCharArg(ctx, position)) {
      char text[32];
      int32_t length = 0;
      if (GetStringArgToBuffer(ctx, position, text, sizeof text, &length) != 0) {
        return kErrUnknownOpt;
      }
      if (length == 4 && std::memcmp(text, "lock", 4) == 0) {
        command.lock = true;
      } else if (length == 5 && std::memcmp(text, "force", 5) == 0) {
        command.force = true;
      } else {
        const Status status = ParseScaleKind(text, length, &command.flags, &command.mask);
        if (status != 0) return status;
        command.kindGiven = true;
      }
      continue;
    }
    int32_t rows = 0, cols = 0;
    double* re = nullptr;
    if (GetMatrixArg(ctx, position, &rows, &cols, &re, nullptr) != 0) return kErrWrongType;
    const int64_t n = int64_t{rows} * cols;
    // A single number is flags in first place and a mask in second; a third is refused. After a
    // kind word the number replaces that kind's mask: "loglog" followed by 64 keeps flags 0x3 and
    // gets mask 0x2.
    if (n == 1) {
      if (p >= 2) return kErrBadArg;
      if (p == 0)
        command.flags = TranslateScaleBits(re[0], false);
      else
        command.mask = TranslateScaleBits(re[0], true);
      command.kindGiven = true;
    } else if (n == 2 || n == 4 || n == 6) {
      // No scale setting has changed up to here, so an argument refused earlier leaves the limits
      // and the kind as they were. An empty matrix has no valid count and is refused below.
      if (p != args.count - 1) return kErrBadArg;  // limits come last
      ApplyScaleLimits(sp, re, static_cast<int32_t>(n), command);
      limits = true;
    } else {
      return kErrBadArg;
    }
  }
  if (!limits) {
    // With limits present the kind was already dealt with by ApplyScaleLimits; here it stands
    // alone.
    if (command.kindGiven) SetScaleFlagsFromCommand(sp, command.flags, command.mask);
    // A bare "lock" fixes all four axis states as they are, but only while the subplot is undrawn
    // and has a valid scale. Otherwise it does nothing and reports no error.
    if (command.lock && nargin == 1 && ReadField(sp, kSpDrawn) == 0 &&
        ReadField(sp, kSpScaleValid) != 0) {
      for (int a = 0; a < 4; ++a) SetAxisState(sp, a, kLimitsFixed);
    }
  }
  return kOk;
}

// Reads the value at stack position 0 and takes it in whatever shape it has; n is the number of
// elements. A wrong type is reported under the plot commands' own error code.
Status ReadRealVector(InterpreterContext* ctx, double** re, int32_t* n) {
  int32_t ndims = 0;
  int32_t dims[kMaxDims];
  const Status status = GetDoubleArrayArg(ctx, 0, &ndims, dims, n, re, nullptr);
  return status == kErrWrongType ? kErrWrongArgType : status;
}

Status PushRow3(InterpreterContext* ctx, const uint8_t* sp, RecordArray<double, 3> field) {
  double* re = nullptr;
  const Status status = AllocMatrix(ctx, 1, 3, &re, nullptr);
  if (status == 0) {
    for (int i = 0; i < 3; ++i) re[i] = ReadField(sp, field[i]);
  }
  return status;
}

// The output rule of daspect and scalefactor.
Status PushRow3Result(InterpreterContext* ctx, const uint8_t* sp, RecordArray<double, 3> field,
                      int nargin, int nargout) {
  // No output asked pushes nothing. A negative nargout gives a void after a setting call, but the
  // three values when the call had no arguments.
  if (nargout == 0) return kOk;
  if (nargout < 0 && nargin > 0) return PushVoid(ctx);
  return PushRow3(ctx, sp, field);
}

// --- plot options -------------------------------------------------------------------------

struct PlotOptionKey {
  const char* name;
  int32_t bits;
};

// The bits serve as value and as mask, so an option touches no others. The joint names are unions:
// 0x84 is 0x4 with 0x80, and 0x42 is 0x2 with 0x40.
constexpr PlotOptionKey kOptionBitKeys[] = {
    {"frame", kOptFrame}, {"label", kOptLabel}, {"legend", kOptLegend}, {"math", kOptMath},
    {"xgrid", 0x4},       {"ygrid", 0x80},      {"xygrid", 0x84},       {"xticks", 0x2},
    {"yticks", 0x40},     {"xyticks", 0x42},
};

// The corner is a two-bit value, and 0 is a corner of its own. It must be written under the mask
// of both bits, or the former corner would show through.
constexpr PlotOptionKey kLegendCorners[] = {
    {"trlegend", 0}, {"tllegend", 0x400000}, {"brlegend", 0x800000}, {"bllegend", 0xc00000}};

bool Is(const char* text, int32_t length, const char* name) {
  return static_cast<size_t>(length) == std::strlen(name) && std::memcmp(text, name, length) == 0;
}

// The grid kinds exclude each other, so the new one replaces the whole group of bits. The choice
// is noted even when it is "nogrid".
void SetGridKind(uint8_t* sp, int32_t kind) {
  SetSubplotOptions(sp, kind, kOptGridKinds);
  WriteField(sp, kSpGridKindChosen, 1);
}

Status ApplyPlotOption(uint8_t* sp, const char* text, int32_t length) {
  // A leading "no" is cut off and the rest looked up, so "noxygrid" clears 0x84. The word "no"
  // alone leaves an empty key, which matches nothing and is refused.
  const bool no = length >= 2 && text[0] == 'n' && text[1] == 'o';
  const char* key = no ? text + 2 : text;
  const int32_t n = no ? length - 2 : length;
  for (const PlotOptionKey& k : kOptionBitKeys) {
    if (Is(key, n, k.name)) {
      SetSubplotOptions(sp, no ? 0 : k.bits, k.bits);
      return kOk;
    }
  }
  if (Is(key, n, "margin")) {
    SetSubplotOptions(sp, no ? 0 : kOptMargin, kOptMargin);
    double r[4];
    for (int i = 0; i < 4; ++i) r[i] = ReadField(sp, kSpRect[i]);
    // The subplot's own rectangle is set again so that the viewport is worked out under the new
    // margin option.
    SetSubplotViewport(sp, r[0], r[1], r[2], r[3]);
    return kOk;
  }
  if (Is(key, n, "fill3d")) {
    const int32_t flags = ReadField(sp, kSpCameraAuto);
    WriteField(sp, kSpCameraAuto, no ? flags & ~0x10 : flags | 0x10);
    return kOk;
  }
  if (Is(key, n, "grid")) {
    SetGridKind(sp, no ? kOptGridNone : kOptGridBasic);
    return kOk;
  }
  // The names below have no negated form: "nofullgrid" is an unknown option.
  if (no) return kErrUnknownOpt;
  if (Is(key, n, "fullgrid")) {
    SetGridKind(sp, kOptGridFull);
    return kOk;
  }
  for (const PlotOptionKey& k : kLegendCorners) {
    if (Is(key, n, k.name)) {
      SetSubplotOptions(sp, k.bits, kOptLegendCornerA | kOptLegendCornerB);
      return kOk;
    }
  }
  return kErrUnknownOpt;
}

}  // namespace

Status scale(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  PlotTarget t{};
  Status status = OpenPlotCommand(ctx, userData, kFormQ, &t);
  if (status != 0) return status;
  // A query needs no section, so it leaves before BeginSectionIfEmpty.
  if (nargin == 0) return FinishPlotCommand(&t, PushScaleQuery(ctx, t.sp, nargout), false);
  if (nargout > 0) return FinishPlotCommand(&t, kErrTooManyArgin, false);
  status = BeginSectionIfEmpty(&t);
  if (status == 0) status = SetScale(ctx, nargin, &t);
  if (status == 0) {
    PopValues(ctx, nargin);
    if (nargout < 0) status = PushVoid(ctx);
  }
  return FinishPlotCommand(&t, status, true);
}

Status altscale(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargin;
  (void)nargout;
  PlotTarget t{};
  Status status = OpenPlotCommand(ctx, userData, kFormQ, &t);
  if (status != 0) return status;
  bool on = false;
  // Text is refused explicitly before the boolean conversion is tried.
  if (IsCharArg(ctx, 0) || GetBooleanArg(ctx, 0, &on) != 0) {
    return FinishPlotCommand(&t, kErrWrongArgType, false);
  }
  PopValues(ctx, 1);
  status = BeginSectionIfEmpty(&t);
  if (status != 0) return FinishPlotCommand(&t, status, false);
  uint8_t* sp = t.sp;
  WriteField(sp, kSpAltSelected, on ? 1 : 0);
  // The margins go stale only when the alternate axis first appears. Switching back clears the
  // selection but leaves the axis shown.
  if (on && ReadField(sp, kSpAltShown) != 1) {
    WriteField(sp, kSpAltShown, 1);
    WriteField(sp, kSpMarginsStale, 1);
  }
  if (!RecordsFit(&t, kRecordHeaderDoubles + 1)) return FinishPlotCommand(&t, kKxPlotOverflow, false);
  const int32_t at = BeginRecord(&t, kDlAltScale, -1, -1, 1);
  t.data[at + kRecordHeaderDoubles + kAltScaleOn] = on ? 1 : 0;
  return FinishPlotCommand(&t, kOk, true);
}

Status daspect(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  PlotTarget t{};
  Status status = OpenPlotCommand(ctx, userData, kFormQ, &t);
  if (status != 0) return status;
  if (nargin > 0) {
    double* re = nullptr;
    int32_t n = 0;
    status = ReadRealVector(ctx, &re, &n);
    if (status == 0 && n != 0 && n != 3) status = kErrBadSize;
    if (status != 0) return FinishPlotCommand(&t, status, false);
    // An empty matrix returns to the automatic aspect, and the camera is recomputed at once.
    if (n == 0) {
      WriteField(t.sp, kSpAutoAspect, 1);
      UpdateCameraTransform(t.sp);
    } else {
      const double aspect[3] = {re[0], re[1], re[2]};
      SetDataAspect(t.sp, aspect);
    }
    PopValues(ctx, 1);
  }
  status = PushRow3Result(ctx, t.sp, kSpDataAspect, nargin, nargout);
  return FinishPlotCommand(&t, status, nargin > 0);
}

Status plotoption(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  PlotTarget t{};
  Status status = OpenPlotCommand(ctx, userData, kFormP, &t);
  if (status != 0) return status;
  // All types are checked before the first option is applied, so a non-text argument changes
  // nothing.
  for (int p = 0; p < nargin; ++p) {
    if (!IsCharArg(ctx, p)) return FinishPlotCommand(&t, kErrWrongArgType, false);
  }
  // Once the subplot is drawn the words are popped unread, so even an unknown one succeeds. Before
  // that, the loop stops at the first bad word and the options ahead of it stay applied.
  if (ReadField(t.sp, kSpDrawn) == 0) {
    const Args args = ArgsOf(ctx, nargin);
    for (int i = 0; i < nargin && status == 0; ++i) {
      char text[32];
      int32_t length = 0;
      status = GetStringArgToBuffer(ctx, args.At(i), text, sizeof text, &length) == 0
                   ? ApplyPlotOption(t.sp, text, length)
                   : kErrUnknownOpt;
    }
  }
  if (status == 0) PopValues(ctx, nargin);
  return FinishPlotCommand(&t, status, true);
}

Status scalefactor(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  PlotTarget t{};
  Status status = OpenPlotCommand(ctx, userData, kFormP, &t);
  if (status != 0) return status;
  if (nargin > 0) {
    double* re = nullptr;
    int32_t n = 0;
    status = ReadRealVector(ctx, &re, &n);
    if (status == 0 && (n < 1 || n > 3)) status = kErrBadSize;
    if (status != 0) return FinishPlotCommand(&t, status, false);
    // One value serves all three axes, while two leave z at 1: 2 gives 2, 2, 2 and [2 3] gives 2,
    // 3, 1.
    const double f[3] = {re[0], n >= 2 ? re[1] : n == 1 ? re[0] : 1,
                         n == 3 ? re[2] : n == 1 ? re[0] : 1};
    for (int i = 0; i < 3; ++i) WriteField(t.sp, kSpScaleFactors[i], f[i]);
    PopValues(ctx, 1);
  }
  status = PushRow3Result(ctx, t.sp, kSpScaleFactors, nargin, nargout);
  return FinishPlotCommand(&t, status, true);
}

}  // namespace kx
