// The handler engine, the instance events and the exchange text: make
// chains, outputs, export text, keys, idle timing, undo, import checks and
// the handler-context builtins.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/framework/app_compiler.h"
#include "app/framework/app_menus.h"
#include "app/framework/app_records.h"
#include "app/framework/framework_errors.h"
#include "app/framework/handler_engine.h"
#include "app/framework/name_table.h"
#include "app/framework/instance_events.h"
#include "app/framework/undo_scope.h"
#include "app/framework/record_lookups.h"
#include "app/framework/state_store.h"
#include "app/framework/window_records.h"
#include "app/framework/event_variables.h"
#include "engine/machine/args.h"
#include "engine/values/heap.h"
#include "engine/values/push.h"
#include "engine/status/status.h"
#include "graphics/figure/figure_interaction.h"
#include "graphics/figure/subplot_layout.h"
#include "lib/figure_records/subplot_record.h"
#include "engine/machine/text.h"
#include "engine/machine/vm.h"
#include "engine/machine/calls/lookup.h"
#include "engine/compiler/run_source.h"
#include "tests/app/framework/framework_fixture.h"

namespace kx::testing {
namespace {

// Shared helpers for the handler tests. They work on `fm`, the framework instance of the base
// fixture, whose `out` and `err` collect what handlers print and report. A typical test starts an
// application from source text, sends it events and compares the text from Out().
class HandlerEngineTest : public FrameworkTest {
 protected:
  // Compiles and initialises an application; its id.
  int32_t Start(const std::string& text) {
    // Stays negative when compilation fails, which the check below relies on.
    int32_t id = -1;
    EXPECT_EQ(CompileApplicationSource(h(), &id, text.data(), static_cast<int32_t>(text.size()),
                                       nullptr, 0),
              kOk)
        << text;
    // The EXPECT above records a failure but does not stop the function, so without this return a
    // bad id would go on to FindWindowRecord and WriteField.
    if (id < 0) return id;
    // Replaces the whole flags field, so HandleResize finds both compile and init pending. It runs
    // the init and make handlers and the first drawing, whose output is already in fm.out when
    // Start returns.
    WriteField(FindWindowRecord(id, h()), kWinUpdateFlags, kUpdateCompile | kUpdateInit);
    EXPECT_EQ(HandleResize(fm.block()), kOk) << fm.err;
    return id;
  }
  // Output written since the last call.
  std::string Out() {
    // Copied and then cleared, so each comparison covers just the text since the previous call.
    // Tests call Out() without using the result to drop what Start printed.
    std::string text = fm.out;
    fm.out.clear();
    return text;
  }
  // The returned position counts from the application's header, not from the region's start: tests
  // that read record words add the header position first.
  int32_t Entry(int32_t id, int32_t kind, const std::string& label) {
    return FindLabelledRecord(h(), id, kind, label);
  }
  // For exports that are expected to succeed. Tests of refused exports call RunExportHandler
  // themselves, to compare the status.
  std::string Export(int32_t id, const std::string& label) {
    std::string text;
    EXPECT_EQ(RunExportHandler(id, fm.block(), Entry(id, kRecordExport, label), &text), kOk)
        << fm.err;
    return text;
  }
  // The code of the first application variable of an instance.
  int32_t FirstVariable(int32_t id) {
    // Walks the instance's variable codes until StateVariableCode returns non-zero, skipping codes
    // below kFirstApplicationCode. The result is -1 when the instance has no application variable.
    int32_t code = 0;
    for (int32_t k = 0; StateVariableCode(RegionStart(h(), kStateRegion), id, k, false, &code) == 0;
         ++k) {
      if (code >= kFirstApplicationCode) return code;
    }
    return -1;
  }
  // Runs a command line to its end. ExecuteCommandLine may return kCtlSuspended with work left, so
  // the bytecode is resumed until another status comes back; that one is the result.
  Status Eval(const std::string& text) {
    Status status = ExecuteCommandLine(ctx(), text.data(), static_cast<int32_t>(text.size()));
    while (status == kCtlSuspended) status = RunBytecode(ctx(), false);
    return status;
  }
};

TEST_F(HandlerEngineTest, MakeChainsRunInDependenceOrderAndAreReleasedByChanges) {
  // `make c` stands before `make b` in the source although it needs b, so source order would give
  // the wrong sequence. With a = 1, b is 10 and c is 11.
  const int32_t id = Start(
      "variables a, b, c\n"
      "init a = 1\n"
      "make c = mk('c', b + 1)\n"
      "make b = mk('b', a * 10)\n"
      "figure \"F\"\n"
      "draw fprintf('c=%d\\n', c)\n"
      "keydown \"x\" a = a + 1\n"
      "functions {@\nfunction y = mk(n, x)\nfprintf('make %s\\n', n); y = x;\n@}\n");
  EXPECT_EQ(Out(), "make b\nmake c\nc=11\n");
  // The key sets a to 2, which makes both stored values stale: b becomes 20 and c becomes 21,
  // again in dependence order.
  EXPECT_EQ(HandleKeyDown(fm.block(), id, 'x'), kOk);
  EXPECT_EQ(Out(), "make b\nmake c\nc=21\n");
  // Nothing changed: the stored values serve.
  EXPECT_EQ(RefreshWindowDrawing(fm.block(), id), kOk);
  // The draw handler ran again, but no "make" line appears, so neither b nor c was computed a
  // second time.
  EXPECT_EQ(Out(), "c=21\n");
}

TEST_F(HandlerEngineTest, AMakeHandlerWithoutItsInputsIsSkipped) {
  // a has no init handler and so no value. `make b` is skipped without failing the start, b stays
  // empty, and the drawing still runs and prints 1 for isempty(b).
  Start(
      "variables a, b\n"
      "make b = a + 1\n"
      "figure \"F\"\n"
      "draw fprintf('%d\\n', isempty(b))\n");
  EXPECT_EQ(Out(), "1\n");
}

TEST_F(HandlerEngineTest, HandlersWithoutOutputsDoNotCallTheVariablesCallback) {
  const int32_t id = Start(
      "variables n\n"
      "init n = 0\n"
      "keydown \"a\" fprintf('a\\n')\n"
      "keydown \"b\" n = 2\n");
  int calls = 0;
  // The lambda captures nothing and reaches the counter through the data pointer set below.
  fm.host.record.variablesChanged = [](FrameworkBlock, int32_t, void* data) {
    ++*static_cast<int*>(data);
  };
  fm.host.record.variablesChangedData = &calls;
  // Key "a" prints without assigning a variable, so the count stays 0. Key "b" assigns n and
  // brings it to 1.
  EXPECT_EQ(HandleKeyDown(fm.block(), id, 'a'), kOk);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(HandleKeyDown(fm.block(), id, 'b'), kOk);
  EXPECT_EQ(calls, 1);
}

// A break that is pending when a handler starts halts it before its first
// statement: the place is the handler's line, never "(inline)".
TEST_F(HandlerEngineTest, ABreakAtAHandlersStartNamesTheHandler) {
  const int32_t id = Start(
      "variables n\n"
      "init n = 0\n"
      "keydown \"a\" n = n + 1\n");
  // The message is compared as a whole below, so earlier error text must go first.
  fm.err.clear();
  // The break has to be pending before the key arrives: the check answers true at each call, and
  // the raised flag makes the interpreter ask it.
  ctx()->breakCheck = [](void*) { return true; };
  RaiseBreakFlag();
  EXPECT_EQ(HandleKeyDown(fm.block(), id, 'a'), kCtlHalted);
  // Removed at once, so that no later code run in this context is halted by it.
  ctx()->breakCheck = nullptr;
  // The keydown handler is the third line of the source, after `variables` and `init`.
  EXPECT_EQ(fm.err, "Execution halted\nin keydown handler (line 3)\n");
}

TEST_F(HandlerEngineTest, ExportTextFollowsTheLineEndingMode) {
  const int32_t id = Start(
      "variables m\n"
      "init m = [1 2 3; 4 5 6]\n"
      "export \"Plain\" _xdata = m\n"
      "export \"Typed\" [_xdata, _xdatatype] = deal(m(2, 2), 'a\"b')\n");
  // Mode 2 ends lines with CR LF and mode 1 with LF alone. Columns are separated by tabs in the
  // plain text.
  WriteHeader(h(), kHdrLineEndingMode, 2);
  EXPECT_EQ(Export(id, "Plain"), "1\t2\t3\r\n4\t5\t6\r\n");
  WriteHeader(h(), kHdrLineEndingMode, 1);
  // The double quote inside the type would end the quoted type early, so it is written as a single
  // quote: a"b becomes a'b. The value is m(2, 2), which is 5.
  EXPECT_EQ(Export(id, "Typed"), "%KX xdata \"a'b\"\n5\n");
}

// A plain _xdata is a real matrix or text; other values are refused with
// 47, a complex one included (its imaginary part is never dropped). With a
// type the value is written as source text that rebuilds it.
TEST_F(HandlerEngineTest, PlainExportTextHoldsRealValuesOnly) {
  // Four exports: a complex matrix, an int8, the real part and the complex matrix with a type. The
  // first two are refused. real(m) gives the tab-separated row 1 and 3, and the typed one gives
  // source text with an imaginary part on both elements.
  const int32_t id = Start(
      "variables m\n"
      "init m = [1+2i 3]\n"
      "export \"Complex\" _xdata = m\n"
      "export \"Small\" _xdata = int8(5)\n"
      "export \"Real\" _xdata = real(m)\n"
      "export \"Typed\" [_xdata, _xdatatype] = deal(m, 'c')\n");
  const struct {
    const char* label;
    Status status;
    const char* text;
  } cases[] = {{"Complex", kErrWrongArgType, ""},
               {"Small", kErrWrongArgType, ""},
               {"Real", kOk, "1\t3\n"},
               {"Typed", kOk, "%KX xdata \"c\"\n[1+2j,3+0j]\n"}};
  for (const auto& c : cases) {
    // Declared inside the loop, so a refused export is compared against a text that no earlier
    // case filled.
    std::string text;
    EXPECT_EQ(RunExportHandler(id, fm.block(), Entry(id, kRecordExport, c.label), &text), c.status)
        << c.label;
    EXPECT_EQ(text, c.text) << c.label;
  }
}

TEST_F(HandlerEngineTest, KeysChooseTheirFilterThenTheRecordWithoutOne) {
  // 'a' matches the record with a filter, although the record without one would accept it too. 'b'
  // matches no filter and falls to the second record, as does code 0xF702, which _key reports as
  // "left".
  const int32_t id = Start(
      "keydown \"a\" fprintf('first\\n')\n"
      "keydown fprintf('any %s\\n', _key)\n");
  EXPECT_EQ(HandleKeyDown(fm.block(), id, 'a'), kOk);
  EXPECT_EQ(HandleKeyDown(fm.block(), id, 'b'), kOk);
  EXPECT_EQ(HandleKeyDown(fm.block(), id, 0xF702), kOk);
  EXPECT_EQ(Out(), "first\nany b\nany left\n");
  // With no record lacking a filter to fall back on, an unmatched key gives kKxUndefinedElement.
  const int32_t plain = Start("keydown \"a\" fprintf('first\\n')\n");
  EXPECT_EQ(HandleKeyDown(fm.block(), plain, 'b'), kKxUndefinedElement);
}

// Three figures, each drawing its name.
constexpr char kThreeFigures[] =
    "figure \"A\"\n"
    "draw fprintf('A\\n')\n"
    "figure \"B\"\n"
    "draw fprintf('B\\n')\n"
    "figure \"C\"\n"
    "draw fprintf('C\\n')\n";

TEST_F(HandlerEngineTest, DefaultKeysStepThroughFiguresAndToggleDisplayOptions) {
  const int32_t id = Start(kThreeFigures);
  const int32_t a = Entry(id, kRecordFigure, "A");
  const int32_t b = Entry(id, kRecordFigure, "B");
  const int32_t c = Entry(id, kRecordFigure, "C");
  // The steps below rely on the entries standing in source order, so the test stops here if they
  // do not.
  ASSERT_TRUE(a >= 0 && b > a && c > b);
  EXPECT_EQ(GetSubplotFigure(h(), id, 0, 0), a);
  // "+" walks forwards and wraps after the last; "-" walks back and wraps
  // before the first.
  struct Step {
    int32_t key;
    int32_t figure;
  };
  // Starting from A: "+" goes to B, then C, then wraps to A; "-" wraps to C, goes back to B, then
  // A, and wraps to C again. C is therefore the figure shown after the loop.
  const Step steps[] = {{'+', b}, {'+', c}, {'+', a}, {'-', c}, {'-', b}, {'-', a}, {'-', c}};
  for (const Step& step : steps) {
    EXPECT_EQ(DefaultKeyAction(id, fm.block(), step.key), kOk);
    EXPECT_EQ(GetSubplotFigure(h(), id, 0, 0), step.figure) << static_cast<char>(step.key);
  }
  // The figure shown in the subplot is checked; another figure can be chosen but carries no mark.
  EXPECT_EQ(GetPlotChoiceState(h(), id, c), kMenuEnabled | kMenuChecked);
  EXPECT_EQ(GetPlotChoiceState(h(), id, a), kMenuEnabled);
  // Backspace clears the choice; "+" then shows the first figure, "-" the last.
  EXPECT_EQ(DefaultKeyAction(id, fm.block(), 8), kOk);
  // A negative value means that the subplot shows no figure, so C loses its check mark in the next
  // line while staying enabled.
  EXPECT_LT(GetSubplotFigure(h(), id, 0, 0), 0);
  EXPECT_EQ(GetPlotChoiceState(h(), id, c), kMenuEnabled);
  EXPECT_EQ(DefaultKeyAction(id, fm.block(), '+'), kOk);
  EXPECT_EQ(GetSubplotFigure(h(), id, 0, 0), a);
  // 127 clears the choice just as 8 does. After it "-" starts from the last figure, where "+"
  // after the first clearing started from A.
  EXPECT_EQ(DefaultKeyAction(id, fm.block(), 127), kOk);
  EXPECT_EQ(DefaultKeyAction(id, fm.block(), '-'), kOk);
  EXPECT_EQ(GetSubplotFigure(h(), id, 0, 0), c);

  // Display options: each key toggles its bit of the selected subplots.
  int32_t options = 0;
  // Each row is a key and the grid kind expected after it, building on the row before. "g" turns
  // the basic grid on and off, "G" the full one. Pressing the other key while a grid is shown
  // switches the kind instead of clearing it: "g" on a full grid gives the basic one.
  const int32_t grids[][2] = {{'g', kOptGridBasic}, {'g', kOptGridNone}, {'G', kOptGridFull},
                              {'g', kOptGridBasic}, {'G', kOptGridFull}, {'G', kOptGridNone}};
  for (const auto& grid : grids) {
    EXPECT_EQ(DefaultKeyAction(id, fm.block(), grid[0]), kOk);
    GetSelectedFigureOptions(h(), id, &options, nullptr, nullptr);
    // Masked, because the options word holds other bits besides the grid kinds.
    EXPECT_EQ(options & kOptGridKinds, grid[1]) << static_cast<char>(grid[0]);
  }
  // The figure lets the user change its log and decibel scales and has a
  // valid scale to lock.
  uint8_t* sp = SubplotOf(FindWindowRecord(id, h()), 0);
  WriteField(sp, kSpScaleFlagsMask, kScaleLogX | kScaleLogY | kScaleDbY);
  WriteField(sp, kSpScaleValid, 1);
  int32_t flags = 0;
  GetSelectedScaleFlags(h(), id, &flags, nullptr, nullptr);
  // Taken after the subplot fields are written, so the comparisons below do not depend on how the
  // flags start.
  const int32_t before = flags;
  const int32_t scales[][2] = {{'l', kScaleLogX}, {'L', kScaleLogY}, {'d', kScaleDbY}};
  for (const auto& scale : scales) {
    EXPECT_EQ(DefaultKeyAction(id, fm.block(), scale[0]), kOk);
    GetSelectedScaleFlags(h(), id, &flags, nullptr, nullptr);
    // The expected bit is the opposite of its starting value: set if it was clear in `before`,
    // zero if it was set.
    EXPECT_EQ(flags & scale[1], scale[1] & ~before) << static_cast<char>(scale[0]);
    EXPECT_EQ(DefaultKeyAction(id, fm.block(), scale[0]), kOk);
    GetSelectedScaleFlags(h(), id, &flags, nullptr, nullptr);
    // A second press must restore all flags, not just the bit of that key.
    EXPECT_EQ(flags, before) << static_cast<char>(scale[0]);
  }
  bool mixed = false;
  // The lock is compared with its previous state instead of a fixed value, because "o" toggles it.
  const bool locked = IsSelectedScaleLocked(h(), id, &mixed);
  EXPECT_EQ(DefaultKeyAction(id, fm.block(), 'o'), kOk);
  EXPECT_NE(IsSelectedScaleLocked(h(), id, &mixed), locked);
  // A key without a default action is reported, not silently accepted.
  EXPECT_EQ(DefaultKeyAction(id, fm.block(), 'q'), kKxUndefinedElement);
}

TEST_F(HandlerEngineTest, PlotChoiceStatesFollowTheSelectionAndTheLayout) {
  const int32_t id = Start(kThreeFigures);
  const int32_t a = Entry(id, kRecordFigure, "A");
  const int32_t b = Entry(id, kRecordFigure, "B");
  ASSERT_EQ(SetGridLayoutWithUndo(h(), id, 2, 2), kOk);
  // A grid without a selection offers nothing.
  EXPECT_EQ(GetPlotChoiceState(h(), id, a), 0);
  // The selection is a bit mask with one bit for each subplot, so 0x2 selects the second one
  // alone. ChoosePlot then puts B there.
  WriteField(FindWindowRecord(id, h()), kWinSelection, 0x2);
  EXPECT_EQ(ChoosePlot(h(), id, b), kOk);
  EXPECT_EQ(GetPlotChoiceState(h(), id, b), kMenuEnabled | kMenuChecked);
  EXPECT_EQ(GetPlotChoiceState(h(), id, a), kMenuEnabled);
  // Two selected subplots: enabled, never checked.
  WriteField(FindWindowRecord(id, h()), kWinSelection, 0x3);
  // B is shown in one of the selected subplots, but a check mark needs a selection of exactly one.
  EXPECT_EQ(GetPlotChoiceState(h(), id, b), kMenuEnabled);
  // Free layout without a selection: room for another subplot and a known
  // figure enable the entry.
  WriteField(FindWindowRecord(id, h()), kWinSelection, 0);
  WriteField(FindWindowRecord(id, h()), kWinFreeLayout, 1);
  EXPECT_EQ(GetPlotChoiceState(h(), id, a), kMenuEnabled);
  // -2 is no figure record and id + 1000 is no window. Both give state 0 instead of an error.
  EXPECT_EQ(GetPlotChoiceState(h(), id, -2), 0);
  EXPECT_EQ(GetPlotChoiceState(h(), id + 1000, a), 0);
}

TEST_F(HandlerEngineTest, IdleDelaysFollowTheHandlersTime) {
  // One call of IdleDelay: its three arguments in order, then the delay expected from them.
  struct Case {
    int32_t mode;
    double cpu;
    double given;
    double delay;
  };
  // In mode 0 the delay depends on the handler's time, and the cases at the ends give 0.1 for 0.01
  // and 10 for 20. In mode 1 the given value is the delay itself, with 0.001 for zero. In mode 2
  // it acts as a rate, so 4 gives 1 / 4 = 0.25. Mode 7 gives 0.1.
  const Case cases[] = {
      {0, 0.45, 0, 0.5}, {0, 20, 0, 10}, {0, 0.01, 0, 0.1}, {1, 0, 0, 0.001}, {1, 2.5, 0.25, 0.25},
      {2, 1, 4, 0.25},   {7, 1, 1, 0.1},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(IdleDelay(c.mode, c.cpu, c.given), c.delay) << c.mode << " " << c.cpu;
  }
}

TEST_F(HandlerEngineTest, AFailingIdleHandlerStopsIdleProcessingUntilTheNextInit) {
  const int32_t id = Start("idle error('no')\n");
  // Set by hand, so that the handler may run when RunIdleHandler is called directly.
  WriteField(FindWindowRecord(id, h()), kWinIdleEnabled, 1);
  EXPECT_EQ(ReadField(FindWindowRecord(id, h()), kWinIdleState), 2);
  // The first call really runs the handler and returns its error, whichever status that is. The
  // second returns kCtlNotNow, which shows that the failure switched idle processing off.
  EXPECT_NE(RunIdleHandler(id, fm.block(), true), kCtlNotNow);
  EXPECT_EQ(RunIdleHandler(id, fm.block(), true), kCtlNotNow);
  // A reset initialises the application again and brings the idle state back to the 2 it had after
  // the start.
  EXPECT_EQ(ResetApplication(id, fm.block()), kOk);
  EXPECT_EQ(ReadField(FindWindowRecord(id, h()), kWinIdleState), 2);
}

TEST_F(HandlerEngineTest, SuspendedDrawingAndTheOldestLevelChangeNothing) {
  const int32_t id = Start(
      "variables n\n"
      "init n = 0\n"
      "figure \"F\"\n"
      "draw fprintf('draw\\n')\n");
  // Drops the drawing that Start made, so that the empty output expected below speaks for the
  // refresh and the undo.
  Out();
  // With this flag set, a refresh returns kOk without running the draw handler.
  AddWindowFlags(FindWindowRecord(id, h()), kUpdateSuspended);
  EXPECT_EQ(RefreshWindowDrawing(fm.block(), id), kOk);
  // Cleared before the undo. Otherwise the suspension alone would explain why the undo printed
  // nothing.
  ClearWindowFlags(FindWindowRecord(id, h()), kUpdateSuspended);
  // Nothing has changed since init, so there is no older level to return to. The call reports that
  // and must not redraw either.
  EXPECT_EQ(UndoApplication(id, fm.block()), kKxCannotUndo);
  EXPECT_EQ(Out(), "");
  EXPECT_FALSE(CanUndo(h(), id));
}

TEST_F(HandlerEngineTest, ExchangeTextTypesAndValues) {
  struct Case {
    const char* text;
    const char* type;
  };
  // Text without the header line counts as type "text". In the last case the quote is not closed,
  // and the type ends at the line's end: "open", without the value 3 that follows.
  const Case cases[] = {
      {"just text", "text"},
      {"%KX xdata \"pair\"\n[1 2]", "pair"},
      {"%KX xdata \"open\n3", "open"},
  };
  for (const Case& c : cases) {
    // The code passed chooses what is parsed out of the text: here the type instead of the value.
    // The result is left on the interpreter's stack and popped below.
    ASSERT_EQ(ParseXdataText(h(), kVarXdatatype, c.text, static_cast<int32_t>(std::strlen(c.text))),
              kOk);
    char buffer[64];
    int32_t n = 0;
    ASSERT_EQ(PopStringToBuffer(ctx(), buffer, sizeof buffer, &n), kOk);
    // Built from the returned length, so the comparison does not rely on a terminating zero in the
    // buffer.
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)), c.type);
  }
}

