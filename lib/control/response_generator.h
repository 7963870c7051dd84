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
// only when they stay below it (3 otherwise).
#pragma once

#include <cstdint>

#include "engine/core/context_fwd.h"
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

using ResponseGenerator = int (*)(InterpreterContext* ctx, int nargout, double* list,
                                  int32_t capacity, int32_t* used, LtiModel* model, int discrete,
                                  double Ts, int optionsPosition, const double* grid,
                                  int32_t gridLength, const StyleRecord* styles, double id,
                                  double index, uint8_t* scale);

// Balances A in place by a diagonal similarity T = diag(d) and carries it
// to B (rows divided by d) and C (columns multiplied by d); the frequency
// response is unchanged. scale receives d (n values). Nothing for a
// transfer function.
void BalanceStateSpace(LtiModel* model, double* scale);

// The curves of a frequency response over the grid.
enum class FrequencyCurve { kMagnitude, kPhase, kSingularValues };

// Bode magnitude, Bode phase and singular values over a 200-point grid (or
// the user's frequencies).
int FrequencyResponseCore(InterpreterContext* ctx, int nargout, double* list, int32_t capacity,
                          int32_t* used, LtiModel* model, FrequencyCurve kind, int discrete,
                          const double* grid, int32_t gridLength, const StyleRecord* styles,
                          uint8_t* scale, double Ts, double id, double index, int optionsPosition);
int BodeMagResponse(InterpreterContext* ctx, int nargout, double* list, int32_t capacity,
                    int32_t* used, LtiModel* model, int discrete, double Ts, int optionsPosition,
                    const double* grid, int32_t gridLength, const StyleRecord* styles, double id,
                    double index, uint8_t* scale);
int BodePhaseResponse(InterpreterContext* ctx, int nargout, double* list, int32_t capacity,
                      int32_t* used, LtiModel* model, int discrete, double Ts,
                      int optionsPosition, const double* grid, int32_t gridLength,
                      const StyleRecord* styles, double id, double index, uint8_t* scale);
int SigmaResponse(InterpreterContext* ctx, int nargout, double* list, int32_t capacity,
                  int32_t* used, LtiModel* model, int discrete, double Ts, int optionsPosition,
                  const double* grid, int32_t gridLength, const StyleRecord* styles, double id,
                  double index, uint8_t* scale);

// Nyquist and Nichols curves of a transfer function: at the user's
// frequencies, or sampled adaptively.
int NyquistResponse(InterpreterContext* ctx, int nargout, double* list, int32_t capacity,
                    int32_t* used, LtiModel* model, int discrete, double Ts, int optionsPosition,
                    const double* grid, int32_t gridLength, const StyleRecord* styles, double id,
                    double index, uint8_t* scale);
int NicholsResponse(InterpreterContext* ctx, int nargout, double* list, int32_t capacity,
                    int32_t* used, LtiModel* model, int discrete, double Ts, int optionsPosition,
                    const double* grid, int32_t gridLength, const StyleRecord* styles, double id,
                    double index, uint8_t* scale);

// The input a time response answers.
enum class TimeResponseKind { kStep, kImpulse };

// Step and impulse responses.
int TimeResponseCore(InterpreterContext* ctx, int nargout, double* list, int32_t capacity,
                     int32_t* used, LtiModel* model, int discrete, int optionsPosition,
                     const StyleRecord* styles, uint8_t* scale, TimeResponseKind kind, double Ts,
                     double id, double index);
int StepResponse(InterpreterContext* ctx, int nargout, double* list, int32_t capacity,
                 int32_t* used, LtiModel* model, int discrete, double Ts, int optionsPosition,
                 const double* grid, int32_t gridLength, const StyleRecord* styles, double id,
                 double index, uint8_t* scale);
int ImpulseResponse(InterpreterContext* ctx, int nargout, double* list, int32_t capacity,
                    int32_t* used, LtiModel* model, int discrete, double Ts, int optionsPosition,
                    const double* grid, int32_t gridLength, const StyleRecord* styles, double id,
                    double index, uint8_t* scale);

// The root locus of a transfer function as one record of code 9, or a
// list of complex branch rows.
int RootLocusResponse(InterpreterContext* ctx, int nargout, double* list, int32_t capacity,
                      int32_t* used, LtiModel* model, int discrete, double Ts,
                      int optionsPosition, const double* grid, int32_t gridLength,
                      const StyleRecord* styles, double id, double index, uint8_t* scale);

// Markers at the roots of a polynomial of degree n (coefficients re and,
// for a complex polynomial, im). kKxPlotOverflow when the record, the copied
// coefficients and the root finder's scratch do not fit together.
int PlotRootsResponse(int32_t* used, const double* re, const double* im, int32_t n,
                      const StyleRecord& style, uint8_t* scale, double id, double index,
                      double* list, int32_t capacity);

// The step response of the sampled-data loop H(z) (period Ts) held into
// G(s), drawn between the samples (there is always a subplot).
int HstepResponse(InterpreterContext* ctx, double* list, int32_t capacity, int32_t* used,
                  const double* numH, int32_t mH, const double* denH, int32_t nH,
                  const double* numG, int32_t mG, const double* denG, int32_t nG,
                  const StyleRecord& style, uint8_t* scale, double Ts, double id, double index);

// The response to N input samples (one row per sample, nu columns): at the
// times `times` for a continuous model, every Ts for a discrete one; x0 the
// initial state of a state-space model or null.
int LsimResponse(InterpreterContext* ctx, int nargout, double* list, int32_t capacity,
                 int32_t* used, LtiModel* model, int discrete, int32_t N, const double* times,
                 const double* input, const double* x0, int optionsPosition,
                 const StyleRecord* styles, uint8_t* scale, double Ts, double id, double index);

}  // namespace kx
