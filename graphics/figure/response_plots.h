// The response plots of linear systems: bodemag, bodephase, nyquist,
// nichols, sigma, step, impulse, rlocus and their discrete forms, the
// special builders lsim, dlsim, initial, dinitial and hstep, and
// plotroots. Named responseset options (Delay=..., etc.) are gathered into
// one options structure. The figure side checks the model and the plot arguments,
// stores the model as a record of its own and hands each model to the
// control library's generator, which appends the curves (or pushes the
// values when outputs are requested).
#pragma once

#include "engine/core/context.h"

namespace kx {

int bodemag(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int bodephase(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int nyquist(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int nichols(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int sigma(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int impulse(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int step(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int rlocus(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int dbodemag(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int dbodephase(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int dimpulse(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int dstep(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int dnyquist(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int dnichols(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int dsigma(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int lsim(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int dlsim(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int initial(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int dinitial(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int hstep(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int plotroots(InterpreterContext* ctx, int nargin, int nargout, void* userData);

}  // namespace kx