TEST_F(HandlerEngineTest, ExchangeTextCallingAnUntrustedBuiltinIsRefused) {
  // The header line is well formed, so the refusal comes from the value, an expression that calls
  // dialog.
  const char text[] = "%KX xdata \"x\"\ndialog('hi')";
  // Kept to check that the refused expression leaves no value on the interpreter's stack.
  const int32_t top = ctx()->descTop;
  // sizeof counts the literal's closing zero, which is not part of the exchange text.
  EXPECT_EQ(ParseXdataText(h(), kVarXdata, text, static_cast<int32_t>(sizeof text - 1)),
            kErrBadArg);
  EXPECT_EQ(ctx()->descTop, top);
  EXPECT_EQ(fm.out, "");
}

TEST_F(HandlerEngineTest, ImportsReadTheValueAndTheLinkLine) {
  const int32_t id = Start(
      "variables n\n"
      "init n = 0\n"
      "import \"Num\" n = _xdata\n"
      "watch {n} fprintf('n=%d\\n', n)\n");
  const int32_t entry = Entry(id, kRecordImport, "Num");
  // The value after the header lines is an expression, not just a literal: 41 + 1 is evaluated to
  // 42. The link line carries two numbers for the record, read as decimal, so 03 is 3.
  const std::string text = "%KX xdata \"num\"\n%KX link 03 12\n41 + 1\n";
  EXPECT_EQ(RunImportHandler(text.c_str(), fm.block(), id, entry, -1), kOk) << fm.err;
  // Assigning n triggers the watch handler. Out() covers the start as well, so the single line
  // also shows that init's n = 0 did not trigger it.
  EXPECT_EQ(Out(), "n=42\n");
  int32_t header = 0;
  ASSERT_EQ(FindApplicationHeader(h(), id, &header), kOk);
  // The entry is relative to the application's header, hence the sum. The two link numbers land in
  // words 2 and 3 of the import record.
  EXPECT_EQ(RecordWord(h(), header + entry + 2), 3);
  EXPECT_EQ(RecordWord(h(), header + entry + 3), 12);
}

