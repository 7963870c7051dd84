// docs/reference.md is generated from the builtin tables the runtime
// installs (the console's tables and the runtime's file dialogs), in their
// order: one line per builtin with its argument counts and the purpose
// written in docs/reference-purposes.txt. The test rebuilds the text and
// compares it with the file, so the reference cannot drift from the tables;
// with KX_UPDATE_REFERENCE=1 it writes the file instead. A builtin named in
// a heading of docs/builtins.md gets a link to its example there.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "shell/host/console_host.h"
#include "engine/machine/builtin_records.h"
#include "engine/machine_tables/bytecode.h"
#include "engine/machine/context.h"
#include "shell/dialogs/file_dialogs.h"
#include "tests/engine/core/machine_layers.h"

namespace kx {
namespace {

std::string SourceFile(const char* relative) {
  const char* root = std::getenv("KX_SOURCE_DIR");
  return std::string(root != nullptr ? root : ".") + "/" + relative;
}

bool ReadText(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  *text = buffer.str();
  return true;
}

// "name purpose" per line; blank lines and lines starting with # skipped.
std::map<std::string, std::string> ReadPurposes(const std::string& text) {
  std::map<std::string, std::string> purposes;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const size_t blank = line.find(' ');
    if (blank == std::string::npos) continue;
    purposes[line.substr(0, blank)] = line.substr(blank + 1);
  }
  return purposes;
}

// The anchor a Markdown viewer gives a heading: lower case, punctuation
// other than '-' and '_' dropped, blanks as '-'.
std::string HeadingAnchor(const std::string& heading) {
  std::string anchor;
  for (const char c : heading) {
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') {
      anchor += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else if (c == ' ') {
      anchor += '-';
    }
  }
  return anchor;
}

// "name -> anchor" for every builtin named in a "### `name`, `name`"
// heading of docs/builtins.md, the page of examples.
std::map<std::string, std::string> ReadExampleAnchors(const std::string& text) {
  std::map<std::string, std::string> anchors;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("### `", 0) != 0) continue;
    const std::string heading = line.substr(4);
    size_t open = heading.find('`');
    while (open != std::string::npos) {
      const size_t close = heading.find('`', open + 1);
      if (close == std::string::npos) break;
      anchors[heading.substr(open + 1, close - open - 1)] = HeadingAnchor(heading);
      open = heading.find('`', close + 1);
    }
  }
  return anchors;
}

std::string RecordName(const BuiltinRecord& record) {
  size_t n = 0;
  while (n < sizeof record.name && record.name[n] != '\0') ++n;
  return std::string(record.name, n);
}

std::string CountRange(int low, int high) {
  if (high >= 64) return std::to_string(low) + "+";
  if (low == high) return std::to_string(low);
  return std::to_string(low) + "-" + std::to_string(high);
}

// A count word of an operation: exact, or a range with no maximum.
std::string OperationCount(int32_t count) {
  const int32_t maximum = CountMaximum(count);
  return CountRange(CountMinimum(count), maximum < 0 ? 64 : maximum);
}

std::string OperationForms(const InlineBuiltinEntry& entry) {
  std::string forms = "in " + OperationCount(entry.inputs) + ", out " + OperationCount(entry.outputs);
  if (CountAcceptsNamedArgs(entry.inputs)) forms += ", named";
  return forms;
}

// "in 1-3, out 0-1" and ", named" when named arguments are accepted.
std::string Forms(const BuiltinRecord& record) {
  std::string forms = "in " + CountRange(record.minIn, record.maxIn) + ", out " +
                      CountRange(record.minOut, record.maxOut);
  if (record.maxIn == 65) forms += ", named";
  return forms;
}

// The title of each installed table, oldest first: the order is fixed,
// since builtin numbers follow it.
const char* const kTableTitles[] = {
    "Language core: text, streams, services",
    "Arrays",
    "Linear algebra",
    "Numerical methods and quaternions",
    "XML",
    "Applications and figures (framework)",
    "LAPACK",
    "Console",
    "Console streams",
    "Files",
    "Library reader",
    "File dialogs (runtime)",
    "Plotting",
};

// " (example)" linked to the builtin's example, when it has one.
std::string ExampleLink(const std::map<std::string, std::string>& anchors,
                        const std::string& name, std::map<std::string, bool>* linked) {
  const auto anchor = anchors.find(name);
  if (anchor == anchors.end()) return "";
  (*linked)[name] = true;
  return " ([example](builtins.md#" + anchor->second + "))";
}

