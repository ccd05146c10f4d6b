// Every field of every node of a corpus of documents, well formed or not,
// read through the DOM methods: the stacks stay balanced, the heap stays
// tiled, and malformed markup gives errors, never a crash.
#include <gtest/gtest.h>

#include <string>

#include "engine/context/heap.h"
#include "engine_fixture.h"
#include "fuzz/xml_dom_walk.h"

namespace kvx::testing {
namespace {

TEST(XmlDomWalk, EveryFieldOfEveryNode) {
    const char16_t* const corpus[] = {
        u"x<a id=\"k\"><b/>t<d/></a>",
        (u"<?xml version=\"1.0\"?>\n<r a=\"1\" p:b='2'>\n  <i>one &amp; two</i>\n  <!-- c -->\n  <j/><k>"
         u"<![CDATA[<raw>]]></k>\n</r>\ntail"),
        u"",
        u"just text",
        u"<a><b></a></b>",
        u"</a><b>",
        u"<a x=1>",
        u"<a>&nope;</a>",
        u"<a><b><c><d>deep</d></c></b></a><second/>",
        u"<a",
        u"<!-- open",
        u"<a>\xD800</a>",
    };
    Block block(1 << 20);
    EngineContext* ctx = block.create();
    ASSERT_NE(ctx, nullptr);
    resetEngine(ctx);
    for (const char16_t* text : corpus) {
        const xmlwalk::WalkResult r = xmlwalk::walkDocument(ctx, text, 200);
        EXPECT_EQ(r.opened, kOk);
        EXPECT_GE(r.nodes, 1);
        EXPECT_TRUE(r.balanced);
        EXPECT_TRUE(checkHeapConsistency(ctx));
    }
    // The fields reach exactly the document, a, b, t, d and the text x
    // before the root (the root's previousSibling, as a scan from the start
    // finds it); the only failing fields are nodeValue of the document and
    // of the three elements, and ownerDocument of the document.
    const xmlwalk::WalkResult r = xmlwalk::walkDocument(ctx, u"x<a id=\"k\"><b/>t<d/></a>", 200);
    EXPECT_EQ(r.nodes, 6);
    EXPECT_EQ(r.fieldErrors, 5);
}

}  // namespace
}  // namespace kvx::testing
