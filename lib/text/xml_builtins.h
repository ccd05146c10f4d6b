// The built-ins of the "!xml" library: DOM documents (xmlreadstring,
// xmlread and the DOMNode / DOMAttributes methods), SAX parser objects
// (saxnew and the SAXParser methods) and xmlimport. Table-function
// signature: (ctx, nargin, nargout, data word).
#pragma once
#include <cstdint>

#include "engine/context/context.h"
#include "lib/text/xml_parser.h"

namespace kvx {

// DOM documents.
int32_t builtinXmlreadstring(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinXmlread(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinDomNodeDisp(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinDomNodeFieldnames(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinDomGetElementById(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinDomGetElementsByTagName(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinDomNodeSubsref(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinXmlrelease(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinDomAttributesDisp(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinDomAttributesFieldnames(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinDomAttributesLength(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinDomAttributesSubsref(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);

// SAX parser objects.
int32_t builtinSaxnew(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinSaxDisp(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinSaxnext(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinSaxcurrentline(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinSaxcurrentpos(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinSaxrelease(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);

// Import into nested structures.
int32_t builtinXmlimport(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);

// The SAX objects' table of the 59 HTML Latin-1 entity names.
const XmlEntity* htmlLatin1Entities();

}  // namespace kvx
