// The event-script reader of the headless runtime: a script line split
// into an event, the checks of each event's arguments, the key names, and
// the sources of events (a script file checked whole, or a stream whose
// lines run as they arrive).
#include "shell/runtime/headless.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "shell/host/interruptible_read.h"
#include "shell/platform/atomic_file.h"
#include "shell/runtime/headless_parts.h"

namespace kx {

using namespace headless_parts;

namespace {

// --- script lines --------------------------------------------------------------------

bool IsBlank(char ch) { return ch == ' ' || ch == '\t'; }

// Blank-separated tokens; strings in double quotes with \" \\ \n \r \t.
std::string Tokenize(const std::string& text, std::vector<ScriptToken>* tokens) {
  // Returns the error text, empty on success. Each token is pushed once complete, so after an
  // error the list still holds the tokens before the bad one. The input "a b" 12 gives a quoted
  // token of three characters and a bare one of two.
  size_t p = 0;
  while (p < text.size()) {
    while (p < text.size() && IsBlank(text[p])) ++p;
    if (p >= text.size()) break;
    ScriptToken token;
    // A quote opens a string only at the start of a token; further in, as in a"b, it is an
    // ordinary character of a bare token.
    if (text[p] == '"') {
      token.quoted = true;
      ++p;
      // Tells a string that met its closing quote from one that ran out of text. An empty pair of
      // quotes still gives a token, with empty text and the quoted mark, so it counts as an
      // argument.
      bool closed = false;
      while (p < text.size()) {
        const char ch = text[p++];
        if (ch == '"') {
          closed = true;
          break;
        }
        if (ch != '\\') {
          token.text.push_back(ch);
          continue;
        }
        // A backslash that ends the text has nothing to escape; without this test the next read
        // would go past the last character.
        if (p >= text.size()) return "unterminated string";
        const char e = text[p++];
        switch (e) {
          case '"': token.text.push_back('"'); break;
          case '\\': token.text.push_back('\\'); break;
          case 'n': token.text.push_back('\n'); break;
          case 'r': token.text.push_back('\r'); break;
          case 't': token.text.push_back('\t'); break;
          default: return std::string("bad escape \\") + e;
        }
      }
      if (!closed) return "unterminated string";
      // A closing quote has to end the token: "a"b is refused, not read as two arguments.
      if (p < text.size() && !IsBlank(text[p])) return "blank expected after a string";
    } else {
      while (p < text.size() && !IsBlank(text[p])) token.text.push_back(text[p++]);
    }
    tokens->push_back(token);
  }
  return "";
}

// An unquoted run of at most nine decimal digits.
bool IsDigits(const ScriptToken& t) {
  // Nine digits stay below 1000000000, so the value of an accepted token also fits 32 bits. A sign
  // is refused, leading zeros pass, and so does 0 itself.
  if (t.quoted || t.text.empty() || t.text.size() > 9) return false;
  for (char ch : t.text) {
    if (ch < '0' || ch > '9') return false;
  }
  return true;
}

}  // namespace

bool headless_parts::IsCount(const ScriptToken& t, int64_t limit) {
  if (!IsDigits(t)) return false;
  const int64_t v = std::atoll(t.text.c_str());
  return v >= 1 && v <= limit;
}

namespace {

// --- argument checks -------------------------------------------------------------------

std::string Usage(const ScriptEvent& e, const char* form) { return e.name + ": expected " + form; }

}  // namespace

std::string headless_parts::CheckNoArgs(const ScriptEvent& e) {
  // Tests the raw rest instead of the tokens, so whatever follows the one blank that
  // ParseScriptLine drops after the name counts as an argument, even a further blank.
  if (!e.rest.empty()) return e.name + ": takes no arguments";
  return "";
}

std::string headless_parts::CheckSize(const ScriptEvent& e) {
  if (e.args.size() != 2 || !IsCount(e.args[0], 100000) || !IsCount(e.args[1], 100000)) {
    return Usage(e, "W H");
  }
  return "";
}

std::string headless_parts::CheckKey(const ScriptEvent& e) {
  uint32_t code = 0;
  // Only asks whether the token converts; the code is thrown away. Quoted tokens pass too, which
  // is how a blank can be given as the key: " ".
  if (e.args.size() != 1 || !KeyCodeOfToken(e.args[0].text, &code)) {
    return Usage(e, "one character, a key name or U+XXXX");
  }
  return "";
}

std::string headless_parts::CheckOneString(const ScriptEvent& e) {
  if (e.args.size() != 1 || !e.args[0].quoted) return Usage(e, "\"TEXT\"");
  return "";
}

std::string headless_parts::CheckPasteAs(const ScriptEvent& e) {
  // A quoted second argument passes whatever it holds, even when empty. An unquoted one needs the
  // @ and at least one character after it, so a lone @ is refused.
  if (e.args.size() != 2 || !e.args[0].quoted ||
      (!e.args[1].quoted && (e.args[1].text.size() < 2 || e.args[1].text[0] != '@'))) {
    return Usage(e, "\"LABEL\" \"TEXT\" or \"LABEL\" @PATH");
  }
  return "";
}

std::string headless_parts::CheckTick(const ScriptEvent& e) {
  if (e.args.size() != 1 || !IsCount(e.args[0], 1000000)) return Usage(e, "a count N");
  return "";
}

std::string headless_parts::CheckAnswer(const ScriptEvent& e) {
  // No argument at all is valid here; one that is given must be quoted, though it may be empty.
  if (e.args.size() > 1 || (e.args.size() == 1 && !e.args[0].quoted)) return Usage(e, "[\"TEXT\"]");
  return "";
}

std::string headless_parts::CheckPath(const ScriptEvent& e) {
  if (e.args.size() != 1 || e.args[0].text.empty()) return Usage(e, "PATH");
  return "";
}

// WINDOW PATH: a window id and a file.
std::string headless_parts::CheckWindowPath(const ScriptEvent& e) {
  // Uses IsDigits and not IsCount, so window 0 is accepted.
  if (e.args.size() != 2 || !IsDigits(e.args[0]) || e.args[1].text.empty()) {
    return Usage(e, "WINDOW PATH");
  }
  return "";
}

std::string headless_parts::CheckCommandId(const ScriptEvent& e) {
  if (e.args.size() != 1 || !IsCount(e.args[0], 65535)) return Usage(e, "a command id");
  return "";
}

namespace {

// PATH ending in the extension.
std::string CheckPathWith(const ScriptEvent& e, const char* extension) {
  // The conditional makes a temporary string whose life the reference extends to the end of the
  // function, so the tests below also work for an event without arguments.
  const std::string& path = e.args.empty() ? std::string() : e.args[0].text;
  const size_t n = std::strlen(extension);
  // The path must be longer than the extension, which also keeps path.size() - n from wrapping
  // below zero. With ".pdf" n is 4: "a.pdf" compares from offset 1 and passes, ".pdf" alone is
  // refused. Case matters.
  if (e.args.size() != 1 || path.size() <= n || path.compare(path.size() - n, n, extension) != 0) {
    return Usage(e, (std::string("PATH") + extension).c_str());
  }
  return "";
}

}  // namespace

std::string headless_parts::CheckPdfPath(const ScriptEvent& e) { return CheckPathWith(e, ".pdf"); }

std::string headless_parts::CheckSvgPath(const ScriptEvent& e) { return CheckPathWith(e, ".svg"); }

std::string headless_parts::CheckText(const ScriptEvent& e) {
  (void)e;
  // Accepts anything. CheckScriptLine also compares a row's check with this function's address to
  // let free text through whose quotes or escapes do not tokenize.
  return "";
}

bool headless_parts::ParseNumber(const ScriptToken& t, double* v) {
  if (t.quoted || t.text.empty()) return false;
  char* end = nullptr;
  *v = std::strtod(t.text.c_str(), &end);
  // The whole token must be consumed: 1e3 passes, 12x does not. The finite test drops inf, nan and
  // overflows such as 1e999. *v is written even when the result is false.
  return end == t.text.c_str() + t.text.size() && std::isfinite(*v);
}

namespace {

bool NumbersFrom(const ScriptEvent& e, size_t first, size_t count) {
  double v = 0;
  for (size_t k = first; k < first + count; ++k) {
    // The bound is tested before the access, so an event with too few arguments gives false.
    if (k >= e.args.size() || !ParseNumber(e.args[k], &v)) return false;
  }
  return true;
}

}  // namespace

std::string headless_parts::CheckMode(const ScriptEvent& e) {
  if (e.args.size() != 1 || !IsCount(e.args[0], 15)) return Usage(e, "N (1 to 15)");
  return "";
}

std::string headless_parts::CheckPoint(const ScriptEvent& e) {
  if (e.args.size() != 2 || !NumbersFrom(e, 0, 2)) return Usage(e, "X Y");
  return "";
}

std::string headless_parts::CheckPress(const ScriptEvent& e) {
  // The size test comes first, so args[2] is read only when it exists. The word must be bare: a
  // quoted "shift" is refused.
  const bool shift = e.args.size() == 3 && !e.args[2].quoted && e.args[2].text == "shift";
  if ((e.args.size() != 2 && !shift) || !NumbersFrom(e, 0, 2)) return Usage(e, "X Y [shift]");
  return "";
}

std::string headless_parts::CheckWheel(const ScriptEvent& e) {
  if (e.args.size() != 3 || !NumbersFrom(e, 0, 3)) return Usage(e, "X Y DY");
  return "";
}

std::string headless_parts::CheckClock(const ScriptEvent& e) {
  double v = 0;
  if (e.args.size() != 1 || !ParseNumber(e.args[0], &v) || v < 0) return Usage(e, "SECONDS");
  return "";
}

std::string headless_parts::CheckDataPoint(const ScriptEvent& e) {
  const bool shift = e.args.size() == 4 && !e.args[3].quoted && e.args[3].text == "shift";
  // The first argument is a run of digits, 0 included; the two numbers are the arguments at 1 and
  // 2, hence the start at 1.
  if ((e.args.size() != 3 && !shift) || !IsDigits(e.args[0]) || !NumbersFrom(e, 1, 2)) {
    return Usage(e, "S X Y");
  }
  return "";
}

const EventRow* headless_parts::FindEventRow(const std::string& name) {
  // The table ends at a row with a null name; a new row has to go before it. Names match whole and
  // with their case, and the result points into the table.
  for (const EventRow* row = kEventTable; row->name != nullptr; ++row) {
    if (name == row->name) return row;
  }
  return nullptr;
}

namespace {

std::string ScriptLabel(const HeadlessOptions& options) {
  return options.script == "-" ? std::string("-") : options.script;
}

}  // namespace

bool KeyCodeOfToken(const std::string& text, uint32_t* code) {
  static const struct {
    const char* name;
    uint32_t code;
  } kKeyNames[] = {{"up", 0xF700},    {"down", 0xF701}, {"left", 0xF702},
                   {"right", 0xF703}, {"backspace", 8}, {"tab", 9},
                   {"enter", 13},     {"escape", 27},   {"delete", 127}};
  // Three forms are tried in turn: a key name, U+ with hexadecimal digits, one character. Names
  // match whole, so up is the arrow key while u falls through to the character. *code changes only
  // on success.
  for (const auto& key : kKeyNames) {
    if (text == key.name) {
      *code = key.code;
      return true;
    }
  }
  // Sizes 3 to 8 leave one to six digits, so v cannot overflow 32 bits. A bare U+ or a longer run
  // falls through and fails the length test for a single character.
  if (text.size() > 2 && text.size() <= 8 && text[0] == 'U' && text[1] == '+') {
    uint32_t v = 0;
    for (size_t i = 2; i < text.size(); ++i) {
      const char ch = text[i];
      const int digit = ch >= '0' && ch <= '9'   ? ch - '0'
                        : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                        : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                                                 : -1;
      if (digit < 0) return false;
      v = v * 16 + static_cast<uint32_t>(digit);
    }
    // Refuses values past the last code point and the surrogates, which are no characters. U+41
    // gives 4 * 16 + 1 = 65 and passes.
    if (v > 0x10FFFF || (v >= 0xD800 && v < 0xE000)) return false;
    *code = v;
    return true;
  }
  // One UTF-8 character.
  const auto lead = static_cast<unsigned char>(text.empty() ? 0 : text[0]);
  // The lead byte gives the length of the sequence. 0x80 to 0xC1 give 0: continuation bytes, and
  // leads that could only start an overlong form.
  const size_t n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  // Empty text has lead 0 and n 1, so the length test refuses it; two or more characters fail here
  // too.
  if (n == 0 || text.size() != n) return false;
  uint32_t v = n == 1 ? lead : n == 2 ? lead & 0x1F : n == 3 ? lead & 0x0F : lead & 0x07;
  for (size_t i = 1; i < n; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b & 0xC0) != 0x80) return false;
    // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes 3 * 64 + 0x29 = 0xE9.
    v = (v << 6) | (b & 0x3F);
  }
  if (v == 0 || v > 0x10FFFF) return false;
  *code = v;
  return true;
}

