// libFuzzer target over the XML parser engine and the DOM queries: the input
// is parsed to its end with every event callback set, then every property
// query runs on every node reachable from the document (up to a bound), the
// way the DOM builtins answer them.
//
// Byte 0: bit 0 HTML mode; bit 1 skipBlanks; bit 2 the text is UTF-16 (two
// bytes a unit, read by XmlReadUtf16Text; else UTF-8 bytes read by
// XmlReadUtf8Text); bits 3-7 pick a text buffer of 64 to 4096 units. The
// document follows.
//
// Checked: every step advances, ends or fails (a step count bounded by the
// input's size), callbacks receive texts inside the buffer, and every node,
// length and text a query reports lies inside the document.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "markup/xml_dom_query.h"
#include "markup/xml_parser.h"

namespace {

constexpr size_t kMaxNodes = 64;

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

struct Bounds {
  const char16_t* begin;
  const char16_t* end;
};

bool InBuffer(const void* data, const char16_t* p, int32_t n) {
  const auto* b = static_cast<const Bounds*>(data);
  return n >= 0 && p >= b->begin && p + n <= b->end;
}

bool OnStart(const char16_t* name, int32_t length, const char16_t* attributes, bool, void* data) {
  Require(InBuffer(data, name, length));
  Require(attributes != nullptr);
  return true;
}
bool OnEnd(const char16_t* name, int32_t length, bool, void* data) {
  Require(InBuffer(data, name, length));
  return true;
}
bool OnText(const char16_t* text, int32_t length, void* data) {
  Require(InBuffer(data, text, length));
  return true;
}

void CheckLocation(const kx::DomNodeLocation& l, int32_t length) {
  Require(l.kind >= 0 && l.kind <= 2 && l.offset >= 0 && l.offset <= length && l.line >= 1);
}

// Every query of the DOM on one node; the nodes it finds are queued.
void QueryNode(kx::DomQueryParser* q, const kx::DomNodeLocation node,
               std::vector<kx::DomNodeLocation>* queue) {
  const int32_t n = q->documentLength;
  using Single =
      kx::XmlErrorCode (*)(kx::DomQueryParser*, const kx::DomNodeLocation*, kx::DomNodeLocation*);
  const Single singles[] = {
      &kx::QueryDocumentElement,   &kx::QueryFirstChild,
      &kx::QueryFirstElementChild, &kx::QueryLastChild,
      &kx::QueryLastElementChild,  &kx::QueryParentNode,
      &kx::QueryNextSibling,       &kx::QueryNextElementSibling,
      &kx::QueryPreviousSibling,   &kx::QueryPreviousElementSibling,
  };
  for (Single query : singles) {
    kx::DomNodeLocation found{};
    if (query(q, &node, &found) == 0) CheckLocation(found, n);
  }
  using Text = kx::XmlErrorCode (*)(kx::DomQueryParser*, const kx::DomNodeLocation*, char16_t*,
                                    int32_t, int32_t*);
  const Text texts[] = {&kx::QueryNodeName, &kx::QueryAttributeText, &kx::QueryNodeValue,
                        &kx::QueryTextContent, &kx::QueryNodeXml};
  std::vector<char16_t> out(static_cast<size_t>(n) + 16);
  for (Text query : texts) {
    int32_t length = -1;
    if (query(q, &node, out.data(), static_cast<int32_t>(out.size()), &length) == 0) {
      Require(length >= 0 && length <= 2 * n + 16);
    }
  }
  std::vector<kx::DomNodeLocation> results(kMaxNodes);
  int32_t count = 0;
  if (kx::QueryChildNodes(q, &node, results.data(), kMaxNodes, &count) == 0) {
    for (int32_t k = 0; k < count && k < static_cast<int32_t>(kMaxNodes); ++k) {
      CheckLocation(results[k], n);
      if (queue->size() < kMaxNodes) queue->push_back(results[k]);
    }
  }
  // A list without room: only a safe answer is sought, whatever it is.
  (void)kx::QueryChildren(q, &node, nullptr, 0, &count);
  const char16_t name[] = u"a";
  if (kx::QueryElementsByTagName(q, &node, name, 1, results.data(), kMaxNodes, &count) == 0) {
    for (int32_t k = 0; k < count && k < static_cast<int32_t>(kMaxNodes); ++k) {
      CheckLocation(results[k], n);
    }
  }
  kx::DomNodeLocation found{};
  if (kx::QueryElementById(q, &node, name, 1, &found) == 0) CheckLocation(found, n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  const uint8_t flags = data[0];
  const bool html = flags & 1, skipBlanks = flags & 2, wide = flags & 4;
  const int32_t capacity = 64 + (flags >> 3) * 130;
  const uint8_t* text = data + 1;
  const size_t length = size - 1;

  std::vector<char16_t> units;
  if (wide) {
    for (size_t k = 0; k + 1 < length; k += 2) {
      units.push_back(static_cast<char16_t>(text[k] | text[k + 1] << 8));
    }
  }
  std::vector<char16_t> buffer(static_cast<size_t>(capacity));
  std::vector<char16_t> attributes(static_cast<size_t>(capacity));
  kx::XmlTextSource source{};
  if (wide) {
    source = {units.data(), static_cast<int32_t>(units.size()), 0};
  } else {
    source = {text, static_cast<int32_t>(length), 0};
  }
  Bounds bounds{buffer.data(), buffer.data() + buffer.size()};
  kx::XmlParser p;
  kx::XmlParserInit(&p);
  p.read = wide ? &kx::XmlReadUtf16Text : &kx::XmlReadUtf8Text;
  p.readData = &source;
  p.buffer = buffer.data();
  p.capacity = capacity;
  p.attributes = attributes.data();
  p.attributeCapacity = capacity;
  p.htmlMode = html;
  p.skipBlanks = skipBlanks;
  p.entities = html ? kx::kHtmlEntityTable : nullptr;
  p.onStartElement = &OnStart;
  p.onEndElement = &OnEnd;
  p.onCharacters = &OnText;
  p.userData = &bounds;
  const int64_t stepLimit = 8 * static_cast<int64_t>(length) + 64;
  int64_t steps = 0;
  while (p.state < kx::kXmlFinished) {
    Require(++steps <= stepLimit);
    if (kx::XmlParseStep(&p) != 0) break;
  }

  // The DOM over the text as UTF-16, as the builtins keep it.
  std::vector<char16_t> document = wide ? units : std::vector<char16_t>();
  if (!wide) {
    kx::XmlTextSource all{text, static_cast<int32_t>(length), 0};
    std::vector<char16_t> chunk(4096);
    int32_t n = 0;
    while (kx::XmlReadUtf8Text(chunk.data(), 4096, &n, nullptr, &all) == 0) {
      document.insert(document.end(), chunk.begin(), chunk.begin() + n);
    }
  }
  const int32_t n = static_cast<int32_t>(document.size());
  std::vector<char16_t> area(std::max<size_t>(1024, 2 * document.size() + 4));
  kx::DomQueryParser q;
  kx::XmlDomParserInit(static_cast<int32_t>(area.size()), &q, area.data());
  q.documentText = document.data();
  q.documentLength = n;
  std::vector<kx::DomNodeLocation> queue = {kx::kDomDocumentLocation};
  for (size_t k = 0; k < queue.size() && k < kMaxNodes; ++k) QueryNode(&q, queue[k], &queue);
  return 0;
}
