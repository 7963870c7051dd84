// xml_events: parses XML files with the parser engine (UTF-8 reader, blanks
// kept, strict XML) and writes their events one per line, for the
// differential checks against other parsers. Each file's events follow a
// line "document":
//   start NAME          (the name without prefix)
//   attr NAME VALUE     (names as written, in document order)
//   end NAME
//   text TEXT           (consecutive texts joined)
//   error CODE          (the parse stopped with this code)
// Texts and values escape backslash, line feed, carriage return and tab as
// \\, \n, \r and \t. The exit status is 0 whether or not the documents are
// well-formed; only a file that cannot be read gives 2.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "markup/xml_parser.h"

namespace {

std::string Utf8(const char16_t* units, int32_t n, bool escape) {
  std::string out;
  for (int32_t i = 0; i < n; ++i) {
    uint32_t c = units[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
    }
    if (escape && (c == '\\' || c == '\n' || c == '\r' || c == '\t')) {
      out += '\\';
      out += c == '\\' ? '\\' : c == '\n' ? 'n' : c == '\r' ? 'r' : 't';
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string pendingText;

void FlushText() {
  if (pendingText.empty()) return;
  std::printf("text %s\n", pendingText.c_str());
  pendingText.clear();
}

bool OnStart(const char16_t* name, int32_t length, const char16_t* attributes, bool, void*) {
  FlushText();
  std::printf("start %s\n", Utf8(name, length, false).c_str());
  for (const char16_t* a = attributes; *a != 0;) {
    const char16_t* value = kx::SkipXmlString(a);
    std::printf("attr %s %s\n", Utf8(a, kx::XmlStringLength(a), false).c_str(),
                Utf8(value, kx::XmlStringLength(value), true).c_str());
    a = kx::SkipXmlString(value);
  }
  return true;
}

bool OnEnd(const char16_t* name, int32_t length, bool, void*) {
  FlushText();
  std::printf("end %s\n", Utf8(name, length, false).c_str());
  return true;
}

bool OnText(const char16_t* text, int32_t length, void*) {
  pendingText += Utf8(text, length, true);
  return true;
}

// Parses one file; false when it cannot be read.
bool ParseFile(const char* path) {
  std::FILE* in = std::fopen(path, "rb");
  if (in == nullptr) return false;
  std::string bytes;
  char chunk[65536];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;) bytes.append(chunk, n);
  std::fclose(in);
  std::vector<char16_t> buffer(1 << 16), attributes(1 << 16);
  kx::XmlTextSource source{bytes.data(), static_cast<int32_t>(bytes.size()), 0};
  kx::XmlParser p;
  kx::XmlParserInit(&p);
  p.read = &kx::XmlReadUtf8Text;
  p.readData = &source;
  p.buffer = buffer.data();
  p.capacity = static_cast<int32_t>(buffer.size());
  p.attributes = attributes.data();
  p.attributeCapacity = static_cast<int32_t>(attributes.size());
  p.skipBlanks = 0;
  p.onStartElement = &OnStart;
  p.onEndElement = &OnEnd;
  p.onCharacters = &OnText;
  std::printf("document\n");
  const kx::XmlErrorCode status = kx::XmlParseAll(&p);
  FlushText();
  if (status != 0) std::printf("error %d\n", static_cast<int>(status));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: xml_events FILE...\n");
    return 2;
  }
  for (int k = 1; k < argc; ++k) {
    if (!ParseFile(argv[k])) {
      std::fprintf(stderr, "xml_events: cannot read %s\n", argv[k]);
      return 2;
    }
  }
  return 0;
}