std::string BuildReference(const InterpreterContext* ctx,
                           const std::map<std::string, std::string>& purposes,
                           const std::map<std::string, std::string>& anchors,
                           std::string* problems) {
  std::ostringstream out;
  out << "# Builtin reference\n\n"
         "Every builtin the runtime installs, library by library in the order of its\n"
         "tables (which is also the order of builtin numbers). Each line gives the\n"
         "name, the accepted numbers of inputs and outputs (`3+`: three or more;\n"
         "`named`: named arguments accepted) and the purpose. Class methods are\n"
         "listed as `Class.method`. This file is generated from the installed tables\n"
         "by the test `BuiltinReference.MatchesTheInstalledTables` (run it with\n"
         "`KX_UPDATE_REFERENCE=1` after changing a table or\n"
         "`docs/reference-purposes.txt`). At the console, `info('b')` lists the same\n"
         "names. The builtins marked \"example\" have a runnable example in\n"
         "[builtins.md](builtins.md).\n";
  std::map<std::string, bool> linked;  // names given an example link
  // The builtins the compiler turns into operations of the machine; a name
  // listed twice compiles to its first entry.
  out << "\n## Language core: operations\n\n";
  std::map<std::string, bool> seen;
  std::map<std::string, bool> described;  // names listed, for stale purposes
  for (int32_t k = 0; k < InlineBuiltinCount(); ++k) {
    const InlineBuiltinEntry& entry = InlineBuiltinTable()[k];
    const std::string name = entry.name;
    if (name.empty() || seen[name]) continue;
    seen[name] = true;
    out << "- `" << name << "` (" << OperationForms(entry) << ")";
    described[name] = true;
    const auto purpose = purposes.find(name);
    if (purpose != purposes.end()) out << " " << purpose->second;
    out << ExampleLink(anchors, name, &linked) << "\n";
  }
  const int32_t tables = ctx->libraryCount;
  const int32_t titled = static_cast<int32_t>(std::size(kTableTitles));
  if (tables != titled) {
    *problems += "installed tables " + std::to_string(tables) + ", titles " +
                 std::to_string(titled) + "\n";
  }
  for (int32_t t = 0; t < tables; ++t) {
    const BuiltinLibrary& library = ctx->libraries[tables - 1 - t];
    // Class numbers of the table: named by a "^Class" marker, or else by
    // the first function that belongs to the class (its constructor).
    std::map<int32_t, std::string> classNames;
    std::ostringstream lines;
    int listed = 0;
    for (int32_t r = 0; r < library.count; ++r) {
      const BuiltinRecord& record = library.records[r];
      const std::string name = RecordName(record);
      if (record.handler.function == nullptr) {
        if (!name.empty() && name[0] == '^') classNames[record.kind] = name.substr(1);
        continue;
      }
      if (name.empty() || name[0] == '+') continue;  // services, not callable
      if (record.kind < 0 && classNames.count(-record.kind) == 0) classNames[-record.kind] = name;
      const auto owner = classNames.find(record.kind);
      const std::string key =
          record.kind > 0 && owner != classNames.end() ? owner->second + "." + name : name;
      lines << "- `" << key << "` (" << Forms(record) << ")";
      const auto purpose = purposes.find(key);
      described[key] = true;
      if (purpose != purposes.end()) {
        lines << " " << purpose->second;
      } else if (key != name) {
        // A class's own form of a general operation.
        lines << " `" << name << "` for " << owner->second << " values";
      }
      lines << ExampleLink(anchors, key, &linked) << "\n";
      ++listed;
    }
    if (listed == 0) continue;
    out << "\n## " << (t < titled ? kTableTitles[t] : "Other") << "\n\n" << lines.str();
  }
  for (const auto& [key, text] : purposes) {
    if (described.count(key) == 0) *problems += "a purpose for no builtin: " + key + "\n";
  }
  for (const auto& [name, anchor] : anchors) {
    if (linked.count(name) == 0) *problems += "an example for no builtin: " + name + "\n";
  }
  return out.str();
}

TEST(BuiltinReference, MatchesTheInstalledTables) {
  ConsoleHost host;
  ConsoleHostOptions options;
  options.memoryBytes = 1u << 20;
  options.memoryLimit = 1u << 20;
  options.loadExtensions = false;
  options.programTable = kFileDialogTable;  // as the runtime installs it
  ASSERT_EQ(OpenConsoleHost(&host, options), kOk);
  std::string purposeText;
  ASSERT_TRUE(ReadText(SourceFile("docs/reference-purposes.txt"), &purposeText));
  std::string examplesText;
  ASSERT_TRUE(ReadText(SourceFile("docs/builtins.md"), &examplesText));
  std::string problems;
  const std::string reference = BuildReference(ConsoleContext(&host), ReadPurposes(purposeText),
                                               ReadExampleAnchors(examplesText), &problems);
  CloseConsoleHost(&host);
  EXPECT_EQ(problems, "");
  const std::string path = SourceFile("docs/reference.md");
  const char* update = std::getenv("KX_UPDATE_REFERENCE");
  if (update != nullptr && update[0] == '1') {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << reference;
  }
  std::string written;
  ASSERT_TRUE(ReadText(path, &written)) << path;
  EXPECT_EQ(written, reference) << "docs/reference.md is out of date: run this test with "
                                   "KX_UPDATE_REFERENCE=1";
}

}  // namespace
}  // namespace kx
