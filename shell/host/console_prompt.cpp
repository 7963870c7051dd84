// The console's reading of statements: from a terminal line by line at a
// prompt, a block gathered until its keywords are closed, Ctrl+C dropping
// what was typed; from any other input all of it as one command line (a
// Ctrl+C while a pipe still delivers it halts the console).
#include "shell/host/console_prompt.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/machine/context.h"
#include "engine/status/status.h"
#include "engine/machine/vm.h"
#include "shell/host/interruptible_read.h"

namespace kx {

namespace {


// How one line changes the console's block depth: keywords that open a
// block closed by "end" (or "until", "endfunction") count +1, the closing
// words -1. Strings, comments, words inside brackets (the index keyword in
// x(end)) and field names (s.end) count nothing.
struct LineScan {
  const std::string& line;
  size_t i = 0;
  int nesting = 0;      // open "(", "[" and "{"
  char last = 0;        // the last character that is not a blank
  bool blankBefore = false;
  bool firstWordOnly = true;  // nothing but one word so far in the statement
  int words = 0;               // words of the statement so far
  bool firstWordIsKeyword = false;
  bool lastIsKeyword = false;  // the last thing read is a keyword (case 'x')
  bool commandWords = false;   // the statement is a command: its words are text
};

bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// A single quote opens a string at a statement's start, after a character
// that cannot end an operand, and where blanks separate it from what stands
// before inside brackets ([a 'b']) or after a command word (disp 'for');
// otherwise it is the transpose operator.
bool SingleQuoteOpensString(const LineScan& scan) {
  const char c = scan.last;
  const bool endsOperand = IsWordChar(c) || c == '.' || c == ')' || c == ']' || c == '}' ||
                           c == '"' || c == '\'';
  if (!endsOperand) return true;
  if (!scan.blankBefore) return false;
  return scan.nesting > 0 || scan.commandWords || scan.lastIsKeyword ||
         (scan.firstWordOnly && scan.words == 1 && !scan.firstWordIsKeyword && IsWordChar(c));
}

// Moves past a string opened at scan.i by `quote`; a backslash escapes the
// character after it.
void SkipString(LineScan& scan, char quote) {
  const std::string& line = scan.line;
  ++scan.i;
  while (scan.i < line.size() && line[scan.i] != quote) {
    scan.i += line[scan.i] == '\\' ? 2 : 1;
  }
  if (scan.i < line.size()) ++scan.i;
}

int WordDelta(const std::string& word) {
  static const char* kOpen[] = {"for", "parfor", "while", "if", "switch", "try", "repeat",
                                "function"};
  static const char* kClose[] = {"end", "endfunction", "until", "endfor", "endwhile", "endif",
                                 "endswitch"};
  for (const char* k : kOpen) {
    if (word == k) return 1;
  }
  for (const char* k : kClose) {
    if (word == k) return -1;
  }
  return 0;
}

// Words that begin a statement which is never a command.
bool IsStatementKeyword(const std::string& word) {
  static const char* kOthers[] = {"else",   "elseif", "case",       "otherwise", "catch",
                                  "global", "return", "persistent", "break",     "continue"};
  if (WordDelta(word) != 0) return true;
  for (const char* k : kOthers) {
    if (word == k) return true;
  }
  return false;
}

int BlockDelta(const std::string& line) {
  LineScan scan{line};
  int delta = 0;
  while (scan.i < line.size()) {
    const char c = line[scan.i];
    if (c == ' ' || c == '\t' || c == '\r') {
      scan.blankBefore = true;
      ++scan.i;
      continue;
    }
    if (c == '%' || (c == '/' && scan.i + 1 < line.size() && line[scan.i + 1] == '/')) break;
    if (c == '/' && scan.i + 1 < line.size() && line[scan.i + 1] == '*') {
      const size_t close = line.find("*/", scan.i + 2);
      if (close == std::string::npos) break;
      scan.i = close + 2;
      continue;
    }
    if (c == '.' && line.compare(scan.i, 3, "...") == 0) break;  // continuation
    if (c == '"' || (c == '\'' && SingleQuoteOpensString(scan))) {
      SkipString(scan, c);
      scan.firstWordOnly = false;
      scan.lastIsKeyword = false;
      scan.last = c;
      scan.blankBefore = false;
      continue;
    }
    if (IsWordChar(c)) {
      const size_t start = scan.i;
      while (scan.i < line.size() && IsWordChar(line[scan.i])) ++scan.i;
      const std::string word = line.substr(start, scan.i - start);
      const bool fieldName = scan.last == '.' && !scan.blankBefore;
      const bool isNumber = std::isdigit(static_cast<unsigned char>(line[start])) != 0;
      if (scan.words == 1 && scan.firstWordOnly && scan.blankBefore && scan.nesting == 0 &&
          !scan.firstWordIsKeyword) {
        scan.commandWords = true;  // "disp for": a word given as text
      }
      if (scan.nesting == 0 && !fieldName && !isNumber && !scan.commandWords) {
        delta += WordDelta(word);
      }
      if (scan.words == 0) scan.firstWordIsKeyword = IsStatementKeyword(word);
      scan.lastIsKeyword = scan.nesting == 0 && !fieldName && IsStatementKeyword(word);
      if (scan.blankBefore && scan.words > 0) scan.firstWordOnly = false;
      ++scan.words;
      scan.last = line[scan.i - 1];
      scan.blankBefore = false;
      continue;
    }
    if (c == '(' || c == '[' || c == '{') ++scan.nesting;
    if ((c == ')' || c == ']' || c == '}') && scan.nesting > 0) --scan.nesting;
    if ((c == ',' || c == ';') && scan.nesting == 0) {
      scan.firstWordOnly = true;  // a new statement
      scan.words = 0;
      scan.commandWords = false;
      scan.firstWordIsKeyword = false;
    } else {
      scan.firstWordOnly = false;
    }
    scan.last = c;
    scan.blankBefore = false;
    scan.lastIsKeyword = false;
    ++scan.i;
  }
  return delta;
}

// Ctrl+C at the prompt: the read returns and the text typed so far is
// dropped. While a command runs the interpreter's own handler is in place.
volatile sig_atomic_t gPromptInterrupted = 0;
void OnPromptInterrupt(int) { gPromptInterrupted = 1; }

void InstallPromptInterruptHandler() {
  struct sigaction action {};
  action.sa_handler = &OnPromptInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no restart: the read must return
  sigaction(SIGINT, &action, nullptr);
}

enum class LineRead { kLine, kEnd, kInterrupted };

// Shows the prompt and reads one line from the terminal, without its line
// end. The prompt's own Ctrl+C handler is in place before the prompt shows,
// so that a Ctrl+C typed at it is never taken for the interpreter's; the
// waits are short, so that one arriving just before a wait is seen too.
LineRead ReadTerminalLine(const char* prompt, std::string* pending, std::string* line) {
  // A Ctrl+C that came after the last command had ended was meant for it,
  // not for the next one.
  BreakFlagCheck(nullptr);
  gPromptInterrupted = 0;
  InstallPromptInterruptHandler();
  std::fputs(prompt, stdout);
  std::fflush(stdout);
  LineRead result = LineRead::kLine;
  for (;;) {
    const size_t end = pending->find('\n');
    if (end != std::string::npos) {
      line->assign(*pending, 0, end);
      pending->erase(0, end + 1);
      break;
    }
    if (gPromptInterrupted != 0) {
      pending->clear();
      result = LineRead::kInterrupted;
      break;
    }
    pollfd ready{STDIN_FILENO, POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) continue;  // nothing yet, or a signal
    char bytes[4096];
    const ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (pending->empty()) {
        result = LineRead::kEnd;
      } else {
        line->swap(*pending);
        pending->clear();
      }
      break;
    }
    pending->append(bytes, static_cast<size_t>(n));
  }
  InstallBreakSignalHandler();
  return result;
}

}  // namespace

