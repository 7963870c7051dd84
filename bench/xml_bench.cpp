// The XML parser engine against libxml2 on the same machine, in one run:
// a generated 50 MB document (nested elements, attributes, texts, entity and
// character references, CDATA, comments) parsed by XmlParseAll over the
// UTF-8 reader with the buffers of a SAX parser object, and by libxml2's
// xmlTextReader, each visiting the same items (names, attributes, texts).
// Then the cost of DOM properties, one partial parse each, on a document of
// 10,000 elements.
#include <benchmark/benchmark.h>
#include <libxml/xmlreader.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "markup/xml_dom_query.h"
#include "markup/xml_parser.h"

namespace {

// A document of about `bytes` bytes: records of nested elements.
std::string GenerateDocument(size_t bytes, size_t* elements) {
  std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<catalog generated=\"bench\">\n";
  // The fixed seed makes the pseudo-random values repeat from call to call, so a larger document
  // from the same build begins with the same records as a smaller one.
  uint32_t seed = 12345;
  auto next = [&seed]() {
    // Unsigned arithmetic wraps modulo 2^32 here, which the generator relies on. The result takes
    // bits 16 to 30, so it lies in 0..32767.
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7fff;
  };
  size_t count = 1;
  // The size is tested before a record is added, so the text ends up past `bytes` by up to one
  // record plus the closing tag.
  for (size_t id = 0; doc.size() < bytes; ++id) {
    doc += "  <record id=\"r" + std::to_string(id) + "\" kind=\"" +
           (next() % 2 ? "plain" : "special &amp; rare") + "\">\n";
    // The two bytes C3 A9 are the one non-ASCII character in the document. TenThousandElements
    // decodes sequences of at most two bytes, so longer ones must not be added here without
    // extending it.
    doc += "    <name>Item " + std::to_string(next()) + " &lt;" + std::to_string(id % 97) +
           "&gt; caf\xC3\xA9</name>\n";
    doc += "    <value unit=\"m\" scale='" + std::to_string(next() % 10) + "'>" +
           std::to_string(next()) + "." + std::to_string(next() % 100) + "</value>\n";
    doc +=
        "    <!-- remark -->\n    <note lang=\"en\">Some text with &#x263A; and &#65; "
        "and more words to read through, " +
        std::to_string(next()) + "</note>\n";
    doc += "    <data><![CDATA[raw <data> & more]]></data>\n    <flag set=\"yes\"/>\n";
    doc += "  </record>\n";
    count += 7;
  }
  doc += "</catalog>\n";
  if (elements != nullptr) *elements = count;
  return doc;
}

const std::string& LargeDocument() {
  // Built on first use and shared by both parser benchmarks, which ask for it before their timed
  // loops. At 52,428,800 bytes the length still fits the 32-bit sizes both parsers are given.
  static const std::string doc = GenerateDocument(50u << 20, nullptr);
  return doc;
}

// The unit of textUnits depends on the parser: UTF-16 units in the callbacks, bytes with
// xmlStrlen, so an accented letter of two UTF-8 bytes counts 1 or 2.
struct Tally {
  int64_t elements = 0;
  int64_t attributes = 0;
  int64_t textUnits = 0;
};

// The attributes arrive packed in one buffer, so they are counted by a walk over it. `data` is the
// Tally set as userData.
bool CountStart(const char16_t*, int32_t length, const char16_t* attributes, bool, void* data) {
  auto* t = static_cast<Tally*>(data);
  ++t->elements;
  t->textUnits += length;
  t->attributes += kx::CountXmlAttributes(attributes);
  return true;
}
bool CountEnd(const char16_t*, int32_t, bool, void*) { return true; }
// Summing lengths gives the same total however a text is divided among calls.
bool CountText(const char16_t*, int32_t length, void* data) {
  static_cast<Tally*>(data)->textUnits += length;
  return true;
}

void BM_XmlParseAll(benchmark::State& state) {
  const std::string& doc = LargeDocument();
  // Allocated once outside the loop, so the iterations reuse the buffers and their allocation is
  // not timed. The capacities set below must equal these sizes.
  std::vector<char16_t> buffer(4096), attributes(4096);
  for (auto _ : state) {
    Tally tally;
    // The source and the parser carry the state of a parse, so both are made anew each time; the 0
    // starts reading at the first byte.
    kx::XmlTextSource source{doc.data(), static_cast<int32_t>(doc.size()), 0};
    kx::XmlParser p;
    kx::XmlParserInit(&p);
    p.read = &kx::XmlReadUtf8Text;
    p.readData = &source;
    p.buffer = buffer.data();
    p.capacity = 4096;
    p.attributes = attributes.data();
    p.attributeCapacity = 4096;
    p.skipBlanks = 0;
    p.onStartElement = &CountStart;
    p.onEndElement = &CountEnd;
    p.onCharacters = &CountText;
    p.userData = &tally;
    if (kx::XmlParseAll(&p) != 0) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(tally);
    state.counters["elements"] = static_cast<double>(tally.elements);
  }
  // Both parsers report the same document size per iteration, which makes their bytes per second
  // directly comparable.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(doc.size()));
}
BENCHMARK(BM_XmlParseAll)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Libxml2TextReader(benchmark::State& state) {
  const std::string& doc = LargeDocument();
  for (auto _ : state) {
    Tally tally;
    // Creating and freeing the reader are part of the timed work, as the parser setup is in
    // BM_XmlParseAll.
    xmlTextReaderPtr reader =
        xmlReaderForMemory(doc.data(), static_cast<int>(doc.size()), nullptr, "UTF-8", 0);
    int status;
    // The reader returns 1 for each node, 0 at the end of the document and -1 on an error, so
    // status tells after the loop whether the whole text was read.
    while ((status = xmlTextReaderRead(reader)) == 1) {
      switch (xmlTextReaderNodeType(reader)) {
        case XML_READER_TYPE_ELEMENT: {
          ++tally.elements;
          // The name must be taken before the attribute loop, which moves the reader from the
          // element onto its attributes.
          const xmlChar* name = xmlTextReaderConstLocalName(reader);
          tally.textUnits += xmlStrlen(name);
          while (xmlTextReaderMoveToNextAttribute(reader) == 1) {
            ++tally.attributes;
            tally.textUnits += xmlStrlen(xmlTextReaderConstValue(reader));
          }
          break;
        }
        case XML_READER_TYPE_TEXT:
        case XML_READER_TYPE_CDATA:
        // Line breaks and indentation between elements come as this type, since the reader is
        // opened without an option to drop blanks.
        case XML_READER_TYPE_SIGNIFICANT_WHITESPACE:
          tally.textUnits += xmlStrlen(xmlTextReaderConstValue(reader));
          break;
        default: break;
      }
    }
    // Freed before the status test, so a failed parse releases the reader too.
    xmlFreeTextReader(reader);
    if (status != 0) state.SkipWithError("libxml2 failed");
    benchmark::DoNotOptimize(tally);
    state.counters["elements"] = static_cast<double>(tally.elements);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(doc.size()));
}
BENCHMARK(BM_Libxml2TextReader)->Unit(benchmark::kMillisecond)->Iterations(5);

// --- DOM properties ---------------------------------------------------------------------------

struct DomDocument {
  // `query` keeps raw pointers into text and area: neither may be resized once it is set up, and
  // the object must stay where it is.
  std::u16string text;
  std::vector<char16_t> area;
  kx::DomQueryParser query;
  kx::DomNodeLocation root, middle, last;
};

DomDocument& TenThousandElements() {
  // The lambda runs on the first call only. The object is never deleted, so the reference stays
  // valid until the process ends.
  static DomDocument* d = [] {
    auto* doc = new DomDocument;
    size_t elements = 0;
    std::string bytes;
    // 1428 records of 7 elements and the root: 10,000 elements.
    for (size_t size = 100000;; size += 1000) {
      bytes = GenerateDocument(size, &elements);
      if (elements >= 10000) break;
    }
    for (size_t i = 0; i < bytes.size(); ++i) {
      const auto b = static_cast<uint8_t>(bytes[i]);
      if (b < 0x80) {
        doc->text.push_back(b);
      } else if ((b & 0xE0) == 0xC0 && i + 1 < bytes.size()) {
        // Joins the low 5 bits of the lead byte with the low 6 of the next: C3 A9 gives (3 << 6) |
        // 0x29 = 0xE9. The ++i steps over the second byte.
        doc->text.push_back(static_cast<char16_t>(((b & 0x1F) << 6) | (bytes[++i] & 0x3F)));
      }
    }
    // Must come before the parser is initialized, as that call receives the address and size of
    // the area.
    doc->area.resize(2 * doc->text.size() + 4);
    kx::XmlDomParserInit(static_cast<int32_t>(doc->area.size()), &doc->query, doc->area.data());
    doc->query.documentText = doc->text.data();
    doc->query.documentLength = static_cast<int32_t>(doc->text.size());
    std::vector<kx::DomNodeLocation> records(4096);
    int32_t count = 0;
    // The generated document parses: a failure here is a broken benchmark.
    if (kx::QueryDocumentElement(&doc->query, nullptr, &doc->root) != kx::kXmlOk ||
        kx::QueryChildren(&doc->query, &doc->root, records.data(), 4096, &count) != kx::kXmlOk ||
        count < 1) {
      std::abort();
    }
    // With 9 children, for example, middle is index 4 and last is index 8; the test for count < 1
    // above keeps count - 1 from going negative.
    doc->middle = records[static_cast<size_t>(count / 2)];
    doc->last = records[static_cast<size_t>(count - 1)];
    return doc;
  }();
  return *d;
}

// One property of one node per iteration (the property names of the DOM).
void BM_DomProperty(benchmark::State& state, int which) {
  // The first call builds the document, outside the timed loop.
  DomDocument& d = TenThousandElements();
  // Static because 65536 units, 128 KiB, is large for the stack; the capacity passed in the calls
  // below must match it.
  static char16_t out[1 << 16];
  int32_t length = 0;
  kx::DomNodeLocation found;
  for (auto _ : state) {
    kx::XmlErrorCode status = kx::kXmlOk;
    switch (which) {
      case 0: status = kx::QueryNodeName(&d.query, &d.middle, out, 1 << 16, &length); break;
      case 1: status = kx::QueryNextSibling(&d.query, &d.middle, &found); break;
      case 2: status = kx::QueryParentNode(&d.query, &d.middle, &found); break;
      case 3: status = kx::QueryPreviousSibling(&d.query, &d.last, &found); break;
      // No output array and a capacity of 0: just the number of children is asked for.
      case 4: status = kx::QueryChildren(&d.query, &d.root, nullptr, 0, &length); break;
      default: status = kx::QueryNodeXml(&d.query, &d.middle, out, 1 << 16, &length); break;
    }
    if (status != 0) state.SkipWithError("query failed");
    benchmark::DoNotOptimize(found);
  }
}
// The last argument is the case number in BM_DomProperty, so renumbering the switch means changing
// these lines, or a label would report another property.
BENCHMARK_CAPTURE(BM_DomProperty, nodeName_middle, 0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DomProperty, nextSibling_middle, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DomProperty, parentNode_middle, 2)->Unit(benchmark::kMicrosecond);
// Starts from the last child rather than the middle one, so nearly all of the document lies before
// the node.
BENCHMARK_CAPTURE(BM_DomProperty, previousSibling_last, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DomProperty, childElementCount_root, 4)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DomProperty, xml_middle, 5)->Unit(benchmark::kMicrosecond);

}  // namespace