std::string ParseScriptLine(const std::string& line, ScriptEvent* event) {
  event->text = line;
  size_t p = 0;
  while (p < line.size() && IsBlank(line[p])) ++p;
  const size_t start = p;
  while (p < line.size() && !IsBlank(line[p])) ++p;
  event->name = line.substr(start, p - start);
  // Drops exactly one blank and keeps the rest as written, so free text keeps its further leading
  // blanks: "x  a" gives the name x and the rest " a".
  event->rest = p < line.size() ? line.substr(p + 1) : std::string();
  event->args.clear();
  // Name and rest are set before the tokens are split, so the caller can still use them when this
  // returns an error.
  return Tokenize(event->rest, &event->args);
}

namespace {

// One line of a script: an empty text when it is an event (in *event) or
// blank or a comment (*skip), else why it is refused.
std::string CheckScriptLine(std::string line, ScriptEvent* event, bool* skip) {
  // Lines are split at the line feed alone, so a CR LF ending leaves the carriage return, which
  // would otherwise become part of the last argument.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  size_t p = 0;
  while (p < line.size() && IsBlank(line[p])) ++p;
  *skip = p == line.size() || line[p] == '#';
  if (*skip) return "";
  // The error is held back, not returned: an unknown name is reported first, and some events
  // ignore it.
  const std::string tokenError = ParseScriptLine(line, event);
  const EventRow* row = FindEventRow(event->name);
  if (row == nullptr) return "unknown event \"" + event->name + "\"";
  // Rows without a check or with CheckText take the rest as it stands, so a stray quote there is
  // no error. For the others a token error comes before the check, which would see an incomplete
  // list.
  if (row->check != nullptr && row->check != &CheckText && !tokenError.empty()) {
    return event->name + ": " + tokenError;
  }
  return row->check != nullptr ? row->check(*event) : "";
}

}  // namespace

