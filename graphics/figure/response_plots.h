// The response plots of linear systems: bodemag, bodephase, nyquist,
// nichols, sigma, step, impulse, rlocus and their discrete forms, the
// special builders lsim, dlsim, initial, dinitial and hstep, and
// plotroots. Named responseset options (Delay=..., etc.) are gathered into
// one options structure. The figure side checks the model and the plot arguments,
// stores the model as a record of its own and hands each model to the
// control library's generator, which appends the curves (or pushes the
// values when outputs are requested).
#pragma once

#include "engine/core/context_fwd.h"
#include "engine/core/status.h"

namespace kx {

KX_MUST_USE int bodemag(InterpreterContext* ctx, int nargin, int nargout, void* userData);
KX_MUST_USE int bodephase(InterpreterContext* ctx, int nargin, int nargout, void* userData);
KX_MUST_USE int nyquist(InterpreterContext* ctx, int nargin, int nargout, void* userData);
KX_MUST_USE int nichols(InterpreterContext* ctx, int nargin, int nargout, void* userData);
KX_MUST_USE int sigma(InterpreterContext* ctx, int nargin, int nargout, void* userData);
KX_MUST_USE int impulse(InterpreterContext* ctx, int nargin, int nargout, void* userData);
KX_MUST_USE int step(InterpreterContext* ctx, int nargin, int nargout, void* userData);
KX_MUST_USE int rlocus(InterpreterContext* ctx, int nargin, int nargout, void* userData);
KX_MUST_USE int dbodemag(InterpreterContext* ctx, int nargin, int nargout, void* userData);
KX_MUST_USE int dbodephase(InterpreterContext* ctx, int nargin, int nargout, void* userData);
KX_MUST_USE int dimpulse(InterpreterContext* ctx, int nargin, int nargout, void* userData);
KX_MUST_USE int dstep(InterpreterContext* ctx, int nargin, int nargout, void* userData);
KX_MUST_USE int dnyquist(InterpreterContext* ctx, int nargin, int nargout, void* userData);
KX_MUST_USE int dnichols(InterpreterContext* ctx, int nargin, int nargout, void* userData);
KX_MUST_USE int dsigma(InterpreterContext* ctx, int nargin, int nargout, void* userData);
KX_MUST_USE int lsim(InterpreterContext* ctx, int nargin, int nargout, void* userData);
KX_MUST_USE int dlsim(InterpreterContext* ctx, int nargin, int nargout, void* userData);
KX_MUST_USE int initial(InterpreterContext* ctx, int nargin, int nargout, void* userData);
KX_MUST_USE int dinitial(InterpreterContext* ctx, int nargin, int nargout, void* userData);
KX_MUST_USE int hstep(InterpreterContext* ctx, int nargin, int nargout, void* userData);
KX_MUST_USE int plotroots(InterpreterContext* ctx, int nargin, int nargout, void* userData);

}  // namespace kx