int RunConsoleInput(ConsoleHost* host) {
  const bool terminal = isatty(STDIN_FILENO) != 0;
  if (!terminal) {
    // Read through stdio: the C++ streams would set up their locale
    // facets in every start of the console, read or not.
    std::string text;
    struct stat info {};
    const bool file = fstat(STDIN_FILENO, &info) == 0 && S_ISREG(info.st_mode);
    const ReadOutcome read =
        file ? (ReadWholeStream(stdin, &text) ? ReadOutcome::kEnd : ReadOutcome::kFailed)
             : ReadToEnd(STDIN_FILENO, kStreamReadLimit, &text, &BreakFlagCheck, nullptr);
    if (read == ReadOutcome::kInterrupted) {
      std::fputs("Execution halted\n", stderr);
      return 1;
    }
    if (read != ReadOutcome::kEnd) {
      std::fprintf(stderr, "zpa: cannot read the standard input: %s\n", std::strerror(errno));
      return 2;
    }
    const Status status = RunSourceText(host, text.data(), text.size());
    return status == 0 || host->quitRequested ? 0 : 1;
  }
  std::string typed, pending, line;
  int depth = 0;
  for (;;) {
    const LineRead read = ReadTerminalLine(depth > 0 ? "... " : "> ", &typed, &line);
    if (read == LineRead::kEnd) break;
    if (read == LineRead::kInterrupted) {
      std::fputs("\n", stdout);
      pending.clear();
      depth = 0;
      continue;
    }
    pending += line + "\n";
    depth += BlockDelta(line);
    if (depth > 0) continue;
    depth = 0;
    // A command that fails has shown its error; the prompt goes on.
    (void)RunSourceText(host, pending.data(), pending.size());
    std::fflush(stdout);
    pending.clear();
    if (host->quitRequested) return 0;
  }
  std::fputs("\n", stdout);
  return 0;
}

}  // namespace kx