int ReadEventScript(const std::string& name, const std::string& text,
                    std::vector<ScriptEvent>* events) {
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    // Blank and comment lines count too, so the number in a message is the line's place in the
    // file.
    ++number;
    ScriptEvent event;
    event.line = number;
    bool skip = false;
    const std::string message = CheckScriptLine(line, &event, &skip);
    if (!message.empty()) {
      Err(name + ":" + std::to_string(number) + ": " + message + "\n");
      // Stops at the first bad line. Events read before it stay in the list, so the caller has to
      // go by the returned code.
      return kExitUsage;
    }
    if (!skip) events->push_back(event);
  }
  return 0;
}

// Opens the script of the options: 0, or the exit code after a message.
int headless_parts::OpenEventSource(const HeadlessOptions& options, EventSource* source) {
  source->label = ScriptLabel(options);
  // Without a script the source keeps no events and no descriptor, and NextScriptEvent reports the
  // end at once.
  if (options.script.empty()) return 0;
  const bool standardInput = options.script == "-";
  struct stat info {};
  const bool known =
      standardInput ? fstat(STDIN_FILENO, &info) == 0 : stat(options.script.c_str(), &info) == 0;
  // Regular files and directories go to the whole read below, as does a path whose stat failed, so
  // that the read reports the error.
  if (known && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
    // Never blocks for a FIFO without a writer: the waits that follow do,
    // and the break key ends them.
    source->fd = standardInput ? STDIN_FILENO : open(options.script.c_str(), O_RDONLY | O_NONBLOCK);
    // When the open fails, control falls through to the whole read, whose failure gives the
    // message.
    if (source->fd >= 0) return 0;
  }
  std::string text;
  const bool read =
      standardInput ? ReadWholeStream(stdin, &text) : ReadWholeFile(options.script.c_str(), &text);
  if (!read) {
    Err(ReadFailureMessage(options.program, options.script, errno) + "\n");
    return kExitUsage;
  }
  return ReadEventScript(source->label, text, &source->events);
}

