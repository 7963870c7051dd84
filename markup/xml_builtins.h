// The XML builtins: documents with a read-only DOM (classes DOMNode and
// DOMAttributes), pull parsers (class SAXParser) and xmlimport, and the
// builtin table that installs them (group "!xml", feature "=xml", the three
// class groups). Each handler is called as (context, nargin, nargout, user
// data) and follows the builtin result convention.
#pragma once

#include "engine/core/builtin_records.h"
#include "engine/core/context_fwd.h"

namespace kx {

extern const BuiltinRecord kXmlBuiltinTable[];

// Documents and DOMNode.
int xmlread(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int xmlreadstring(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int DomNodeDisp(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int DomNodeFieldnames(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int getElementById(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int getElementsByTagName(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int DomNodeSubsref(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int xmlrelease(InterpreterContext* ctx, int nargin, int nargout, void* userData);

// DOMAttributes.
int DomAttributesDisp(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int DomAttributesFieldnames(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int DomAttributesLength(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int DomAttributesSubsref(InterpreterContext* ctx, int nargin, int nargout, void* userData);

// SAXParser and xmlimport.
int saxnew(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int SaxParserDisp(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int saxnext(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int saxcurrentline(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int saxcurrentpos(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int saxrelease(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int xmlimport(InterpreterContext* ctx, int nargin, int nargout, void* userData);

}  // namespace kx
