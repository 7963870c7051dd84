// The lexer: blanks, comments and continuations, keywords, command syntax,
// the statement collector's normal form, skipping and variable names.
#include "engine/compiler/lexer.h"

#include <cstring>
#include <string>

#include "engine/status/status.h"
#include "tests/engine/compiler/compiler_fixture.h"

namespace kx::testing {
namespace {

// Feeds short source strings to the lexer's entry points and compares the status, the stop
// position, the line count and the text produced. Most tests walk a table of cases, and Collect
// wraps the statement collector for those that need its output taken apart. The position is both
// input and output: a call starts reading at it and moves it on, so it is set back to zero before
// the next independent call. The variable-name test is the exception to independent cases, because
// its calls share one name table and rely on what earlier ones stored.
class LexerTest : public ContextTest {
 protected:
  // One collector run taken apart. After an error only status, end and lines are filled in; the
  // strings stay empty and targetCount stays 0.
  struct Collected {
    Status status;
    std::string targets;
    int32_t targetCount;
    std::string text;
    int32_t end;  // position where collection stopped
    int32_t lines;
  };

  // With split off, the collector gets no place for targets and the whole output is read as
  // expression text.
  Collected Collect(const std::string& source, bool split = true) {
    char out[512] = {};
    int32_t textLength = 0;
    // Starting at -1 keeps a count the collector did not write apart from the 0 expected of a
    // statement without targets.
    StatementTargets targets{.count = -1, .length = -1};
    int32_t pos = 0;
    int32_t lines = 0;
    Collected c{};
    c.status = CollectStatementText(&textLength, &pos, ctx, source.data(),
                                    static_cast<int32_t>(source.size()), out, sizeof out,
                                    split ? &targets : nullptr, &lines);
    c.end = pos;
    c.lines = lines;
    if (c.status != 0) return c;
    // Targets and expression share one buffer: the targets lie at its start and the expression
    // begins at the next multiple of four. For "[a,b]" the length is 5, so the expression is read
    // from (5 + 3) / 4 * 4 = 8; without targets it is read from 0.
    const int32_t expressionAt = split ? (targets.length + 3) / 4 * 4 : 0;
    c.targets = split ? std::string(out, targets.length) : "";
    c.targetCount = split ? targets.count : 0;
    c.text = std::string(out + expressionAt, textLength);
    return c;
  }
};

// The result and the line count are separate facts. A line end inside a block comment or after
// "..." is counted but still reports blanks, since the statement goes on, while ",;" reports a
// line end with no line counted. In the continuation case the three line ends sit at offsets 3, 4
// and 7, which puts x at 8.
TEST_F(LexerTest, SkipSourceBlanksCountsLinesAndReportsWhatItSkipped) {
  struct Case {
    const char* text;
    int result;
    int32_t end;
    int32_t lines;
  } cases[] = {
      {"x", kSkippedNothing, 0, 0},
      {"  \tx", kSkippedBlanks, 3, 0},
      {"% comment", kSkippedLineEnd, 9, 0},       // comment to the end of the text
      {"% c\nx", kSkippedLineEnd, 4, 1},
      {"...\n\n  \nx", kSkippedBlanks, 8, 3},     // continuation and blank lines after it
      {"/*/x", kSkippedBlanks, 3, 0},             // slash-star-slash is a whole comment
      {"/* a\n b */x", kSkippedBlanks, 10, 1},
      {"// c\r\nx", kSkippedLineEnd, 6, 1},       // CR LF counts once
      {",;x", kSkippedLineEnd, 2, 0},
  };
  for (const Case& c : cases) {
    int32_t pos = 0;
    int32_t lines = 0;
    const int32_t length = static_cast<int32_t>(std::strlen(c.text));
    EXPECT_EQ(SkipSourceBlanks(&pos, ctx, c.text, length, true, true, &lines), c.result) << c.text;
    EXPECT_EQ(pos, c.end) << c.text;
    EXPECT_EQ(lines, c.lines) << c.text;
  }
}

// A keyword matches only if the next character cannot continue a name; the underscore in "end_x"
// counts as such a character. A match moves the position past the keyword, and a refusal leaves it
// alone so that another keyword can be tried at the same place.
TEST_F(LexerTest, KeywordsMustNotRunIntoAName) {
  int32_t pos = 0;
  EXPECT_FALSE(MatchSourceKeyword(6, "elseif", &pos, "else"));
  EXPECT_EQ(pos, 0);
  EXPECT_TRUE(MatchSourceKeyword(6, "elseif", &pos, "elseif"));
  EXPECT_EQ(pos, 6);
  pos = 0;
  EXPECT_TRUE(MatchSourceKeyword(5, "if(x)", &pos, "if"));
  EXPECT_EQ(pos, 2);
  pos = 0;
  EXPECT_FALSE(MatchSourceKeyword(6, "end_x ", &pos, "end"));
}

// nameEnd is the offset just after the first word, and the decision rests on what follows it.
// Blanks around an operator matter: "x -1" is a command with the word "-1", while "a - 1", with a
// blank on both sides, is a subtraction. A lone name, or one followed only by blanks, a comment or
// a separator, is no command.
TEST_F(LexerTest, CommandSyntaxIsToldFromExpressions) {
  struct Case {
    const char* text;
    int32_t nameEnd;
    bool command;
  } cases[] = {
      {"hold on", 4, true},   {"disp 'text'", 4, true}, {"x -1", 1, true},
      {"format long", 6, true}, {"a = 1", 1, false},     {"a - 1", 1, false},
      {"a (2)", 1, false},    {"a", 1, false},          {"a  ", 1, false},
      {"a % c", 1, false},    {"cd ..", 2, false},      {"a ; b", 1, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsCommandSyntax(c.text, static_cast<int32_t>(std::strlen(c.text)), c.nameEnd),
              c.command)
        << c.text;
  }
}

// Blanks separate words, but a quoted part does not end its word: 'a b'c gives the single argument
// "a bc". A quote in the middle of a word is an ordinary character and comes out as \', and a
// backslash is doubled, so that the generated literal stands for the same text. A comment or ";"
// ends the command.
TEST_F(LexerTest, CommandSyntaxIsRewrittenAsACallWithQuotedWords) {
  struct Case {
    const char* text;
    const char* call;
  } cases[] = {
      {"format long", "format('long')"},
      {"cmd ab cd", "cmd('ab','cd')"},
      {"disp 'hello world'", "disp('hello world')"},
      {"cmd it's a\\b", "cmd('it\\'s','a\\\\b')"},
      {"cmd 'a b'c d", "cmd('a bc','d')"},
      {"cmd ab % comment", "cmd('ab')"},
      {"cmd ab; x", "cmd('ab')"},
  };
  for (const Case& c : cases) {
    char out[128] = {};
    int32_t pos = 0;
    int32_t n = 0;
    ASSERT_EQ(RewriteCommandSyntax(&pos, &n, out, ctx, c.text,
                                   static_cast<int32_t>(std::strlen(c.text)), sizeof out, nullptr),
              kOk)
        << c.text;
    EXPECT_EQ(std::string(out, n), c.call) << c.text;
  }
  // The small buffer is for the overflow case below: "command(" alone takes all eight bytes,
  // before any argument is written. The first call ends at the missing quote instead.
  char out[8] = {};
  int32_t pos = 0;
  int32_t n = 0;
  EXPECT_EQ(RewriteCommandSyntax(&pos, &n, out, ctx, "cmd 'ab", 7, sizeof out, nullptr),
            kErrUnterminatedString);
  pos = 0;
  EXPECT_EQ(RewriteCommandSyntax(&pos, &n, out, ctx, "command abcdef", 14, sizeof out, nullptr),
            kErrCompOutOfMemory);
}

// Inside [ ] blanks can separate elements, elsewhere they vanish: "[a (1)]" has two elements but
// "f (1)" is a call. A minus with a blank before it and none after starts a new element, so "[1
// -2]" has two and "[1 - 2]" one. A line end becomes ";" between rows, yet adds nothing just
// before "]", and a comma before ";" or "]" is dropped. For assignments the expected text is the
// right side only, because Collect splits off the target.
TEST_F(LexerTest, CollectorNormalisesStatements) {
  struct Case {
    const char* source;
    const char* text;
  } cases[] = {
      {"[1 -2]", "[1,-2]"},
      {"[1 - 2]", "[1-2]"},
      {"[a' b']", "[a',b']"},
      {"[x' 'y']", "[x','y']"},
      {"[1 2\n3 4]", "[1,2;3,4]"},
      {"[1 2 \n 3 4\n]", "[1,2;3,4]"},
      {"[1,2,]", "[1,2]"},
      {"[1 , 2]", "[1,2]"},
      {"[1 ;2]", "[1;2]"},
      {"[1,;2]", "[1;2]"},
      {"[a (1)]", "[a,(1)]"},
      {"f (1)", "f(1)"},
      {"f(1,\n  2)", "f(1,2)"},
      {"a % b", "a"},
      {"a + ...\n  b", "a+b"},
      {"x = 'it''s'", "'it''s'"},
      {"\"a \\\" b\"", "\"a \\\" b\""},
      {"s = 'a;b' ;", "'a;b'"},
      {"a /* c */ + b", "a+b"},
      {"x'", "x'"},
  };
  for (const Case& c : cases) {
    const Collected got = Collect(c.source);
    ASSERT_EQ(got.status, kOk) << c.source;
    EXPECT_EQ(got.text, c.text) << c.source;
  }
}

// The two ways of stopping differ for the caller: a separator is left to be read next, while a
// line end is consumed and counted.
TEST_F(LexerTest, CollectorStopsAtSeparatorsAndLineEnds) {
  const Collected semicolon = Collect("a = 1; b");
  EXPECT_EQ(semicolon.text, "1");
  EXPECT_EQ(semicolon.end, 5);  // at the ";", not consumed
  const Collected line = Collect("a\nb");
  EXPECT_EQ(line.text, "a");
  EXPECT_EQ(line.end, 2);  // the line end is consumed
  EXPECT_EQ(line.lines, 1);
  // The comma inside the parentheses belongs to the call; the one after them ends the statement.
  EXPECT_EQ(Collect("f(a, b), c").text, "f(a,b)");
}

// Only a single "=" outside parentheses splits the statement, so comparisons and the "n=1" in a
// call stay in the expression. Targets are normalised like a matrix, with blanks turned into
// commas, and "~" counts as a target. A bracketed list that no "=" follows is an ordinary
// expression with count 0.
TEST_F(LexerTest, CollectorSplitsAssignmentTargets) {
  struct Case {
    const char* source;
    const char* targets;
    int32_t count;
    const char* text;
  } cases[] = {
      {"[a, b] = f(x)", "[a,b]", 2, "f(x)"},
      {"[a b ~] = f(x)", "[a,b,~]", 3, "f(x)"},
      {"x = 1", "x", 1, "1"},
      {"s.a(2) = 5", "s.a(2)", 1, "5"},
      {"a == b", "", 0, "a==b"},
      {"a <= b", "", 0, "a<=b"},
      {"a ~= b", "", 0, "a~=b"},
      {"f(n=1)", "", 0, "f(n=1)"},
      {"[1, 2]", "", 0, "[1,2]"},
      {"x = y == z", "x", 1, "y==z"},
  };
  for (const Case& c : cases) {
    const Collected got = Collect(c.source);
    ASSERT_EQ(got.status, kOk) << c.source;
    EXPECT_EQ(got.targets, c.targets) << c.source;
    EXPECT_EQ(got.targetCount, c.count) << c.source;
    EXPECT_EQ(got.text, c.text) << c.source;
  }
}

// For mismatched brackets the status names the closing character found, not the one that was
// expected: "(1]" reports the right bracket. The here-document cases need a terminator word with
// nothing else after it on the opening line, and that word again later.
TEST_F(LexerTest, CollectorRefusesMalformedStatements) {
  struct Case {
    const char* source;
    Status status;
  } cases[] = {
      {"a b", kErrSyntaxErr},             // two names side by side
      {"1 2", kErrSyntaxErr},
      {"a = b = c", kErrSyntaxErr},       // chained assignment
      {"[1 + \n 2]", kErrSyntaxErr},      // line end after an operator in brackets
      {")", kErrUnexpectedRightPar},
      {"]", kErrUnexpectedRightBracket},
      {"}", kErrUnexpectedRightBrace},
      {"(1]", kErrUnexpectedRightBracket},
      {"[1)", kErrUnexpectedRightPar},
      {"[1}", kErrUnexpectedRightBrace},
      {"{1)", kErrUnexpectedRightPar},
      {"'abc", kErrUnterminatedString},
      {"\"abc\n\"", kErrUnterminatedString},
      {"@/foo", kErrBadInlineDataType},
      {"x = @/text\nabc", kErrSyntaxErr},      // no terminator word
      {"x = @/text EOF junk\nEOF", kErrSyntaxErr},
      {"x = @/text EOF\nabc\n", kErrSyntaxErr},  // terminator missing
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Collect(c.source).status, c.status) << c.source;
  }
  // Thirty nested parentheses are accepted and the thirty-first is refused. None of the 31 is
  // closed, but the nesting error is the one reported.
  std::string deep(31, '(');
  EXPECT_EQ(Collect(deep).status, kErrTooManyNestedPar);
  EXPECT_EQ(Collect(std::string(30, '(') + "1" + std::string(30, ')')).status, kOk);
}

// Six characters cannot fit in four bytes. A full buffer has its own status here, unlike
// kErrCompOutOfMemory from RewriteCommandSyntax. The call also shows that targets and line counter
// may both be null.
TEST_F(LexerTest, CollectorReportsFullOutput) {
  char out[4] = {};
  int32_t n = 0;
  int32_t pos = 0;
  EXPECT_EQ(CollectStatementText(&n, &pos, ctx, "abcdef", 6, out, sizeof out, nullptr, nullptr),
            kErrExprTooLarge);
}

TEST_F(LexerTest, HereDocumentBecomesAQuotedString) {
  const Collected c = Collect("x = @/text END\nline 1\nit's \\ here\nEND;\ny");
  ASSERT_EQ(c.status, kOk);
  EXPECT_EQ(c.text, "'line 1\nit\\'s \\\\ here\n'");
  EXPECT_EQ(c.end, 37);  // at the ";" after the terminator
  EXPECT_EQ(c.lines, 3);
}

TEST_F(LexerTest, InlineBase64DataLosesItsBlanks) {
  EXPECT_EQ(Collect("x = @/base64 SGVs bG8=;").text, "@/base64SGVsbG8=");
  // Data goes on over line ends while the next line continues it: data
  // characters and blanks up to the end of the statement, padding only at
  // its end, whole groups of four. The next statement is never data.
  EXPECT_EQ(Collect("x = @/base64 SGVs\n  bG8=").text, "@/base64SGVsbG8=");
  // The line end between the two pieces of data is dropped from the text but still counted, which
  // keeps later line numbers right.
  const Collected over = Collect("y = @/base64 SGVs\nbG8gV29y bGQ=;\nz");
  EXPECT_EQ(over.text, "@/base64SGVsbG8gV29ybGQ=");
  EXPECT_EQ(over.lines, 1);
  // Each next line fails the continuation rule differently: "y = 2" and "a=bc" have characters
  // after the padding, "disp(y)" contains parentheses, and "abc" would make 8 + 3 = 11 characters,
  // not whole groups of four. The one line counted is the line end that closes the statement.
  for (const char* next : {"y = 2", "disp(y)", "abc", "a=bc"}) {
    const Collected stop = Collect(std::string("x = @/base64 SGVsbG8h\n") + next);
    EXPECT_EQ(stop.text, "@/base64SGVsbG8h") << next;
    EXPECT_EQ(stop.lines, 1) << next;
  }
}

// Skipping must find the end of a statement without producing its text, so it has to recognise
// strings and brackets as the collector does. Two things differ from collecting: a line end is
// left unconsumed, as in "'it''s' + 1\n" where 11 is the line end itself, and an unmatched ")"
// stops the skip instead of being an error.
TEST_F(LexerTest, SkipStatementTextPassesOverOneStatement) {
  struct Case {
    const char* text;
    int32_t end;
  } cases[] = {
      {"a = 'x;y'; b", 9},
      {"f(1,\n 2)\nz", 8},
      {"x = [1 2\n3 4], y", 13},
      {"'it''s' + 1\n", 11},
      {"abc) d", 3},
      // After blanks inside [ ] a quote opens a string, also after a name.
      {"x = [1 ''''];\ny", 12},
      {"x = [t '])'], y", 12},
  };
  for (const Case& c : cases) {
    int32_t pos = 0;
    SkipStatementText(&pos, ctx, c.text, static_cast<int32_t>(std::strlen(c.text)), nullptr);
    EXPECT_EQ(pos, c.end) << c.text;
  }
}

// The calls build on each other: the table has room for four names, and alpha, varargout, c and d
// fill it in that order. The index starts at -2 so that neither slot 0 nor the -1 given for "~"
// can be mistaken for a value left untouched.
TEST_F(LexerTest, VariableNamesGoIntoTheTable) {
  char names[4 * 32] = {};
  int32_t count = 0;
  int32_t index = -2;
  int32_t special = -1;
  int32_t pos = 0;
  EXPECT_EQ(ParseVariableName("alpha+1", 7, &pos, names, &count, 4, {}, &index, &special, ctx),
            kOk);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(pos, 5);
  EXPECT_EQ(special, kNotSpecial);
  pos = 0;
  EXPECT_EQ(ParseVariableName("alpha", 5, &pos, names, &count, 4, {}, &index, &special, ctx), kOk);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(count, 1);
  // The name is already in slot 0. Without mustBeNew that slot is simply returned, as just above;
  // with it, the repetition is an error.
  pos = 0;
  EXPECT_EQ(ParseVariableName("alpha", 5, &pos, names, &count, 4, {.mustBeNew = true}, &index,
                              &special, ctx),
            kErrReusedVarName);
  pos = 0;
  EXPECT_EQ(ParseVariableName("varargout", 9, &pos, names, &count, 4, {}, &index, &special, ctx),
            kOk);
  EXPECT_EQ(special, kNameVarargout);
  // A tilde is accepted because the option allows it, and gets index -1 because it names no
  // variable and takes no slot.
  pos = 0;
  EXPECT_EQ(ParseVariableName("~", 1, &pos, names, &count, 4, {.allowTilde = true}, &index,
                              &special, ctx),
            kOk);
  EXPECT_EQ(index, -1);
  pos = 0;
  EXPECT_EQ(ParseVariableName("1a", 2, &pos, names, &count, 4, {}, &index, &special, ctx),
            kErrBadVarName);
  // With no table at all, a well-formed name is reported as not found.
  pos = 0;
  EXPECT_EQ(ParseVariableName("a", 1, &pos, nullptr, &count, 4, {}, &index, &special, ctx),
            kErrVarNotFound);
  const std::string longName(33, 'n');
  pos = 0;
  EXPECT_EQ(
      ParseVariableName(longName.data(), 33, &pos, names, &count, 4, {}, &index, &special, ctx),
      kErrNameTooLong);
  // A capacity of 0 reports an unknown name as not found, whereas a table that has filled up
  // reports an overflow, as the last call does.
  pos = 0;
  EXPECT_EQ(ParseVariableName("b", 1, &pos, names, &count, 0, {}, &index, &special, ctx),
            kErrVarNotFound);
  // These two take the last free slots, so that the next new name has nowhere to go.
  for (const char* name : {"c", "d"}) {
    pos = 0;
    ASSERT_EQ(ParseVariableName(name, 1, &pos, names, &count, 4, {}, &index, &special, ctx), kOk);
  }
  pos = 0;
  EXPECT_EQ(ParseVariableName("e", 1, &pos, names, &count, 4, {}, &index, &special, ctx),
            kErrVarTableOverflow);
}

}  // namespace
}  // namespace kx::testing
