// xmlimport: nested structures from a served descriptor, IgnoreText and
// AttrList, text around the root, the 1024-byte window, and the tag errors
// found by tracking element depth.
#include <string>

#include "xml_fixture.h"

namespace kvx::testing {
namespace {

// Prints the items of the list r, one per line, elements as
// tag(name=value ...) with the number of children, strings in brackets.
const char kShow[] = R"(
function show(items, indent)
  for k = 1:numel(items)
    x = items{k};
    if ischar(x)
      disp([indent '[' x ']'])
    else
      t = [indent x.tag '('];
      has = true;
      try, x.attr(1).name; catch, has = false; end
      if has
        t = [t sprintf('%dx%d', size(x.attr, 1), size(x.attr, 2))];
        for j = 1:numel(x.attr), t = [t ' ' x.attr(j).name '=' x.attr(j).value]; end
      end
      disp([t ')'])
      show(x.children, [indent '  '])
    end
  end
endfunction
)";

TEST_F(XmlPrograms, ImportBuildsNestedValues) {
    const std::string file = "<?xml version=\"1.0\"?>\n<!-- note -->\n<r k=\"1\">hi<e/></r>\n";
    struct Case {
        const char* call;
        const char* xml;
        const char* expected;
    } cases[] = {
        {"xmlimport(2000)", file.c_str(), "r(1x1 k=1)\n  [hi]\n  e()\n"},
        {"xmlimport(2000, IgnoreText=true)", file.c_str(), "r(1x1 k=1)\n  e()\n"},
        {"xmlimport(2000, AttrList='k')", "<r k=\"1\" x:k=\"2\" kk=\"3\"><s a=\"b\"/></r>",
         "r(1x1 k=1)\n  s()\n"},
        {"xmlimport(2000, AttrList='kk,x:k')", "<r k=\"1\" x:k=\"2\" kk=\"3\"/>", "r(1x2 x:k=2 kk=3)\n"},
        // Text before and after the root is top-level; the line break after
        // the last tag is trimmed.
        {"xmlimport(2000)", "lead <p:r a:b=\"&lt;\"/>tail\n", "[lead ]\nr(1x1 a:b=<)\n[tail\n]\n"},
        {"xmlimport(2000)", "\xEF\xBB\xBF<r/>", "[\uFEFF]\nr()\n"},
        {"xmlimport(2000, IgnoreText=true)", "\xEF\xBB\xBF<r/>", "r()\n"},
        {"xmlimport(2000)", "", ""},
    };
    for (const Case& c : cases)
        for (size_t chunk : {size_t{1} << 20, size_t{5}}) {
            const std::string program = std::string(kShow) + "r = " + c.call + ";\nshow(r, '')\n";
            EXPECT_EQ(run(program, c.xml, chunk), c.expected) << c.call << " " << c.xml << " chunk " << chunk;
        }
}

TEST_F(XmlPrograms, ImportReadsAcrossTheWindow) {
    for (int shift = 0; shift < 5; ++shift) {
        const std::string fill(static_cast<size_t>(1014 + shift), 'y');
        const std::string xml = "<r>" + fill + "\xF0\x9F\x98\x80&amp;</r>";
        const std::string program = std::string(kShow) + "show(xmlimport(2000), '')\n";
        EXPECT_EQ(run(program, xml, 100), "r()\n  [" + fill + "\U0001F600&]\n") << shift;
    }
}

TEST_F(XmlPrograms, ImportErrors) {
    struct Case {
        const char* call;
        const char* xml;
        const char* expected;
    } cases[] = {
        // End tags are checked against the open elements.
        {"xmlimport(2000)", "</a>", "xml:sax Bad XML tag\n"},
        {"xmlimport(2000)", "<a><b></b>", "xml:sax Incomplete XML tag\n"},
        {"xmlimport(2000)", "<a></a></a>", "xml:sax Bad XML tag\n"},
        {"xmlimport(2000)", "<a>&bad;</a>", "xml:sax Unknown XML entity\n"},
        // A document cannot define entities: the internal subset is skipped
        // and the reference stays unknown.
        {"xmlimport(2000)", "<!DOCTYPE r [<!ENTITY e \"boom\">]><r>&e;</r>", "xml:sax Unknown XML entity\n"},
        {"xmlimport(2001)", "", "xml:sax Read error\n"},
        {"xmlimport(2000, Depth=2)", "<a/>", "KVX:unknownNamedArg Unknown named argument\n"},
        {"xmlimport(2000, 3)", "<a/>", "KVX:tooManyArgin Too many input arguments\n"},
        {"xmlimport(2000, AttrList=3)", "<a/>", "KVX:wrongType Wrong type\n"},
    };
    for (const Case& c : cases) {
        const std::string program =
            std::string("try, ") + c.call + ", catch err, disp([err.identifier ' ' err.message]), end\n";
        EXPECT_EQ(run(program, c.xml), c.expected) << c.call << " " << c.xml;
    }
}

}  // namespace
}  // namespace kvx::testing
