// Application files: the records the compiler writes, the faults of the
// file format, the record lookups and languages, embedded data files and
// the framework builtins of the running instance.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/framework/app_builtins.h"
#include "app/framework/app_compiler.h"
#include "app/framework/dialog_builtins.h"
#include "app/framework/app_records.h"
#include "app/framework/embedded_files.h"
#include "app/framework/framework_errors.h"
#include "app/framework/instance_events.h"
#include "app/framework/name_table.h"
#include "app/framework/record_lookups.h"
#include "app/framework/state_store.h"
#include "app/framework/window_records.h"
#include "app/framework/event_variables.h"
#include "engine/machine/args.h"
#include "engine/machine/builtins.h"
#include "engine/values/containers.h"
#include "engine/values/keys.h"
#include "engine/values/push.h"
#include "engine/machine/stack.h"
#include "engine/status/status.h"
#include "engine/machine/text.h"
#include "engine/compiler/compiler_hooks.h"
#include "engine/machine/calls/functable.h"
#include "engine/compiler/source.h"
#include "graphics/figure/subplot_builtins.h"
#include "tests/app/framework/framework_fixture.h"

namespace kx::testing {
namespace {

// Fixture whose helpers look at the raw record store behind h(). The records of one instance lie
// in a row behind its application header record, and each starts with its kind and its length in
// words, so payload fields begin at index 2 of what Record() returns. Offsets are counted from the
// header, which keeps the expectations independent of where in the store an instance was placed.
class AppFilesTest : public FrameworkTest {
 protected:
  // Returns the status unchecked so that the fault tests can compare it. The text goes in with its
  // explicit size. A null text would be a different request, the one that asks the library reader
  // for the source.
  Status Compile(const std::string& text, int32_t* id) {
    return CompileApplicationSource(h(), id, text.data(), static_cast<int32_t>(text.size()),
                                    nullptr, 0);
  }
  // For texts that must compile. It returns a value, so it can only use EXPECT: after a failure
  // the caller goes on with whatever id the compiler left, which the fault tests show to be -1.
  int32_t Load(const std::string& text) {
    int32_t id = -1;
    EXPECT_EQ(Compile(text, &id), kOk) << text;
    return id;
  }
  int32_t Header(int32_t id) {
    int32_t index = -1;
    EXPECT_EQ(FindApplicationHeader(h(), id, &index), kOk);
    return index;
  }
  // The words of the nth record of a kind (its offset from the header in
  // *offset), empty when there is none.
  std::vector<int32_t> Record(int32_t id, int32_t kind, int nth = 0, int32_t* offset = nullptr) {
    const int32_t header = Header(id);
    const int32_t used = RecordWordsUsed(h());
    for (int32_t i = header; i < used;) {
      const int32_t length = RecordLengthAt(h(), i);
      // A zero length would leave i where it is and the loop would not end.
      if (length == 0) break;
      // The next header opens another instance's records. The walk starts on a header of the same
      // kind, hence the exception for the first position.
      if (i != header && RecordWord(h(), i) == kRecordApplicationHeader) break;
      // The decrement sits behind the kind test, so only matching records are counted. With nth =
      // 1 the first match compares 1 with 0 and leaves 0 behind, and the second match is returned.
      if (RecordWord(h(), i) == kind && nth-- == 0) {
        if (offset != nullptr) *offset = i - header;
        std::vector<int32_t> words;
        for (int32_t k = 0; k < length; ++k) words.push_back(RecordWord(h(), i + k));
        return words;
      }
      i += length;
    }
    return {};
  }
  // Makes an instance the one that the builtins and the embedded file hooks act for. Compiling
  // does not do this, so tests call it after Load; -1 stands for no running instance.
  void RunningInstance(int32_t id) { PlotContextOf(ctx())->windowId = id; }
  // Pops the value, so a builtin with two string results is read by two calls, first result first.
  // Texts must fit the 256-byte buffer.
  std::string TopString() {
    char buffer[256];
    int32_t n = 0;
    EXPECT_EQ(PopStringToBuffer(ctx(), buffer, sizeof buffer, &n), kOk);
    return std::string(buffer, static_cast<size_t>(n));
  }
};

// Reads four text bytes as the record store holds them, in the machine's byte order. The argument
// must have four readable bytes, which is why a three-letter text is written with its NUL.
uint32_t Word(const char* four) {
  uint32_t w = 0;
  std::memcpy(&w, four, 4);
  return w;
}

// --- records -------------------------------------------------------------------------

TEST_F(AppFilesTest, StringRecordsTakeOneWordPerFourBytesAndANul) {
  const int32_t id = Load("title \"abc\"");
  // Kind 2, four words in all, three bytes of text, then the text. "abc" and its NUL fill exactly
  // one word; the NUL of "abcd" no longer fits, so that record grows to five words and ends in a
  // zero word.
  EXPECT_EQ(Record(id, kRecordTitle), (std::vector<int32_t>{2, 4, 3, static_cast<int32_t>(Word("abc\0"))}));
  const int32_t other = Load("title \"abcd\"");
  EXPECT_EQ(Record(other, kRecordTitle),
            (std::vector<int32_t>{2, 5, 4, static_cast<int32_t>(Word("abcd")), 0}));
  // Nothing needed the function library.
  EXPECT_EQ(RecordWord(h(), Header(id) + 3), 0);
  EXPECT_EQ(RecordWord(h(), Header(id) + 2), id);
}

TEST_F(AppFilesTest, HandlerRecordsKeepTheirKindFields) {
  const int32_t id = Load(
      "variables v\n"
      "docopen \"*.txt\" v = 1\n"
      "keydown \"up\" v = 2\n"
      "figure \"F\"\n"
      "mousedown v = 3\n"
      "mouseout v = 4\n"
      "import \"In\" v = 5\n");
  int32_t code = 0;
  // Handler records name variables by their code in the name table, so the test fetches the code
  // of v to compare with. The 1 is the length of the name.
  ASSERT_EQ(LookupName("v", fm.names(), 1, &code), kOk);
  // docopen: "*.txt", then the empty second string {0, 0}, then the payload.
  const std::vector<int32_t> doc = Record(id, kRecordDocOpen);
  ASSERT_GE(doc.size(), 9u);
  // Five bytes and a NUL take two words, 3 and 4, so the length of the second string is at index 5
  // and its NUL word at 6. The handler's counts follow from there: inputs, outputs, then the
  // codes.
  EXPECT_EQ(doc[2], 5);
  EXPECT_EQ(doc[5], 0);
  EXPECT_EQ(doc[6], 0);
  EXPECT_EQ(doc[7], 0);     // no inputs
  EXPECT_EQ(doc[8], 1);     // one output
  EXPECT_EQ(doc[9], code);
  // "up" is U+F700 in UTF-8.
  const std::vector<int32_t> key = Record(id, kRecordKeyDown);
  EXPECT_EQ(key[2], 3);
  // The bytes EF 9C 80 and the closing NUL, read as one little-endian word.
  EXPECT_EQ(static_cast<uint32_t>(key[3]), 0x00809CEFu);
  // A mousedown without an element id stores -1 in the id word. A mouseout has no such word, so
  // the same index already holds its input count.
  EXPECT_EQ(Record(id, kRecordMouseDown)[2], -1);
  EXPECT_EQ(Record(id, kRecordMouseOut)[2], 0);  // nIn directly: no id word
  const std::vector<int32_t> import = Record(id, kRecordImport);
  EXPECT_EQ(import[2], -1);
  EXPECT_EQ(import[3], -1);
  // Compiled handlers need the function library, so this header word is set here, while it stays 0
  // for an instance that has just a title.
  EXPECT_NE(RecordWord(h(), Header(id) + 3), 0);
}

// The repeat is recognised by the name after the semicolon: the third block has its own code "uk"
// but the name "English" of the first. Its language record is kind 17, three words long, and its
// payload is the offset of the first block's record.
TEST_F(AppFilesTest, ARepeatedLanguageRefersToItsFirstBlock) {
  const int32_t id = Load(
      "beginlanguage \"en;English\"\nendlanguage\n"
      "beginlanguage \"fr;Francais\"\nendlanguage\n"
      "beginlanguage \"uk;English\"\nendlanguage\n");
  int32_t first = 0;
  ASSERT_FALSE(Record(id, kRecordBeginLanguage, 0, &first).empty());
  EXPECT_EQ(Record(id, kRecordLanguage), (std::vector<int32_t>{17, 3, first}));
  // The first language became the window's current one.
  EXPECT_EQ(ReadField(FindWindowRecord(id, h()), kWinLanguage), first);
}

TEST_F(AppFilesTest, DefinitionsCountAutomaticValuesFromOne) {
  // The value is the last word of a define record, behind the name. C = A copies the value 1 and
  // does not draw from the automatic count, which would have given 3.
  const int32_t id = Load("define A = _auto\ndefine B = _auto\ndefine C = A\ndefine D = -3");
  EXPECT_EQ(Record(id, kRecordDefine, 0).back(), 1);
  EXPECT_EQ(Record(id, kRecordDefine, 1).back(), 2);
  EXPECT_EQ(Record(id, kRecordDefine, 2).back(), 1);
  EXPECT_EQ(Record(id, kRecordDefine, 3).back(), -3);
}

TEST_F(AppFilesTest, VariableInitialisersBecomeInitOrMakeHandlers) {
  // An initialiser without variables becomes an init handler. One that reads a variable becomes a
  // make handler with that variable as input, so b depends on a.
  const int32_t id = Load("variable a = 3\nvariable b = a + 1\n");
  int32_t a = 0;
  int32_t b = 0;
  ASSERT_EQ(LookupName("a", fm.names(), 1, &a), kOk);
  ASSERT_EQ(LookupName("b", fm.names(), 1, &b), kOk);
  const std::vector<int32_t> init = Record(id, kRecordInit);
  ASSERT_GE(init.size(), 5u);
  // A handler's payload is the input count, the output count, the output codes and then the input
  // codes. For a = 3 that is 0, 1, a; for b = a + 1 it is 1, 1, b, a.
  EXPECT_EQ(init[2], 0);
  EXPECT_EQ(init[3], 1);
  EXPECT_EQ(init[4], a);
  const std::vector<int32_t> make = Record(id, kRecordMake);
  ASSERT_GE(make.size(), 6u);
  EXPECT_EQ(make[2], 1);
  EXPECT_EQ(make[3], 1);
  EXPECT_EQ(make[4], b);
  EXPECT_EQ(make[5], a);
  // The make handler takes the place of an init for b; there is no second init record.
  EXPECT_TRUE(Record(id, kRecordInit, 1).empty());
}

TEST_F(AppFilesTest, HandlerInputsAreTheApplicationVariablesOfTheCallOnce) {
  const int32_t id = Load("variables x, y, z\ninit [x, y] = deal(z + z, y)\n");
  int32_t y = 0;
  int32_t z = 0;
  ASSERT_EQ(LookupName("y", fm.names(), 1, &y), kOk);
  ASSERT_EQ(LookupName("z", fm.names(), 1, &z), kOk);
  const std::vector<int32_t> init = Record(id, kRecordInit);
  ASSERT_GE(init.size(), 8u);
  // z occurs twice in z + z but is passed once, which makes two inputs. With the two outputs at
  // indexes 4 and 5, the inputs start at 6.
  EXPECT_EQ(init[2], 2);  // inputs z, y in order of first use
  EXPECT_EQ(init[3], 2);
  EXPECT_EQ(init[6], z);
  EXPECT_EQ(init[7], y);
}

// --- the compiler's other forms and its end steps ---------------------------------

TEST_F(AppFilesTest, TextsWithoutSectionsCreateNoInstance) {
  const int32_t windows = WindowCount(h());
  const int32_t used = RecordWordsUsed(h());
  // Starts at a value that is no result of the calls below, so that the -1 is seen to be written
  // by the compiler.
  int32_t id = 7;
  EXPECT_EQ(Compile("  % nothing\n;;\n/* at all */\n", &id), kKxNonexistentUndoSet);
  EXPECT_EQ(id, -1);
  EXPECT_EQ(Compile("title \"T\"\nx = 1;\n", &id), kKxUnknownKeyword);
  EXPECT_EQ(ctx()->errorLine, 2);
  EXPECT_EQ(WindowCount(h()), windows);
  EXPECT_EQ(RecordWordsUsed(h()), used);
}

TEST_F(AppFilesTest, AFirstWordThatIsNoKeywordMakesAScript) {
  const int32_t id = Load("x = 1;\n");
  EXPECT_TRUE(IsScriptApplication(h(), id));
  // A script has a header and a script record, yet it does not count as having application
  // records. Callers that tell the two apart need this distinction.
  EXPECT_FALSE(HasApplicationRecords(h(), id));
  // The byte count of the script text: "x = 1;" and its line feed make 7.
  EXPECT_EQ(Record(id, kRecordScript)[2], 7);
}

TEST_F(AppFilesTest, APlainLibraryCompilesIntoTheBaseLibrary) {
  int32_t id = 0;
  // The status and the id are those of a text without sections, although the compilation had an
  // effect: the function can be found afterwards from module 0. Callers cannot take this status to
  // mean that nothing was compiled.
  EXPECT_EQ(Compile("function\nfunction y = kxplain(x)\ny = x;\n", &id), kKxNonexistentUndoSet);
  EXPECT_EQ(id, -1);
  EXPECT_GE(FindVisibleFunction(ctx(), "kxplain", 7, 0, false), 0);
}

TEST_F(AppFilesTest, ACircularMakeDependenceNamesItsVariables) {
  int32_t id = 0;
  const int32_t windows = WindowCount(h());
  // a needs b and b needs a, which closes the circle. c reads a but nothing in the circle reads c,
  // so it is not named. The names go to the error output, one to a line, and the half-built
  // instance is removed.
  EXPECT_EQ(Compile("variables a, b, c\nmake a = b + 1\nmake b = a * 2\nmake c = a\n", &id),
            kKxCircularMake);
  EXPECT_EQ(fm.err, "Circular make dependence for the following variable(s):\na\nb\n");
  EXPECT_EQ(WindowCount(h()), windows);
}

// The menu-state text lies in the largest free block of the heap.
std::string MenuFlagsText(FrameworkHeader* h, size_t length) {
  int32_t position = 0;
  int64_t bytes = 0;
  GetFreeDisplayListSpace(h, &position, &bytes);
  return std::string(reinterpret_cast<const char*>(DisplayListHeapOf(h) + position), length);
}

TEST_F(AppFilesTest, MenuOptionsGenerateTheMenuStateFunction) {
  const int32_t id = Load("variables v\ninit v = 0\nmenu \"Go\" _enable(v>0) _checkmark(v==2) v = v + 1\n");
  const std::string head = "function (_M,_I,_E)=_menuFlags(v,_xdatatype,_param)";
  const std::string lists = ";_M=[(v>0),(v==2)];\n_I=[];\n_E=[];\n";
  // The head is padded with blanks to 4096 bytes, so the lists start at a fixed place however many
  // inputs the head names. The option expressions are copied with their parentheses as written:
  // _enable(v>0) and _checkmark(v==2) become the two elements of _M, in that order.
  const std::string expected = head + std::string(4096 - head.size(), ' ') + lists;
  EXPECT_EQ(MenuFlagsText(h(), expected.size()), expected);
  // The function is looked up from the module of the instance, where its handlers would look for
  // it; 10 is the length of its name.
  EXPECT_GE(FindVisibleFunction(ctx(), "_menuFlags", 10, ApplicationModuleWord(h(), id), false), 0);
}

TEST_F(AppFilesTest, AnImportOptionAloneGivesEmptyMenuAndExportLists) {
  Load("variables v\nimport \"In\" _enable(v > 1) v = 1\n");
  const std::string head = "function (_M,_I,_E)=_menuFlags(v,_xdatatype,_param)";
  // The list of the item kind that has options comes first and the two others follow empty, so
  // that all three outputs of the function are assigned. The blanks inside the expression are
  // kept.
  const std::string lists = ";_I=[(v > 1)];\n_M=[];\n_E=[];\n";
  const std::string expected = head + std::string(4096 - head.size(), ' ') + lists;
  EXPECT_EQ(MenuFlagsText(h(), expected.size()), expected);
}

TEST_F(AppFilesTest, ItemsWithoutOptionsGenerateNoFunction) {
  const int32_t id = Load("variables v\nmenu \"A\" v = 1\nexport \"E\" _xdata = v\n");
  // -1 is the answer for no such function. The name is searched from the instance's own module, so
  // one generated for another instance would not be mistaken for it.
  EXPECT_EQ(FindVisibleFunction(ctx(), "_menuFlags", 10, ApplicationModuleWord(h(), id), false), -1);
}

// --- the file format's faults and its lexical rules ---------------------------------

struct FormatCase {
  const char* text;
  Status status;
};

// The cases share one memory, so each must leave it as it was. Several differ from an accepted
// text in a single detail: a blank between _checkmark and its parenthesis is a syntax error,
// 2147483648 is one more than a 32-bit define value can hold, and a second mousedown in a figure
// is refused when neither has an element id.
TEST_F(AppFilesTest, FormatFaultsAndTheirCodes) {
  const FormatCase cases[] = {
      {"title \"\"", kKxEmptyString},
      {"title", kKxStringExpected},
      {"title \"abc", kKxUnterminatedString},
      {"version", kKxBlockExpected},
      {"help {@ text", kKxUnterminatedBlock},
      {"draw disp(1)", kKxDeclarationNotHere},
      {"figure \"F\"\nmousedown disp(1)\nmousedown disp(2)", kKxMultipleDeclaration},
      {"figure \"F\"\ndraw disp(1)\nfighandler disp(2)", kKxMultipleDeclaration},
      {"keydown \"ab\" disp(1)", kKxCharExpected},
      {"keydown disp(1)\nkeydown disp(2)", kKxMultipleDeclaration},
      {"endmenu", kKxEndMenuMismatch},
      {"endsubmenu", kKxEndSubmenuMismatch},
      {"beginmenu \"A\"\nbeginmenu \"B\"", kKxNestedMenu},
      {"beginsubmenu \"A\"\nbeginsubmenu \"B\"", kKxNestedSubmenu},
      {"beginmenu \"A\"", kKxMissingEndMenu},
      {"beginsubmenu \"A\"", kKxMissingEndSubmenu},
      {"menu \"x\" disp(1)\nbeginmenu \"M\"\nendmenu", kKxMenuOutsideBlock},
      {"variables a b\ninit a == b", kKxBadHandlerAssignment},
      {"menu \"x\" _checkmark (1) disp(1)", kKxSyntaxError},
      {"menu \"a\" disp(1)\nimport \"b\" disp(2)\nmenu \"c\" disp(3)", kKxMultipleDeclaration},
      {"input disp(1)\ninput disp(2)", kKxMultipleDeclaration},
      {"idle disp(1)\nidle disp(2)", kKxMultipleDeclaration},
      {"menu \"x\"", kKxBadLabelEnd},
      {"init", kKxMissingHandler},
      {"use 3", kKxBadUse},
      {"variables 3", kKxBadVarDecl},
      {"variables a a", kKxVariableExists},
      {"define", kKxBadDefine},
      {"define X = Y", kKxBadDefine},
      {"define X = 2147483648", kKxBadDefine},
      {"userinterface nothing", kKxUnknownUiOption},
      {"watch disp(1)", kKxMissingVariableList},
      {"variables a\nwatch {a (1)} disp(1)", kKxBadVariableList},
      {"init [a = disp(1)", kKxUnterminatedOutputs},
      {"variables a\ninit [a) = deal(1)", kKxUnbalancedOutputs},
      {"init undeclared = 1", kKxVariableNotFound},
      {"init _x = 1", kKxUnexpectedStandard},
      {"variables a\ninit _param = 1", kKxUnexpectedStandard},
      // _xdata and the texts of the state table are outputs of exports and
      // public handlers, or of none; the window variables of every handler.
      {"keydown \"a\" _xdata = 1", kKxUnexpectedStandard},
      {"menu \"m\" _xdata = 1", kKxUnexpectedStandard},
      {"init _version = 1", kKxUnexpectedStandard},
      {"init _help = 'h'", kKxUnexpectedStandard},
      {"init _kxpath = 'p'", kKxUnexpectedStandard},
      {"title \"T\" @", kKxUnexpectedChar},
      {"menu_x", kKxStringExpected},            // the keyword menu, then the identifier _x
      {"title \"a\\\"b\"", kKxUnknownKeyword},  // no escape: the string ends at \"
  };
  for (const FormatCase& c : cases) {
    int32_t id = 0;
    // Counted anew for each case, so that a window left behind is reported for the text that left
    // it and not for those after it.
    const int32_t windows = WindowCount(h());
    EXPECT_EQ(Compile(c.text, &id), c.status) << c.text;
    EXPECT_EQ(WindowCount(h()), windows) << c.text;
  }
}

// The shell's text of a refused variable names it (and not the builtin or
// host that compiled the file); other faults carry no stale name, and an
// error of the ZPA compiler its own message.
// What a compile hook is told, one line per event: the code, the number
// argument and the text (an element id as its number).
Status LogCompileEvent(InterpreterContext*, int event, int32_t a, int32_t, const char* text,
                       int32_t length, void* data) {
  // The return value steers the compiler: kOk lets it go on, so this hook only listens. The second
  // number argument is not logged.
  auto* log = static_cast<std::string*>(data);
  std::string line = std::to_string(event) + " " + std::to_string(a);
  // Event 56 passes the eight bytes of a double in place of characters. They are copied out, since
  // a char pointer need not be aligned for a double, and printed as a number; other texts are
  // appended by their length.
  if (event == 56 && length == 8) {
    double id = 0;
    std::memcpy(&id, text, sizeof id);
    line += " " + std::to_string(static_cast<int>(id));
  } else if (length > 0) {
    line += " " + std::string(text, static_cast<size_t>(length));
  }
  *log += line + "\n";
  return kOk;
}

// The hook hears of the title, every declaration with its input and output
// names and counts, labels, figures opening and closing, an element id and
// the application's variables at the end; a nonzero answer ends the
// compilation with that status.
TEST_F(AppFilesTest, TheCompileHookIsToldOfEverySection) {
  std::string log;
  SetCompileEventHook(ctx(), &LogCompileEvent, &log);
  Load("title \"T\"\n"
       "variables a, b\n"
       "init a = 1\n"
       "figure \"F\"\n"
       "draw plot(a)\n"
       "mousedown 3 b = a + 1\n"
       "menu \"M\" a = a + 1\n");
  // Names (133) come before the count that closes them, 131 for inputs and 132 for outputs, and
  // the declaration itself (130) comes last. So "b = a + 1" gives a, 131 1, b, 132 1, then the
  // element id 3. The figure is closed by 135 before the menu label, and the two application
  // variables are listed before their count 99.
  EXPECT_EQ(log,
            "128 0 T\n"
            "131 0\n133 0 a\n132 1\n130 3 init\n"
            "134 0 F\n"
            "133 0 a\n131 1\n132 0\n130 3 draw\n"
            "133 0 a\n131 1\n133 0 b\n132 1\n56 0 3\n130 4 mousedown\n"
            "135 0\n129 0 M\n133 0 a\n131 1\n133 0 a\n132 1\n130 4 menu\n"
            "133 0 a\n133 0 b\n99 2 $kxvar\n46 0\n");
  log.clear();
  // A script has no sections to report: it gives two events of its own and none of those above.
  Load("a = 1;\n");
  EXPECT_EQ(log, "136 0\n137 0\n");
  SetCompileEventHook(
      ctx(),
      [](InterpreterContext*, int event, int32_t, int32_t, const char*, int32_t, void*) {
        // Refuses when a figure opens. The title before it has been accepted by then, so the
        // unchanged window count below shows that a refusal from the hook takes the instance back
        // as a format fault does.
        return event == 134 ? kKxUnknownKeyword : kOk;
      },
      nullptr);
  int32_t id = 0;
  const int32_t windows = WindowCount(h());
  EXPECT_EQ(Compile("title \"T\"\nfigure \"F\"\n", &id), kKxUnknownKeyword);
  EXPECT_EQ(WindowCount(h()), windows);
  // Takes the refusing hook out, so that it does not act on anything compiled later in this
  // context.
  SetCompileEventHook(ctx(), nullptr, nullptr);
}

// A library reader that serves an application text for the empty name,
// from a restricted place or not (data: the ServedText).
struct ServedText {
  std::string text;
  bool restricted = false;
};

Status ServeApplicationText(InterpreterContext*, const SourceReadRequest& request,
                            SourceReadResult* result, void* data) {
  const auto* served = static_cast<const ServedText*>(data);
  // Only the empty name asks for an application text; a named library, or an empty text, is
  // answered as missing.
  if (request.name[0] != '\0' || served->text.empty()) return kCtlSourceMissing;
  // The result is filled in before the buffer is looked at. A call without a buffer thus learns
  // the length, and one whose buffer is too small gets kErrDataOverflow together with the size it
  // needs for the next try.
  result->length = static_cast<int32_t>(served->text.size());
  result->line = 1;
  result->restricted = served->restricted;
  if (request.buffer == nullptr) return kOk;
  if (result->length > request.size) return kErrDataOverflow;
  std::memcpy(request.buffer, served->text.data(), served->text.size());
  return kOk;
}

// Without a text the compiler asks the library reader for one; a text from
// a restricted place makes the instance sandboxed. No text at all: kKxNonexistentUndoSet.
TEST_F(AppFilesTest, TheLoadedFormReadsTheTextThroughTheLibraryReader) {
  // The installed reader record carries the address of served, and the fixture's context outlives
  // the body of the test, so these are static.
  static ServedText served;
  static BuiltinRecord readers[2] = {};
  readers[0] = MakeSourceReaderRecord("+readlib", &ServeApplicationText, &served);
  ASSERT_EQ(InstallBuiltinLibrary(ctx(), readers), kOk);
  int32_t id = 0;
  // A static keeps its last text when the tests are repeated in one process, and the first call
  // below needs an empty one.
  served = ServedText{};
  EXPECT_EQ(CompileApplicationSource(h(), &id, nullptr, 0, nullptr, 0), kKxNonexistentUndoSet);
  EXPECT_EQ(id, -1);
  const struct {
    bool restricted;
  } cases[] = {{false}, {true}};
  for (const auto& c : cases) {
    // A text longer than the first buffer is read again into a larger one.
    served.text = "title \"Loaded\"\n% " + std::string(66000, 'x') + "\n";
    served.restricted = c.restricted;
    ASSERT_EQ(CompileApplicationSource(h(), &id, nullptr, 0, nullptr, 0), kOk) << fm.err;
    const char* title = nullptr;
    int32_t length = 0;
    ASSERT_EQ(FindSectionRecord(id, h(), kRecordTitle, &title, &length), kOk);
    EXPECT_EQ(std::string(title, static_cast<size_t>(length)), "Loaded");
    EXPECT_EQ(IsWindowSandboxed(id, h()), c.restricted);
    if (c.restricted) {
      // The sandboxed instance is also marked for an update of its variables.
      EXPECT_NE(WindowFlags(FindWindowRecord(id, h())) & kUpdateVariables, 0);
    }
    // Closed before the next round, which then loads its text without the instance of this one.
    EXPECT_EQ(CloseApplication(fm.block(), id), kOk);
  }
}

TEST_F(AppFilesTest, ErrorTextsNameWhatIsWrong) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"figure \"F\"\ndraw x = 1;", "Variable not found (line 2) 'x'"},
      {"variables a\nwatch {a zz} disp(a)", "Variable not found (line 2) 'zz'"},
      {"variables a a", "Variable already exists (line 1) 'a'"},
      {"variables a\ninit _param = 1", "Standard variable unexpected here (line 2) '_param'"},
      {"endmenu", "\"endmenu\" not matching \"beginmenu\" (line 1)"},
      // A handler call the ZPA compiler refuses keeps its message.
      {"variables a\nmenu \"M\" a = undefinedfn(a)", "Unknown variable or function 'undefinedfn'"},
  };
  // The order of the cases matters: "endmenu" names nothing and follows texts that do, so a name
  // left over from '_param' would show in its message. The message is asked for right after the
  // compilation that failed, before another one can change what it is made from.
  for (const auto& c : cases) {
    int32_t id = 0;
    const Status status = Compile(c.text, &id);
    EXPECT_STREQ(FrameworkErrorText(status, h()), c.message) << c.text;
  }
}