namespace {

// The next line of a stream as an event; kRefused after the message of a
// bad line or a failed read.
NextEvent NextStreamedEvent(HeadlessRun* run, EventSource* source, ScriptEvent* event) {
  // Each pass either reads more bytes or takes one line off pending; blank and comment lines lead
  // to another pass.
  for (;;) {
    const size_t end = source->pending.find('\n', source->searched);
    // Without a line end all of pending is known to hold none, so the next search starts at the
    // new bytes. With "abc" pending it becomes 3; after "de\n" arrives the search from 3 finds the
    // end at 5.
    source->searched = end == std::string::npos ? source->pending.size() : 0;
    if (end == std::string::npos && !source->ended) {
      // Limits a line that has not ended yet, so a stream without line ends cannot grow pending
      // forever. No system call failed here, hence the explicit error number.
      if (source->pending.size() > kStreamReadLimit) {
        Err(ReadFailureMessage(run->options.program, source->label, EFBIG) + "\n");
        return NextEvent::kRefused;
      }
      const ReadOutcome read = ReadWhenReady(source->fd, &source->pending, &RunBreakTest, run);
      if (read == ReadOutcome::kInterrupted) return NextEvent::kInterrupted;
      if (read == ReadOutcome::kFailed) {
        Err(ReadFailureMessage(run->options.program, source->label, errno) + "\n");
        return NextEvent::kRefused;
      }
      // The end of the stream is only noted: the next pass still has to hand out a last line that
      // lacks its line feed.
      source->ended = read == ReadOutcome::kEnd;
      continue;
    }
    if (end == std::string::npos && source->pending.empty()) return NextEvent::kEnd;
    const size_t length = end == std::string::npos ? source->pending.size() : end;
    const std::string line = source->pending.substr(0, length);
    // Takes the line feed along with the line; a last line without one has nothing more to remove.
    source->pending.erase(0, end == std::string::npos ? length : length + 1);
    // For a last line without a line feed it still holds the old size of pending, which no longer
    // fits the shortened text.
    source->searched = 0;
    *event = ScriptEvent{};
    event->line = ++source->lineNumber;
    bool skip = false;
    const std::string message = CheckScriptLine(line, event, &skip);
    if (!message.empty()) {
      Err(source->label + ":" + std::to_string(event->line) + ": " + message + "\n");
      // The refused line has already left pending, and the events returned before it are not
      // undone.
      return NextEvent::kRefused;
    }
    if (!skip) return NextEvent::kEvent;
  }
}

}  // namespace

NextEvent headless_parts::NextScriptEvent(HeadlessRun* run, EventSource* source,
                                          ScriptEvent* event) {
  // Descriptor 0 is standard input and counts as a stream; -1 means the script was read whole into
  // events.
  if (source->fd >= 0) return NextStreamedEvent(run, source, event);
  if (source->next >= source->events.size()) return NextEvent::kEnd;
  *event = source->events[source->next++];
  return NextEvent::kEvent;
}

}  // namespace kx
