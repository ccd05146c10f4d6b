// DOM documents: the fields of every kind of node, the searches, offsets
// from xmlread and xmlreadstring, the 32 document slots with xmlrelease,
// DOMAttributes, and errors of queries that reach malformed markup.
#include <string>

#include "engine/context/symbols.h"
#include "engine/values/stack.h"
#include "fuzz/xml_dom_walk.h"
#include "lib/text/xml_builtins.h"
#include "xml_fixture.h"

namespace kvx::testing {
namespace {

// Names a node (or null, or a list of nodes) in one word.
const char kName[] = R"(
function t = nm(n)
  if isnull(n)
    t = 'null';
  elseif iscell(n) || islist(n)
    t = '{';
    for k = 1:numel(n), t = [t ' ' nm(n{k})]; end
    t = [t ' }'];
  elseif strcmp(n.nodeName, '#text')
    t = ['"' n.nodeValue '"'];
  else
    t = n.nodeName;
  end
endfunction
)";

// Before the root there is a text "x"; it is missing from `doc.childNodes` but appears in
// `doc.textContent` and `doc.xml`. Sibling, parent and child fields are read from the leaf, the
// root and the document, together with the error identifiers for fields a node kind lacks.
TEST_F(XmlPrograms, DomFieldsOfTheExampleDocument) {
    const std::string program = std::string(kName) + R"(
doc = xmlreadstring('x<a id="k"><b/>t<d/></a>');
a = doc.documentElement; b = a.firstChild; t = b.nextSibling; d = a.lastChild;
cases = {doc.childNodes, doc.children, a.childNodes, a.children, b.nextSibling, b.nextElementSibling, ...
         d.previousSibling, d.previousElementSibling, t.parentNode, a.parentNode, doc.parentNode, ...
         getElementById(doc, 'k'), getElementById(doc, 'none'), a.firstElementChild, a.lastElementChild, ...
         b.previousSibling, b.previousElementSibling, d.nextSibling, b.childNodes, t.childNodes, ...
         t.firstChild, doc.firstChild, doc.nextSibling, a.ownerDocument, b.parentNode, t.children};
for k = 1:numel(cases), disp(nm(cases{k})), end
disp(sprintf(' %d', [a.childElementCount, doc.childElementCount, t.childElementCount, b.childElementCount]))
disp(sprintf(' %d', [a.depth, b.depth, t.depth, doc.depth, a.line, b.line, t.line, doc.line, a.offset, b.offset, t.offset, doc.offset]))
disp(a.textContent), disp(doc.textContent), disp(t.textContent), disp(['[' b.textContent ']'])
disp(doc.xml), disp(a.xml), disp(b.xml), disp(t.xml), disp(d.xml)
disp(a), disp(t), disp(doc)
try, a.nodeValue, catch err, disp([err.identifier ' ' err.message]), end
try, doc.ownerDocument, catch err, disp([err.identifier ' ' err.message]), end
try, a.nosuch, catch err, disp(err.message), end
f = fieldnames(t); disp(sprintf('%d', numel(f))), disp(f{1}), disp(f{21})
f = fieldnames(doc); disp(f{22})
disp(sprintf('%d %d', length(a.attributes), length(t.attributes)))
)";
    // The offsets count characters from the start of the string: `a` is at 1 after "x", `b` at 11
    // after the ten characters of '<a id="k">', and `t` at 15 after "<b/>". Depth is 0 for `a` and
    // `doc` and 1 for their children.
    EXPECT_EQ(run(program),
              "{ a }\n{ a }\n{ b \"t\" d }\n{ b d }\n\"t\"\nd\n\"t\"\nb\na\n#document\nnull\n"
              "a\nnull\nb\nd\n"
              "null\nnull\nnull\n{ }\n{ }\n"
              "null\na\nnull\n#document\na\n{ }\n"
              " 2 1 0 0\n"
              " 0 1 1 0 1 1 1 1 1 11 15 0\n"
              "t\nxt\nt\n[]\n"
              "x<a id=\"k\"><b/>t<d/></a>\n<a id=\"k\"><b/>t<d/></a>\n<b/>\nt\n<d/>\n"
              "DOM element node\nDOM text node\nDOM document\n"
              "xml:sax Not found\nxml:sax Not found\nUndefined structure field\n"
              "21\nattributes\nxml\ndocumentElement\n"
              "1 0\n");
}