// Counterparts of the refused texts. A % inside quotes starts no comment. An "@}" with text behind
// it on its line does not end a block, or "still" would be read as a keyword. Two mousedown
// handlers may share a figure when their element ids differ, and with _implicit an init may assign
// a variable that was not declared.
TEST_F(AppFilesTest, LexicalFormsThatAreAccepted) {
  const char* texts[] = {
      "title\n  \"T\"",
      "version % a comment\n\n{@\nv1\n@}",
      "help {@@}",
      "help {@ one @} still open\n@}",
      "title \"a/*/b\" /*/ title \"x\"",
      "title \"100% sure\"",
      "variables v\nmenu \"x\" _checkmark(v == 1) v = 1",
      "variables v\nmenu \"x\" :enable(v > 0) :checkmark(1) v = 1",
      "keydown \"left\" disp(1)",
      "keydown \"\xC3\xA9\" disp(1)",
      "figure \"F\"\nmousedown 3 disp(3)\nmousedown 4 disp(4)",
      "variables _implicit\ninit fresh = 1",
      "variables a\nwatch {a\n} disp(a)",
      "title \"T\" ...   % continued\n;",
  };
  for (const char* text : texts) {
    int32_t id = -1;
    EXPECT_EQ(Compile(text, &id), kOk) << text;
  }
}

