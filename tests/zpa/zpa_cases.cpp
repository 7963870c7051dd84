// The ZPA case runner: runs the cases of .zpa files, each in a fresh
// interpreter unless the file asks for one shared interpreter, and compares
// standard output, standard error and the error identifier with what the
// case expects. Prints a diff for every failure and ends with the line
// "N passed, N failed". Options: -L DIR adds a library folder, -O LEVEL sets
// the compiler's optimisation level (default 1), --no-lapack leaves the
// library lapack out (for the cases of the core linear-algebra builtins),
// -M SIZE gives every interpreter one block of SIZE (bytes, or with a
// suffix K, M or G) in place of the small growing one, for the cases whose
// inputs are larger (the block does not grow, so no growth message joins
// the standard error; its pages cost memory only once they are used).
//
// Each file gets a fresh temporary folder whose path the cases read from
// the environment variable KX_CASE_TMPDIR (getenv); the folder and all it
// holds are removed after the file's last case.
//
// File format:
//   lines before the first case are comments; a line "@shared" there runs
//   all cases of the file in one interpreter;
//   "=== title" starts a case; its source follows;
//   "--- output" starts the exact expected standard output;
//   "--- errors" starts the exact expected standard error (not compared
//     when the case has no such section, except that it must be empty when
//     the case expects no error);
//   "--- error ID" says the run must end with the error of identifier ID;
//   "--- end" ends a section explicitly: without it, blank lines at the end
//     of a section separate cases and are not part of the expected text.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <stdlib.h>

#include "shell/host/console_host.h"

namespace {

struct Case {
  std::string title;
  int line = 0;
  std::string source;
  std::string output;
  bool hasErrors = false;
  std::string errors;
  std::string errorId;
};

struct CaseFile {
  bool shared = false;
  std::vector<Case> cases;
};

bool StartsWith(const std::string& s, const char* prefix) {
  return s.compare(0, std::strlen(prefix), prefix) == 0;
}

bool ParseCaseFile(const std::string& path, CaseFile* file, std::string* problem) {
  std::ifstream in(path);
  if (!in) {
    *problem = "cannot read " + path;
    return false;
  }
  enum Section { kNone, kSource, kOutput, kErrors } section = kNone;
  std::string line;
  int number = 0;
  Case* current = nullptr;
  bool explicitEnd = false;
  auto closeSection = [&]() {
    if (current == nullptr || explicitEnd) {
      explicitEnd = false;
      return;
    }
    std::string* text = section == kSource   ? &current->source
                        : section == kOutput ? &current->output
                        : section == kErrors ? &current->errors
                                             : nullptr;
    while (text && text->size() >= 2 && text->compare(text->size() - 2, 2, "\n\n") == 0) {
      text->pop_back();
    }
    if (text && *text == "\n") text->clear();
  };
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (StartsWith(line, "=== ") || StartsWith(line, "--- ")) closeSection();
    if (line == "--- end") {
      explicitEnd = true;
      section = kNone;
      continue;
    }
    if (StartsWith(line, "=== ")) {
      file->cases.push_back(Case{});
      current = &file->cases.back();
      current->title = line.substr(4);
      current->line = number;
      section = kSource;
      continue;
    }
    if (current == nullptr) {
      if (line == "@shared") file->shared = true;
      continue;
    }
    if (line == "--- output") {
      section = kOutput;
      continue;
    }
    if (line == "--- errors") {
      section = kErrors;
      current->hasErrors = true;
      continue;
    }
    if (StartsWith(line, "--- error ")) {
      current->errorId = line.substr(10);
      section = kNone;
      continue;
    }
    switch (section) {
      case kSource: current->source += line + "\n"; break;
      case kOutput: current->output += line + "\n"; break;
      case kErrors: current->errors += line + "\n"; break;
      case kNone:
        if (!line.empty()) {
          *problem = path + ":" + std::to_string(number) + ": text after an error line";
          return false;
        }
        break;
    }
  }
  closeSection();
  return true;
}

void AppendTo(void* data, const char* bytes, int32_t count) {
  static_cast<std::string*>(data)->append(bytes, count);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  if (!text.empty() && text.back() != '\n') lines.back() += "  <no line end>";
  return lines;
}