TEST_F(HandlerEngineTest, MenuStatesComeFromTheMenuFlagsFunction) {
  const int32_t id = Start(
      "variables v\n"
      "init v = 2\n"
      "menu \"Go\" _enable(v > 2) _checkmark(v == 2) v = v + 1\n");
  const int32_t entry = Entry(id, kRecordMenu, "Go");
  // With v = 2, the condition v > 2 fails and v == 2 holds: the entry is checked but not enabled.
  EXPECT_EQ(CallMenuFlagsFunction(h(), id, nullptr, 0), kOk) << fm.err;
  EXPECT_EQ(UpdateMenuStates(h(), id, entry, 1, nullptr, 0), kMenuChecked);
  // The handler is run directly and does not look at the entry's state. It raises v to 3, which
  // reverses both conditions, so the next line finds the entry enabled and unchecked.
  EXPECT_EQ(RunMenuHandler(id, fm.block(), entry), kOk);
  EXPECT_EQ(UpdateMenuStates(h(), id, entry, 2, nullptr, 0), kMenuEnabled);
}

// _I and _E hold one flag per import record and export entry; the
// alternative handlers of an import entry make it enabled when any one is.
TEST_F(HandlerEngineTest, ImportAndExportStatesReadOneFlagPerRecord) {
  // With a = 2, M and E2 are enabled. An import with an empty label is an alternative of the
  // labelled one before it, so I1 is enabled through its second record. That makes I2 the third
  // import record though the second entry: taking flags by entry number would read the true flag
  // of a == 2 and wrongly enable it.
  const int32_t id = Start(
      "variables a\n"
      "init a = 2\n"
      "menu \"M\" _enable(a == 2) _checkmark(a == 1) a = 0\n"
      "export \"E1\" _enable(a == 1) _xdata = 1\n"
      "export \"E2\" _enable(a == 2) _xdata = 2\n"
      "export \"E3\" _enable(a == 3) _xdata = 3\n"
      "import \"I1\" _enable(a == 5) a = 1\n"
      "import \"\" _enable(a == 2) a = 2\n"
      "import \"I2\" _enable(a == 1) a = 3\n");
  const struct {
    int32_t kind;
    const char* label;
    uint8_t state;
  } cases[] = {
      {kRecordMenu, "M", kMenuEnabled},   {kRecordExport, "E1", 0},
      {kRecordExport, "E2", kMenuEnabled}, {kRecordExport, "E3", 0},
      {kRecordImport, "I1", kMenuEnabled}, {kRecordImport, "I2", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UpdateMenuStates(h(), id, Entry(id, c.kind, c.label), 1, nullptr, 0), c.state)
        << c.label;
  }
}

