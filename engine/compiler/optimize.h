// Code optimisation: folding of constants at the end of each expression
// (peephole rules), rewriting of jumps after each compiled function, and the
// test that lets a silent statement without effect be dropped.
//
// Owns: rewrites in place of code words; none of them changes what the code
// computes. Enabled by the context's optimisation level: constant conditions
// from 1 (in the statement generator), jumps above 1, the counted-loop rule
// above 2, peephole rules and dropped statements from 4.
#pragma once

#include <cstdint>

namespace kx {

// Rewrites the code between start and *end (word positions in `code`) by the
// peephole rules until nothing changes; *end moves when the code shrinks.
// Until the first jump the code is compacted (nops dropped, doubles aligned
// again); from the first jump on, rewrites keep their length so that jump
// distances stay valid.
void PeepholeOptimize(uint16_t* code, int32_t start, int32_t* end);

// Shortens jump chains and skips nops, donotjump and statement information
// in jump targets; a jump to ret becomes ret. With countedLoops, a counted
// loop whose body holds nothing but nops and statement information is
// replaced by code that gives its variable the range's last value at once.
void OptimizeJumps(uint16_t* code, int32_t length, bool countedLoops);

// True when every instruction is an operation flagged as free of side
// effects (a builtin call never is).
bool IsSideEffectFree(const uint16_t* code, int32_t length);

// True when the code may be dropped as a silent statement: free of side
// effects and unable to fail (literals only). A statement that reads a
// variable (which may be unset), indexes, reads through a reference or
// computes can raise an error and is kept.
bool IsDroppableStatementCode(const uint16_t* code, int32_t length);

}  // namespace kx