TEST_F(AppFilesTest, TextBlocksLoseTheirLeadingBlanksOnly) {
  const int32_t id = Load("version {@  \n\n  v1.0  \n@}");
  const char* text = nullptr;
  int32_t length = 0;
  ASSERT_EQ(FindSectionRecord(id, h(), kRecordVersion, &text, &length), kOk);
  // The two blanks, the empty lines and the indentation after "{@" are dropped. The two blanks
  // after v1.0 and the line feed before "@}" are content and stay, 7 bytes in all.
  EXPECT_EQ(std::string(text, static_cast<size_t>(length)), "v1.0  \n");
}

TEST_F(AppFilesTest, UserInterfaceOptionsApplyLeftToRightFromZero) {
  const int32_t id = Load("userinterface noplotchoice\nuserinterface noappmenus appmenus, noresize\n");
  EXPECT_EQ(Record(id, kRecordUserInterface, 0)[2], 0x07);
  EXPECT_EQ(Record(id, kRecordUserInterface, 1)[2], 0x82);
  // The window takes the value of the last statement alone. Were the statements merged, 0x07 and
  // 0x82 would give 0x87.
  EXPECT_EQ(ReadField(FindWindowRecord(id, h()), kWinUiOptions), 0x82);
}

TEST_F(AppFilesTest, KeyNamesAreStoredAsTheirPrivateCodePoints) {
  const int32_t id = Load("keydown \"left\" disp(1)");
  // The bytes EF 9C 82, which are U+F702 in UTF-8, and a NUL, read as a little-endian word.
  EXPECT_EQ(static_cast<uint32_t>(Record(id, kRecordKeyDown)[3]), 0x00829CEFu);
}

