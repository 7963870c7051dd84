// The XML builtins: documents with a read-only DOM (classes DOMNode and
// DOMAttributes), pull parsers (class SAXParser) and xmlimport, and the
// builtin table that installs them (group "!xml", feature "=xml", the three
// class groups). Each handler is called as (context, nargin, nargout, user
// data) and follows the builtin result convention.
#pragma once

#include "engine/core/builtin_api.h"

namespace kx {

extern const BuiltinRecord kXmlBuiltinTable[];

// Documents and DOMNode.
Status xmlread(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status xmlreadstring(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status DomNodeDisp(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status DomNodeFieldnames(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status getElementById(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status getElementsByTagName(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status DomNodeSubsref(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status xmlrelease(InterpreterContext* ctx, int nargin, int nargout, void* userData);

// DOMAttributes.
Status DomAttributesDisp(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status DomAttributesFieldnames(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status DomAttributesLength(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status DomAttributesSubsref(InterpreterContext* ctx, int nargin, int nargout, void* userData);

// SAXParser and xmlimport.
Status saxnew(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status SaxParserDisp(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status saxnext(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status saxcurrentline(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status saxcurrentpos(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status saxrelease(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status xmlimport(InterpreterContext* ctx, int nargin, int nargout, void* userData);

}  // namespace kx
