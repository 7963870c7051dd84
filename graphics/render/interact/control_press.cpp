// Control presses, tracking and text-field keys.
#include "graphics/render/interact/control_press.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/framework/instance_events.h"
#include "app/framework/window_records.h"
#include "engine/text_kernels/numconv.h"
#include "engine/status/status.h"
#include "engine/text_kernels/numfmt.h"
#include "lib/figure_records/display_list.h"
#include "lib/figure_records/subplot_record.h"
#include "graphics/render/control_track.h"
#include "graphics/render/interact/framework_services.h"
#include "graphics/render/interact/interaction_internal.h"
#include "graphics/render/interaction_state.h"
#include "graphics/render/record_reader.h"
#include "graphics/render/renderer.h"

namespace kx {

namespace {

// A text field never holds more characters than this.
constexpr int32_t kFieldCapacity = 14;
// The selection of everything in a freshly focused field.
constexpr int32_t kSelectAllEnd = 32000;
// Status of a key that reaches no text field.

// Only columns 0 .. 30 of a check-box row have a bit in the stored value.
constexpr int32_t kLastCheckBoxColumn = 30;

// Payload positions count from after the record header. A position outside the payload reads as 0,
// so a short record behaves as if its missing fields were zero.
double P(const double* record, int64_t length, int64_t i) {
  return i >= 0 && i < length ? record[kRecordHeaderDoubles + i] : 0.0;
}
// Writes straight into the display list, and drops a write that lies outside the payload.
void SetP(double* record, int64_t length, int64_t i, double v) {
  if (i >= 0 && i < length) record[kRecordHeaderDoubles + i] = v;
}
int32_t Count(double v) { return SaturatingCount(v); }

bool Between(double v, double a, double b) { return v >= a && v <= b; }

// The value with bit `column` toggled; columns beyond 30 do not toggle.
int32_t ToggledBits(double value, int32_t column) {
  // The toggle works on unsigned bits: a value of 5 with column 1 gives 7, with column 0 gives 4.
  // Stopping at bit 30 keeps the sign bit out of it.
  const uint32_t bits = static_cast<uint32_t>(Count(value));
  if (column < 0 || column > kLastCheckBoxColumn) return static_cast<int32_t>(bits);
  return static_cast<int32_t>(bits ^ (1u << column));
}

// Keeps the geometry of the press for TrackControlRecord. Sliders store track ends, centre and
// half width; button rows store their vertical range and two zeros.
void SetControlExtent(uint8_t* ec, double a, double b, double c, double d) {
  WriteField(ec, kEcControlExtent[0], a);
  WriteField(ec, kEcControlExtent[1], b);
  WriteField(ec, kEcControlExtent[2], c);
  WriteField(ec, kEcControlExtent[3], d);
}

// Moves idle mode 2 to 1 while a control is in use; ReleaseIdle moves 1 back to 2. Any other mode
// passes through both unchanged, so repeated calls do no harm. Unlike this one, ReleaseIdle needs
// a window that is not null.
void HoldIdle(uint8_t* window) {
  if (window != nullptr && ReadField(window, kWinIdleMode) == 2)
    WriteField(window, kWinIdleMode, 1);
}

void ReleaseIdle(uint8_t* window) {
  if (ReadField(window, kWinIdleMode) == 1) WriteField(window, kWinIdleMode, 2);
}

// Press effects shared by buttons and popup menus.
void PressTaken(FrameworkHeader* h, int32_t windowId, bool* handled) {
  // The press counts as handled even when the window record cannot be found; only the idle hold
  // and the repaint depend on the window.
  if (handled != nullptr) *handled = true;
  uint8_t* window = FindWindowRecord(windowId, h);
  if (window == nullptr) return;
  HoldIdle(window);
  AddWindowFlags(window, kUpdateRepaint);
}

// --- sliders -------------------------------------------------------------------------------------

struct SliderGeometry {
  // from and to are the track ends along the slider, centre and half its position and reach across
  // it. low and high are the values at from and to.
  double from, to, centre, half, low, high;
  bool logarithmic;
};

// Maps a position along the track to a value. With a track 100..300 and values 0..10, position 150
// gives 2.5; a logarithmic slider from 1 to 100 gives 10 at the middle. The result is not clamped,
// which TrackControlRecord does for itself.
double SliderValue(const SliderGeometry& g, double a) {
  const double t = (a - g.from) / (g.to - g.from);
  if (g.logarithmic) return g.low * std::exp(std::log(g.high / g.low) * t);
  return g.low + (g.high - g.low) * t;
}

// The inverse of SliderValue: with the same track, the value 2.5 sits at 150. SliderPress uses it
// to measure how far the pointer is from each thumb.
double ThumbPosition(const SliderGeometry& g, double v) {
  if (g.logarithmic) {
    return g.from + (g.to - g.from) * std::log(v / g.low) / std::log(g.high / g.low);
  }
  return g.from + (v - g.low) * (g.to - g.from) / (g.high - g.low);
}

bool SliderPress(double* record, int64_t length, const SliderGeometry& g, double a, double b,
                 uint8_t* ec) {
  const int32_t m = Count(P(record, length, kSliderValueCount));
  // The count comes from the record, so it must fit the payload before the loop may use it as its
  // bound.
  if (m <= 0 || m > length - kSliderValues) return false;
  if (std::fabs(b - g.centre) > g.half) return false;
  // The press may lie up to the half width beyond either track end. Taking min and max lets the
  // track run in either direction.
  if (a < std::min(g.from, g.to) - g.half || a > std::max(g.from, g.to) + g.half) return false;
  double best = 1e30;
  int32_t nearest = 0;
  for (int32_t i = 0; i < m; ++i) {
    const double d = std::fabs(a - ThumbPosition(g, P(record, length, kSliderValues + i)));
    // The strict comparison keeps the earliest thumb when two are equally near.
    if (d < best) {
      best = d;
      nearest = i;
    }
  }
  // kEcX is the value under the pointer, kEcX0 the current value of the nearest thumb, and kEcIx
  // that thumb's number counted from 1.
  WriteField(ec, kEcX, SliderValue(g, a));
  WriteField(ec, kEcX0, P(record, length, kSliderValues + nearest));
  WriteField(ec, kEcId, Count(record[kRecordFirstId]));
  WriteField(ec, kEcNb, Count(record[kRecordSecondId]));
  WriteField(ec, kEcIx, nearest + 1);
  SetEcFlags(ec, kEcfX | kEcfX0 | kEcfId | kEcfNb | kEcfIx);
  return true;
}

// --- button rows and popup menus -----------------------------------------------------------------

int32_t ButtonColumn(const ControlWalkState& walk, int32_t n, const uint8_t* sp, double x) {
  return FindTabColumn(n, ReadField(sp, kSpPlotArea[0]), ReadField(sp, kSpPlotArea[1]), x,
                       walk.stops, walk.stopCount) -
         1;
}

bool ButtonPress(int32_t code, const ControlWalkState& walk, const uint8_t* sp, double* record,
                 int64_t length, double x, double y, uint8_t* ec) {
  const int32_t n = Count(P(record, length, kButtonColumns));
  const int32_t col = ButtonColumn(walk, n, sp, x);
  if (!Between(y, P(record, length, kButtonRowFrom), P(record, length, kButtonRowTo)) || col < 0 ||
      col >= n) {
    return false;
  }
  const double value = P(record, length, kButtonValue);
  if (code == kDlPushButton) {
    // HitControlRecord reads kEcX back to set the pressed state of a push button, even though the
    // flags set here leave out kEcfX. Tracking later compares the pointer's column with kEcIx.
    WriteField(ec, kEcX, col + 1);
    WriteField(ec, kEcIx, col + 1);
    SetEcFlags(ec, kEcfId | kEcfNb | kEcfIx);
  } else {
    // A radio row reports the chosen column from 1, a check-box row its whole value with one bit
    // toggled. The untouched value goes to kEcX0, which tracking needs to rebuild or restore the
    // state.
    WriteField(ec, kEcX, code == kDlRadioButton ? col + 1 : ToggledBits(value, col));
    WriteField(ec, kEcX0, value);
    SetEcFlags(ec, kEcfX | kEcfX0 | kEcfId | kEcfNb);
  }
  WriteField(ec, kEcId, Count(record[kRecordFirstId]));
  WriteField(ec, kEcNb, Count(record[kRecordSecondId]));
  return true;
}

bool PopupPress(const ControlWalkState& walk, const uint8_t* sp, double* record, int64_t length,
                double x, double y, uint8_t* ec) {
  const int32_t n = Count(P(record, length, kPopupEntryCount));
  int32_t col = ButtonColumn(walk, n, sp, x);
  // The drawn box counts as the first column even where the tab layout puts the pointer in none,
  // so the visible box stays pressable. Its right end is excluded.
  if ((col < 0 || col >= n) && x >= P(record, length, kPopupBoxFrom) &&
      x < P(record, length, kPopupBoxTo)) {
    col = 0;
  }
  if (!Between(y, P(record, length, kPopupRowFrom), P(record, length, kPopupRowTo)) || col < 0 ||
      col >= n) {
    return false;
  }
  WriteField(ec, kEcX, col + 1);
  WriteField(ec, kEcX0, P(record, length, kPopupSelected));
  WriteField(ec, kEcId, Count(record[kRecordFirstId]));
  SetEcFlags(ec, kEcfX | kEcfX0 | kEcfId);
  return true;
}

// --- text fields ---------------------------------------------------------------------------------

// The field text of a text-field record: its bytes after the label and
// its zero, and how many bytes the record holds for it (a zero included).
struct FieldText {
  // Points into the display-list record itself, so edits change the list in place and the pointer
  // is good only as long as the list stays where it is.
  char* bytes = nullptr;
  int32_t length = 0;
  int32_t room = 0;
};

bool FindFieldText(double* record, int64_t length, FieldText* f) {
  if (length <= kTextFieldTexts) return false;
  char* base = reinterpret_cast<char*>(record + kRecordHeaderDoubles + kTextFieldTexts);
  const int64_t bytes = (length - kTextFieldTexts) * 8;
  int64_t label = 0;
  while (label < bytes && base[label] != 0) ++label;
  // Fails when the label has no closing zero or nothing follows it. With the label "Hz" and the
  // text "440" in 8 bytes, the text starts at byte 3, room is 5 and length 3.
  if (label + 1 >= bytes) return false;
  f->bytes = base + label + 1;
  const int64_t room = bytes - label - 1;
  f->room = static_cast<int32_t>(std::min<int64_t>(room, INT32_MAX));
  int32_t n = 0;
  while (n < f->room && f->bytes[n] != 0) ++n;
  f->length = n;
  return true;
}

// Returns -1 for a character that is no digit in the radix, so '9' is refused in octal. Letters
// count only in hexadecimal, in either case.
int32_t DigitValue(char c, int32_t radix) {
  int32_t d = -1;
  if (c >= '0' && c <= '9') d = c - '0';
  if (radix == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
  if (radix == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
  return d >= 0 && d < radix ? d : -1;
}

// The number of a field's text: octal and hexadecimal texts must be all
// digits (anything else commits nothing); decimal texts need a number at
// their start.
bool FieldNumber(const FieldText& f, int32_t radix, double* value) {
  // Every radix other than 8 and 16 is read as decimal. "17" gives 15 in octal and "1F" gives 31
  // in hexadecimal; an empty octal or hexadecimal text fails, and value is left alone on those
  // failures.
  if (radix != 8 && radix != 16) return ParseDouble(f.bytes, f.length, *value);
  if (f.length == 0) return false;
  double v = 0;
  for (int32_t i = 0; i < f.length; ++i) {
    const int32_t d = DigitValue(f.bytes[i], radix);
    if (d < 0) return false;
    v = radix * v + d;
  }
  *value = v;
  return true;
}

// Filters single keys only, so a decimal field may hold an unfinished text such as "-" or "1e"
// while typing. FieldNumber judges the whole text at commit.
bool AcceptedCharacter(uint16_t key, int32_t radix) {
  if (key > 0x7F) return false;
  const char c = static_cast<char>(key);
  if (radix == 8 || radix == 16) return DigitValue(c, radix) >= 0;
  return (c >= '0' && c <= '9') || c == '-' || c == '.' || c == 'e' || c == 'E';
}

// The committed list of the window and the record at a position in it.
bool FocusedRecord(FrameworkHeader* h, int32_t windowId, int64_t position, double** list,
                   int32_t* listLength, RecordView* r) {
  double* heap = DisplayListHeapOf(h);
  int32_t at = 0, length = 0;
  if (!FindDisplayListBlock(heap, windowId, &at, &length)) return false;
  *list = heap + at;
  *listLength = length;
  // A record that cannot be read still returns true, with code -1. Callers therefore have to test
  // the code as well; false means only that the window has no list.
  if (!ReadRecord(*list, position, length, r)) r->code = -1;
  return true;
}

// With the focused control at -1, FigureTextFieldKey ignores keys until a press on a text field
// sets the focus again.
void ClearFocus(uint8_t* window) {
  WriteField(window, kWinFocusedControl, -1);
  WriteField(window, kWinListPosition, -1);
  WriteField(window, kWinTextSelection[0], -1);
  WriteField(window, kWinTextSelection[1], -1);
}

// The next text field after `from` in its section, else the first one of
// the subplot's section; -1 when none.
int64_t NextTextField(double* list, int32_t length, int64_t from, int32_t subplot) {
  RecordView r;
  if (ReadRecord(list, from, length, &r)) {
    // Looks forward from the record after the current one and stops at the next subplot marker, so
    // the search never enters another subplot's section.
    for (int64_t at = NextRecordPosition(r); ReadRecord(list, at, length, &r);
         at = NextRecordPosition(r)) {
      if (r.code == kDlSubplotMarker) break;
      if (r.code == kDlTextField) return at;
    }
  }
  int64_t marker = 0;
  // Wraps round to the start of the section. With fields at 10, 20 and 30, the one after 30 is 10;
  // a lone field is its own successor.
  if (!FindSubplotMarkerInList(list, length, &marker, subplot)) return -1;
  if (!ReadRecord(list, marker, length, &r)) return -1;
  // The section's own marker has to be stepped over, because the loop ends at any marker it meets.
  for (int64_t at = r.code == kDlSubplotMarker ? NextRecordPosition(r) : marker;
       ReadRecord(list, at, length, &r); at = NextRecordPosition(r)) {
    if (r.code == kDlSubplotMarker) break;
    if (r.code == kDlTextField) return at;
  }
  return -1;
}

// Edits the field text for one key; s and e are the selection.
void EditField(FieldText* f, uint16_t key, int32_t radix, int32_t* s, int32_t* e) {
  auto removeSelection = [&]() {
    // The selection runs from s up to but not including e. Removing 1..3 from "12345" moves "45"
    // down, giving "145" with the caret at 1.
    std::memmove(f->bytes + *s, f->bytes + *e, static_cast<size_t>(f->length - *e));
    f->length -= *e - *s;
    f->bytes[f->length] = 0;
    *e = *s;
  };
  switch (key) {
    case 8:
      if (*s < *e) {
        removeSelection();
      } else if (*s >= 1) {
        // Without a selection, the character before the caret is selected and then removed, so
        // both cases share one removal. At the start of the text nothing happens.
        --*s;
        *e = *s + 1;
        removeSelection();
      }
      return;
    case 0xF702:
      // A selection collapses to its start without moving further; a bare caret steps one
      // character left. The next case mirrors this to the right, bounded by the text length.
      if (*s < *e) {
        *e = *s;
      } else if (*s >= 1) {
        *e = --*s;
      }
      return;
    case 0xF703:
      if (*s < *e) {
        *s = *e;
      } else if (*s < f->length) {
        *e = ++*s;
      }
      return;
    default:
      break;
  }
  if (!AcceptedCharacter(key, radix)) return;
  // Removing the selection before testing the capacity lets a full field be typed over: 14
  // characters with 2 selected shrink to 12 and then accept the new one. A refused character
  // returns earlier and leaves the selection alone.
  removeSelection();
  // The text keeps a zero after it inside the record's room.
  const int32_t capacity = std::min(kFieldCapacity, f->room - 1);
  if (f->length >= capacity) return;
  std::memmove(f->bytes + *s + 1, f->bytes + *s, static_cast<size_t>(f->length - *s));
  f->bytes[*s] = static_cast<char>(key & 0xFF);
  ++f->length;
  f->bytes[f->length] = 0;
  *e = ++*s;
}

}  // namespace

namespace {

// Of columns first, first + 1, ... below n whose right edges are
// base + step, base + 2 step, ..., the first whose edge lies right of x;
// -1 if none. Counts come from display lists: computed, never walked.
int32_t FirstColumnEndingAfter(double x, double base, double step, int64_t first, int32_t n) {
  // A step that is not positive and finite cannot be divided by, so only the first column's own
  // edge is tested.
  if (!(step > 0) || !std::isfinite(step)) return first < n && x < base + step ? static_cast<int32_t>(first) : -1;
  // With base 0, step 80 and first 0, x = 170 gives column 2, ending at 240. An x exactly on an
  // edge belongs to the next column. An x left of base, or a NaN quotient, takes the first column.
  const double j = std::floor((x - base) / step);
  if (!(j >= 0)) return first < n ? static_cast<int32_t>(first) : -1;
  // The column is compared with n while still a double, so a huge quotient never reaches the
  // integer cast.
  const double column = static_cast<double>(first) + j;
  return column < n ? static_cast<int32_t>(column) : -1;
}

}  // namespace

int32_t FindTabColumn(int32_t n, double x0, double x1, double x, const double* stops,
                      int32_t stopCount) {
  if (!(x >= x0) || n < 1) return -1;
  if (stops == nullptr || stopCount < 1) {
    // Without tab stops, columns are at least 80 wide and stretch to fill the area: 5 columns in
    // 1000 are 200 wide each, while 20 columns keep 80 and may run past the right edge.
    const double w = 80.0 * n < x1 - x0 ? (x1 - x0) / n : 80.0;
    return FirstColumnEndingAfter(x, x0, w, 0, n);
  }
  if (stopCount == 1) return FirstColumnEndingAfter(x, x0, stops[0], 0, n);
  // Stops are right edges measured from x0, assumed to ascend because the first edge beyond x
  // wins.
  for (int32_t i = 0; i < stopCount && i < n; ++i) {
    if (x < x0 + stops[i]) return i;
  }
  // Columns after the last stop repeat the last gap. With stops 100 and 150, the third column ends
  // at 200, so an offset of 170 falls in column 2.
  const double last = stops[stopCount - 1];
  return FirstColumnEndingAfter(x, x0 + last, last - stops[stopCount - 2], stopCount, n);
}

// Applies a layout record to the state used for the controls after it, so records must be passed
// in list order. A tab record whose count does not fit its payload leaves the earlier stops in
// force. The walk borrows the stops from the payload, so the list must not move during the walk.
void NoteControlLayoutRecord(int32_t code, const double* payload, int64_t length,
                             ControlWalkState* walk) {
  if (code == kDlVerticalControls && length > kVerticalControlsOn) {
    walk->vertical = payload[kVerticalControlsOn] != 0;
  }
  if (code == kDlTabs && length > kTabStopCount) {
    const int32_t k = Count(payload[kTabStopCount]);
    if (k >= 1 && k <= length - kTabStops) {
      walk->stops = payload + kTabStops;
      walk->stopCount = k;
    }
  }
}

// Tests one record against the pointer and fills the event context on a hit. Sliders and button
// rows also leave tracking data in the header. The record itself changes only when probe.press is
// set, so a plain probe leaves the drawn state alone.
int HitControlRecord(FrameworkHeader* h, const HitProbe& probe, const ControlWalkState& walk,
                     double* record, int64_t position, int64_t length, bool* handled, uint8_t* ec) {
  const int32_t windowId = probe.windowId, subplot = probe.subplot;
  uint8_t* sp = probe.sp;
  const double x = probe.x, y = probe.y;
  const bool press = probe.press;
  const int32_t code = Count(record[kRecordCode]);
  const bool slider = code == kDlSlider || code == kDlLogSlider;
  // A control drawn never has empty geometry: none can be hit yet.
  if (slider) {
    if (walk.vertical ? P(record, length, kSliderCentre) == P(record, length, kSliderHalfWidth)
                      : P(record, length, kSliderTrackFrom) == P(record, length, kSliderTrackTo)) {
      return kControlNotDrawn;
    }
  } else if (code >= kDlPushButton && code <= kDlRadioButton) {
    if (P(record, length, kButtonRowFrom) == P(record, length, kButtonRowTo)) {
      return kControlNotDrawn;
    }
  } else if (code == kDlPopupMenu) {
    if (P(record, length, kPopupBoxFrom) == P(record, length, kPopupBoxTo)) return kControlNotDrawn;
  }
  // While the vertical setting is on, only sliders can be hit.
  if (walk.vertical && !slider) return kControlMissed;
  const int32_t id1 = Count(record[kRecordFirstId]), id2 = Count(record[kRecordSecondId]);
  if (slider) {
    const SliderGeometry g{P(record, length, kSliderTrackFrom),
                           P(record, length, kSliderTrackTo),
                           P(record, length, kSliderCentre),
                           P(record, length, kSliderHalfWidth),
                           P(record, length, kSliderLow),
                           P(record, length, kSliderHigh),
                           code == kDlLogSlider};
    // Swapping the coordinates here lets SliderPress work along and across the track without
    // knowing its direction.
    const double a = walk.vertical ? y : x, b = walk.vertical ? x : y;
    if (!SliderPress(record, length, g, a, b, ec)) return kControlMissed;
    SetControlTrack(h, id1, id2);
    SetControlTrackRange(h, g.low, g.high);
    SetControlExtent(ec, g.from, g.to, g.centre, g.half);
    return kControlHit;
  }
  if (code >= kDlPushButton && code <= kDlRadioButton) {
    if (!ButtonPress(code, walk, sp, record, length, x, y, ec)) return kControlMissed;
    SetControlTrack(h, id1, id2);
    WriteHeader(h, kHdrControlTrackColumns, Count(P(record, length, kButtonColumns)));
    SetControlExtent(ec, P(record, length, kButtonRowFrom), P(record, length, kButtonRowTo), 0, 0);
    if (press) {
      const double xv = ReadField(ec, kEcX);
      // For check boxes the pressed state holds only the changed bit: a value of 5 toggled to 7
      // stores 2. The other kinds store the column number.
      SetP(record, length, kButtonPressed,
           code == kDlCheckBox
               ? static_cast<double>(Count(xv) ^ Count(P(record, length, kButtonValue)))
               : xv);
      PressTaken(h, windowId, handled);
    }
    return kControlHit;
  }
  if (code == kDlPopupMenu) {
    if (!PopupPress(walk, sp, record, length, x, y, ec)) return kControlMissed;
    WriteHeader(h, kHdrControlTrackId1, id1);
    if (press) {
      SetP(record, length, kPopupOpenItem, P(record, length, kPopupSelected));
      // Clearing the list rectangle makes tracking keep the selected item until the open list has
      // been drawn and has stored its real extent. The loop relies on the four positions being
      // consecutive.
      for (int64_t i = kPopupListX0; i <= kPopupListY1; ++i) SetP(record, length, i, 0);
      PressTaken(h, windowId, handled);
    }
    return kControlHit;
  }
  if (code == kDlTextField) {
    if (!(y >= P(record, length, kTextFieldRowFrom) && y < P(record, length, kTextFieldRowTo) &&
          x >= P(record, length, kTextFieldFrom) && x <= P(record, length, kTextFieldTo))) {
      return kControlMissed;
    }
    WriteField(ec, kEcId, id1);
    WriteField(ec, kEcNb, id2);
    // Adds to the flags already set, where the slider, button and popup presses replace them.
    AddEcFlags(ec, kEcfId | kEcfNb);
    if (press) {
      uint8_t* window = FindWindowRecord(windowId, h);
      if (window != nullptr) {
        // Remembers the subplot and the record's position in the list, not a pointer. The
        // oversized selection end is cut to the text length when the next key arrives, so the
        // first character typed replaces the whole text.
        WriteField(window, kWinFocusedControl, subplot);
        WriteField(window, kWinListPosition, static_cast<int32_t>(position));
        WriteField(window, kWinTextSelection[0], 0);
        WriteField(window, kWinTextSelection[1], kSelectAllEnd);
        HoldIdle(window);
      }
    }
    return kControlHit;
  }
  return kControlMissed;
}

// Updates the event context and pressed state while the pointer moves. Sliders and button rows are
// matched by their second id. Sliders return false even after updating kEcX1; true comes only from
// a button row whose id flag is set or from a popup menu.
bool TrackControlRecord(FrameworkHeader* h, int32_t windowId, const uint8_t* sp,
                        const ControlWalkState& walk, double* record, int64_t length, uint8_t* ec,
                        double x, double y) {
  const int32_t code = Count(record[kRecordCode]);
  const int32_t nb = ReadField(ec, kEcNb);
  if (code == kDlSlider || code == kDlLogSlider) {
    if (Count(record[kRecordSecondId]) != nb) return false;
    // Uses the geometry and range saved at the press. Centre and half width stay 0 because the
    // pointer may wander off sideways while dragging.
    const SliderGeometry g{ReadField(ec, kEcControlExtent[0]),
                           ReadField(ec, kEcControlExtent[1]),
                           0,
                           0,
                           ReadHeader(h, kHdrControlTrackLow),
                           ReadHeader(h, kHdrControlTrackHigh),
                           code == kDlLogSlider};
    double v = SliderValue(g, walk.vertical ? y : x);
    if (v > g.high) {
      v = g.high;
    } else if (v < g.low) {
      v = g.low;
    }
    WriteField(ec, kEcX1, v);
    AddEcFlags(ec, kEcfX1);
    return false;
  }
  if (code >= kDlPushButton && code <= kDlRadioButton) {
    if (walk.vertical || Count(record[kRecordSecondId]) != nb) return false;
    const double before = P(record, length, kButtonPressed);
    // A row not drawn since the press keeps the press's column count.
    int32_t n = Count(P(record, length, kButtonColumns));
    if (n < 1) n = ReadHeader(h, kHdrControlTrackColumns);
    const int32_t col = ButtonColumn(walk, n, sp, x);
    const bool inside =
        Between(y, ReadField(ec, kEcControlExtent[0]), ReadField(ec, kEcControlExtent[1])) &&
        col >= 0 && col < n;
    bool result = false;
    if (code == kDlPushButton) {
      // A push button counts as pressed only over the column where the press began; any other
      // column gives 0.
      const double v = inside && col + 1 == ReadField(ec, kEcIx) ? col + 1 : 0;
      WriteField(ec, kEcX, v);
      SetEcFlags(ec, v != 0 ? EcFlags(ec) | 0x3800 : EcFlags(ec) & ~0x3800);
      result = inside;
    } else if (!inside) {
      // Off the row, kEcX1 falls back to the value before the press, so leaving the control undoes
      // the choice.
      SetEcFlags(ec, EcFlags(ec) & ~0x1807);
      WriteField(ec, kEcX1, ReadField(ec, kEcX0));
    } else {
      const double v = code == kDlRadioButton ? col + 1 : ToggledBits(ReadField(ec, kEcX0), col);
      WriteField(ec, kEcX1, v);
      // Only the pressed column reproduces the value from the press. With a start value of 5 and a
      // press on column 1, kEcX is 7; moving to column 0 gives 4 and shows the row as not pressed.
      result = v == ReadField(ec, kEcX);
      SetEcFlags(ec, result ? EcFlags(ec) | 0x1807 : EcFlags(ec) & ~0x1807);
    }
    const double xv = ReadField(ec, kEcX);
    const double pressed =
        !result ? 0.0
        : code == kDlCheckBox
            ? static_cast<double>(Count(P(record, length, kButtonValue)) ^ Count(xv))
            : xv;
    SetP(record, length, kButtonPressed, pressed);
    // Repaints only when the pressed state changes, not on every pointer movement.
    if (pressed != before) {
      uint8_t* window = FindWindowRecord(windowId, h);
      if (window != nullptr) AddWindowFlags(window, kUpdateRepaint);
    }
    if (EcFlags(ec) & kEcfId) {
      AddEcFlags(ec, kEcfControlTracked);
      return true;
    }
    return false;
  }
  if (code == kDlPopupMenu) {
    if (walk.vertical) return false;
    const int32_t n = Count(P(record, length, kPopupEntryCount));
    const double from = P(record, length, kPopupListY0), to = P(record, length, kPopupListY1);
    // The selected item stands until the open list has an extent. After that the pointer picks the
    // row: for a list from 100 to 200 with 4 entries, y = 130 gives item 2. Positions beyond the
    // list clamp to its first or last item.
    double item = ReadField(ec, kEcX0);
    if (from != to && n >= 1) {
      const double k = std::floor((y - from) * n / (to - from)) + 1;
      item = k < 1 ? 1 : k > n ? n : k;
      if (std::isnan(k)) item = 1;
    }
    WriteField(ec, kEcX1, item);
    AddEcFlags(ec, kEcfX1);
    SetP(record, length, kPopupOpenItem, item);
    AddEcFlags(ec, kEcfControlTracked);
    return true;
  }
  return false;
}

// Hands the focused field's number to the subplot's kSlotMouseDrag handler. No list, no handler,
// another kind of record or an unreadable number all return kOk with nothing committed; errors
// come from a missing window, the undo scope or the handler.
Status CommitTextField(FrameworkBlock block, int32_t windowId, bool refresh) {
  FrameworkHeader* h = HeaderOf(block);
  uint8_t* window = FindWindowRecord(windowId, h);
  if (window == nullptr) return kKxNonexistentInstance;
  double* list = nullptr;
  int32_t listLength = 0;
  RecordView r;
  const int32_t subplot = ReadField(window, kWinFocusedControl);
  const int64_t position = ReadField(window, kWinListPosition);
  if (!FocusedRecord(h, windowId, position, &list, &listLength, &r)) return kOk;
  SetDragSubplot(h, -1);
  if (subplot < 0 || subplot >= kSubplotCapacity) return kOk;
  if (!HasHandler(SubplotOf(window, subplot), kSlotMouseDrag)) return kOk;
  if (r.code != kDlTextField) return kOk;
  double* record = list + position;
  FieldText f;
  if (!FindFieldText(record, r.length, &f)) return kOk;
  double value = 0;
  if (!FieldNumber(f, Count(r.At(kTextFieldRadix)), &value)) return kOk;
  uint8_t* ec = HeaderEventContext(h);
  // The handler receives the number and the control's ids through the event context, so these must
  // be in place before it runs.
  SetEcFlags(ec, kEcfX1 | kEcfId | kEcfNb);
  WriteField(ec, kEcId, Count(record[kRecordFirstId]));
  WriteField(ec, kEcNb, Count(record[kRecordSecondId]));
  WriteField(ec, kEcX1, value);
  const UndoScope level = InteractionUndoScope(block, windowId);
  // The undo scope has to be open before the handler runs, so that a failure can abandon it.
  Status status = OpenUndoScope(level);
  if (status != 0) return status;
  status = RunSlotHandler(block, windowId, subplot, kSlotMouseDrag, 1);
  if (status != 0) {
    // The handler's failure is the answer; its level goes with it.
    (void)AbandonUndoScope(level);
    return status;
  }
  if (refresh) MarkRepaint(block, windowId, kUpdateDraw);
  return kOk;
}

Status FigureTextFieldKey(FrameworkBlock block, int32_t windowId, uint16_t key) {
  const FrameworkServices& s = Services();
  FrameworkHeader* h = HeaderOf(block);
  uint8_t* window = FindWindowRecord(windowId, h);
  if (window == nullptr) return kKxNonexistentInstance;
  const int32_t subplot = ReadField(window, kWinFocusedControl);
  const int64_t position = ReadField(window, kWinListPosition);
  double* list = nullptr;
  int32_t listLength = 0;
  RecordView r;
  // Without a focus or a list the key is simply ignored. A focus whose record is no longer a text
  // field is reported as an error instead.
  if (subplot < 0 || !FocusedRecord(h, windowId, position, &list, &listLength, &r)) return kOk;
  if (r.code != kDlTextField) return kErrIllegal;
  FieldText f;
  if (!FindFieldText(list + position, r.length, &f)) return kErrIllegal;
  int32_t start = ReadField(window, kWinTextSelection[0]);
  // Fits the stored selection to the present text: 0..32000 on "440" becomes 0..3. Start is then
  // kept between 0 and end, which the byte moves in EditField rely on.
  int32_t end = std::min(ReadField(window, kWinTextSelection[1]), f.length);
  start = std::clamp(start, 0, std::max(end, 0));
  end = std::max(end, start);
  switch (key) {
    case 27: {
      // Leaves the field without committing, so the handler does not run. The refresh status is
      // returned only after the watch handlers have run and the event update is marked.
      ClearFocus(window);
      ReleaseIdle(window);
      const Status status = s.refreshWindowDrawing(block, windowId);
      (void)s.runWatchHandlers(block, windowId);  // the watch handlers report their own errors
      MarkRepaint(block, windowId, kUpdateEvent);
      return status;
    }
    case 9: {
      const Status status = CommitTextField(block, windowId, false);
      if (status != 0) return status;
      // The commit may have run a handler, so the header, window and list pointers from before it
      // are fetched again before the search goes on.
      h = HeaderOf(block);
      window = FindWindowRecord(windowId, h);
      if (window == nullptr || !FocusedRecord(h, windowId, position, &list, &listLength, &r)) {
        return kErrIllegal;
      }
      const int64_t next = NextTextField(list, listLength, position, subplot);
      // The window stores list positions in 32 bits, so a larger one cannot be kept.
      if (next < 0 || next > INT32_MAX) return kErrIllegal;
      WriteField(window, kWinListPosition, static_cast<int32_t>(next));
      WriteField(window, kWinTextSelection[0], 0);
      WriteField(window, kWinTextSelection[1], kSelectAllEnd);
      AddWindowFlags(window, kUpdateRepaint);
      return kOk;
    }
    case 10:
    case 13: {
      Status status = CommitTextField(block, windowId, true);
      window = FindWindowRecord(windowId, HeaderOf(block));
      if (window == nullptr) return kKxNonexistentInstance;
      // The focus is dropped whether or not the commit succeeded, unlike key 9, which stays on the
      // field when the commit fails.
      ClearFocus(window);
      ReleaseIdle(window);
      // A pending redraw is carried out at once and its status replaces that of the commit. With
      // none pending, for example after a text that is not a number, the commit's status is
      // returned.
      if (ReadField(window, kWinUpdateFlags) & kUpdateDraw) {
        status = s.refreshWindowDrawing(block, windowId);
        (void)s.runWatchHandlers(block, windowId);  // as above
        MarkRepaint(block, windowId, kUpdateEvent);
      }
      return status;
    }
    default: EditField(&f, key, Count(r.At(kTextFieldRadix)), &start, &end); break;
  }
  // EditField has already changed the text inside the record, so only the selection is written
  // back and a repaint requested.
  AddWindowFlags(window, kUpdateRepaint);
  WriteField(window, kWinTextSelection[0], start);
  WriteField(window, kWinTextSelection[1], end);
  return kOk;
}

}  // namespace kx
