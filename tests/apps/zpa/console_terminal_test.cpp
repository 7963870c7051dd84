// The console at a terminal: build/bin/zpa runs on a pseudo-terminal and is
// driven line by line as a user types; after each line the test reads what
// it wrote up to the next prompt ("> ", or "... " while a block is open).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace {

class TerminalConsole {
 public:
  TerminalConsole() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    const char* slaveName = ptsname(master_);
    if (slaveName == nullptr) return;
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      const int slave = open(slaveName, O_RDWR);
      if (slave < 0) _exit(127);
      ioctl(slave, TIOCSCTTY, 0);
      // No echo of the typed lines and no CR before LF: what the program
      // writes arrives as it is. Ctrl+C still raises SIGINT.
      termios mode{};
      tcgetattr(slave, &mode);
      mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
      mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
      tcsetattr(slave, TCSANOW, &mode);
      dup2(slave, 0);
      dup2(slave, 1);
      dup2(slave, 2);
      if (slave > 2) close(slave);
      close(master_);
      execl(KX_ZPA_PROGRAM, KX_ZPA_PROGRAM, "-m", "16M", static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~TerminalConsole() {
    if (pid_ > 0) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
      }
    }
    if (master_ >= 0) close(master_);
  }
  bool started() const { return pid_ > 0; }

  // Everything written until a prompt ends the output (the prompt included),
  // or the end of the output, or the time limit.
  std::string ReadToPrompt() {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      if (EndsWith(text, "> ") || EndsWith(text, "... ")) return text;
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char bytes[512];
      const ssize_t n = read(master_, bytes, sizeof bytes);
      if (n <= 0) return text;  // the program ended
      text.append(bytes, static_cast<size_t>(n));
    }
    return text + "<time limit>";
  }
  void Type(const std::string& line) { Send(line + "\n"); }
  void Send(const std::string& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Runs one typed line and gives what came back.
  std::string Line(const std::string& line) {
    Type(line);
    return ReadToPrompt();
  }
  int WaitForExit() {
    int status = 0;
    for (int i = 0; i < 200; ++i) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      usleep(50000);
    }
    return -2;
  }

 private:
  static bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
  }
  int master_ = -1;
  pid_t pid_ = -1;
};

struct TypedLine {
  const char* line;
  const char* answer;  // what the console writes, up to its next prompt
};

void ExpectSession(TerminalConsole& console, const TypedLine* lines, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    EXPECT_EQ(console.Line(lines[i].line), lines[i].answer) << "typed: " << lines[i].line;
  }
}

TEST(ConsoleTerminal, BlocksOpenAndCloseAsTheLanguageReadsThem) {
  TerminalConsole console;
  ASSERT_TRUE(console.started());
  EXPECT_EQ(console.ReadToPrompt(), "> ");
  const TypedLine lines[] = {
      // A one-line loop whose format holds a "%" inside single quotes.
      {"for k = 1:3, fprintf('%d ', k); end", "1 2 3 > "},
      {"1+1", "ans =\n         2\n> "},
      // Block keywords inside quotes open nothing.
      {"disp('for')", "for\n> "},
      {"s = 'if while'; t = \"end\";", "> "},
      // "end" inside an index is no block end.
      {"x = [1 2 3];", "> "},
      {"if x(end) > 1", "... "},
      {"disp('big')", "... "},
      {"end", "big\n> "},
      // A transpose, then a comment holding a keyword.
      {"y = x';  % if", "> "},
      {"s = \"a%b\"; if 1", "... "},
      {"disp(s)", "... "},
      {"end", "a%b\n> "},
      // A word given to a command is text.
      {"disp for", "for\n> "},
      // A quoted word after a keyword.
      {"switch 'if'", "... "},
      {"case 'if', disp('case if')", "... "},
      {"end", "case if\n> "},
      // Two quotes inside a single-quoted string.
      {"u = 'it''s'; if 1", "... "},
      {"disp(u)", "... "},
      {"end", "it's\n> "},
  };
  ExpectSession(console, lines, std::size(lines));
  console.Send("\x04");
  EXPECT_EQ(console.ReadToPrompt(), "\n");
  EXPECT_EQ(console.WaitForExit(), 0);
}

TEST(ConsoleTerminal, AFailedFunctionDefinitionThenAFixedOne) {
  TerminalConsole console;
  ASSERT_TRUE(console.started());
  EXPECT_EQ(console.ReadToPrompt(), "> ");
  const TypedLine lines[] = {
      {"function r = sq(v)", "... "},
      {"r = v.^2;", "... "},
      {"end", "Unexpected \"end\" (function sq, line 3)\n> "},
      {"sq(3)", "Undefined function or variable 'sq'\n> "},
      {"function r = sq(v)", "... "},
      {"r = v.^2;", "... "},
      {"endfunction", "> "},
      {"disp(sq(3))", "         9\n> "},
  };
  ExpectSession(console, lines, std::size(lines));
}

TEST(ConsoleTerminal, CtrlCDropsTheOpenBlock) {
  TerminalConsole console;
  ASSERT_TRUE(console.started());
  EXPECT_EQ(console.ReadToPrompt(), "> ");
  EXPECT_EQ(console.Line("if 1"), "... ");
  EXPECT_EQ(console.Line("disp(1)"), "... ");
  console.Send("\x03");  // the terminal raises SIGINT
  EXPECT_EQ(console.ReadToPrompt(), "\n> ");
  EXPECT_EQ(console.Line("disp(7)"), "         7\n> ");
}

}  // namespace
