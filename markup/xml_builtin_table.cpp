// The builtin table of the XML builtins: the trusted group "!xml", the
// feature "=xml" with xmlimport, then the native classes DOMNode,
// DOMAttributes and SAXParser (kinds 2, 3 and 4, so their ClassIds are
// consecutive), each with its constructors (negative kind) and methods.
// The order of the records is part of the format of compiled code: append,
// never reorder.
#include "markup/xml_builtins.h"
#include "markup/xml_documents.h"

namespace kx {

constinit const BuiltinRecord kXmlBuiltinTable[] = {
    TableMarker("!xml"),
    TableMarker("=xml"),
    MakeBuiltinRecord("xmlimport", &xmlimport, nullptr, kXmlGroupKind, 1, kNamedArgsAccepted, 1, 1),
    TableMarker("^DOMNode", kDomNodeKind),
    MakeBuiltinRecord("xmlread", &xmlread, nullptr, -kDomNodeKind, 1, 1, 1, 1),
    MakeBuiltinRecord("xmlreadstring", &xmlreadstring, nullptr, -kDomNodeKind, 1, 1, 1, 1),
    MakeBuiltinRecord("disp", &DomNodeDisp, nullptr, kDomNodeKind, 1, 1, 0, 0),
    MakeBuiltinRecord("fieldnames", &DomNodeFieldnames, nullptr, kDomNodeKind, 1, 1, 1, 1),
    MakeBuiltinRecord("getElementById", &getElementById, nullptr, kDomNodeKind, 2, 2, 1, 1),
    MakeBuiltinRecord("getElementsByTagName", &getElementsByTagName, nullptr, kDomNodeKind, 2, 2, 1,
                      1),
    MakeBuiltinRecord("subsref", &DomNodeSubsref, nullptr, kDomNodeKind, 2, 2, 1, 1),
    MakeBuiltinRecord("xmlrelease", &xmlrelease, nullptr, kDomNodeKind, 1, 1, 0, 0),
    TableMarker("^DOMAttributes", kDomAttributesKind),
    MakeBuiltinRecord("disp", &DomAttributesDisp, nullptr, kDomAttributesKind, 1, 1, 0, 0),
    MakeBuiltinRecord("fieldnames", &DomAttributesFieldnames, nullptr, kDomAttributesKind, 1, 1, 1,
                      1),
    MakeBuiltinRecord("length", &DomAttributesLength, nullptr, kDomAttributesKind, 1, 1, 1, 1),
    MakeBuiltinRecord("subsref", &DomAttributesSubsref, nullptr, kDomAttributesKind, 2, 2, 1, 1),
    TableMarker("^SAXParser", kSaxParserKind),
    MakeBuiltinRecord("saxnew", &saxnew, nullptr, -kSaxParserKind, 1, kNamedArgsAccepted, 1, 1),
    MakeBuiltinRecord("disp", &SaxParserDisp, nullptr, kSaxParserKind, 1, 1, 0, 0),
    MakeBuiltinRecord("saxnext", &saxnext, nullptr, kSaxParserKind, 1, 1, 1, 1),
    MakeBuiltinRecord("saxcurrentline", &saxcurrentline, nullptr, kSaxParserKind, 1, 1, 1, 1),
    MakeBuiltinRecord("saxcurrentpos", &saxcurrentpos, nullptr, kSaxParserKind, 1, 1, 1, 1),
    MakeBuiltinRecord("saxrelease", &saxrelease, nullptr, kSaxParserKind, 1, 1, 0, 0),
    TableMarker(""),
};

}  // namespace kx