// The exchange type chooses the first alternative handler that accepts it;
// none accepting gives kKxUndefinedElement.
TEST_F(HandlerEngineTest, TheExchangeTypeChoosesTheImportHandler) {
  // "Data" has three alternatives, one for each of the types a, b and c. Type d matches none of
  // them. "Other" is a separate entry, so it takes no part in the choice.
  const int32_t id = Start(
      "variables v, which\n"
      "init [v, which] = deal(0, 'none')\n"
      "import \"Data\" _enable(strcmp(_xdatatype, 'a')) [v, which] = deal(_xdata, 'A')\n"
      "import \"\" _enable(strcmp(_xdatatype, 'b')) [v, which] = deal(_xdata, 'B')\n"
      "import \"\" _enable(strcmp(_xdatatype, 'c')) [v, which] = deal(_xdata, 'C')\n"
      "import \"Other\" _enable(strcmp(_xdatatype, 'zzz')) v = -1\n"
      "watch {which} fprintf('%s\\n', which)\n");
  Out();
  const struct {
    const char* type;
    Status status;
    const char* out;
  } cases[] = {
      {"a", kOk, "A\n"}, {"b", kOk, "B\n"}, {"c", kOk, "C\n"}, {"d", kKxUndefinedElement, ""}};
  for (const auto& c : cases) {
    // The value is 5 for all types, so `which` is what tells the handlers apart. It changes with
    // each accepted type, and that fires the watch handler.
    const std::string text = std::string("%KX xdata \"") + c.type + "\"\n5\n";
    EXPECT_EQ(RunImportHandler(text.c_str(), fm.block(), id, Entry(id, kRecordImport, "Data"), -1),
              c.status)
        << c.type;
    EXPECT_EQ(Out(), c.out) << c.type;
  }
}

// A failing _menuFlags leaves every entry enabled and nothing behind on
// the interpreter's stacks: later handlers run as before.
TEST_F(HandlerEngineTest, AFailingMenuFlagsFunctionLeavesEntriesEnabledAndHandlersWorking) {
  // a holds one element, so a(5) fails inside the function that computes the flags. The handlers
  // themselves are sound and must go on working.
  const int32_t id = Start(
      "variables a\n"
      "init a = 0\n"
      "menu \"One\" _enable(a(5) > 0) a = a + 1\n"
      "keydown \"v\" fprintf('a=%g\\n', a)\n");
  const int32_t entry = Entry(id, kRecordMenu, "One");
  // Both depths are taken before the first failure and compared after each of the three, so that
  // even one frame or value left behind is noticed.
  const int32_t frames = ctx()->frameIndex;
  const int32_t values = ctx()->descTop;
  // A different stamp is passed on each round, so the failing function is asked for again.
  for (int32_t stamp = 1; stamp <= 3; ++stamp) {
    EXPECT_EQ(UpdateMenuStates(h(), id, entry, stamp, nullptr, 0), kMenuEnabled);
    EXPECT_EQ(ctx()->frameIndex, frames);
    EXPECT_EQ(ctx()->descTop, values);
  }
  Out();
  EXPECT_EQ(HandleKeyDown(fm.block(), id, 'v'), kOk) << fm.err;
  EXPECT_EQ(Out(), "a=0\n");
  // The failed flags do not keep the handler from running: a goes from 0 to 1.
  EXPECT_EQ(RunMenuHandler(id, fm.block(), entry), kOk) << fm.err;
  EXPECT_EQ(HandleKeyDown(fm.block(), id, 'v'), kOk) << fm.err;
  EXPECT_EQ(Out(), "a=1\n");
}