TEST_F(AppFilesTest, TheCharsetLineIsLeftOutOfTheStoredSource) {
  const std::string text = "% charset=utf-8\nfunctions {@\nfunction y = kxcs(x)\ny = x;\n@}\n";
  const int32_t id = Load(text);
  const std::vector<int32_t> source = Record(id, kRecordSource);
  ASSERT_GE(source.size(), 6u);
  // The length of "% charset=utf-8" with its line feed.
  const int32_t cut = 16;
  EXPECT_EQ(source[5], static_cast<int32_t>(text.size()) - cut);
  EXPECT_EQ(source[2], 13);  // after "functions {@\n" in the stored text
  EXPECT_EQ(source[4], 3);
}

// --- lookups and languages -----------------------------------------------------------

TEST_F(AppFilesTest, HandlerSearchSkipsTheSectionsOfOtherLanguages) {
  const int32_t id = Load(
      "beginlanguage \"en;English\"\nfigure \"F\"\ndraw disp(1)\nendlanguage\n"
      "beginlanguage \"fr;Francais\"\nfigure \"G\"\ndraw disp(2)\nendlanguage\n");
  int32_t fr = -1;
  ASSERT_FALSE(Record(id, kRecordBeginLanguage, 1, &fr).empty());
  int32_t frDraw = -1;
  ASSERT_FALSE(Record(id, kRecordDraw, 1, &frDraw).empty());
  // The first language is the current one after loading, so the search would find the other draw
  // without this. A language is given by the offset of its record from the header.
  SetWindowLanguage(id, h(), fr);
  int32_t position = -1;
  ASSERT_EQ(FindHandlerRecord(h(), id, &position, kRecordDraw), kOk);
  EXPECT_EQ(position - Header(id), frDraw);
  // The search goes on behind the position it is given, and -1 starts it at the beginning. The
  // second call finds nothing more: the draw of the "en" block was passed over, not put off.
  EXPECT_EQ(FindHandlerRecord(h(), id, &position, kRecordDraw), kKxUndefinedElement);
}