// `sprintf` makes the "\n" sequences real newlines, yet `q.previousSibling` is `p` and
// `q.firstChild.previousSibling` is null, so the whitespace between elements is never returned as
// a sibling. A search from `q` finds only its own `i`, while the document-wide search finds all
// three.
TEST_F(XmlPrograms, DomSearchesAndSiblingsAcrossParents) {
    const std::string program = std::string(kName) + R"(
doc = xmlreadstring(sprintf('<r>\n <p><i n="1"/><i n="2"/></p>\n <q><i n="3"/><j/></q>\n</r>'));
q = getElementsByTagName(doc, 'q'); q = q{1};
disp(nm(getElementsByTagName(q, 'i')))
disp(nm(getElementsByTagName(doc, 'i')))
disp(nm(q.firstChild.previousSibling)), disp(nm(q.firstChild.previousElementSibling))
disp(nm(q.previousSibling)), disp(nm(getElementsByTagName(q, 'p:q')))
i3 = q.firstChild; disp(i3.attributes.n), disp(sprintf('%d %d', i3.line, i3.depth))
disp(nm(getElementById(doc, 'x')))
disp(q.xml)
)";
    // `i3.line` is 3 because its element starts on the third line of the text, and its depth is 2
    // below `r`.
    EXPECT_EQ(run(program), "{ i }\n{ i i i }\nnull\nnull\np\n{ }\n3\n3 2\nnull\n<q><i n=\"3\"/><j/></q>\n\n");
}

// The file holds the same two characters before "<a/>" as the string does, but in the file they
// take five bytes and in the string two units.
TEST_F(XmlPrograms, DomOffsetsFromFileAndString) {
    // Offsets count UTF-8 bytes for a document read from a file and UTF-16
    // units for one made from a string.
    const std::string program = R"(
f = xmlread(2000);
s = xmlreadstring([char([8364 233]) '<a/>']);
disp(sprintf('%d %d', f.documentElement.offset, s.documentElement.offset))
disp(sprintf('%d', double(f.childNodes{1}.nodeName)))
)";
    // 5 = three bytes for U+20AC plus two for U+00E9; 97 is the code of "a".
    EXPECT_EQ(run(program, "\xE2\x82\xAC\xC3\xA9<a/>", 2), "5 2\n97\n");
}

// 32 documents fill every slot, so a 33rd fails. Releasing only an element leaves it readable, but
// releasing its document invalidates both handles, and a new document taking a freed slot does not
// revive them. Neighbouring slots are unaffected.
TEST_F(XmlPrograms, DomSlotsAndRelease) {
    const std::string program = R"(
docs = {};
for k = 1:32, docs{k} = xmlreadstring(sprintf('<d%d/>', k)); end
try, xmlreadstring('<x/>'), catch err, disp([err.identifier ' ' err.message]), end
e = docs{5}.documentElement;
xmlrelease(e);
disp(e.nodeName)
xmlrelease(docs{5});
try, e.nodeName, catch err, disp([err.identifier ' ' err.message]), end
try, docs{5}.xml, catch err, disp([err.identifier ' ' err.message]), end
n = xmlreadstring('<new/>');
disp(n.documentElement.nodeName)
try, docs{5}.xml, catch err, disp([err.identifier ' ' err.message]), end
disp(docs{6}.documentElement.nodeName)
try, xmlreadstring(5), catch err, disp(err.message), end
try, xmlread({1}), catch err, disp(err.message), end
)";
    EXPECT_EQ(run(program), "dom:tooManyDoc Too many opened XML documents\nd5\ndom:invalid Invalid DOM node\n"
                            "dom:invalid Invalid DOM node\nnew\ndom:invalid Invalid DOM node\nd6\n"
                            "Wrong type\nWrong type\n");
}

// Attribute lookup by field matches the local name, so `a.k` finds "x:k" while `a.('x:k')` does
// not. "&lt;" is decoded and an empty value still counts, which gives 3 items. Positions run from
// 1 to 3, so 0 and 4 fail, and two indices are refused as a bad type.
TEST_F(XmlPrograms, DomAttributes) {
    const std::string program = R"(
doc = xmlreadstring('<r x:k="1" b="&lt;2" c=""/><s/>');
a = doc.documentElement.attributes;
disp(a), disp(doc.documentElement.nextSibling.attributes)
disp(sprintf('%d', length(a))), disp(a.k), disp(a.b)
f = fieldnames(a); disp(f{1}), disp(sprintf('%d', numel(f)))
p = a(2); disp([p.name '=' p.value])
p = a{1}; disp([p.name '=' p.value])
try, a(4), catch err, disp(err.message), end
try, a(0), catch err, disp(err.message), end
try, a.zz, catch err, disp(err.message), end
try, a.('x:k'), catch err, disp(err.message), end
try, a(1, 2), catch err, disp(err.message), end
)";
    EXPECT_EQ(run(program), "DOM attributes (3 items)\nDOM attributes (0 item)\n3\n1\n<2\nx:k\n3\n"
                            "b=<2\nx:k=1\nIndex out of range\nIndex out of range\nUndefined structure field\n"
                            "Undefined structure field\nBad index type\n");
}

