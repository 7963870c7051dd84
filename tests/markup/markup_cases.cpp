// Runs the markup case files: each case converts its source with the
// developer tool kxmarkup and compares the tool's output byte for byte.
//
//   markup_cases KXMARKUP FILE...
//
// Case file: free text up to the first case, then cases of the form
//   === title
//   --- args --format html        (optional, the tool's options)
//   source lines
//   --- output
//   expected output lines
// The source is its lines joined by line feeds (no line feed after the
// last); the expected output is every line up to the next "=== " line or
// the end of the file, each with its line feed. Ends with "N passed, N
// failed" and a non-zero exit status when a case failed.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Case {
  std::string title;
  std::vector<std::string> args;
  std::string source;
  std::string expected;
  int line = 0;
};

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

std::vector<Case> ReadCases(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<Case> cases;
  std::string line;
  enum { kPreamble, kSource, kOutput } part = kPreamble;
  std::vector<std::string> source;
  int number = 0;
  auto finishSource = [&]() {
    std::string text;
    for (size_t k = 0; k < source.size(); ++k) text += (k ? "\n" : "") + source[k];
    cases.back().source = text;
    source.clear();
  };
  while (std::getline(in, line)) {
    ++number;
    if (line.rfind("=== ", 0) == 0) {
      if (part == kSource) finishSource();
      cases.push_back(Case{line.substr(4), {}, "", "", number});
      part = kSource;
      continue;
    }
    if (part == kSource && source.empty() && line.rfind("--- args", 0) == 0 &&
        cases.back().args.empty()) {
      cases.back().args = Words(line.substr(8));
      continue;
    }
    if (part == kSource && line == "--- output") {
      finishSource();
      part = kOutput;
      continue;
    }
    if (part == kSource) source.push_back(line);
    if (part == kOutput) cases.back().expected += line + "\n";
  }
  if (part == kSource) finishSource();
  return cases;
}

std::string ReadFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Runs the tool over the source; its standard output, and false when it
// could not run or failed.
bool RunTool(const std::string& tool, const Case& c, std::string* output) {
  char sourcePath[] = "/tmp/kxmarkup-case-XXXXXX";
  char outputPath[] = "/tmp/kxmarkup-out-XXXXXX";
  const int sourceFd = mkstemp(sourcePath);
  const int outputFd = mkstemp(outputPath);
  if (sourceFd < 0 || outputFd < 0) return false;
  const bool written =
      write(sourceFd, c.source.data(), c.source.size()) == static_cast<ssize_t>(c.source.size());
  close(sourceFd);
  int status = -1;
  if (written) {
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(outputFd, 1);
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(tool.c_str()));
      for (const std::string& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(sourcePath);
      argv.push_back(nullptr);
      execv(tool.c_str(), argv.data());
      _exit(127);
    }
    if (pid > 0) waitpid(pid, &status, 0);
  }
  close(outputFd);
  *output = ReadFileText(outputPath);
  unlink(sourcePath);
  unlink(outputPath);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The text with control characters made visible, for failure reports.
std::string Visible(const std::string& text) {
  std::string out;
  for (unsigned char ch : text) {
    if (ch == '\n') {
      out += "\\n\n";
    } else if (ch == '\t') {
      out += "\\t";
    } else if (ch < 0x20) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", ch);
      out += hex;
    } else {
      out += static_cast<char>(ch);
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: markup_cases KXMARKUP FILE...\n";
    return 2;
  }
  int passed = 0, failed = 0;
  for (int f = 2; f < argc; ++f) {
    for (const Case& c : ReadCases(argv[f])) {
      std::string output;
      const bool ran = RunTool(argv[1], c, &output);
      if (ran && output == c.expected) {
        ++passed;
        continue;
      }
      ++failed;
      std::cout << "FAIL " << argv[f] << ":" << c.line << ": " << c.title << "\n";
      if (!ran) std::cout << "  the tool failed\n";
      std::cout << "  expected:\n"
                << Visible(c.expected) << "\n  produced:\n"
                << Visible(output) << "\n";
    }
  }
  std::cout << passed << " passed, " << failed << " failed\n";
  return failed == 0 ? 0 : 1;
}
