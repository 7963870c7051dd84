// Writes, as Octave assignments on standard output, the responses that the
// cross-check against GNU Octave's control package compares: step and
// impulse samples, Bode magnitude and phase, and Nyquist points at user
// frequencies, computed by the response generators from the models the
// Octave script rebuilds (see crosscheck.m).
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/core/machine_state.h"
#include "engine/machine/context.h"
#include "engine/text_kernels/numconv.h"
#include "lib/figure_records/style_records.h"
#include "lib/control/response_generator.h"

namespace {

using kx::InterpreterContext;
using kx::LtiModel;

// Runs the response generators over two fixed transfer functions and prints each curve before the
// next call replaces it. The calls share one list, and used goes back to zero before each of them,
// so a new record begins at list[0], where PrintCurve expects it. The continuous model goes
// through step, impulse, Bode and Nyquist, then the discrete one through Bode magnitude and step.
// A non-zero status ends the program with exit code 1, after whatever curves were already printed.
void PrintRow(const char* name, const double* v, int32_t n, int32_t stride = 1) {
  std::printf("%s = [", name);
  // Seventeen significant digits are enough to read the same double back, so the comparison sees
  // no rounding from the text. A count of zero or less prints an empty pair of brackets.
  for (int32_t i = 0; i < n; ++i) std::printf("%s%.17g", i ? " " : "", v[int64_t{i} * stride]);
  std::printf("];\n");
}

// The model borrows both vectors, so they must outlive it and keep their storage. Degrees are one
// less than the coefficient counts: {1, 2, 5, 1} gives denDegree 3.
LtiModel Tf(std::vector<double>& num, std::vector<double>& den) {
  LtiModel m{};
  m.kind = kx::kLtiTransferFunction;
  m.num = num.data();
  m.den = den.data();
  m.numDegree = static_cast<int32_t>(num.size()) - 1;
  m.denDegree = static_cast<int32_t>(den.size()) - 1;
  return m;
}

// The single curve of a generator's record at list[0]: x and y.
void PrintCurve(const char* xName, const char* yName, const std::vector<double>& list,
                int32_t skip) {
  int32_t n = 0;
  // Four header doubles and eight style doubles precede the count at list[12], so x starts at 13
  // and y at 13 + n. A count that is not a whole number becomes 0, and n - skip is then zero or
  // negative, which prints empty rows.
  if (!kx::DoubleToInt32Exact(list[12], &n)) n = 0;
  PrintRow(xName, list.data() + 13 + skip, n - skip);
  PrintRow(yName, list.data() + 13 + n + skip, n - skip);
}

}  // namespace

int main() {
  std::vector<unsigned char> memory(8 << 20);
  InterpreterContext* ctx = nullptr;
  if (kx::CreateInterpreterContext(memory.size(), memory.data(), &ctx) != 0) return 1;
  kx::ResetInterpreterContext(ctx);
  kx::StyleRecord line{};
  line.lineStyle = '_';
  std::vector<double> list(20000);
  const double grid[] = {0.01, 0.1, 0.5, 1, 2, 5, 10, 100};
  const int32_t gridLength = 8;

  // A resonant third-order loop: (s + 3)/(s³ + 2s² + 5s + 1).
  std::vector<double> num = {1, 3}, den = {1, 2, 5, 1};
  LtiModel m = Tf(num, den);
  int32_t used = 0;
  if (kx::StepResponse(
          ctx, &m,
          kx::ResponseRequest{
              .list = list.data(), .capacity = 20000, .used = &used, .styles = &line}) != 0) {
    return 1;
  }
  // The continuous step record opens with two drawing points ahead of its samples; skipping them
  // leaves only the computed response. The impulse record below is treated the same way.
  PrintCurve("step_t", "step_y", list, 2);
  used = 0;
  if (kx::ImpulseResponse(
          ctx, &m,
          kx::ResponseRequest{
              .list = list.data(), .capacity = 20000, .used = &used, .styles = &line}) != 0) {
    return 1;
  }
  PrintCurve("impulse_t", "impulse_y", list, 2);
  used = 0;
  if (kx::BodeMagResponse(ctx, &m,
                          kx::ResponseRequest{.list = list.data(),
                                              .capacity = 20000,
                                              .used = &used,
                                              .grid = grid,
                                              .gridLength = gridLength,
                                              .styles = &line}) != 0) {
    return 1;
  }
  PrintCurve("bode_w", "bode_mag", list, 0);
  used = 0;
  if (kx::BodePhaseResponse(ctx, &m,
                            kx::ResponseRequest{.list = list.data(),
                                                .capacity = 20000,
                                                .used = &used,
                                                .grid = grid,
                                                .gridLength = gridLength,
                                                .styles = &line}) != 0) {
    return 1;
  }
  PrintCurve("phase_w", "bode_phase", list, 0);
  used = 0;
  if (kx::NyquistResponse(ctx, &m,
                          kx::ResponseRequest{.list = list.data(),
                                              .capacity = 20000,
                                              .used = &used,
                                              .grid = grid,
                                              .gridLength = gridLength,
                                              .styles = &line}) != 0) {
    return 1;
  }
  // For Nyquist, x and y are the real and imaginary parts. Frequencies stored after them in the
  // record are not printed, so the reader must pair the points with the grid by position.
  PrintCurve("nyquist_re", "nyquist_im", list, 0);
  // A discrete model: 0.2(z + 0.5)/(z² − 1.2z + 0.5) at Ts = 0.1.
  std::vector<double> dnum = {0.2, 0.1}, dden = {1, -1.2, 0.5};
  LtiModel d = Tf(dnum, dden);
  used = 0;
  if (kx::BodeMagResponse(ctx, &d,
                          kx::ResponseRequest{.list = list.data(),
                                              .capacity = 20000,
                                              .used = &used,
                                              .discrete = true,
                                              .Ts = 0.1,
                                              .grid = grid,
                                              .gridLength = gridLength,
                                              .styles = &line}) != 0) {
    return 1;
  }
  PrintCurve("dbode_w", "dbode_mag", list, 0);
  used = 0;
  kx::StyleRecord markers{};
  // A discrete step takes its layout from the style: markers give one point per sample with no
  // leading points, which is why its curve is printed with a skip of 0.
  markers.marker = 'o';
  if (kx::StepResponse(ctx, &d,
                       kx::ResponseRequest{.list = list.data(),
                                           .capacity = 20000,
                                           .used = &used,
                                           .discrete = true,
                                           .Ts = 0.1,
                                           .styles = &markers}) != 0) {
    return 1;
  }
  PrintCurve("dstep_t", "dstep_y", list, 0);
  return 0;
}
