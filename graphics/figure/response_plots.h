// The response plots of linear systems: bodemag, bodephase, nyquist,
// nichols, sigma, step, impulse, rlocus and their discrete forms, the
// special builders lsim, dlsim, initial, dinitial and hstep, and
// plotroots. Named responseset options (Delay=..., etc.) are gathered into
// one options structure. The figure side checks the model and the plot arguments,
// stores the model as a record of its own and hands each model to the
// control library's generator, which appends the curves (or pushes the
// values when outputs are requested).
#pragma once

#include "engine/core/builtin_api.h"

namespace kx {

Status bodemag(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status bodephase(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status nyquist(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status nichols(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status sigma(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status impulse(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status step(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status rlocus(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status dbodemag(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status dbodephase(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status dimpulse(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status dstep(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status dnyquist(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status dnichols(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status dsigma(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status lsim(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status dlsim(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status initial(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status dinitial(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status hstep(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status plotroots(InterpreterContext* ctx, int nargin, int nargout, void* userData);

}  // namespace kx
