// The builtin table of the XML builtins: the trusted group "!xml", the
// feature "=xml" with xmlimport, then the native classes DOMNode,
// DOMAttributes and SAXParser (kinds 2, 3 and 4, so their ClassIds are
// consecutive), each with its constructors (negative kind) and methods.
// The order of the records is part of the format of compiled code: append,
// never reorder.
#include "markup/xml_builtins.h"
#include "markup/xml_documents.h"

namespace kx {

namespace {

template <size_t N>
constexpr BuiltinRecord Marker(const char (&name)[N], int32_t kind = 0) {
  return MakeBuiltinRecord(name, nullptr, nullptr, kind, 0, 0, 0, 0);
}

template <size_t N>
constexpr BuiltinRecord Method(const char (&name)[N], BuiltinHandler handler, int32_t kind,
                               uint8_t minIn, uint8_t maxIn, uint8_t minOut, uint8_t maxOut) {
  return MakeBuiltinRecord(name, handler, nullptr, kind, minIn, maxIn, minOut, maxOut);
}

}  // namespace

constinit const BuiltinRecord kXmlBuiltinTable[] = {
    Marker("!xml"),
    Marker("=xml"),
    Method("xmlimport", &xmlimport, kXmlGroupKind, 1, kNamedArgsAccepted, 1, 1),
    Marker("^DOMNode", kDomNodeKind),
    Method("xmlread", &xmlread, -kDomNodeKind, 1, 1, 1, 1),
    Method("xmlreadstring", &xmlreadstring, -kDomNodeKind, 1, 1, 1, 1),
    Method("disp", &DomNodeDisp, kDomNodeKind, 1, 1, 0, 0),
    Method("fieldnames", &DomNodeFieldnames, kDomNodeKind, 1, 1, 1, 1),
    Method("getElementById", &getElementById, kDomNodeKind, 2, 2, 1, 1),
    Method("getElementsByTagName", &getElementsByTagName, kDomNodeKind, 2, 2, 1, 1),
    Method("subsref", &DomNodeSubsref, kDomNodeKind, 2, 2, 1, 1),
    Method("xmlrelease", &xmlrelease, kDomNodeKind, 1, 1, 0, 0),
    Marker("^DOMAttributes", kDomAttributesKind),
    Method("disp", &DomAttributesDisp, kDomAttributesKind, 1, 1, 0, 0),
    Method("fieldnames", &DomAttributesFieldnames, kDomAttributesKind, 1, 1, 1, 1),
    Method("length", &DomAttributesLength, kDomAttributesKind, 1, 1, 1, 1),
    Method("subsref", &DomAttributesSubsref, kDomAttributesKind, 2, 2, 1, 1),
    Marker("^SAXParser", kSaxParserKind),
    Method("saxnew", &saxnew, -kSaxParserKind, 1, kNamedArgsAccepted, 1, 1),
    Method("disp", &SaxParserDisp, kSaxParserKind, 1, 1, 0, 0),
    Method("saxnext", &saxnext, kSaxParserKind, 1, 1, 1, 1),
    Method("saxcurrentline", &saxcurrentline, kSaxParserKind, 1, 1, 1, 1),
    Method("saxcurrentpos", &saxcurrentpos, kSaxParserKind, 1, 1, 1, 1),
    Method("saxrelease", &saxrelease, kSaxParserKind, 1, 1, 0, 0),
    Marker(""),
};

}  // namespace kx