// The menu structure as the shell's menu builder walks it: "T:" marks a
// title, "S:" a submenu's start, "S-" its end, "--" a separator.
std::string MenuWalk(FrameworkHeader* h, int32_t id, bool submenus, bool titles) {
  std::string out;
  // The walk starts at -1, and NextMenuRecord moves the position on with each call until it
  // returns non-zero.
  int32_t position = -1;
  const char* text = nullptr;
  int32_t length = 0;
  uint8_t submenu = 0;
  uint8_t title = 0;
  // Null pointers ask for the flattened walk. The two flags then keep their initial 0, so a record
  // without text can only come out as "--".
  while (NextMenuRecord(h, id, kMenuEntries, &position, &text, &length, submenus ? &submenu : nullptr,
                        titles ? &title : nullptr) == 0) {
    if (!out.empty()) out += ",";
    const std::string label = text != nullptr ? std::string(text, static_cast<size_t>(length)) : "";
    // The order of the tests matters. A title is recognised first; a submenu record with text is a
    // start and one without text an end. Only then does a missing text mean a separator.
    out += title ? "T:" + label : submenu && text != nullptr ? "S:" + label : submenu ? "S-" : text == nullptr ? "--" : label;
  }
  return out;
}

TEST_F(HandlerEngineTest, EntriesOutsideMenusStandUnderASettingsTitle) {
  // Entries outside a menu get a title of their own, Settings. Separators at the start and the end
  // are dropped, and two in a row become one. The flattened walk has no title but the same
  // separators.
  const int32_t id = Start(
      "variables n\n"
      "separator\n"
      "menu \"A\" n = 1\n"
      "separator\n"
      "separator\n"
      "menu \"B\" n = 2\n"
      "separator\n");
  EXPECT_EQ(MenuWalk(h(), id, true, true), "T:Settings,A,--,B");
  EXPECT_EQ(MenuWalk(h(), id, false, false), "A,--,B");
}

TEST_F(HandlerEngineTest, MenuStructureWithTitlesSubmenusAndSeparators) {
  // Covers the separator rules inside menus: those after a title or before endmenu vanish and
  // doubles merge. The submenu "Empty" holds nothing but a separator, so it is left out
  // altogether, with its start and end.
  const int32_t id = Start(
      "variables n\n"
      "beginmenu \"File\"\n"
      "separator\n"
      "menu \"Open\" n = 2\n"
      "separator\n"
      "separator\n"
      "menu \"Save\" n = 3\n"
      "beginsubmenu \"Recent\"\n"
      "menu \"R1\" n = 4\n"
      "endsubmenu\n"
      "beginsubmenu \"Empty\"\n"
      "separator\n"
      "endsubmenu\n"
      "separator\n"
      "endmenu\n"
      "beginmenu \"Lang\"\n"
      "beginlanguage \"en;English\"\n"
      "endlanguage\n"
      "beginlanguage \"de;Deutsch\"\n"
      "beginsubmenu \"Nur deutsch\"\n"
      "menu \"D1\" n = 5\n"
      "endsubmenu\n"
      "endlanguage\n"
      "menu \"Any\" n = 6\n"
      "endmenu\n");
  // The first language is current: the German submenu is left out.
  EXPECT_EQ(MenuWalk(h(), id, true, true), "T:File,Open,--,Save,S:Recent,R1,S-,T:Lang,Any");
  // Flattened: the records of titles and submenus stand as separators.
  EXPECT_EQ(MenuWalk(h(), id, false, false), "Open,--,Save,--,R1,--,Any");
  // Once "de" is current, the submenu "Nur deutsch" and its entry D1 appear in the same walk.
  ASSERT_EQ(SelectLanguageByName(2, id, h(), "de"), kOk);
  EXPECT_EQ(MenuWalk(h(), id, true, true),
            "T:File,Open,--,Save,S:Recent,R1,S-,T:Lang,S:Nur deutsch,D1,S-,Any");
  // The entries alone, for the states and the labels.
  std::string labels;
  // A fresh walk with its own position. It runs after the language change, which is why D1 is
  // among the labels.
  int32_t position = -1;
  const char* text = nullptr;
  int32_t length = 0;
  while (NextMenuEntry(h(), id, kMenuEntries, &position, &text, &length) == 0) {
    labels += std::string(text, static_cast<size_t>(length)) + ",";
  }
  EXPECT_EQ(labels, "Open,Save,R1,D1,Any,");
  // Kind 5 has no record to give here, while 6 is not accepted as a kind at all; the two statuses
  // keep these cases apart.
  EXPECT_EQ(NextMenuRecord(h(), id, 5, &position, &text, &length), kKxUndefinedElement);
  EXPECT_EQ(NextMenuRecord(h(), id, 6, &position, &text, &length), kErrIllegal);
}

TEST_F(HandlerEngineTest, AMenuStructureEndsAtAHeaderRecord) {
  // Menu N and its entry B stand after the header record, so the walk does not reach them,
  // although they belong to the same source.
  const int32_t id = Start(
      "variables n\n"
      "beginmenu \"M\"\n"
      "menu \"A\" n = 1\n"
      "endmenu\n"
      "header \"h\"\n"
      "beginmenu \"N\"\n"
      "menu \"B\" n = 2\n"
      "endmenu\n");
  EXPECT_EQ(MenuWalk(h(), id, true, true), "T:M,A");
}

TEST_F(HandlerEngineTest, AutoGivesEachDefinitionItsOwnNumber) {
  // ka and kb differ, which gives the 0, and ka equals itself, which gives the 1: a definition's
  // number stays the same at each use.
  const int32_t id = Start(
      "keydown \"a\" fprintf('%d %d\\n', ka == kb, ka == ka)\n"
      "keydown \"o\" _auto\n"
      "functions {@\ndefine ka = _auto\ndefine kb = _auto\n@}\n");
  EXPECT_EQ(HandleKeyDown(fm.block(), id, 'a'), kOk) << fm.err;
  EXPECT_EQ(Out(), "0 1\n");
  // _auto has a meaning only as the value of a define. A handler body and the command line both
  // refuse it.
  EXPECT_EQ(HandleKeyDown(fm.block(), id, 'o'), kErrBadContext);
  EXPECT_EQ(Eval("_auto"), kErrBadContext);
}

TEST_F(HandlerEngineTest, FindstrWarnsThenFindsAsStrfind) {
  // 'bc' starts at positions 2 and 5 of 'abcabc'. The warning goes to the error text and does not
  // disturb the output or the status.
  EXPECT_EQ(Eval("fprintf('%d,', findstr('abcabc', 'bc'))"), kOk);
  EXPECT_EQ(fm.out, "2,5,");
  EXPECT_EQ(fm.err, "Warning: call to obsolete function findstr, replaced by strfind\n");
  // The replacement does not loosen the argument check: a number as the pattern is still refused.
  EXPECT_EQ(Eval("findstr('a', 1)"), kErrWrongArgType);
}

// Dialog replies for standard input: each call takes the next; none left
// declines.
struct TypedLines {
  std::vector<std::string> lines;
  std::vector<std::string> prompts;
  static bool Reply(const DialogRequest& request, void* data) {
    auto* t = static_cast<TypedLines*>(data);
    // The prompt comes with a length and is copied by it. It is recorded before the check for
    // remaining lines, so a declined request counts too.
    t->prompts.emplace_back(request.prompt, static_cast<size_t>(request.promptLength));
    if (t->lines.empty()) return false;
    const std::string line = t->lines.front();
    t->lines.erase(t->lines.begin());
    // A line longer than the host's buffer is cut to its capacity, and the length reported is the
    // number of bytes copied.
    const auto size = static_cast<int32_t>(line.size());
    *request.length = size < request.capacity ? size : request.capacity;
    std::memcpy(request.buffer, line.data(), static_cast<size_t>(*request.length));
    return true;
  }
};

