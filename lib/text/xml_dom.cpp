#include "engine/status.h"
#include "lib/text/xml_builtins.h"

namespace kvx {
#define STUB(n) int32_t n(EngineContext*, int32_t, int32_t, intptr_t) { return kIllegal; }
STUB(builtinXmlreadstring)
STUB(builtinXmlread)
STUB(builtinDomNodeDisp)
STUB(builtinDomNodeFieldnames)
STUB(builtinDomGetElementById)
STUB(builtinDomGetElementsByTagName)
STUB(builtinDomNodeSubsref)
STUB(builtinXmlrelease)
STUB(builtinDomAttributesDisp)
STUB(builtinDomAttributesFieldnames)
STUB(builtinDomAttributesLength)
STUB(builtinDomAttributesSubsref)
}  // namespace kvx
