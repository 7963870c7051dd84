// kxmarkup: converts a wiki-markup text (a file, or standard input) with one
// of the markup engine's formats and prints the result. With the style-run
// format it prints the plain text a display shows, then one line per style
// run: start, end (UTF-16 units of the text), style code and level.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>

#include "markup/markup_document.h"

namespace {

const char kUsage[] =
    "usage: kxmarkup [--format plain|compact|runs|html|rtf|latex] [--links] [FILE]\n"
    "Converts the wiki markup of FILE (standard input without FILE) and\n"
    "prints it in the format (plain by default). runs prints the text a\n"
    "display shows and then its style runs, one per line: start, end, style\n"
    "code, level; with --links each link shows as target|text.\n";

// A null format marks the style-run output, which main initialises and converts through different
// calls from the other formats.
struct FormatName {
  const char* name;
  const kx::MarkupOutputFormat* format;
};

// The first entry is the default, because main starts with &kFormats[0]; moving plain would change
// what a call without --format prints.
const FormatName kFormats[] = {
    {"plain", &kx::PlainMarkupFormat}, {"compact", &kx::CompactMarkupFormat},
    {"html", &kx::HtmlMarkupFormat},   {"rtf", &kx::RtfMarkupFormat},
    {"latex", &kx::LatexMarkupFormat}, {"runs", nullptr},
};

// Appends by count, so NUL bytes survive. fread returns 0 both at the end and on an error, and
// ferror tells the two apart.
bool ReadAll(std::FILE* in, std::string* text) {
  char chunk[65536];
  size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0) text->append(chunk, n);
  return !std::ferror(in);
}

// Returns the exit status 1 so that main can report and leave in one statement; the status passed
// in is only printed.
int Fail(const char* what, int status) {
  std::fprintf(stderr, "kxmarkup: %s (%d)\n", what, status);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const FormatName* chosen = &kFormats[0];
  bool links = false;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--links") == 0) {
      links = true;
    } else if (std::strcmp(argv[i], "--format") == 0 && i + 1 < argc) {
      // Cleared first, so that a name not in the table is noticed after the loop. When --format is
      // given twice, the last one wins.
      chosen = nullptr;
      for (const FormatName& f : kFormats) {
        if (std::strcmp(argv[i + 1], f.name) == 0) chosen = &f;
      }
      if (chosen == nullptr) {
        std::fputs(kUsage, stderr);
        return 2;
      }
      // Steps over the format's name, which would otherwise be taken as the file.
      ++i;
    } else if (argv[i][0] == '-' && argv[i][1] != 0) {
      // A --format without a name after it also ends here, while a lone "-" goes on to be a file
      // name.
      std::fputs(kUsage, stderr);
      return 2;
    } else if (path == nullptr) {
      path = argv[i];
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  std::string text;
  std::FILE* in = path != nullptr ? std::fopen(path, "rb") : stdin;
  if (in == nullptr) {
    std::fprintf(stderr, "kxmarkup: cannot open %s\n", path);
    return 1;
  }
  const bool read = ReadAll(in, &text);
  if (in != stdin) std::fclose(in);
  // Exactly 200,000,000 bytes still pass. The limit lies below the largest 32-bit int,
  // 2,147,483,647, so the casts of the size to int below keep its value.
  if (!read || text.size() > 200000000) return Fail("cannot read the text", 0);

  kx::MarkupDocument document;
  // The same test picks the initialiser here, the conversion below and the printing of runs; the
  // three must agree. --links has an effect only in the branch without a format.
  if (chosen->format != nullptr) {
    kx::InitMarkupDocument(&document, text.data(), static_cast<int>(text.size()), *chosen->format);
  } else {
    kx::InitMarkupDisplayDocument(&document, text.data(), static_cast<int>(text.size()), links);
  }
  const char* out = nullptr;
  int length = 0;
  const kx::MarkupConvertResult status = chosen->format != nullptr
                                             ? kx::ConvertMarkupGrowing(&document, &out, &length)
                                             : kx::CollectMarkupStyleRuns(&document, &out, &length);
  if (status != 0) {
    kx::ReleaseMarkupDocument(&document);
    return Fail("the conversion failed", static_cast<int>(status));
  }
  std::fwrite(out, 1, static_cast<size_t>(length), stdout);
  if (chosen->format == nullptr) {
    // Ends an unfinished last line so that the first run starts on its own line: "ab" gets a
    // newline, "ab\n" does not, and an empty text adds no blank line.
    if (length > 0 && out[length - 1] != '\n') std::fputc('\n', stdout);
    const kx::StyleRunBuffer* runs = document.runs;
    for (int k = 0; runs != nullptr && k < runs->count; ++k) {
      const kx::MarkupStyleRun& r = kx::StyleRunsOf(runs)[k];
      std::printf("%d %d %d %d\n", r.start, r.end, r.code, r.level);
    }
  }
  // Comes last because the runs printed above are reached through the document.
  kx::ReleaseMarkupDocument(&document);
  return 0;
}
