// Event variables, application texts, subplot parameters and the generic
// read and write of application variables.
#include "app/framework/event_variables.h"

#include <cmath>
#include <cstring>

#include "app/framework/framework_errors.h"
#include "app/framework/name_table.h"
#include "app/framework/record_lookups.h"
#include "app/framework/state_store.h"
#include "app/framework/window_records.h"
#include "engine/machine/args.h"
#include "engine/values/containers.h"
#include "engine/core/machine_state.h"
#include "engine/values/push.h"
#include "engine/machine/stack.h"
#include "engine/status/status.h"
#include "engine/machine/text.h"
#include "engine/machine_tables/value.h"

namespace kx {

namespace {


// Turns event state in the framework header and stored window variables into values on the
// interpreter's stack, and writes stack values back. Event readers first test their flag bits with
// this check, which needs the whole mask set, and push [] when a bit is missing. Texts, subplot
// parameters and the variables structure go through PushApplicationVariable, and the writers
// through SetApplicationVariable, which leaves its value on the stack for the caller to pop.
bool Has(const FrameworkHeader* h, int32_t flags) {
  return (ReadHeader(h, kHdrEventFlags) & flags) == flags;
}

double Event(const FrameworkHeader* h, RecordField<double> field) { return ReadHeader(h, field); }

// One coordinate pair of the event: x and y fields with their flags.
struct EventPair {
  RecordField<double> x, y;
  // Both bits of the pair, so one Has test covers x and y together.
  int32_t flags;
};
// GetEventVariable indexes this by the distance of a code from kVarZ, kVarTheta or kVarRho, so the
// rows must keep the order of those codes: the plain pair, then 0, then 1.
constexpr EventPair kPairs[3] = {{kHdrEventX, kHdrEventY, kEventX | kEventY},
                                 {kHdrEventX0, kHdrEventY0, kEventX0 | kEventY0},
                                 {kHdrEventX1, kHdrEventY1, kEventX1 | kEventY1}};

// (a + ib) / (c + id), scaled by the larger part of the divisor.
void ComplexDivide(double a, double b, double c, double d, double* re, double* im) {
  // Dividing by the larger part keeps |r| at most 1 and avoids squaring c and d, which could
  // overflow. For (1 + 2i) / (3 + 4i) the other branch runs: r = 0.75, den = 6.25, giving 0.44 +
  // 0.08i. A zero divisor lands in this branch with r = 0/0, so both parts become NaN.
  if (std::fabs(c) >= std::fabs(d)) {
    const double r = d / c, den = c + d * r;
    *re = (a + b * r) / den;
    *im = (b - a * r) / den;
  } else {
    const double r = c / d, den = c * r + d;
    *re = (a * r + b) / den;
    *im = (b * r - a) / den;
  }
}

// Pushes a real 1 by n matrix; its cells are filled after the push, and on failure re stays unset
// and is not touched.
Status PushRow(InterpreterContext* ctx, const double* values, int32_t n) {
  double* re = nullptr;
  const Status status = AllocMatrix(ctx, 1, n, &re, nullptr);
  if (status == 0) std::memcpy(re, values, static_cast<size_t>(n) * 8);
  return status;
}

// _p0 or _p1: the coordinates that are valid, in order.
Status PushPoint(InterpreterContext* ctx, FrameworkHeader* h, RecordField<double> x,
                 RecordField<double> y, RecordField<double> z, int32_t fx, int32_t fy, int32_t fz) {
  // Without x there is no point at all, whatever the other flags say.
  if (!Has(h, fx)) return PushEmptyMatrix(ctx);
  double v[3] = {Event(h, x), Event(h, y), Event(h, z)};
  // Validity counts from the front: a missing y also hides z. With x and y valid but not z, n is 2
  // and the third number read above is left out.
  const int32_t n = !Has(h, fy) ? 1 : !Has(h, fz) ? 2 : 3;
  return PushRow(ctx, v, n);
}

// The differences _dx, _dy: explicit, or from the pair x1 - x.
bool Difference(FrameworkHeader* h, int axis, double* d) {
  // One flag covers both axes, and the explicit differences win over the pair even when that is
  // valid too.
  if (Has(h, kEventExplicitD)) {
    *d = Event(h, axis == 0 ? kHdrEventDx : kHdrEventDy);
    return true;
  }
  const int32_t flags = axis == 0 ? kEventX | kEventX1 : kEventY | kEventY1;
  // *d is left untouched here, so callers must look at the result before using it; they push [].
  if (!Has(h, flags)) return false;
  *d = axis == 0 ? Event(h, kHdrEventX1) - Event(h, kHdrEventX)
                 : Event(h, kHdrEventY1) - Event(h, kHdrEventY);
  return true;
}

Status PushIntEvent(InterpreterContext* ctx, FrameworkHeader* h, RecordField<int32_t> field,
                    int32_t flag) {
  if (!Has(h, flag)) return PushEmptyMatrix(ctx);
  return PushRealScalar(ctx, ReadHeader(h, field));
}

// _v: the window's dumpable application variables that have a value.
Status PushVariablesStructure(InterpreterContext* ctx, FrameworkHeader* h, int32_t id) {
  // Starts from an empty structure and adds one named field per variable. A window that is not
  // found reads at level 0.
  uint8_t* window = FindWindowRecord(id, h);
  const int32_t back = window != nullptr ? ReadField(window, kWinReadBack) : 0;
  const uint8_t* store = RegionStart(h, kStateRegion);
  const uint8_t* names = RegionStart(h, kNameRegion);
  Status status = PushEmptyStruct(ctx);
  int32_t code = 0;
  // Ends when the store has no i-th variable to give, or at the first failure, whose status is
  // returned.
  for (int32_t i = 0; status == 0 && StateVariableCode(store, id, i, true, &code) == 0; ++i) {
    if (code < kFirstApplicationCode || !IsStateValueSet(store, id, LevelsBack{0}, code)) continue;
    const char* name = nullptr;
    int32_t length = 0;
    // A code without a name cannot become a field, so it is skipped before anything is pushed.
    if (NameOfCode(&name, names, code, &length) != 0) continue;
    status = PushApplicationVariable(code, back, h, id);
    if (status == 0) status = MakeList(ctx, 1, true, name, length);
  }
  return status;
}

// The window variable behind a text letter; -1 makes the callers return kErrIllegal.
int32_t TextCode(char letter) {
  switch (letter) {
    case 't': return kVarTitle;
    case 'v': return kVarVersion;
    case 'h': return kVarHelp;
    case 's': return kVarKxpath;
    case 'd': return kVarKxdpath;
    default: return -1;
  }
}

// The section record that stands in when the variable holds no text. The letter d has none, so
// GetApplicationText falls through to an empty string for it.
int32_t TextRecordKind(char letter) {
  switch (letter) {
    case 't': return kRecordTitle;
    case 'v': return kRecordVersion;
    case 'h': return kRecordHelp;
    case 's': return kRecordPath;
    default: return -1;
  }
}

void NameTheFailedVariable(InterpreterContext* ctx, FrameworkHeader* h, int32_t code) {
  const char* name = nullptr;
  int32_t length = 0;
  // Without a name for the code, the interpreter's error name stays as it was.
  if (NameOfCode(&name, RegionStart(h, kNameRegion), code, &length) != 0) return;
  NameTheErrorVariable(ctx, name, length);
}

// A value record from the store: its declared cells must lie inside the
// block that holds it.
bool ValueRecordFits(const double* record, int32_t units) {
  // The cell count is the 32-bit integer at byte 4. A record needs two units beyond its cells, so
  // 3 cells need at least 5 units. The sum is done in 64 bits so that a huge count cannot wrap
  // round and pass.
  const int32_t cells = LoadI32(reinterpret_cast<const uint8_t*>(record) + 4);
  return cells >= 0 && int64_t{cells} + 2 <= units;
}

// Other container kinds are refused, since the subplot parameters are handled by element position.
bool IsListOrCellTop(InterpreterContext* ctx) {
  const ValueDescriptor d = ArgDescriptor(ctx, 0);
  return IsContainer(d) && (d.aux == kContList || d.aux == kContCell);
}

}  // namespace

// On success one value is pushed. The id matters for _v and the subplot parameter, levelsBack for
// the latter alone; the rest comes from the header.
Status GetEventVariable(int32_t code, FrameworkHeader* h, int32_t id, int32_t levelsBack) {
  InterpreterContext* ctx = FrameworkContext(h);
  switch (code) {
    case kVarZ:
    case kVarZ0:
    case kVarZ1: {
      const EventPair& p = kPairs[code - kVarZ];
      if (!Has(h, p.flags)) return PushEmptyMatrix(ctx);
      return PushComplexScalar(ctx, Event(h, p.x), Event(h, p.y));
    }
    case kVarX: return Has(h, kEventX) ? PushRealScalar(ctx, Event(h, kHdrEventX)) : PushEmptyMatrix(ctx);
    case kVarX0: return Has(h, kEventX0) ? PushRealScalar(ctx, Event(h, kHdrEventX0)) : PushEmptyMatrix(ctx);
    case kVarX1: return Has(h, kEventX1) ? PushRealScalar(ctx, Event(h, kHdrEventX1)) : PushEmptyMatrix(ctx);
    case kVarY: return Has(h, kEventY) ? PushRealScalar(ctx, Event(h, kHdrEventY)) : PushEmptyMatrix(ctx);
    case kVarY0: return Has(h, kEventY0) ? PushRealScalar(ctx, Event(h, kHdrEventY0)) : PushEmptyMatrix(ctx);
    case kVarY1: return Has(h, kEventY1) ? PushRealScalar(ctx, Event(h, kHdrEventY1)) : PushEmptyMatrix(ctx);
    case kVarTheta:
    case kVarTheta0:
    case kVarTheta1: {
      const EventPair& p = kPairs[code - kVarTheta];
      if (!Has(h, p.flags)) return PushEmptyMatrix(ctx);
      // The angle is in radians, from -pi to pi; atan2 takes y first, which keeps the quadrant
      // right.
      return PushRealScalar(ctx, std::atan2(Event(h, p.y), Event(h, p.x)));
    }
    case kVarRho:
    case kVarRho0:
    case kVarRho1: {
      const EventPair& p = kPairs[code - kVarRho];
      if (!Has(h, p.flags)) return PushEmptyMatrix(ctx);
      const double x = Event(h, p.x), y = Event(h, p.y);
      return PushRealScalar(ctx, std::sqrt(x * x + y * y));
    }
    case kVarP0:
      // The last flag argument includes y's bit as well as z's, so z counts only when y is valid
      // too.
      return PushPoint(ctx, h, kHdrEventX0, kHdrEventY0, kHdrEventZ0, kEventX0, kEventY0,
                       kEventY0 | kEventZ0);
    case kVarP1:
      return PushPoint(ctx, h, kHdrEventX1, kHdrEventY1, kHdrEventZ1, kEventX1, kEventY1,
                       kEventY1 | kEventZ1);
    case kVarKx:
      if (!Has(h, kEventX | kEventX1)) return PushEmptyMatrix(ctx);
      // The ratio of the two positions: x = 2 and x1 = 3 give 1.5.
      return PushRealScalar(ctx, Event(h, kHdrEventX1) / Event(h, kHdrEventX));
    case kVarKy:
      if (!Has(h, kEventY | kEventY1)) return PushEmptyMatrix(ctx);
      return PushRealScalar(ctx, Event(h, kHdrEventY1) / Event(h, kHdrEventY));
    case kVarKz: {
      // The complex ratio (x1 + i y1) / (x + i y) needs all four coordinates.
      if (!Has(h, kEventX | kEventX1 | kEventY | kEventY1)) return PushEmptyMatrix(ctx);
      double re = 0, im = 0;
      ComplexDivide(Event(h, kHdrEventX1), Event(h, kHdrEventY1), Event(h, kHdrEventX),
                    Event(h, kHdrEventY), &re, &im);
      return PushComplexScalar(ctx, re, im);
    }
    case kVarDx:
    case kVarDy: {
      double d = 0;
      if (!Difference(h, code == kVarDx ? 0 : 1, &d)) return PushEmptyMatrix(ctx);
      return PushRealScalar(ctx, d);
    }
    case kVarDz: {
      double dx = 0, dy = 0;
      // Each axis is resolved on its own, but one missing difference makes the whole result [].
      if (!Difference(h, 0, &dx) || !Difference(h, 1, &dy)) return PushEmptyMatrix(ctx);
      return PushComplexScalar(ctx, dx, dy);
    }
    case kVarQ: {
      if (!Has(h, kEventQ)) return PushEmptyMatrix(ctx);
      const double q[2] = {Event(h, kHdrEventQ[0]), Event(h, kHdrEventQ[1])};
      // kEventQ alone gives a scalar; with kEventQPair as well, both numbers go out as a 1 by 2
      // row.
      return Has(h, kEventQPair) ? PushRow(ctx, q, 2) : PushRealScalar(ctx, q[0]);
    }
    case kVarV:
      return PushVariablesStructure(ctx, h, id);
    case kVarM:
      // Here a missing flag is itself the answer: false, not [].
      return PushLogicalScalar(ctx, Has(h, kEventM) ? 1 : 0);
    case kVarId: return PushIntEvent(ctx, h, kHdrEventId, kEventId);
    case kVarNb: return PushIntEvent(ctx, h, kHdrEventNb, kEventNb);
    case kVarIx: return PushIntEvent(ctx, h, kHdrEventIx, kEventIx);
    case kVarParam: return GetSubplotParam(h, ReadHeader(h, kHdrParamSubplot), id, levelsBack);
    default:
      return PushEmptyMatrix(ctx);
  }
}

Status PushApplicationVariable(int32_t code, int32_t levelsBack, FrameworkHeader* h, int32_t id) {
  InterpreterContext* ctx = FrameworkContext(h);
  // Codes beyond the limit carry a number instead of naming a variable: kCodeLimit + 5 pushes 5
  // and -kCodeLimit - 5 pushes -5. The store is not consulted for them.
  if (code >= kCodeLimit) return PushRealScalar(ctx, static_cast<double>(int64_t{code} - kCodeLimit));
  if (code < -kCodeLimit) return PushRealScalar(ctx, static_cast<double>(int64_t{code} + kCodeLimit));
  int32_t units = 0;
  const double* data = nullptr;
  const Status status =
      GetStateValue(RegionStart(h, kStateRegion), id, LevelsBack{levelsBack}, code, &units, &data);
  if (status != 0) {
    NameTheFailedVariable(ctx, h, code);
    return status;
  }
  // A variable without a value, or a record whose cells run past its block, reads as [] with
  // success.
  if (data == nullptr || units <= 0 || !ValueRecordFits(data, units)) return PushEmptyMatrix(ctx);
  return PushValueRecord(ctx, data);
}

Status SetApplicationVariable(FrameworkHeader* h, int32_t id, int32_t levelsBack, int32_t code,
                              int depth) {
  InterpreterContext* ctx = FrameworkContext(h);
  // The size must be known first: the store makes room for that many units and hands back where to
  // write them.
  const int32_t units = GetValueStorageSize(ctx, depth);
  double* data = nullptr;
  const FrameworkHostRecord* host = HeaderHost(h);
  // Without a host record the levels may be dropped, just as when the host does not have its
  // stores wait for growth.
  const bool dropLevels = host == nullptr || !host->storesWaitForGrowth;
  const Status status = SetStateValue(RegionStart(h, kStateRegion), id, LevelsBack{levelsBack},
                                      code, units, &data, dropLevels);
  // A failed store returns before the window is flagged, so no change is announced.
  if (status != 0) return status;
  if (data != nullptr) CopyValueOut(ctx, depth, data);
  uint8_t* window = FindWindowRecord(id, h);
  // The value is stored even when the window record is not found; then there is nothing to flag.
  if (window != nullptr) AddWindowFlags(window, kUpdateVariables);
  // The title, version and help texts name menu entries and the window:
  // the shell refreshes them with the menus (repaint makes it look).
  const bool text = code == kVarTitle || code == kVarVersion || code == kVarHelp;
  if (window != nullptr && text) AddWindowFlags(window, kUpdateMenus | kUpdateRepaint);
  return kOk;
}

Status GetApplicationText(char letter, FrameworkHeader* h, int32_t id) {
  const int32_t code = TextCode(letter);
  if (code < 0) return kErrIllegal;
  InterpreterContext* ctx = FrameworkContext(h);
  // A stored value wins if it is a character array. Any other value, including the [] of an unset
  // variable, is popped again before the section record is tried, so one value remains.
  if (PushApplicationVariable(code, 0, h, id) == 0) {
    if (IsCharArg(ctx, 0)) return kOk;
    PopValues(ctx, 1);
  }
  const char* text = nullptr;
  int32_t length = 0;
  const int32_t kind = TextRecordKind(letter);
  // Resetting the length turns an unknown kind or a failed lookup into an empty string rather than
  // an error.
  if (kind < 0 || FindSectionRecord(id, h, kind, &text, &length) != 0) length = 0;
  return PushStringFromUtf8(ctx, length, length > 0 ? text : "");
}

Status SetApplicationText(const char* text, FrameworkHeader* h, int32_t id, int32_t length,
                          char letter) {
  const int32_t code = TextCode(letter);
  if (code < 0) return kErrIllegal;
  InterpreterContext* ctx = FrameworkContext(h);
  // A null text stores [], and the length is then ignored.
  Status status = text != nullptr ? PushStringFromUtf8(ctx, length, text) : PushEmptyMatrix(ctx);
  if (status != 0) return status;
  status = SetApplicationVariable(h, id, -1, code, 0);
  // Popped whether or not the store succeeded, because SetApplicationVariable does not consume the
  // value.
  PopValues(ctx, 1);
  return status;
}

Status GetSubplotParam(FrameworkHeader* h, int32_t subplot, int32_t id, int32_t levelsBack) {
  InterpreterContext* ctx = FrameworkContext(h);
  if (subplot < 0) return PushEmptyMatrix(ctx);
  Status status = PushApplicationVariable(kVarPpl, levelsBack, h, id);
  if (status != 0) return status;
  if (IsListOrCellTop(ctx)) {
    ContainerLayout layout;
    // subplot counts from 0 and container elements from 1, hence the + 1 below; a subplot at or
    // past numel falls through to [].
    if (GetContainerInfoArg(ctx, 0, kFamilyListCell, &layout) == 0 && subplot < layout.numel) {
      status = PushContainerElement(ctx, 0, subplot + 1);
      // Removes the container from under the element, leaving just the result.
      if (status == 0) status = DropBelowResults(ctx, 1, 1);
      return status;
    }
  }
  // Not a list or cell, or too short: the value read is swapped for [].
  PopValues(ctx, 1);
  return PushEmptyMatrix(ctx);
}

Status SetSubplotParam(FrameworkHeader* h, int32_t subplot, int32_t id) {
  InterpreterContext* ctx = FrameworkContext(h);
  if (subplot < 0) {
    PopValues(ctx, 1);
    return kOk;
  }
  // Taken while the new value is already on the stack, so the cleanup at the end can count
  // whatever was pushed since, at whichever step a failure occurred.
  const MachineMark depthBefore = MarkMachine(ctx);
  Status status = PushApplicationVariable(kVarPpl, 0, h, id);
  int32_t count = 0;
  if (status == 0) {
    if (IsListOrCellTop(ctx)) {
      // The elements replace the container on the stack, directly above the new value, and count
      // tells how many there are. Anything that is not a list or cell is dropped and the list
      // starts from nothing.
      status = ExplodeTopContainer(ctx, &count);
    } else {
      PopValues(ctx, 1);
    }
  }
  // Pad with [] up to element subplot + 1, then put a copy of the value
  // in place of that element.
  for (; status == 0 && count < subplot + 1; ++count) status = PushEmptyMatrix(ctx);
  // For subplot 1 of 3 elements this is 1: the copy goes beneath the third element, and the old
  // second element, now just under those two, is dropped. The count stays 3.
  const int above = count - 1 - subplot;  // elements after the replaced one
  // The new value lies under the count elements, so its depth is count. A copy is taken and the
  // original stays until the final cleanup.
  if (status == 0) status = PickValues(ctx, count, 1);
  if (status == 0) {
    BuryTopValue(ctx, above + 1);
    status = DropBelowResults(ctx, above + 1, 1);
  }
  if (status == 0) status = MakeList(ctx, count, false, nullptr, 0);
  // The rebuilt list is on top, at depth 0, and replaces the whole variable.
  if (status == 0) status = SetApplicationVariable(h, id, 0, kVarPpl, 0);
  // Leave the stack as it was without the value.
  PopValues(ctx, ValuesAboveMark(ctx, depthBefore) + 1);
  return status;
}

}  // namespace kx