TEST_F(HandlerEngineTest, HandlersReadStandardInputLineByLineThroughTheHost) {
  const int32_t id = Start(
      "keydown \"i\" fprintf('[%s][%s]\\n', fgetl(0), fgets(0))\n"
      "keydown \"e\" fprintf('%d\\n', isempty(fgetl(0)))\n");
  TypedLines typed;
  // The first line has no line end and the second ends in CR. fgetl returns "one" and fgets
  // returns "two" with its line end.
  typed.lines = {"one", "two\r"};
  fm.host.record.dialog = &TypedLines::Reply;
  fm.host.record.dialogData = &typed;
  EXPECT_EQ(HandleKeyDown(fm.block(), id, 'i'), kOk) << fm.err;
  // CR reads as LF; fgets keeps the line end.
  EXPECT_EQ(Out(), "[one][two\n]\n");
  EXPECT_EQ(typed.prompts, (std::vector<std::string>{"Standard input", "Standard input"}));
  // A declined request is the end of input.
  EXPECT_EQ(HandleKeyDown(fm.block(), id, 'e'), kOk) << fm.err;
  EXPECT_EQ(Out(), "1\n");
  // Outside handlers standard input is not the host's to ask for.
  EXPECT_EQ(Eval("fprintf('%d\\n', isempty(fgetl(0)))"), kOk);
  EXPECT_EQ(Out(), "1\n");
  // Two requests from key "i" and one from key "e". The command line above read end of input
  // without adding a fourth.
  EXPECT_EQ(typed.prompts.size(), 3u);
}

TEST_F(HandlerEngineTest, TheStandardInputHookServesOnlyDescriptorZeroInAHandler) {
  char buffer[8];
  int32_t n = -1;
  fm.host.record.dialog = &TypedLines::Reply;
  EXPECT_EQ(ReadStandardInputHook(ctx(), 3, buffer, 8, &n, nullptr), kCtlHookNotMine);
  // Descriptor 0 alone is not enough: with no handler running the hook passes. Once the header
  // field is set below, the same call answers kCtlNeedInput.
  EXPECT_EQ(ReadStandardInputHook(ctx(), 0, buffer, 8, &n, nullptr), kCtlHookNotMine);
  WriteHeader(h(), kHdrHandlerRunning, 1);
  EXPECT_EQ(ReadStandardInputHook(ctx(), 0, buffer, 8, &n, nullptr), kCtlNeedInput);
  // Stands in for the host's reply: the typed line and the state that says a line is ready.
  HeaderHost(h())->typedLine = "abc\n";
  HeaderHost(h())->typedState = kInputLine;
  // With room for two bytes the read takes "ab", and the rest of the line stays for the next read,
  // which gets "c" and the line end.
  EXPECT_EQ(ReadStandardInputHook(ctx(), 0, buffer, 2, &n, nullptr), kOk);
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)), "ab");
  EXPECT_EQ(ReadStandardInputHook(ctx(), 0, buffer, 8, &n, nullptr), kOk);
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)), "c\n");
  // The line is read: the next read asks again.
  EXPECT_EQ(ReadStandardInputHook(ctx(), 0, buffer, 8, &n, nullptr), kCtlNeedInput);
  // The field was set by hand, so no handler's end would clear it.
  WriteHeader(h(), kHdrHandlerRunning, 0);
}

// A clock that moves a fixed step at every reading of the progress slot,
// and the progress calls it sees.
struct ProgressLog {
  double now = 0;
  double step = 0.03;
  std::vector<std::string> calls;
  static double Clock(void* data, double* slot, bool wallTime, bool restart) {
    auto* log = static_cast<ProgressLog*>(data);
    // Only wall-time readings move the clock, so other readings do not disturb the fixed step.
    if (wallTime) log->now += log->step;
    // The slot holds the time of the last restart. The elapsed time is taken before a restart
    // overwrites it.
    const double elapsed = log->now - *slot;
    if (restart) *slot = log->now;
    return elapsed;
  }
  static void Report(bool active, double elapsed, double fraction, void* data) {
    char line[64];
    // Two decimals make the calls comparable as text, for example "1 0.51" followed by the
    // fraction.
    std::snprintf(line, sizeof line, "%d %.2f %.2f", active ? 1 : 0, elapsed, fraction);
    static_cast<ProgressLog*>(data)->calls.emplace_back(line);
  }
};

TEST_F(HandlerEngineTest, ProgressIsReportedFromHalfASecondEveryTenthAndEnded) {
  const int32_t id = Start(
      "keydown \"p\" work(100000)\n"
      "keydown \"q\" work(3)\n"
      "functions {@\nfunction work(n)\nfor k = 1:n\n  progress(k / n);\nend\n@}\n");
  ProgressLog log;
  FrameworkHostRecord* host = HeaderHost(h());
  host->clock = &ProgressLog::Clock;
  host->clockData = &log;
  host->progress = &ProgressLog::Report;
  host->progressData = &log;
  // A short handler reports nothing, not even its end.
  EXPECT_EQ(HandleKeyDown(fm.block(), id, 'q'), kOk) << fm.err;
  EXPECT_TRUE(log.calls.empty());
  EXPECT_EQ(HandleKeyDown(fm.block(), id, 'p'), kOk) << fm.err;
  // At least four calls leave two or more for the loop below, which skips the first and the last.
  ASSERT_GE(log.calls.size(), 4u);
  // The engine reads the clock at each of the interpreter's break checks:
  // 30 ms a check.
  EXPECT_EQ(log.calls[0].substr(0, 6), "1 0.51");
  for (size_t k = 1; k + 1 < log.calls.size(); ++k) {
    double previous = 0, elapsed = 0, fraction = 0;
    int active = 0;
    std::sscanf(log.calls[k - 1].c_str(), "%d %lf", &active, &previous);
    std::sscanf(log.calls[k].c_str(), "%d %lf %lf", &active, &elapsed, &fraction);
    EXPECT_EQ(active, 1);
    // Three steps make 0.09, short of a tenth, so reports come four steps apart, at 0.12. The
    // small tolerance is enough because both times were printed as hundredths.
    EXPECT_NEAR(elapsed - previous, 0.12, 1e-9) << log.calls[k];
    EXPECT_GT(fraction, 0);
    EXPECT_LE(fraction, 1);
  }
  // The closing call is inactive, with no elapsed time and -1 in place of a fraction.
  EXPECT_EQ(log.calls.back(), "0 0.00 -1.00");
}

TEST_F(HandlerEngineTest, AHandlerStoppedForTheDebuggerShowsItsVariables) {
  const int32_t id = Start(
      "keydown \"d\" stepped(3)\n"
      "keydown \"a\" fprintf('after\\n')\n"
      "functions {@\n"
      "function stepped(n)\ntotal = 0;\nfor k = 1:n\n  total = total + k;\nend\ninner(total);\n"
      "function inner(total)\nshown = total;\n"
      "@}\n");
  // Breakpoints on every line of inner: the first statement stops.
  const int32_t inner = FindFunctionInScope(ctx(), "inner", 5, ApplicationModuleWord(h(), id));
  ASSERT_GE(inner, 0);
  // More lines than the application's source has, so each line of inner is covered without knowing
  // how they are numbered.
  constexpr int32_t kLines = 40;
  int32_t block = -1;
  ASSERT_EQ(AllocVarBlock(ctx(), kLines, false, &block), kOk);
  // The allocation yields an offset, so the address is formed from heapBase afterwards. Each
  // breakpoint takes two words, function then line: number 3 uses words 6 and 7.
  auto* pairs = reinterpret_cast<int32_t*>(ctx()->heapBase + block);
  for (int32_t line = 0; line < kLines; ++line) {
    pairs[2 * line] = inner;
    pairs[2 * line + 1] = line;
  }
  ctx()->breakpointBlock = block;
  ctx()->breakpointCount = kLines;
  fm.err.clear();
  EXPECT_EQ(HandleKeyDown(fm.block(), id, 'd'), kCtlDebugStop);
  // The loop in stepped adds 1 + 2 + 3, so inner is called with 6. It stops before its first
  // statement, and `shown` is therefore not listed.
  EXPECT_EQ(fm.err, "Cannot step in KX handlers.\nLocal variables:\ntotal = 6;\n");
  // The count and the block are reset before the memory is freed, so that the interpreter is not
  // left with a table pointing at a released block.
  ctx()->breakpointCount = 0;
  ctx()->breakpointBlock = -1;
  FreeVarBlock(ctx(), block);
  // The stop is over: handlers run again.
  EXPECT_EQ(HandleKeyDown(fm.block(), id, 'a'), kOk) << fm.err;
  EXPECT_EQ(Out(), "after\n");
}

