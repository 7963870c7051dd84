// lightangle, material and sensor3: records that the renderer and the
// mouse road read; none of them is drawn.
#include "graphics/figure/shading_commands.h"

#include <cmath>

#include "app/framework/framework_errors.h"
#include "engine/core/builtin_api.h"
#include "lib/figure_records/display_list.h"
#include "graphics/figure/plot_frame.h"

namespace kx {

namespace {

// Builds display-list records for lights, surface coefficients and 3D sensors from the
// interpreter's arguments. Each builder checks its arguments and the room left before it begins a
// record, so a refused call adds none of these records. The values are copied into the record
// before the arguments are popped. Two of the commands go through RunPlotBuilder, while sensor3
// opens and finishes its target itself.
struct FlatValues {
  double* re = nullptr;
  int32_t n = 0;
};

Status ReadFlatValues(InterpreterContext* ctx, int position, FlatValues* v) {
  int32_t ndims = 0;
  int32_t dims[kMaxDims];
  return GetDoubleArrayArg(ctx, position, &ndims, dims, &v->n, &v->re, nullptr);
}

// --- lightangle -------------------------------------------------------------------------

Status BuildLights(InterpreterContext* ctx, int nargin, PlotTarget* t) {
  Status status = CheckArgTypes(ctx, nargin, nargin == 3 ? "aa?" : "aa");
  if (status != 0) return status;
  PlotMatrix colors;
  if (nargin == 3) {
    status = ReadPlotMatrix(ctx, 0, &colors);
    if (status != 0) return status;
    // A matrix without rows passes and means that no colours were given.
    if (colors.rows > 0 && colors.cols != 3) return kErrBadSize;
    const int64_t count = int64_t{colors.rows} * colors.cols;
    for (int64_t e = 0; e < count; ++e) {
      // The negated test refuses NaN too, since every comparison with it is false.
      if (!(colors.re[e] >= 0 && colors.re[e] <= 1)) return kErrOutOfRangeArg;
    }
  }
  FlatValues az, el;
  const Args args = ArgsOf(ctx, nargin);
  status = ReadFlatValues(ctx, args.At(1), &el);
  if (status == 0) status = ReadFlatValues(ctx, args.At(0), &az);
  if (status != 0) return status;
  // No colours make every light white and one row serves all lights; otherwise there must be a row
  // for each light.
  if (colors.rows >= 2 && colors.rows != el.n) return kErrIncompSize;
  if (az.n != el.n) return kErrIncompSize;
  // Computed in 64 bits, so that a large count cannot wrap before the room test.
  const int64_t payload = kLightDoubles * int64_t{el.n};
  if (!RecordsFit(t, kRecordHeaderDoubles + payload)) return kKxPlotOverflow;
  status = BeginSectionIfEmpty(t);
  if (status != 0) return status;
  const int32_t at = BeginRecord(t, kDlLightAngle, -1, -1, static_cast<int32_t>(payload));
  double* q = t->data + at + kRecordHeaderDoubles;
  for (int32_t i = 0; i < el.n; ++i, q += kLightDoubles) {
    double* direction = q + kLightDirection;
    // The angles are in radians and give a unit vector. Azimuth 0 with elevation 0 is (1, 0, 0),
    // and elevation pi/2 points along z whatever the azimuth.
    direction[0] = std::cos(az.re[i]) * std::cos(el.re[i]);
    direction[1] = std::sin(az.re[i]) * std::cos(el.re[i]);
    direction[2] = std::sin(el.re[i]);
    for (int c = 0; c < 3; ++c) {
      q[kLightColor + c] = colors.rows == 0 ? 1.0 : MatrixAt(colors, colors.rows == 1 ? 0 : i, c);
    }
  }
  PopValues(ctx, nargin);
  return kOk;
}

// --- material ---------------------------------------------------------------------------

Status BuildMaterial(InterpreterContext* ctx, int nargin, PlotTarget* t) {
  Status status = CheckArgTypes(ctx, nargin, "a");
  if (status != 0) return status;
  FlatValues c;
  status = ReadFlatValues(ctx, 0, &c);
  if (status != 0) return status;
  if (c.n < 1 || c.n > kMaterialDoubles) return kErrBadSize;
  if (!RecordsFit(t, kRecordHeaderDoubles + kMaterialDoubles)) return kKxPlotOverflow;
  status = BeginSectionIfEmpty(t);
  if (status != 0) return status;
  // Coefficients that were left out keep these defaults. [0.2 0.5] is stored as 0.2, 0.5, 1, 3, 1.
  double coefficients[kMaterialDoubles] = {0, 0.8, 1, 3, 1};
  for (int32_t i = 0; i < c.n; ++i) coefficients[i] = c.re[i];
  const int32_t at = BeginRecord(t, kDlMaterial, -1, -1, kMaterialDoubles);
  for (int i = 0; i < kMaterialDoubles; ++i)
    t->data[at + kRecordHeaderDoubles + i] = coefficients[i];
  PopValues(ctx, nargin);
  return kOk;
}

// --- sensor3 ----------------------------------------------------------------------------

struct SensorPair {
  // Either 'p' or 's'; it decides how many values belong to the sensor.
  char kind;
  FlatValues values;
};

// Stack positions count down from the first argument, so the values that follow the kind word lie
// at kindAt - 1. The caller must therefore pass a position of at least 1.
Status ReadSensorPair(InterpreterContext* ctx, int kindAt, SensorPair* s) {
  char* text = nullptr;
  int32_t length = 0;
  Status status = GetStringArg(ctx, kindAt, &text, &length);
  if (status != 0) return status;
  // Only the first letter is looked at, so a longer word beginning with p or s is accepted.
  if (length < 1 || (text[0] != 'p' && text[0] != 's')) return kErrUnknownOpt;
  s->kind = text[0];
  status = ReadFlatValues(ctx, kindAt - 1, &s->values);
  if (status != 0) return status;
  // Kind p takes six values and kind s three, in any shape.
  if (s->values.n != (s->kind == 'p' ? 6 : 3)) return kErrBadSize;
  return kOk;
}

Status BuildSensors(InterpreterContext* ctx, int nargin, PlotTarget* t) {
  Status status = CheckArgTypes(ctx, nargin, nargin == 5 ? "SASA?" : "SA?");
  if (status != 0) return status;
  if (nargin != 3 && nargin != 5) return kErrWrongArgType;
  double id = 0;
  // The identifier is the last argument, at position 0, after one or two pairs of kind and values.
  status = GetRealScalarArg(ctx, 0, &id);
  if (status != 0) return status;
  const int pairs = nargin == 5 ? 2 : 1;
  const Args args = ArgsOf(ctx, nargin);
  SensorPair s[2];
  for (int p = 0; p < pairs; ++p) {
    status = ReadSensorPair(ctx, args.At(2 * p), &s[p]);
    if (status != 0) return status;
  }
  int64_t size = 0;
  // The sizes of all pairs are added up before anything is written, so a second sensor cannot run
  // out of room after the first was recorded.
  for (int p = 0; p < pairs; ++p) size += kRecordHeaderDoubles + kSensorCentre + s[p].values.n;
  if (!RecordsFit(t, size)) return kKxPlotOverflow;
  status = BeginSectionIfEmpty(t);
  if (status != 0) return status;
  for (int p = 0; p < pairs; ++p) {
    const int32_t d = s[p].values.n;
    const int32_t at = BeginRecord(t, kDlSensor3D, id, 0, kSensorCentre + d);
    double* q = t->data + at + kRecordHeaderDoubles;
    q[kSensorKind] = s[p].kind;
    // The first of two sensors gets 1 and the second 2; a lone sensor gets 3, both bits together.
    q[kSensorModes] = pairs == 1 ? 3 : p + 1;
    for (int32_t i = 0; i < d; ++i) q[kSensorCentre + i] = s[p].values.re[i];
  }
  PopValues(ctx, nargin);
  return kOk;
}

}  // namespace

Status lightangle(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  return RunPlotBuilder(ctx, nargin, userData, &BuildLights);
}

Status material(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  return RunPlotBuilder(ctx, nargin, userData, &BuildMaterial);
}

Status sensor3(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  PlotTarget t{};
  const Status status = OpenPlotCommand(ctx, userData, kFormP, &t);
  if (status != 0) return status;
  return FinishPlotCommand(&t, BuildSensors(ctx, nargin, &t), false);
}

}  // namespace kx
