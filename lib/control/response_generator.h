// The response generators of the control plot commands and their shared
// interface: the model they receive (LtiModel), the ResponseGenerator
// callback, and the functions the figure model's builders call directly
// (hstep, lsim and dlsim, plotroots).
//
// A generator either appends drawable records to a display-list block
// (nargout below 1) or pushes the same data as values (nargout 1 or more).
// Records and scratch live in the block beyond *used; with results nothing
// is kept and *used does not change. The scale is the current subplot's
// SubplotRecord, or null when there is none (then the limits count as
// automatic and the axes as linear).
//
// An LtiModel's pointers refer to argument values on the data stack and
// are valid only during the call: never keep them across a push. When the
// block itself lies in the free data space (no figure), results are pushed
// only when they stay below it (kErrDataOverflow otherwise).
#pragma once

#include <cstdint>

#include "engine/core/builtin_api.h"
#include "lib/figure_records/style_records.h"

namespace kx {

enum LtiKind : int32_t { kLtiTransferFunction = 0, kLtiStateSpace = 1 };

struct LtiModel {
  int32_t kind;
  // Transfer function: coefficients in descending powers, leading zeros
  // already removed (the last coefficient always kept).
  double* num;
  double* den;
  int32_t numDegree;
  int32_t denDegree;
  // State space, row by row: A (n x n), B (n x nu), C (ny x n), D (ny x nu)
  // or null.
  double* A;
  double* B;
  double* C;
  double* D;
  int32_t n;
  int32_t nu;
  int32_t ny;
};

// What a generator is asked for, shared by all of them: where its records
// go (the list, its capacity and used length, the subplot's scale), how many
// results to push instead, the model's sampling, the user's options
// argument and frequencies, the line styles and the item's id and index.
// Callers name the fields they set.
struct ResponseRequest {
  double* list = nullptr;
  int32_t capacity = 0;
  int32_t* used = nullptr;
  uint8_t* scale = nullptr;  // the SubplotRecord, or null
  int nargout = 0;
  bool discrete = false;
  double Ts = 1;
  int optionsPosition = -1;      // the options argument, or -1 for none
  const double* grid = nullptr;  // the user's frequencies, or null
  int32_t gridLength = 0;
  const StyleRecord* styles = nullptr;
  double id = -1;
  double index = 1;
};

// The part of a display list a generator's kernels may use for records and
// scratch: list[start … capacity).
struct ListArea {
  double* list;
  int32_t capacity;
  int32_t start;
};

using ResponseGenerator = Status (*)(InterpreterContext* ctx, LtiModel* model,
                                     const ResponseRequest& request);

// Balances A in place by a diagonal similarity T = diag(d) and carries it
// to B (rows divided by d) and C (columns multiplied by d); the frequency
// response is unchanged. scale receives d (n values). Nothing for a
// transfer function.
void BalanceStateSpace(LtiModel* model, double* scale);

// The curves of a frequency response over the grid.
enum class FrequencyCurve { kMagnitude, kPhase, kSingularValues };

// Bode magnitude, Bode phase and singular values over a 200-point grid (or
// the user's frequencies).
Status FrequencyResponseCore(InterpreterContext* ctx, LtiModel* model, FrequencyCurve kind,
                             const ResponseRequest& request);
Status BodeMagResponse(InterpreterContext* ctx, LtiModel* model, const ResponseRequest& request);
Status BodePhaseResponse(InterpreterContext* ctx, LtiModel* model, const ResponseRequest& request);
Status SigmaResponse(InterpreterContext* ctx, LtiModel* model, const ResponseRequest& request);

// Nyquist and Nichols curves of a transfer function: at the user's
// frequencies, or sampled adaptively.
Status NyquistResponse(InterpreterContext* ctx, LtiModel* model, const ResponseRequest& request);
Status NicholsResponse(InterpreterContext* ctx, LtiModel* model, const ResponseRequest& request);

// The input a time response answers.
enum class TimeResponseKind { kStep, kImpulse };

// Step and impulse responses (the user's frequencies are not read).
Status TimeResponseCore(InterpreterContext* ctx, LtiModel* model, TimeResponseKind kind,
                        const ResponseRequest& request);
Status StepResponse(InterpreterContext* ctx, LtiModel* model, const ResponseRequest& request);
Status ImpulseResponse(InterpreterContext* ctx, LtiModel* model, const ResponseRequest& request);

// The root locus of a transfer function as one record of code 9, or a
// list of complex branch rows.
Status RootLocusResponse(InterpreterContext* ctx, LtiModel* model, const ResponseRequest& request);

// Markers at the roots of a polynomial of degree n (coefficients re and,
// for a complex polynomial, im), in the request's first style. kKxPlotOverflow
// when the record, the copied coefficients and the root finder's scratch do
// not fit together.
Status PlotRootsResponse(const ResponseRequest& request, const double* re, const double* im,
                         int32_t n);

// A transfer function by its coefficients in descending powers and their
// degrees.
struct TransferPolynomials {
  const double* num;
  int32_t numDegree;
  const double* den;
  int32_t denDegree;
};

// The step response of the sampled-data loop H(z) (period Ts) held into
// G(s), drawn between the samples in the request's first style (there is
// always a subplot).
Status HstepResponse(InterpreterContext* ctx, const ResponseRequest& request,
                     const TransferPolynomials& H, const TransferPolynomials& G);

// N input samples (one row per sample, nu columns): at the times `times`
// for a continuous model, every Ts for a discrete one; x0 the initial state
// of a state-space model or null.
struct LsimSamples {
  int32_t N;
  const double* times;
  const double* input;
  const double* x0;
};

// The response to the input samples (the user's frequencies are not read).
Status LsimResponse(InterpreterContext* ctx, LtiModel* model, const ResponseRequest& request,
                    const LsimSamples& signal);

}  // namespace kx