TEST_F(AppFilesTest, InitSearchOfTheCurrentLanguage) {
  const int32_t id = Load(
      "init disp(0)\nbeginlanguage \"en\"\ninit disp(1)\nendlanguage\n"
      "beginlanguage \"fr\"\ninit disp(2)\nendlanguage\ninit disp(3)\n");
  std::vector<int32_t> found;
  int32_t position = -1;
  // Each hit is the starting point of the next search, so the loop visits the handlers in file
  // order and ends with the first status other than 0.
  while (FindHandlerRecord(h(), id, &position, kSearchLanguageInit) == 0) {
    found.push_back(position - Header(id));
  }
  int32_t en = -1;
  int32_t last = -1;
  Record(id, kRecordInit, 1, &en);
  Record(id, kRecordInit, 3, &last);
  // Four inits, of which two are found: that of the current language "en" and the one after the
  // last block. The init before the first language is left out as well as that of "fr".
  EXPECT_EQ(found, (std::vector<int32_t>{en, last}));
}

TEST_F(AppFilesTest, ASectionAfterAnEndLanguageIsNotFound) {
  const int32_t id = Load("beginlanguage \"en\"\nendlanguage\ntitle \"T\"\n");
  const char* text = nullptr;
  int32_t length = 0;
  // Section texts differ from handlers here: the init behind the language blocks in the test above
  // is found, a title in the same place is not.
  EXPECT_EQ(FindSectionRecord(id, h(), kRecordTitle, &text, &length), kKxUndefinedElement);
}

TEST_F(AppFilesTest, LanguagesAreDistinctByCodeAndSelectedByName) {
  const int32_t id = Load(
      "beginlanguage \"en;English\"\nendlanguage\n"
      "beginlanguage \"fr;Francais\"\nendlanguage\n"
      "beginlanguage \"en;British\"\nendlanguage\n");
  std::vector<std::string> codes;
  int32_t position = -1;
  LanguageText language;
  while (NextLanguage(h(), id, &position, &language) == 0) {
    codes.emplace_back(language.code, static_cast<size_t>(language.codeLength));
  }
  // The third block repeats the code "en" under another name and is passed over. While compiling
  // it is the name that decides on a repeat; in this listing it is the code.
  EXPECT_EQ(codes, (std::vector<std::string>{"en", "fr"}));
  AddWindowFlags(FindWindowRecord(id, h()), 0);
  // Cleared first, so that finding it set below is the work of the selection.
  ClearWindowFlags(FindWindowRecord(id, h()), kUpdateLanguage);
  // A selection by the name after the semicolon, without regard to case. The code is accepted too,
  // as the test of kxcurrentlanguage shows with "FR".
  EXPECT_EQ(SelectLanguageByName(8, id, h(), "FRANCAIS"), kOk);
  ASSERT_EQ(GetCurrentLanguageText(h(), id, &language), kOk);
  EXPECT_EQ(std::string(language.code, 2), "fr");
  EXPECT_NE(WindowFlags(FindWindowRecord(id, h())) & kUpdateLanguage, 0);
  EXPECT_EQ(SelectLanguageByName(2, id, h(), "de"), kKxUndefinedElement);
}

TEST_F(AppFilesTest, TheLibraryReaderServesAnApplicationByName) {
  const int32_t id = Load("functions {@\nfunction y = kxserved(x)\ny = x;\n@}\n");
  const int32_t header = Header(id);
  // Puts a file name straight into the header record, where the search by name reads it, because
  // Load compiles from memory and gives none. The seven bytes include the NUL.
  std::memcpy(RecordWordAddress(h(), header + 4), "app.kx\0", 7);
  // The name is matched without its extension but otherwise in full, so "app" finds app.kx and the
  // beginning "ap" does not.
  EXPECT_EQ(FindApplicationByName(h(), "app", 3), id);
  EXPECT_EQ(FindApplicationByName(h(), "ap", 2), -1);
  char buffer[64] = {};
  // Starts as true so that the false checked below must come from the reader.
  SourceReadResult result{.length = 0, .line = 0, .restricted = true};
  ASSERT_EQ(ReadEmbeddedLibrary(ctx(), {.name = "_KX_app", .buffer = buffer, .size = sizeof buffer},
                                &result, nullptr),
            kOk);
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(result.length)),
            "function y = kxserved(x)\ny = x;\n");
  EXPECT_EQ(result.line, 2);
  EXPECT_FALSE(result.restricted);
  EXPECT_EQ(ReadEmbeddedLibrary(ctx(), {.name = "other", .buffer = buffer, .size = sizeof buffer},
                                &result, nullptr),
            kErrFileNotFound);
}

TEST_F(AppFilesTest, FunctionsCompileWithTheSandboxOfTheirWindow) {
  const int32_t id = Load("functions {@\nfunction y = kxsand(x)\ny = x;\n@}\n");
  SetWindowSandbox(id, h(), true);
  EXPECT_EQ(CompileApplicationFunctions(h(), id), kOk);
  // Compiling takes back the request to compile and leaves one to initialise. The order is needed
  // because the init handlers run compiled code.
  EXPECT_EQ(WindowFlags(FindWindowRecord(id, h())) & (kUpdateCompile | kUpdateInit), kUpdateInit);
}

TEST_F(AppFilesTest, KxloadWithoutNewWindowsCreatesNothing) {
  const int32_t windows = WindowCount(h());
  ASSERT_EQ(PushStringFromUtf8(ctx(), 9, "title \"T\""), kOk);
  // The test gives the host no callback that creates windows, so the loaded application could not
  // be shown. The unchanged count shows that nothing of it remains.
  EXPECT_EQ(kxload(ctx(), 1, 1, nullptr), kKxCreateFigureUnsupported);
  EXPECT_EQ(WindowCount(h()), windows);
}

// subplots: tabs and line breaks lay out the grid, names pick the figure
// records; the query gives the names back, empty for no or unknown figures.
TEST_F(AppFilesTest, SubplotsLaysOutTheFiguresByName) {
  const int32_t id = Load(
      "figure \"a\"\ndraw disp(1)\nfigure \"b\"\ndraw disp(2)\nfigure \"c\"\ndraw disp(3)\n");
  RunningInstance(id);
  // A tab moves to the next column and a line feed to the next row. The longest row sets the
  // columns, so a, b and c make a grid of 2 by 2 with one cell left over.
  ASSERT_EQ(PushStringFromUtf8(ctx(), 5, "a\tb\nc"), kOk);
  ASSERT_EQ(subplots(ctx(), 1, 0, nullptr), kOk);
  const uint8_t* w = FindWindowRecord(id, h());
  EXPECT_EQ(ReadField(w, kWinRows), 2);
  EXPECT_EQ(ReadField(w, kWinColumns), 2);
  ASSERT_EQ(subplots(ctx(), 0, 1, nullptr), kOk);
  // The query writes the whole grid, so the empty fourth cell shows as a tab with nothing behind
  // it.
  EXPECT_EQ(TopString(), "a\tb\nc\t");
  // With one output the text is the result; an unknown name shows nothing.
  ASSERT_EQ(PushStringFromUtf8(ctx(), 4, "zz\tb"), kOk);
  ASSERT_EQ(subplots(ctx(), 1, 1, nullptr), kOk);
  EXPECT_EQ(TopString(), "zz\tb");
  ASSERT_EQ(subplots(ctx(), 0, 1, nullptr), kOk);
  // The unknown name keeps its cell, so b stays in the second column.
  EXPECT_EQ(TopString(), "\tb");
  // Not while an interactive handler of the window runs.
  WriteField(FindWindowRecord(id, h()), kWinInteractive, 1);
  ASSERT_EQ(PushStringFromUtf8(ctx(), 1, "a"), kOk);
  EXPECT_EQ(subplots(ctx(), 1, 0, nullptr), kErrBadContext);
}

TEST_F(AppFilesTest, GenericHookRefusesTheVariablesOfAnotherInstance) {
  const int32_t first = Load("variables alpha\ninit alpha = 1\n");
  const int32_t second = Load("variables beta\ninit beta = 1\n");
  uint8_t* w = FindWindowRecord(second, h());
  WriteField(w, kWinPendingHandler, 0);
  RunningInstance(second);
  // The running instance declares beta only. The name alpha is in the shared name table, because
  // the first instance put it there, but that does not make it visible here. The hook returns a
  // plain number, hence code().
  EXPECT_EQ(
      GenericVariableHook(ctx(), "alpha", 5, ApplicationModuleWord(h(), second), 0, 0, 0, nullptr),
      kKxVariableNotFound.code());
  // The library of the first instance is not the running instance's.
  EXPECT_EQ(
      GenericVariableHook(ctx(), "beta", 4, ApplicationModuleWord(h(), first), 0, 0, 0, nullptr),
      kKxVariableNotFound.code());
  WriteField(w, kWinPendingHandler, -1);
}

// --- embedded files ---------------------------------------------------------------------