TEST_F(HandlerEngineTest, EntriesUsingTheSubplotParameterNeedOneSelectedSubplot) {
  const int32_t id = Start(
      "variables v\n"
      "init v = 0\n"
      "menu \"Param\" _param = 1\n"
      "menu \"Plain\" v = 1\n");
  // Two subplots side by side. Selection 3 picks both, which disables the entry that uses _param
  // and leaves the plain one enabled. Selection 2 picks one, and the first entry becomes
  // available.
  SetGridLayout(h(), id, 1, 2);
  const int32_t param = Entry(id, kRecordMenu, "Param");
  const int32_t plain = Entry(id, kRecordMenu, "Plain");
  WriteField(FindWindowRecord(id, h()), kWinSelection, 3);
  EXPECT_EQ(UpdateMenuStates(h(), id, param, 1, nullptr, 0), 0);
  EXPECT_EQ(UpdateMenuStates(h(), id, plain, 1, nullptr, 0), kMenuEnabled);
  WriteField(FindWindowRecord(id, h()), kWinSelection, 2);
  EXPECT_EQ(UpdateMenuStates(h(), id, param, 2, nullptr, 0), kMenuEnabled);
}

TEST_F(HandlerEngineTest, EventNamesMessagesAndIdleRequests) {
  const int32_t id = Start(
      "keydown \"e\" fprintf('[%s]', _event)\n"
      "keydown \"m\" _msg(sprintf('one\\ntwo'))\n"
      "keydown \"t\" idle2()\n"
      "functions {@\nfunction idle2\n_idletime(0.5);\n_idleprop(2);\n@}\n");
  int32_t header = 0;
  int32_t record = -1;
  ASSERT_EQ(FindApplicationHeader(h(), id, &header), kOk);
  // FindHandlerRecord gives a position in the region, while HandlerCallForRecord takes one
  // relative to the application's header, hence the subtraction below.
  ASSERT_EQ(FindHandlerRecord(h(), id, &record, kRecordKeyDown), kOk);
  // The keydown handler's code run as the mouse handlers the interaction calls.
  for (HandlerKind kind : {kHandlerMouseDragCont, kHandlerMouseDrag}) {
    // The same code runs under both kinds, so the difference in _event comes from the kind alone:
    // empty for kHandlerMouseDragCont, "mousedrag" for kHandlerMouseDrag.
    HandlerCall call;
    ASSERT_EQ(HandlerCallForRecord(h(), id, record - header, kind, "mouse", &call), kOk);
    EXPECT_EQ(InvokeHandler(fm.block(), call), kOk) << fm.err;
  }
  EXPECT_EQ(Out(), "[][mousedrag]");
  std::string shown;
  fm.host.record.statusText = [](FrameworkHeader*, int32_t, const char* text, void* data) {
    *static_cast<std::string*>(data) = text;
  };
  fm.host.record.statusData = &shown;
  EXPECT_EQ(HandleKeyDown(fm.block(), id, 'm'), kOk) << fm.err;
  // The message has two lines, and the host is given the first.
  EXPECT_EQ(shown, "one");
  EXPECT_EQ(ReadField(FindWindowRecord(id, h()), kWinStatusSet), 1);
  // Both requests are made in a function called by the handler, not in the handler itself. The
  // later one decides: mode 2 with the value 2, not the 0.5 given to _idletime.
  EXPECT_EQ(HandleKeyDown(fm.block(), id, 't'), kOk) << fm.err;
  EXPECT_EQ(ReadField(FindWindowRecord(id, h()), kWinIdleMode), 2);
  EXPECT_EQ(ReadField(FindWindowRecord(id, h()), kWinNextIdle), 2.0);
}

TEST_F(HandlerEngineTest, ContextBuiltinsWithoutAWindow) {
  // With no window the builtins still return values of their usual kind: _x is empty, _v is a
  // struct without fields and _width is 0.
  PlotContextOf(ctx())->windowId = -1;
  EXPECT_EQ(
      Eval("fprintf('%d %d %d %d\\n', isempty(_x), isstruct(_v), numel(fieldnames(_v)), _width)"),
      kOk);
  EXPECT_EQ(fm.out, "1 1 0 0\n");
}

}  // namespace
}  // namespace kx::testing

