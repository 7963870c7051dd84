// Camera commands: they read and change the camera fields of the current
// SubplotRecord through the camera operations; a field set by a command
// loses its auto flag so that later redraws keep it.
#include "graphics/figure/camera_commands.h"

#include <cstring>

#include "app/framework/framework_errors.h"
#include "engine/core/builtin_api.h"
#include "lib/figure_records/camera_transform.h"
#include "graphics/figure/plot_frame.h"
#include "lib/figure_records/subplot_record.h"

namespace kx {

namespace {

using CameraBody = Status (*)(InterpreterContext* ctx, int nargin, int nargout, uint8_t* sp);

// Form K: no figure window is made; the window is marked for repainting
// after a command that changed something.
Status RunCameraCommand(InterpreterContext* ctx, int nargin, int nargout, void* userData,
                        CameraBody body, bool query) {
  PlotTarget t{};
  const Status status = OpenPlotCommand(ctx, userData, kFormK, &t);
  if (status != 0) return status;
  // The last argument tells whether something may have changed: true for each move, and for a
  // query only when it has an input. Thus campos without input passes false, and with a vector
  // true.
  return FinishPlotCommand(&t, body(ctx, nargin, nargout, t.sp), !query || nargin > 0);
}

// Changes one auto bit and keeps the others, so fixing the position does not stop the target from
// being automatic.
void SetCameraAuto(uint8_t* sp, int32_t flag, bool on) {
  const int32_t flags = ReadField(sp, kSpCameraAuto);
  WriteField(sp, kSpCameraAuto, on ? flags | flag : flags & ~flag);
}

// The output of the queries: the value for one output, or for an optional
// value without input; the void value for an optional value with input.
bool WantsValue(int nargin, int nargout) { return nargout > 0 || (nargout < 0 && nargin == 0); }

// Allocates a 3 x 1 result and fills it from the record; when the allocation fails its status is
// returned and nothing is read.
Status PushColumn3(InterpreterContext* ctx, const uint8_t* sp, RecordArray<double, 3> field) {
  double* out = nullptr;
  const Status status = AllocMatrix(ctx, 3, 1, &out, nullptr);
  if (status != 0) return status;
  for (int i = 0; i < 3; ++i) out[i] = ReadField(sp, field[i]);
  return kOk;
}

Status FinishQuery(InterpreterContext* ctx, int nargin, int nargout, const uint8_t* sp,
                   RecordArray<double, 3> field) {
  if (WantsValue(nargin, nargout)) return PushColumn3(ctx, sp, field);
  // With nargout 0 nothing is pushed at all; a negative nargout gets here only when there was an
  // input.
  return nargout < 0 ? PushVoid(ctx) : kOk;
}

// Three doubles from the top value (46 reported as 47), 21 unless 3.
Status ReadVector3(InterpreterContext* ctx, double v[3]) {
  int32_t ndims = 0, n = 0;
  int32_t dims[kMaxDims];
  double* re = nullptr;
  const Status status = GetDoubleArrayArg(ctx, 0, &ndims, dims, &n, &re, nullptr);
  if (status == kErrWrongType) return kErrWrongArgType;
  if (status != 0) return status;
  // Only the element count matters, so a 1 x 3 row and a 3 x 1 column are both accepted.
  if (n != 3) return kErrBadSize;
  // The values are copied out, so v stays valid after the caller pops the input.
  std::memcpy(v, re, 3 * sizeof(double));
  return kOk;
}

// campos, camtarget, camup: the field with its auto flag.
Status CameraVector(InterpreterContext* ctx, int nargin, int nargout, uint8_t* sp,
                    RecordArray<double, 3> field, int32_t flag) {
  // With an input, the field or its flag is changed first and the input popped; the shared steps
  // after this block then update the camera and answer.
  if (nargin > 0) {
    if (IsCharArg(ctx, 0)) {
      char word[8] = {};
      int32_t length = 0;
      if (GetStringArgToBuffer(ctx, 0, word, sizeof word, &length) != 0) return kErrUnknownOpt;
      // Length and bytes must both match, so "aut" and "Auto" are refused with kErrUnknownOpt.
      if (length == 4 && std::memcmp(word, "auto", 4) == 0) {
        SetCameraAuto(sp, flag, true);
      } else if (length == 6 && std::memcmp(word, "manual", 6) == 0) {
        // The update runs while the auto flag is still as it was, and the flag is cleared
        // afterwards. In the other order the update would already treat the field as manual.
        UpdateCameraTransform(sp);
        SetCameraAuto(sp, flag, false);
      } else {
        return kErrUnknownOpt;
      }
    } else {
      double v[3];
      // The vector is checked completely before the record is touched, so a wrong size leaves the
      // field and its flag unchanged.
      const Status status = ReadVector3(ctx, v);
      if (status != 0) return status;
      for (int i = 0; i < 3; ++i) WriteField(sp, field[i], v[i]);
      SetCameraAuto(sp, flag, false);
    }
    PopValues(ctx, 1);
  }
  // Runs for a plain query too, so that the field is read after the camera has been brought up to
  // date.
  UpdateCameraTransform(sp);
  return FinishQuery(ctx, nargin, nargout, sp, field);
}

// This body and the two after it share CameraVector and differ only in the field and the auto flag
// they pass.
Status PositionBody(InterpreterContext* ctx, int nargin, int nargout, uint8_t* sp) {
  return CameraVector(ctx, nargin, nargout, sp, kSpCameraPosition, kCameraAutoPosition);
}
Status TargetBody(InterpreterContext* ctx, int nargin, int nargout, uint8_t* sp) {
  return CameraVector(ctx, nargin, nargout, sp, kSpCameraTarget, kCameraAutoTarget);
}
Status UpBody(InterpreterContext* ctx, int nargin, int nargout, uint8_t* sp) {
  return CameraVector(ctx, nargin, nargout, sp, kSpCameraUp, kCameraAutoUp);
}

Status ViewAngleBody(InterpreterContext* ctx, int nargin, int nargout, uint8_t* sp) {
  if (nargin > 0) {
    double degrees = 0;
    Status status = GetRealScalarArg(ctx, 0, &degrees);
    if (status == kErrWrongType) return kErrWrongArgType;
    if (status != 0) return status;
    // A failed read returns before this point, so the stored angle changes only for a valid real
    // scalar.
    SetCameraViewAngle(sp, degrees);
    PopValues(ctx, 1);
  }
  UpdateCameraTransform(sp);
  // The answer is read back from the record after the update, not copied from the input.
  if (WantsValue(nargin, nargout)) return PushRealScalar(ctx, GetCameraViewAngle(sp));
  return nargout < 0 ? PushVoid(ctx) : kOk;
}

// Sets the projection from a word, or answers with its full name. The input is popped only after
// the word is accepted and any switch is done.
Status ProjectionBody(InterpreterContext* ctx, int nargin, int nargout, uint8_t* sp) {
  if (nargin > 0) {
    if (!IsCharArg(ctx, 0)) return kErrWrongArgType;
    char word[16] = {};
    int32_t length = 0;
    if (GetStringArgToBuffer(ctx, 0, word, sizeof word, &length) != 0) return kErrUnknownOpt;
    // Only the single letter or the whole word is accepted, in lower case: "o" and "orthographic"
    // match, "ortho" with length 5 does not.
    const bool ortho = (length == 1 && word[0] == 'o') ||
                       (length == 12 && std::memcmp(word, "orthographic", 12) == 0);
    const bool persp = (length == 1 && word[0] == 'p') ||
                       (length == 11 && std::memcmp(word, "perspective", 11) == 0);
    if (!ortho && !persp) return kErrUnknownOpt;
    // Asking for the projection already in force changes nothing. On a real switch the first
    // update runs under the old projection and the second under the new one.
    if (ortho && ReadField(sp, kSpOrthographic) == 0) {
      UpdateCameraTransform(sp);
      WriteField(sp, kSpOrthographic, 1);
      UpdateCameraTransform(sp);
    } else if (persp && ReadField(sp, kSpOrthographic) != 0) {
      // In this direction the flag is cleared before either update, so both run in perspective and
      // the second starts from what the first left in the record.
      WriteField(sp, kSpOrthographic, 0);
      UpdateCameraTransform(sp);
      UpdateCameraTransform(sp);
    }
    PopValues(ctx, 1);
  }
  // The answer depends on the projection flag alone, so unlike the other queries this one does not
  // update the transform first.
  if (!WantsValue(nargin, nargout)) return nargout < 0 ? PushVoid(ctx) : kOk;
  const char* text = ReadField(sp, kSpOrthographic) != 0 ? "orthographic" : "perspective";
  return PushStringFromBytes(ctx, static_cast<int32_t>(std::strlen(text)), text);
}

Status DollyBody(InterpreterContext* ctx, int nargin, int nargout, uint8_t* sp) {
  (void)nargin;
  (void)nargout;
  double d[3];
  // The single input is the movement as three doubles; on an error the camera has not moved yet.
  const Status status = ReadVector3(ctx, d);
  if (status != 0) return status;
  MoveCamera(sp, d, false);
  PopValues(ctx, 1);
  return kOk;
}

// Real scalars of the inputs, first to last (kErrWrongType is answered as kErrWrongArgType).
Status ReadScalars(InterpreterContext* ctx, int nargin, double* v) {
  const Args args = ArgsOf(ctx, nargin);
  // Writes nargin values, so v must have room for that many; elements beyond nargin keep the
  // defaults the caller put there. A failure may leave earlier elements written, and the callers
  // then return without using them.
  for (int i = 0; i < nargin; ++i) {
    const Status status = args.RealScalar(i, &v[i]);
    if (status == kErrWrongType) return kErrWrongArgType;
    if (status != 0) return status;
  }
  return kOk;
}

Status OrbitBody(InterpreterContext* ctx, int nargin, int nargout, uint8_t* sp) {
  (void)nargout;
  // A missing input counts as 0: camorbit with one input passes that value and 0 to CameraOrbit.
  double v[2] = {0, 0};
  const Status status = ReadScalars(ctx, nargin, v);
  if (status != 0) return status;
  CameraOrbit(sp, v[0], v[1]);
  PopValues(ctx, nargin);
  return kOk;
}

Status PanBody(InterpreterContext* ctx, int nargin, int nargout, uint8_t* sp) {
  (void)nargout;
  // Defaults as in OrbitBody; v has two elements, so nargin must be at most 2.
  double v[2] = {0, 0};
  const Status status = ReadScalars(ctx, nargin, v);
  if (status != 0) return status;
  CameraPan(sp, v[0], v[1]);
  PopValues(ctx, nargin);
  return kOk;
}

Status RollBody(InterpreterContext* ctx, int nargin, int nargout, uint8_t* sp) {
  (void)nargout;
  // Room for one value, so nargin must be at most 1; without an input the roll is by 0.
  double angle = 0;
  const Status status = ReadScalars(ctx, nargin, &angle);
  if (status != 0) return status;
  CameraRoll(sp, angle);
  PopValues(ctx, nargin);
  return kOk;
}

Status ZoomBody(InterpreterContext* ctx, int nargin, int nargout, uint8_t* sp) {
  (void)nargout;
  // The neutral factor: without an input the zoom keeps its value but still loses its auto flag.
  double f = 1;
  const Status status = ReadScalars(ctx, nargin, &f);
  if (status != 0) return status;
  // Brings the camera up to date before the zoom is read, so that the factor applies to the
  // current value.
  UpdateCameraTransform(sp);
  // Factors accumulate: a zoom of 2 becomes 3 after 1.5, and 4.5 after 1.5 again.
  WriteField(sp, kSpCameraZoom, ReadField(sp, kSpCameraZoom) * f);
  SetCameraAuto(sp, kCameraAutoZoom, false);
  // The second update carries the new zoom into the transform.
  UpdateCameraTransform(sp);
  PopValues(ctx, nargin);
  return kOk;
}

}  // namespace

// The five query commands pass true as the last argument, so without an input they do not report a
// change.
Status campos(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  return RunCameraCommand(ctx, nargin, nargout, userData, &PositionBody, true);
}
Status camtarget(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  return RunCameraCommand(ctx, nargin, nargout, userData, &TargetBody, true);
}
Status camup(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  return RunCameraCommand(ctx, nargin, nargout, userData, &UpBody, true);
}
Status camva(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  return RunCameraCommand(ctx, nargin, nargout, userData, &ViewAngleBody, true);
}
Status camproj(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  return RunCameraCommand(ctx, nargin, nargout, userData, &ProjectionBody, true);
}
// From here on the commands are moves. They pass false, so they report a change even without an
// input, and their bodies push no output.
Status camdolly(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  return RunCameraCommand(ctx, nargin, nargout, userData, &DollyBody, false);
}
Status camorbit(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  return RunCameraCommand(ctx, nargin, nargout, userData, &OrbitBody, false);
}
Status campan(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  return RunCameraCommand(ctx, nargin, nargout, userData, &PanBody, false);
}
Status camroll(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  return RunCameraCommand(ctx, nargin, nargout, userData, &RollBody, false);
}
Status camzoom(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  return RunCameraCommand(ctx, nargin, nargout, userData, &ZoomBody, false);
}

}  // namespace kx