class EmbeddedFilesTest : public AppFilesTest {
 protected:
  // Gives a descriptor, which is positive, or the negated error code, so one number tells both.
  // The length -1 pushes a text up to its NUL.
  int32_t Open(const char* name, const char* mode = nullptr) {
    EXPECT_EQ(PushStringFromUtf8(ctx(), -1, name), kOk);
    if (mode != nullptr) {
      EXPECT_EQ(PushStringFromUtf8(ctx(), -1, mode), kOk);
    }
    const Status status = efopen(ctx(), mode != nullptr ? 2 : 1, 1, nullptr);
    if (status != 0) {
      // A builtin that fails leaves its arguments on the stack, so they are removed here;
      // otherwise they would pile up under the values of later calls.
      PopValues(ctx(), mode != nullptr ? 2 : 1);
      return -status.code();
    }
    double fd = 0;
    EXPECT_EQ(PopRealScalar(ctx(), &fd), kOk);
    return static_cast<int32_t>(fd);
  }
  // The small default chunk makes reads end inside lines, and as 5 is no multiple of 3 also inside
  // the three bytes of a base64 group, so what is left of a group must carry over to the next
  // read. A chunk may not exceed the 64 bytes of the buffer.
  std::string ReadAll(int32_t fd, int32_t chunk = 5) {
    std::string out;
    char buffer[64];
    int32_t n = 0;
    Status status = kOk;
    while ((status = EmbeddedFileRead(ctx(), fd, buffer, chunk, &n, nullptr)) == 0) {
      out.append(buffer, static_cast<size_t>(n));
    }
    EXPECT_EQ(status, kErrEof);
    return out;
  }
};

TEST_F(EmbeddedFilesTest, TextLineEndsReadAsLineFeeds) {
  RunningInstance(Load("embeddedfile \"t\" {@\na\r\nb\rc\nd\n@}"));
  // CR LF, a lone CR and a lone LF each give one LF. The line end right after "{@" belongs to the
  // marker and is not read.
  EXPECT_EQ(ReadAll(Open("t")), "a\nb\nc\nd\n");
}

TEST_F(EmbeddedFilesTest, Base64DecodesItsLastPartialGroup) {
  RunningInstance(Load("embeddedfile \"b\" {@\nSGVs\nbG8g*d29y\nbGQ\n@}"));
  // Line ends and the "*" are skipped as no base64 digits. The last group "bGQ" has three digits
  // and no padding, which still yields the two bytes "ld".
  EXPECT_EQ(ReadAll(Open("b", "base64")), "Hello world");
}

TEST_F(EmbeddedFilesTest, SeekingFromTheEnd) {
  // 26 letters and the line end; base64 of "0123456789abcdefghij".
  RunningInstance(Load("embeddedfile \"t\" {@\nabcdefghijklmnopqrstuvwxyz\n@}\n"
                       "embeddedfile \"b\" {@\nMDEyMzQ1Njc4OWFiY2RlZmdoaWo=\n@}"));
  const int32_t text = Open("t");
  int32_t value = -10;
  ASSERT_EQ(EmbeddedFileControl(ctx(), text, IocSeekEnd, &value, nullptr), kOk);
  // The text has 27 bytes, so -10 leads to offset 17, the letter r.
  EXPECT_EQ(ReadAll(text), "rstuvwxyz\n");
  const int32_t b64 = Open("b", "base64");
  value = -10;
  ASSERT_EQ(EmbeddedFileControl(ctx(), b64, IocSeekEnd, &value, nullptr), kOk);
  value = 0;
  ASSERT_EQ(EmbeddedFileControl(ctx(), b64, IocTell, &value, nullptr), kOk);
  // Positions in base64 mode count decoded bytes: 20 less 10. That is one byte into the fourth
  // group of three, so the seek has to decode a group and drop its beginning, which the read below
  // confirms.
  EXPECT_EQ(value, 10);
  EXPECT_EQ(ReadAll(b64), "abcdefghij");
  value = 3;
  EXPECT_EQ(EmbeddedFileControl(ctx(), b64, IocSeekBegin, &value, nullptr), kOk);
  EXPECT_EQ(ReadAll(b64), "3456789abcdefghij");
  EXPECT_EQ(EmbeddedFileControl(ctx(), b64, IocBytesAvailable, &value, nullptr), kErrNotSupported);
  EXPECT_EQ(EmbeddedFileWrite(ctx(), b64, "x", 1, nullptr), kErrIoErr);
}

// Both modes take on line reads: an armed read ends after its first line
// end (text: as LF; base64: as it is) with the LF of a CR LF taken, so that
// the position and the end test come after the whole line end. Requests
// the hook does not know are not supported, in either mode.
TEST_F(EmbeddedFilesTest, LineReadsAndUnknownRequestsInBothModes) {
  // "ab" CR LF "cd" CR "x" LF, as text and as base64 (which ends in a line
  // end of the block that decodes to nothing).
  RunningInstance(
      Load("embeddedfile \"t\" {@\nab\r\ncd\rx\n@}\n"
           "embeddedfile \"b\" {@\nYWINCmNkDXgK\n@}"));
  struct Mode {
    const char* name;
    const char* mode;
    const char* lines[3];
  };
  const Mode modes[] = {{"t", "text", {"ab\n", "cd\n", "x\n"}},
                        {"b", "base64", {"ab\r", "cd\r", "x\n"}}};
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.mode);
    const int32_t fd = Open(m.name, m.mode);
    // Offsets in the source after each line, not counts of bytes delivered: "ab" CR LF ends at 4
    // although the read gave three bytes. Both modes agree since the base64 text decodes to the
    // same nine bytes.
    const int32_t positions[] = {4, 7, 9};
    for (int k = 0; k < 3; ++k) {
      int32_t value = 0;
      // Arming holds for one read, so it is repeated before each line. Without it the 64-byte
      // request would run on past the line end.
      ASSERT_EQ(EmbeddedFileControl(ctx(), fd, IocBeforeLineRead, &value, nullptr), kOk);
      EXPECT_EQ(value, kLineReadArmed);
      char buffer[64];
      int32_t n = 0;
      ASSERT_EQ(EmbeddedFileRead(ctx(), fd, buffer, sizeof buffer, &n, nullptr), kOk);
      EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)), m.lines[k]);
      ASSERT_EQ(EmbeddedFileControl(ctx(), fd, IocTell, &value, nullptr), kOk);
      EXPECT_EQ(value, positions[k]);
      ASSERT_EQ(EmbeddedFileControl(ctx(), fd, IocEof, &value, nullptr), kOk);
      // After the third line the end is reported at once, in base64 mode too, although the line
      // feed of the block is still unread there. A caller that tests for the end before reading
      // thus gets no empty last line.
      EXPECT_EQ(value, k == 2 ? 1 : 0);
    }
    int32_t value = 0;
    ASSERT_EQ(EmbeddedFileControl(ctx(), fd, IocSeekBegin, &value, nullptr), kOk);
    // After going back to the start the read is not armed, and the line ends come as each mode
    // gives them: text mode makes them LF, base64 keeps the CR LF and the CR.
    EXPECT_EQ(ReadAll(fd, 64), m.mode[0] == 't' ? "ab\ncd\nx\n" : "ab\r\ncd\rx\n");
    for (int32_t request :
         {int32_t{IocClear}, int32_t{IocBeforeRawRead}, int32_t{IocBytesAvailable}, 42}) {
      EXPECT_EQ(EmbeddedFileControl(ctx(), fd, request, &value, nullptr), kErrNotSupported)
          << request;
    }
  }
}

TEST_F(EmbeddedFilesTest, OpeningFailures) {
  RunningInstance(Load("embeddedfile \"t\" {@\nx\n@}"));
  EXPECT_EQ(Open("none"), -kErrFileNotFound.code());
  EXPECT_EQ(Open("t", "binary"), -kErrUnknownOpt.code());
  // Takes every descriptor there is, so that the next open must fail.
  for (int k = 0; k < kEmbeddedFileDescriptors; ++k) ASSERT_GT(Open("t"), 0);
  EXPECT_EQ(Open("t"), -kErrTooManyOpenFiles.code());
  // Closing -1 names no single descriptor, yet the open after it finds room again.
  EXPECT_EQ(EmbeddedFileClose(ctx(), -1, nullptr), kOk);
  EXPECT_GT(Open("t"), 0);
  RunningInstance(-1);
  EXPECT_EQ(Open("t"), -kErrBadContext.code());
}