namespace kx::testing {
namespace {

// Adds nothing to the fixture; it gives the tests of calls between instances a suite name of their
// own.
class InstanceBuiltinsTest : public HandlerEngineTest {};

TEST_F(InstanceBuiltinsTest, KxcallReturnsTheXdataOutputAndStoresTheOthers) {
  // Called with 5, "pair" returns 2 * 5 = 10 to the caller and stores 5 + 1 = 6 in its own m.
  // "none" sets no output at all.
  const int32_t target = Start(
      "variables m\n"
      "init m = 0\n"
      "publichandler \"pair\" [_xdata, m] = deal(2 * _xdata, _xdata + 1)\n"
      "publichandler \"none\" fprintf('none\\n')\n");
  // The target's id is written into the caller's source, so the target has to be started first.
  const int32_t caller = Start(
      "variables r\n"
      "keydown \"p\" r = kxcall(" + std::to_string(target) + ", 'pair', 5)\n"
      "keydown \"n\" r = kxcall(" + std::to_string(target) + ", 'none')\n"
      "watch {r} fprintf('r=%d %d\\n', isempty(r), sum(r))\n");
  Out();
  // Clears all flags, so that a draw flag found later can only come from the calls below.
  ClearWindowFlags(FindWindowRecord(target, h()), ~0);
  // Without an _xdata output the call returns an empty value: isempty gives 1 and sum gives 0. No
  // variable of the target changed, so it needs no new drawing.
  EXPECT_EQ(HandleKeyDown(fm.block(), caller, 'n'), kOk);
  EXPECT_EQ(Out(), "none\nr=1 0\n");
  EXPECT_EQ(WindowFlags(FindWindowRecord(target, h())) & kUpdateDraw, 0);
  EXPECT_EQ(HandleKeyDown(fm.block(), caller, 'p'), kOk) << fm.err;
  EXPECT_EQ(Out(), "r=0 10\n");
  // Storing m changed the target, which now has to be drawn again, although the key went to the
  // caller.
  EXPECT_NE(WindowFlags(FindWindowRecord(target, h())) & kUpdateDraw, 0);
  EXPECT_EQ(PushApplicationVariable(FirstVariable(target), 0, h(), target), kOk);
  double m = 0;
  ASSERT_EQ(PopRealScalar(ctx(), &m), kOk);
  EXPECT_EQ(m, 6);
}

// The called handler's names are those of its own application, never the
// caller's, even when the caller has a function of the same name.
TEST_F(InstanceBuiltinsTest, KxcallRunsTheHandlerInItsOwnApplicationsFunctions) {
  // Both applications define `work`, adding 1 here and 100 in the caller. Two calls from b = 0
  // must give 2; the caller's function would have left 200.
  const int32_t target = Start(
      "variables b\n"
      "init b = 0\n"
      "publichandler \"h\" b = work(b)\n"
      "functions {@\n"
      "function b = work(b)\n"
      "b = b + 1;\n"
      "@}\n");
  const int32_t caller = Start(
      "keydown \"c\" kxcall(" + std::to_string(target) + ", 'h')\n"
      "functions {@\n"
      "function b = work(b)\n"
      "b = b + 100;\n"
      "@}\n");
  EXPECT_EQ(HandleKeyDown(fm.block(), caller, 'c'), kOk) << fm.err;
  // The second call starts from the stored 1, so it checks both that the first result was kept and
  // that the lookup still finds the target's function.
  EXPECT_EQ(HandleKeyDown(fm.block(), caller, 'c'), kOk) << fm.err;
  EXPECT_EQ(PushApplicationVariable(FirstVariable(target), 0, h(), target), kOk);
  double b = 0;
  ASSERT_EQ(PopRealScalar(ctx(), &b), kOk);
  EXPECT_EQ(b, 2);
}

TEST_F(InstanceBuiltinsTest, KxcallGivesTheCallerBackWhenAnErrorUnwindsTheHandler) {
  // "who" prints the instance it runs in, and "fail" raises an error. The caller's keys cover a
  // normal return, an error caught inside a function, and one that ends the whole handler.
  const int32_t target = Start(
      "publichandler \"who\" fprintf('in %d\\n', kxcurrentinstance)\n"
      "publichandler \"fail\" error('no')\n");
  const std::string t = std::to_string(target);
  const int32_t caller = Start(
      "keydown \"w\" plain(" + t + ")\n"
      "keydown \"c\" guarded(" + t + ")\n"
      "keydown \"f\" kxcall(" + t + ", 'fail')\n"
      "keydown \"a\" fprintf('then %d\\n', kxcurrentinstance)\n"
      "functions {@\n"
      "function plain(t)\n"
      "kxcall(t, 'who');\n"
      "fprintf('back %d\\n', kxcurrentinstance);\n"
      "function guarded(t)\n"
      "try\n"
      "  kxcall(t, 'fail');\n"
      "catch\n"
      "end\n"
      "fprintf('caught %d\\n', kxcurrentinstance);\n"
      "@}\n");
  Out();
  const std::string c = std::to_string(caller);
  EXPECT_EQ(HandleKeyDown(fm.block(), caller, 'w'), kOk) << fm.err;
  EXPECT_EQ(HandleKeyDown(fm.block(), caller, 'c'), kOk) << fm.err;
  // This error is not caught, so it unwinds the called handler and the calling one. The next key
  // must still find the caller as the current instance.
  EXPECT_NE(HandleKeyDown(fm.block(), caller, 'f'), kOk);
  EXPECT_EQ(HandleKeyDown(fm.block(), caller, 'a'), kOk) << fm.err;
  EXPECT_EQ(Out(), "in " + t + "\nback " + c + "\ncaught " + c + "\nthen " + c + "\n");
  // Each nested call was taken off again, also where an error skipped the normal return.
  EXPECT_EQ(HeaderHost(h())->callDepth, 0);
}

TEST_F(InstanceBuiltinsTest, SelectionTitlesAndErrors) {
  const int32_t id = Start(
      "title \"T\"\n"
      "keydown \"s\" fprintf('%d,', kxselect([1 3]))\n"
      "keydown \"o\" kxselect(5)\n"
      "keydown \"t\" fprintf('%s\\n', kxinstancetitle(kxcurrentinstance()))\n"
      "keydown \"b\" kxinstancetitle(999)\n"
      "keydown \"g\" fprintf('%d%d\\n', kxguicmd('sandbox'), kxguicmd('sandbox', 'c'))\n");
  // Four subplots: selecting 1 and 3 is valid and kxselect returns them, while 5 is out of range.
  SetGridLayout(h(), id, 2, 2);
  EXPECT_EQ(HandleKeyDown(fm.block(), id, 's'), kOk);
  EXPECT_EQ(Out(), "1,3,");
  EXPECT_EQ(HandleKeyDown(fm.block(), id, 'o'), kErrOutOfRangeArg);
  EXPECT_EQ(HandleKeyDown(fm.block(), id, 't'), kOk);
  EXPECT_EQ(Out(), "T\n");
  // Makes sure that the message searched for comes from this key.
  fm.err.clear();
  EXPECT_NE(HandleKeyDown(fm.block(), id, 'b'), kOk);
  EXPECT_NE(fm.err.find("Bad KX instance ID"), std::string::npos) << fm.err;
  EXPECT_EQ(HandleKeyDown(fm.block(), id, 'g'), kOk);
  EXPECT_EQ(HandleKeyDown(fm.block(), id, 'g'), kOk);
  // Both presses print 0 for the plain form and 1 for the form with 'c', so the plain form still
  // answers 0 after the first press.
  EXPECT_EQ(Out(), "01\n01\n");
  EXPECT_TRUE(IsWindowSandboxed(id, h()));
}

}  // namespace
}  // namespace kx::testing

namespace kx::testing {
namespace {

// The text of export "T" of an application started in a block of `size`
// bytes that may grow to 64 MB; the status in *status.
std::string ExportFromBlockOf(int64_t size, const std::string& app, Status* status) {
  // A framework instance of its own, apart from the fixture, so that the starting size can be
  // chosen. Each step that fails returns an empty text and leaves its status for the caller.
  FrameworkMemory fm(size, 64 << 20);
  *status = fm.status;
  if (fm.status != 0) return "";
  int32_t id = -1;
  *status = CompileApplicationSource(fm.h(), &id, app.data(), static_cast<int32_t>(app.size()),
                                     nullptr, 0);
  if (*status != 0) return "";
  // The same start as in the fixture: compile and init pending, then carried out by HandleResize.
  // The figure in the second case is drawn here, which fills the heap before the export begins.
  WriteField(FindWindowRecord(id, fm.h()), kWinUpdateFlags, kUpdateCompile | kUpdateInit);
  if ((*status = HandleResize(fm.block())) != 0) return "";
  std::string text;
  *status = RunExportHandler(id, fm.block(), FindLabelledRecord(fm.h(), id, kRecordExport, "T"),
                             &text);
  return text;
}

// An export text that does not fit grows the block until it does: after
// growths that gave all their room to the interpreter, and with the heap
// full of display lists. The text is the one a block large enough from the
// start gives.
TEST(ExportGrowth, AnExportThatDoesNotFitGrowsTheBlockUntilItFits) {
  // The first case exports 20000 values from a block of 1 MB. The second draws 170 curves of 500
  // points in a block of 4 MB and then exports 8000 values.
  const struct {
    const char* name;
    int64_t size;
    std::string app;
  } cases[] = {
      {"after interpreter growth", 1 << 20,
       "variables m\n"
       "init m = reshape(1:20000, 200, 100) / 7\n"
       "export \"T\" [_xdata, _xdatatype] = deal(m, 'mat')\n"},
      {"heap full of drawings", 4 << 20,
       "variables m\n"
       "init m = (1:8000) / 7\n"
       "figure \"F\"\n"
       "draw drawmany()\n"
       "export \"T\" [_xdata, _xdatatype] = deal(m, 'mat')\n"
       "functions {@\n"
       "function drawmany()\n"
       "  for k = 1:170\n"
       "    plot(1:500, (1:500) * k);\n"
       "  end\n"
       "@}\n"},
  };
  for (const auto& c : cases) {
    // Starts as an error, so that kOk can only come from a run that reached its end.
    Status status = kErrInit;
    // The reference run starts at the full limit of 64 MB and so has no need to grow. If it fails
    // there is nothing to compare with, and the test stops.
    const std::string large = ExportFromBlockOf(64 << 20, c.app, &status);
    ASSERT_EQ(status, kOk) << c.name;
    const std::string small = ExportFromBlockOf(c.size, c.app, &status);
    EXPECT_EQ(status, kOk) << c.name;
    EXPECT_EQ(small.size(), large.size()) << c.name;
    // Compared as a truth value, so a mismatch does not print both long texts. The sizes are
    // compared first and give a short hint.
    EXPECT_TRUE(small == large) << c.name;
    // The header line is 16 characters long with its line end. This rules out two texts that agree
    // only because both lack the type.
    EXPECT_EQ(large.compare(0, 16, "%KX xdata \"mat\"\n"), 0) << c.name;
  }
}

}  // namespace
}  // namespace kx::testing