// `firstChild` stops at `b` and succeeds, while `childNodes` and `textContent` walk on to the
// unquoted `x=1` and fail. A document with no element has a null `documentElement` yet still
// returns its text. The internal-subset entity is not defined for queries.
TEST_F(XmlPrograms, DomQueriesReachingMalformedMarkup) {
    // A document is not checked when it is opened, only where queries read.
    const std::string program = R"(
doc = xmlreadstring('<a><b/><c x=1/><d/></a>');
a = doc.documentElement;
disp(a.firstChild.nodeName)
try, a.childNodes, catch err, disp([err.identifier ' ' err.message]), end
try, a.textContent, catch err, disp([err.identifier ' ' err.message]), end
e = xmlreadstring('just text');
try, disp(isnull(e.documentElement)), catch err, disp([err.identifier ' ' err.message]), end
try, e.childNodes, catch err, disp([err.identifier ' ' err.message]), end
disp(e.xml), disp(e.textContent)
g = xmlreadstring('<!DOCTYPE r [<!ENTITY e "boom">]><r>&e;</r>');
try, g.documentElement.textContent, catch err, disp([err.identifier ' ' err.message]), end
)";
    EXPECT_EQ(run(program), "b\nxml:sax XML attribute without value\nxml:sax XML attribute without value\n"
                            "true\nxml:sax Not found\njust text\njust text\nxml:sax Unknown XML entity\n");
}

}  // namespace
}  // namespace kvx::testing

namespace kvx::testing {
namespace {

// Sets up a DOM node and a SAX object, keeps raw copies of both blocks, resets the engine, and
// checks that pushing each copy back is refused.
TEST_F(XmlPrograms, DomBlocksFreedByAnEngineResetAreRefused) {
    // An engine reset frees every heap block no variable owns: the
    // document's and the SAX object's blocks go, and values kept of them are
    // refused rather than read from memory that is no longer theirs.
    ctx->currentClassId = xmlwalk::kDomNodeClass;
    ASSERT_EQ(pushString(ctx, -1, "<a/>"), kOk);
    ASSERT_EQ(builtinXmlreadstring(ctx, 1, 1, 0), kOk);
    std::vector<uint8_t> node;
    // The node block's bytes are copied out of the engine here, so they outlive the reset below.
    ASSERT_TRUE(xmlwalk::topBlock(ctx, xmlwalk::kDomNodeClass, &node));
    ctx->currentClassId = xmlwalk::kDomNodeClass + 2;
    ASSERT_EQ(pushDouble(ctx, kXmlFd), kOk);
    ASSERT_EQ(builtinSaxnew(ctx, 1, 1, 0), kOk);
    std::vector<uint8_t> sax;
    ASSERT_TRUE(xmlwalk::topBlock(ctx, xmlwalk::kDomNodeClass + 2, &sax));
    resetEngine(ctx);
    ctx->currentClassId = xmlwalk::kDomNodeClass;
    // The restored copy plus a ".xml" subscript gives `builtinDomNodeSubsref` its two inputs.
    ASSERT_EQ(xmlwalk::pushNodeCopy(ctx, node, xmlwalk::kDomNodeClass), kOk);
    ASSERT_EQ(xmlwalk::pushSubscript(ctx, ".", "xml"), kOk);
    const int32_t status = builtinDomNodeSubsref(ctx, 2, 1, 0);
    // The identifier is no error-table row: its code is its interned symbol.
    EXPECT_EQ(status, findSymbol(ctx, "dom:invalid", -1));
    resetEngine(ctx);
    ctx->currentClassId = xmlwalk::kDomNodeClass + 2;
    ASSERT_EQ(xmlwalk::pushNodeCopy(ctx, sax, xmlwalk::kDomNodeClass + 2), kOk);
    // A stale SAX block is refused with `kWrongType` rather than the DOM's "dom:invalid" symbol.
    EXPECT_EQ(builtinSaxnext(ctx, 1, 1, 0), kWrongType);
    resetEngine(ctx);
    // After the resets a fresh document still works, so refusing stale blocks left the engine
    // usable.
    EXPECT_EQ(run("e = xmlreadstring('<b/>'); disp(e.documentElement.nodeName)"), "b\n");
}

// A 100007-byte document is larger than the space allowed here, so `builtinXmlread` must report
// `kDataOverflow`; with the capacity restored, the same file is read with its full text.
TEST_F(XmlPrograms, XmlreadRefusesAFileLargerThanTheFreeSpace) {
    // The whole file is read; one that does not fit is an overflow, never a
    // cut document.
    g_xml = ServedXml{};
    g_xml.bytes = "<r>" + std::string(100000, 'x') + "</r>";
    g_xml.chunk = 1000;
    // Both values are saved before the fd is pushed, so that restoring them afterwards drops
    // whatever the failed call left and returns the context to its earlier limits.
    const int32_t baseDesc = ctx->descTop, capacity = ctx->dataCapacity;
    ASSERT_EQ(pushDouble(ctx, kXmlFd), kOk);
    ctx->dataCapacity = ctx->dataTop + 20000;  // 160000 bytes: 80000 units of text
    ctx->currentClassId = 11;
    EXPECT_EQ(builtinXmlread(ctx, 1, 1, 0), kDataOverflow);
    ctx->dataCapacity = capacity;
    ctx->descTop = baseDesc;
    // With the full capacity all 100000 characters reach `textContent`.
    EXPECT_EQ(run("d = xmlread(2000); disp(numel(d.documentElement.textContent) == 100000)",
                  "<r>" + std::string(100000, 'x') + "</r>", 1000),
              "true\n");
}

}  // namespace
}  // namespace kvx::testing