// A line-by-line comparison: lines only expected are marked "-", lines only
// produced "+", based on the longest common subsequence.
std::string Diff(const std::string& expected, const std::string& actual) {
  std::vector<std::string> a = Lines(expected), b = Lines(actual);
  const size_t n = a.size(), m = b.size();
  std::vector<std::vector<int>> lcs(n + 1, std::vector<int>(m + 1, 0));
  for (size_t i = n; i-- > 0;) {
    for (size_t j = m; j-- > 0;) {
      lcs[i][j] = a[i] == b[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
    }
  }
  std::string out;
  size_t i = 0, j = 0;
  while (i < n || j < m) {
    if (i < n && j < m && a[i] == b[j]) {
      out += "    " + a[i] + "\n";
      ++i;
      ++j;
    } else if (j < m && (i == n || lcs[i][j + 1] >= lcs[i + 1][j])) {
      out += "  + " + b[j++] + "\n";
    } else {
      out += "  - " + a[i++] + "\n";
    }
  }
  return out;
}

struct Outcome {
  std::string output, errors, errorId;
  kx::Status status = kx::kOk;
};

bool Check(const Case& c, const Outcome& o, std::string* report) {
  bool ok = true;
  if (o.output != c.output) {
    ok = false;
    *report += "  standard output differs (- expected, + produced):\n" + Diff(c.output, o.output);
  }
  const bool errorsExpected = c.hasErrors || !c.errorId.empty();
  if (c.hasErrors ? o.errors != c.errors : (!errorsExpected && !o.errors.empty())) {
    ok = false;
    *report += "  standard error differs (- expected, + produced):\n" + Diff(c.errors, o.errors);
  }
  if (!c.errorId.empty() && (o.status == 0 || o.errorId != c.errorId)) {
    ok = false;
    *report += "  expected error " + c.errorId + ", got " +
               (o.status == 0 ? std::string("no error") : o.errorId) + "\n";
  }
  if (c.errorId.empty() && o.status != 0 && !c.hasErrors) {
    ok = false;
    *report +=
        "  unexpected error " + o.errorId + " (status " + std::to_string(o.status.code()) + ")\n";
  }
  return ok;
}

class Interpreter {
 public:
  explicit Interpreter(const kx::ConsoleHostOptions& options) {
    opened_ = kx::OpenConsoleHost(&host_, options) == 0;
    if (!opened_) return;
    host_.io.out = &AppendTo;
    host_.io.outData = &out_;
    host_.io.err = &AppendTo;
    host_.io.errData = &err_;
    host_.io.in = nullptr;
    kx::BuildConsoleIoTable(&host_.io);
  }
  ~Interpreter() {
    if (opened_) kx::CloseConsoleHost(&host_);
  }
  bool opened() const { return opened_; }
  Outcome Run(const std::string& source) {
    out_.clear();
    err_.clear();
    Outcome o;
    o.status = kx::RunSourceText(&host_, source.data(), source.size());
    o.output = out_;
    o.errors = err_;
    if (o.status != 0) o.errorId = kx::ErrorIdentifierOf(&host_, o.status);
    return o;
  }

 private:
  kx::ConsoleHost host_;
  bool opened_ = false;
  std::string out_, err_;
};

// The temporary folder of one case file: created and published in
// KX_CASE_TMPDIR, removed with everything in it when the file is done.
class CaseFolder {
 public:
  CaseFolder() {
    std::error_code error;
    std::string pattern =
        (std::filesystem::temp_directory_path(error) / "kx_case_XXXXXX").string();
    if (error) pattern = "/tmp/kx_case_XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return;
    path_ = pattern;
    setenv("KX_CASE_TMPDIR", path_.c_str(), 1);
  }
  ~CaseFolder() {
    unsetenv("KX_CASE_TMPDIR");
    if (path_.empty()) return;
    std::error_code error;
    std::filesystem::remove_all(path_, error);
  }
  bool made() const { return !path_.empty(); }

 private:
  std::string path_;
};

}  // namespace

int main(int argc, char** argv) {
  kx::ConsoleHostOptions options;
  // A small block and limit, as the console had: cases that overflow on
  // purpose end quickly, and every case gets a fresh block cheaply.
  options.memoryBytes = 16u << 20;
  options.memoryLimit = 128u << 20;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-L") == 0 && i + 1 < argc) {
      options.libraryPath.push_back(argv[++i]);
    } else if (std::strcmp(argv[i], "--no-lapack") == 0) {
      options.installLapack = false;
    } else if (std::strcmp(argv[i], "-O") == 0 && i + 1 < argc) {
      options.optimizationLevel = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "-M") == 0 && i + 1 < argc) {
      size_t bytes = 0;
      if (!kx::ParseMemorySize(argv[++i], &bytes)) {
        std::printf("-M: not a memory size: %s\n", argv[i]);
        return 2;
      }
      options.memoryBytes = bytes;
      options.memoryLimit = bytes;
    } else {
      files.push_back(argv[i]);
    }
  }
  int passed = 0, failed = 0;
  for (const std::string& path : files) {
    CaseFile file;
    std::string problem;
    if (!ParseCaseFile(path, &file, &problem)) {
      std::printf("%s\n", problem.c_str());
      ++failed;
      continue;
    }
    CaseFolder folder;
    if (!folder.made()) {
      std::printf("%s: cannot make a temporary folder\n", path.c_str());
      ++failed;
      continue;
    }
    std::unique_ptr<Interpreter> shared;
    if (file.shared) shared = std::make_unique<Interpreter>(options);
    for (const Case& c : file.cases) {
      std::unique_ptr<Interpreter> own;
      Interpreter* interp = shared.get();
      if (interp == nullptr) {
        own = std::make_unique<Interpreter>(options);
        interp = own.get();
      }
      std::string report;
      bool ok = interp->opened();
      if (!ok) {
        report = "  the interpreter could not be created\n";
      } else {
        ok = Check(c, interp->Run(c.source), &report);
      }
      if (ok) {
        ++passed;
      } else {
        ++failed;
        std::printf("FAIL %s:%d: %s\n%s", path.c_str(), c.line, c.title.c_str(), report.c_str());
      }
    }
  }
  std::printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