TEST_F(EmbeddedFilesTest, ADescriptorReadsOnlyFromItsOwnInstance) {
  const int32_t owner = Load("embeddedfile \"t\" {@\nowner\n@}");
  const int32_t other = Load("embeddedfile \"t\" {@\nother\n@}");
  RunningInstance(owner);
  const int32_t fd = Open("t");
  char buffer[16];
  int32_t n = 0;
  RunningInstance(-1);
  // The descriptor is bound to the instance that opened it. With another instance running, or
  // none, the read is refused, even though the other one has a file of the same name. The full
  // "owner" line read afterwards shows that the refused reads did not move the position.
  EXPECT_EQ(EmbeddedFileRead(ctx(), fd, buffer, sizeof buffer, &n, nullptr), kKxNonexistentInstance);
  RunningInstance(other);
  EXPECT_EQ(EmbeddedFileRead(ctx(), fd, buffer, sizeof buffer, &n, nullptr), kKxNonexistentInstance);
  RunningInstance(owner);
  ASSERT_EQ(EmbeddedFileRead(ctx(), fd, buffer, sizeof buffer, &n, nullptr), kOk);
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)), "owner\n");
  // Closing the instance closes its descriptors.
  RemoveApplicationRecords(owner, h());
  DeleteWindowRecord(h(), owner);
  // Once the instance is gone the hook no longer knows the number and answers that it is not its
  // own, which differs from the refusal above, where the descriptor was still open.
  EXPECT_EQ(EmbeddedFileRead(ctx(), fd, buffer, sizeof buffer, &n, nullptr), kCtlHookNotMine);
}

// --- framework builtins -----------------------------------------------------------------

TEST_F(AppFilesTest, ProgressIsClampedToMinusOneAndOne) {
  const int32_t id = Load("title \"P\"");
  RunningInstance(id);
  // Below zero the value is not merely clamped: -0.5 lies between -1 and 1 and still becomes -1.
  // Above 1 it becomes 1, and 0.25 passes unchanged.
  const double cases[][2] = {{-0.5, -1}, {2, 1}, {0.25, 0.25}};
  for (const auto& c : cases) {
    ASSERT_EQ(PushRealScalar(ctx(), c[0]), kOk);
    ASSERT_EQ(progress(ctx(), 1, 0, nullptr), kOk);
    EXPECT_EQ(ReadField(FindWindowRecord(id, h()), kWinProgress), c[1]);
  }
  ASSERT_EQ(PushStringFromUtf8(ctx(), 1, "x"), kOk);
  EXPECT_EQ(progress(ctx(), 1, 0, nullptr), kErrWrongArgType);
  PopValues(ctx(), 1);
}

TEST_F(AppFilesTest, TitleOverrideAndItsClearing) {
  RunningInstance(Load("title \"Section\""));
  ASSERT_EQ(PushStringFromUtf8(ctx(), 1, "A"), kOk);
  ASSERT_EQ(kxtitle(ctx(), 1, 1, nullptr), kOk);
  EXPECT_EQ(TopString(), "A");
  // The empty matrix removes the override, and the same call already gives the section's title
  // back.
  ASSERT_EQ(PushEmptyMatrix(ctx()), kOk);
  ASSERT_EQ(kxtitle(ctx(), 1, 1, nullptr), kOk);
  EXPECT_EQ(TopString(), "Section");
}

TEST_F(AppFilesTest, CancelDeclinesAndAFalseArgumentMarksTheHeader) {
  EXPECT_EQ(cancel(ctx(), 0, 0, nullptr), kCtlDeclined);
  EXPECT_EQ(ReadHeader(h(), kHdrCancelledFlag), 0);
  ASSERT_EQ(PushLogicalScalar(ctx(), 0), kOk);
  // The status is the same with and without an argument, so the flag in the header is what tells a
  // cancel with false from a plain one.
  EXPECT_EQ(cancel(ctx(), 1, 0, nullptr), kCtlDeclined);
  EXPECT_EQ(ReadHeader(h(), kHdrCancelledFlag), 1);
  ASSERT_EQ(PushRealScalar(ctx(), 0), kOk);
  // A real 0 is not taken for false; the argument has to be logical. It stays on the stack after
  // the refusal and is popped by hand.
  EXPECT_EQ(cancel(ctx(), 1, 0, nullptr), kErrWrongArgType);
  PopValues(ctx(), 1);
}

// Plays the host's window: it holds a size and counts how often it was set, which tells a query
// from a change to the same size.
struct FakeWindowHost {
  int32_t size[2] = {300, 200};
  int sets = 0;
};

bool FakeWindowCommand(FrameworkHeader*, int32_t, int32_t command, void* argument, uint32_t,
                       void* data) {
  auto* fake = static_cast<FakeWindowHost*>(data);
  auto* size = static_cast<int32_t*>(argument);
  // The argument is two integers in both directions: 's' fills them from the window, 'S' reads
  // them into it.
  if (command == 's') {
    size[0] = fake->size[0];
    size[1] = fake->size[1];
  } else if (command == 'S') {
    fake->size[0] = size[0];
    fake->size[1] = size[1];
    ++fake->sets;
  }
  return true;
}

TEST_F(AppFilesTest, WindowSizeQueriesAndSetsThroughTheHost) {
  const int32_t id = Load("title \"W\"");
  RunningInstance(id);
  FakeWindowHost fake;
  fm.host.record.windowCommand = &FakeWindowCommand;
  fm.host.record.windowData = &fake;
  // An empty matrix asks for the size without setting it, so sets is still 0 afterwards.
  ASSERT_EQ(PushEmptyMatrix(ctx()), kOk);
  ASSERT_EQ(kxwindowsize(ctx(), 1, 1, nullptr), kOk);
  int32_t rows = 0;
  int32_t cols = 0;
  double* re = nullptr;
  double* im = nullptr;
  ASSERT_EQ(PopMatrix(ctx(), &rows, &cols, &re, &im), kOk);
  ASSERT_EQ(rows * cols, 2);
  EXPECT_EQ(re[0], 300);
  EXPECT_EQ(re[1], 200);
  EXPECT_EQ(fake.sets, 0);
  double* row = nullptr;
  // The matrix lies on the stack as soon as it is allocated; its elements are filled in
  // afterwards, before the call that takes it.
  ASSERT_EQ(AllocMatrix(ctx(), 1, 2, &row, &im), kOk);
  row[0] = 640;
  row[1] = 480;
  ASSERT_EQ(kxwindowsize(ctx(), 1, 0, nullptr), kOk);
  EXPECT_EQ(fake.sets, 1);
  EXPECT_EQ(fake.size[1], 480);
  // Only the element count matters here: three values are refused before the host is asked.
  ASSERT_EQ(AllocMatrix(ctx(), 1, 3, &row, &im), kOk);
  EXPECT_EQ(kxwindowsize(ctx(), 1, 0, nullptr), kErrBadSize);
  PopValues(ctx(), 1);
  // The fake ends with this test, so the host must not call back into it afterwards.
  fm.host.record.windowCommand = nullptr;
}

TEST_F(AppFilesTest, CurrentLanguageReadsAndSelects) {
  const int32_t id = Load("beginlanguage \"en;English\"\nendlanguage\nbeginlanguage \"fr;Francais\"\nendlanguage\n");
  RunningInstance(id);
  ASSERT_EQ(PushStringFromUtf8(ctx(), 2, "FR"), kOk);
  ASSERT_EQ(kxcurrentlanguage(ctx(), 1, 2, nullptr), kOk);
  // The first result, the code, is on top and the second, the name, under it.
  EXPECT_EQ(TopString(), "fr");
  EXPECT_EQ(TopString(), "Francais");
}

bool AcceptWindow(FrameworkHeader*, int32_t, uint32_t* handle, void*) {
  *handle = 77;
  return true;
}

