// Every builtin of the figure model (the plot, layout, style, scale,
// annotation and camera builtins of the framework's main table, and the
// figure-window builtins) called at the console with hostile arguments:
// NaN, infinities, 1e300, empty, complex, cell and text values in every
// input position, a row of a million elements, and too few or too many
// inputs. Each call either runs or fails with an error that names the
// builtin; none may crash or upset the sanitizers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/framework/figure_model.h"
#include "app/framework/framework_tables.h"
#include "engine/machine/builtin_records.h"
#include "graphics/figure/figure_model_table.h"
#include "tests/shell/host/console_fixture.h"

namespace kx {
namespace {

using testing::CapturedHost;

struct FigureBuiltin {
  std::string name;
  int minIn;
  int maxIn;  // -1: unbounded
};

void AppendRecord(const BuiltinRecord& r, std::vector<FigureBuiltin>* out) {
  out->push_back({r.name, r.minIn, r.maxIn >= 64 ? -1 : r.maxIn});
}

// The main table's figure builtins run from "plot" up to "cancel", where
// the builtins that draw nothing begin; the figure table's four come after.
std::vector<FigureBuiltin> FigureModelBuiltins() {
  std::vector<FigureBuiltin> list;
  bool inside = false;
  InstallFigureModel(&kFigureModelTable);  // the tables take its records
  for (const BuiltinRecord* r = FrameworkMainTable(); r->name[0] != '\0' || r->handler.function;
       ++r) {
    const std::string name = r->name;
    if (name == "plot") inside = true;
    if (name == "cancel") break;
    if (inside && r->handler.function != nullptr) AppendRecord(*r, &list);
  }
  for (const BuiltinRecord* r = FrameworkFigureTable() + 1; r->name[0] != '\0'; ++r) {
    const std::string name = r->name;
    if (name == "figure" || name == "currentfigure" || name == "drawnow" || name == "figuretitle") {
      AppendRecord(*r, &list);
    }
  }
  return list;
}

// A figure with a plot in it, made before the calls.
constexpr char kFigure[] = "plot(1:3, [1 3 2]);";

// The console with its block at the limit: no command is run twice.
constexpr size_t kBlockBytes = size_t{256} << 20;

std::string Call(const std::string& name, const std::vector<std::string>& args) {
  std::string text = name + "(";
  for (size_t i = 0; i < args.size(); ++i) text += (i ? ", " : "") + args[i];
  return text + ");";
}

// Runs one call; a failure must name the builtin.
void ExpectRunsOrNamesItself(CapturedHost* console, const std::string& name,
                             const std::string& text) {
  const Status status = console->Run(text);
  if (status == 0) return;
  EXPECT_NE(console->err.find("'" + name + "'"), std::string::npos)
      << text << " -> " << console->err;
}

TEST(FigureArguments, TheFigureModelBuiltinsAreAllListed) {
  const std::vector<FigureBuiltin> list = FigureModelBuiltins();
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list.front().name, "plot");
  EXPECT_EQ(list.back().name, "figuretitle");
  bool camzoom = false, settabs = false;
  for (const FigureBuiltin& b : list) {
    camzoom = camzoom || b.name == "camzoom";
    settabs = settabs || b.name == "settabs";
  }
  EXPECT_TRUE(camzoom && settabs);
}

// The builtins are dealt over a few test cases, each a share small enough
// for a busy machine under the sanitizers.
constexpr int kHostileShares = 8;

class FigureArgumentsHostile : public ::testing::TestWithParam<int> {};

TEST_P(FigureArgumentsHostile, HostileValuesAndWrongCountsFailNamingTheBuiltin) {
  const std::vector<std::string> values = {"NaN",  "Inf",  "-Inf",     "1e300",
                                           "[]",   "1+2i", "{1, 'a'}", "'abc'"};
  const std::vector<FigureBuiltin> builtins = FigureModelBuiltins();
  for (size_t index = static_cast<size_t>(GetParam()); index < builtins.size();
       index += kHostileShares) {
    const FigureBuiltin& b = builtins[index];
    // A console of its own for each builtin, with a figure the layout
    // builtins can address: styles and layouts set by one do not reach the
    // next.
    CapturedHost console(kBlockBytes, kBlockBytes);
    ASSERT_EQ(console.opened, kOk);
    ASSERT_EQ(console.Run(kFigure), kOk) << console.err;
    // Each hostile value in every position of the shortest call and of the
    // call with one more input, the other inputs 1.
    const int first = b.minIn > 1 ? b.minIn : 1;
    for (int n = first; n <= first + 1 && (b.maxIn < 0 || n <= b.maxIn); ++n) {
      for (int p = 0; p < n; ++p) {
        for (const std::string& v : values) {
          std::vector<std::string> args(static_cast<size_t>(n), "1");
          args[static_cast<size_t>(p)] = v;
          ExpectRunsOrNamesItself(&console, b.name, Call(b.name, args));
        }
      }
    }
    // Too few and too many inputs.
    if (b.minIn > 0) {
      ExpectRunsOrNamesItself(&console, b.name,
                              Call(b.name, std::vector<std::string>(b.minIn - 1, "1")));
    }
    if (b.maxIn >= 0) {
      ExpectRunsOrNamesItself(&console, b.name,
                              Call(b.name, std::vector<std::string>(b.maxIn + 1, "1")));
    }
    // The console still computes.
    ASSERT_EQ(console.Run("fprintf('%d', 1 + 1)"), kOk) << b.name << ": " << console.err;
    EXPECT_EQ(console.out, "2");
  }
}

INSTANTIATE_TEST_SUITE_P(Shares, FigureArgumentsHostile, ::testing::Range(0, kHostileShares));

TEST(FigureArguments, NamedOptionsRunOrFailNamingTheBuiltin) {
  // Each builtin with inputs it accepts, then one named option.
  const struct {
    const char* name;
    const char* inputs;
  } kCalls[] = {
      {"settabs", "[3 5]"},       {"area", "1:3"},          {"bar", "[1 2]"},
      {"barh", "[1 2], 'g', 'r'"}, {"text", "1, 2, 'A'"},    {"math", "1, 2, '<mn/>'"},
      {"plot", "1:3, [1 3 2]"},   {"plot", "1:3, [1 3 2], 'r'"},
  };
  const char* const kOptions[] = {"LineWidth", "Color", "Marker", "Size",  "FillColor",
                                  "LineStyle", "Stairs", "Font",  "Bold", "id", "foo"};
  const char* const kValues[] = {"2",    "'red'", "NaN",      "Inf",   "-Inf",
                                 "1e300", "[]",   "1+2i",     "{1, 'a'}", "'abc'"};
  CapturedHost console(kBlockBytes, kBlockBytes);
  ASSERT_EQ(console.opened, kOk);
  for (const auto& call : kCalls) {
    for (const char* option : kOptions) {
      for (const char* value : kValues) {
        const std::string text =
            std::string(call.name) + "(" + call.inputs + ", " + option + "=" + value + ");";
        ExpectRunsOrNamesItself(&console, call.name, text);
      }
    }
    ASSERT_EQ(console.Run("figure;"), kOk) << console.err;
  }
}

// The response builtins of the control library: their model is made of
// polynomials (or matrices), so the row goes into each of their first two
// inputs, the numerator and the denominator.
bool IsResponseBuiltin(const std::string& name) {
  static const char* const kResponses[] = {
      "bodemag", "bodephase", "nyquist",  "nichols",  "sigma",   "impulse", "step",
      "rlocus",  "dbodemag",  "dbodephase", "dimpulse", "dstep", "dnyquist", "dnichols",
      "dsigma",  "lsim",      "dlsim",    "initial",  "dinitial", "hstep"};
  for (const char* r : kResponses) {
    if (name == r) return true;
  }
  return false;
}

TEST(FigureArguments, AMillionElementRowRunsOrFailsNamingTheBuiltin) {
  CapturedHost console(kBlockBytes, kBlockBytes);
  ASSERT_EQ(console.opened, kOk);
  ASSERT_EQ(console.Run("big = 1:1e6;"), kOk) << console.err;
  bool responses = false;
  for (const FigureBuiltin& b : FigureModelBuiltins()) {
    if (b.maxIn == 0) continue;
    const int n = b.minIn > 1 ? b.minIn : 1;
    const bool response = IsResponseBuiltin(b.name);
    responses = responses || response;
    const int positions = response ? std::min(n, 2) : 1;
    for (int p = 0; p < positions; ++p) {
      ASSERT_EQ(console.Run(kFigure), kOk) << console.err;
      std::vector<std::string> args(static_cast<size_t>(n), "1");
      args[static_cast<size_t>(p)] = "big";
      ExpectRunsOrNamesItself(&console, b.name, Call(b.name, args));
      ASSERT_EQ(console.Run("clf"), kOk) << b.name << ": " << console.err;
    }
  }
  EXPECT_TRUE(responses);
}

// A model of a million coefficients is refused at once by every response
// with the "Object too large" error, in the numerator or the denominator,
// drawn or with outputs.
TEST(FigureArguments, AMillionCoefficientModelIsRefusedByTheResponses) {
  CapturedHost console(kBlockBytes, kBlockBytes);
  ASSERT_EQ(console.opened, kOk);
  ASSERT_EQ(console.Run("big = 1:1e6;"), kOk) << console.err;
  const char* const kCalls[] = {
      "bodemag(1, big)",  "bodephase(big, 1)",   "nyquist(1, big)",     "nichols(1, big)",
      "step(1, big)",     "impulse(1, big)",     "rlocus(1, big)",      "rlocus(big, 1)",
      "dstep(1, big, 1)", "dimpulse(1, big, 1)", "dbodemag(big, 1, 1)", "dnichols(1, big)",
      "lsim(1, big, [0 1], [0 1])", "hstep(1, big, 0.5, 1, [1 0])", "y = rlocus(1, big)",
      "y = step(1, big)"};
  for (const char* call : kCalls) {
    ASSERT_EQ(console.Run(kFigure), kOk) << console.err;
    const std::string name = std::string(call).substr(call[0] == 'y' ? 4 : 0);
    const std::string builtin = name.substr(0, name.find('('));
    EXPECT_NE(console.Run(std::string(call) + ";"), kOk) << call;
    EXPECT_NE(console.err.find("Object too large '" + builtin + "'"), std::string::npos)
        << call << " -> " << console.err;
    ASSERT_EQ(console.Run("clf"), kOk) << console.err;
  }
}

}  // namespace
}  // namespace kx