// The values are kept as they are after an empty data text: no text is
// made of them, so none is compiled.
TEST_F(AppFilesTest, KxloadKeepsTheValuesInTheDataRecord) {
  fm.host.record.createWindow = &AcceptWindow;
  const std::string text = "variables n\ndata {@\nignored\n@}\n";
  ASSERT_EQ(PushStringFromUtf8(ctx(), static_cast<int32_t>(text.size()), text.data()), kOk);
  // Builds the struct with the field n = 5: the struct first, then the value, which AddStructField
  // takes from the top and files under the key.
  ASSERT_EQ(PushEmptyStruct(ctx()), kOk);
  KeyId key = 0;
  ASSERT_EQ(InternKey(ctx(), "n", 1, 1, &key), kOk);
  ASSERT_EQ(PushRealScalar(ctx(), 5), kOk);
  ASSERT_EQ(AddStructField(ctx(), key), kOk);
  ASSERT_EQ(kxload(ctx(), 2, 1, nullptr), kOk);
  double x = -1;
  ASSERT_EQ(PopRealScalar(ctx(), &x), kOk);
  const auto id = static_cast<int32_t>(x);
  const char* data = nullptr;
  int32_t length = 0;
  ASSERT_EQ(FindSectionRecord(id, h(), kRecordData, &data, &length), kOk);
  // The text "ignored" of the file has given way to the values from the call, and the empty text
  // shows that they were not written out as source.
  EXPECT_EQ(length, 0);
  int32_t offset = -1;
  ASSERT_FALSE(Record(id, kRecordData, 0, &offset).empty());
  // The data record was replaced, not joined by a second one.
  EXPECT_TRUE(Record(id, kRecordData, 1).empty());
  std::vector<double> values;
  // Record() counts from the header, this call from the start of the store, hence the sum.
  ASSERT_TRUE(ReadDataRecordValues(h(), Header(id) + offset, &values));
  ASSERT_EQ(PushValueRecord(ctx(), values.data()), kOk);
  // The field goes on top of the struct, which stays below it and is popped last.
  ASSERT_EQ(PushStructField(ctx(), 0, key), kOk);
  double n = 0;
  ASSERT_EQ(PopRealScalar(ctx(), &n), kOk);
  EXPECT_EQ(n, 5);
  PopValues(ctx(), 1);
  uint8_t* w = FindWindowRecord(id, h());
  // An exact comparison: the new window still waits for compiling and initialising, and no other
  // update is pending.
  EXPECT_EQ(WindowFlags(w), kUpdateCompile | kUpdateInit);
  uint32_t handle = 0;
  GetWindowHostData(id, h(), &handle);
  EXPECT_EQ(handle, 77u);
  fm.host.record.createWindow = nullptr;
}

TEST_F(AppFilesTest, KxvariablesGivesTheDumpableVariablesWithValues) {
  const int32_t id = Load("variables a, b\nvariables _nondumpable c\n");
  int32_t codes[3] = {};
  const char* names[3] = {"a", "b", "c"};
  for (int k = 0; k < 3; ++k) ASSERT_EQ(LookupName(names[k], fm.names(), 1, &codes[k]), kOk);
  // Gives values to a and c, not to b. b then drops out for want of a value and c because it is
  // not dumpable, which leaves a as the one field.
  for (int k : {0, 2}) {
    ASSERT_EQ(PushRealScalar(ctx(), 10 + k), kOk);
    ASSERT_EQ(SetApplicationVariable(h(), id, 0, codes[k], 0), kOk);
    // SetApplicationVariable leaves the value on the stack.
    PopValues(ctx(), 1);
  }
  ASSERT_EQ(PushRealScalar(ctx(), id), kOk);
  ASSERT_EQ(kxvariables(ctx(), 1, 1, nullptr), kOk);
  const char* field = nullptr;
  int length = 0;
  ASSERT_EQ(GetFieldName(ctx(), 0, 1, &field, &length), kOk);
  EXPECT_EQ(std::string(field, static_cast<size_t>(length)), "a");
  // A second field counts as absent whether the lookup fails or succeeds with a null name.
  const bool second = GetFieldName(ctx(), 0, 2, &field, &length) == 0 && field != nullptr;
  EXPECT_FALSE(second);
  PopValues(ctx(), 1);
}

TEST(AppFilesSmallMemory, MenuStateTextBeyondItsScratchBlockAsksForMoreMemory) {
  FrameworkMemory fm(112 << 10, 112 << 10);
  ASSERT_EQ(fm.status, kOk);
  std::string text = "variables v\n";
  // Long options and small handlers: the lists outgrow the scratch block
  // before the records fill their region.
  std::string option = "_enable(v > 0";
  // Each alternative adds 15 characters, so an option is about 1500 long, and twelve menus bring
  // some 18000 characters of lists. The handlers themselves stay tiny, which keeps the record
  // region from being the first to fill.
  for (int k = 0; k < 100; ++k) option += " | v == " + std::to_string(1000000 + k);
  option += ")";
  for (int k = 0; k < 12; ++k) text += "menu \"m\" " + option + " v = 1\n";
  int32_t id = -1;
  const int32_t windows = WindowCount(fm.h());
  int32_t position = 0;
  int64_t bytes = 0;
  // Measured before the compilation, for the message of a failure: it tells whether the block was
  // small enough for the text to outgrow.
  GetFreeDisplayListSpace(fm.h(), &position, &bytes);
  const Status status = CompileApplicationSource(fm.h(), &id, text.data(),
                                                 static_cast<int32_t>(text.size()), nullptr, 0);
  // The lists need more than the block holds beyond its first 4096 bytes.
  EXPECT_EQ(status, kKxPlotOverflow) << "free heap block of " << bytes << " bytes";
  EXPECT_EQ(WindowCount(fm.h()), windows);
  // In a larger memory the same text compiles.
  FrameworkMemory large;
  ASSERT_EQ(large.status, kOk);
  EXPECT_EQ(CompileApplicationSource(large.h(), &id, text.data(), static_cast<int32_t>(text.size()),
                                     nullptr, 0),
            kOk);
}

// The answer is set by the test beforehand; the other fields record what the last request asked
// for.
struct FakeDialog {
  bool answer = false;
  int calls = 0;
  bool cancelButton = false;
  std::string prompt;
};

bool FakeDialogCallback(const DialogRequest& request, void* data) {
  auto* fake = static_cast<FakeDialog*>(data);
  ++fake->calls;
  fake->cancelButton = request.cancelButton;
  // The prompt is taken by its length and copied, so it can be checked after the request is gone.
  fake->prompt.assign(request.prompt, static_cast<size_t>(request.promptLength));
  return fake->answer;
}

TEST_F(AppFilesTest, DialogButtonsAndCancelResults) {
  FakeDialog fake;
  fm.host.record.dialog = &FakeDialogCallback;
  fm.host.record.dialogData = &fake;
  // One result: OK and Cancel, the answer as a logical.
  fake.answer = true;
  ASSERT_EQ(PushStringFromUtf8(ctx(), -1, "Sure?"), kOk);
  ASSERT_EQ(dialog(ctx(), 1, 1, nullptr), kOk);
  EXPECT_TRUE(fake.cancelButton);
  EXPECT_EQ(fake.prompt, "Sure?");
  bool ok = false;
  ASSERT_EQ(PopBoolean(ctx(), &ok), kOk);
  EXPECT_TRUE(ok);
  // No result: only OK.
  ASSERT_EQ(PushStringFromUtf8(ctx(), -1, "Note"), kOk);
  ASSERT_EQ(dialog(ctx(), 1, 0, nullptr), kOk);
  EXPECT_FALSE(fake.cancelButton);
  // A value with one result: Cancel declines.
  fake.answer = false;
  ASSERT_EQ(PushStringFromUtf8(ctx(), -1, "x"), kOk);
  ASSERT_EQ(PushRealScalar(ctx(), 3), kOk);
  // With one result there is no place to say that the user cancelled, so the call ends as declined
  // and the handler with it.
  EXPECT_EQ(dialog(ctx(), 2, 1, nullptr), kCtlDeclined);
  // With two results: [] and false.
  ASSERT_EQ(PushStringFromUtf8(ctx(), -1, "x"), kOk);
  ASSERT_EQ(PushRealScalar(ctx(), 3), kOk);
  ASSERT_EQ(dialog(ctx(), 2, 2, nullptr), kOk);
  int32_t rows = -1;
  int32_t cols = -1;
  double* re = nullptr;
  double* im = nullptr;
  // The value result is on top, empty after a cancel, and the logical lies under it.
  ASSERT_EQ(PopMatrix(ctx(), &rows, &cols, &re, &im), kOk);
  EXPECT_EQ(rows * cols, 0);
  ASSERT_EQ(PopBoolean(ctx(), &ok), kOk);
  EXPECT_FALSE(ok);
  // Result counts.
  ASSERT_EQ(PushStringFromUtf8(ctx(), -1, "x"), kOk);
  ASSERT_EQ(PushRealScalar(ctx(), 3), kOk);
  ASSERT_EQ(PushRealScalar(ctx(), 4), kOk);
  // Two values need at least two results, and one more can take the logical, so 1 is too few and 4
  // too many. Both calls are refused before they take their arguments, so they can use the same
  // three, which are popped once at the end.
  EXPECT_EQ(dialog(ctx(), 3, 1, nullptr), kErrTooFewArgout);
  EXPECT_EQ(dialog(ctx(), 3, 4, nullptr), kErrTooManyArgout);
  PopValues(ctx(), 3);
  fm.host.record.dialog = nullptr;
}

}  // namespace
}  // namespace kx::testing
