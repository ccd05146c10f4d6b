// SAX parser objects: event sequences pulled with saxnext from a served
// descriptor, in XML and HTML mode, with and without trimming, across the
// reader's 256-byte window; errors, released objects and bad arguments.
#include <string>

#include "xml_fixture.h"

namespace kvx::testing {
namespace {

// Prints every event on one line: the event, its tag, its text in
// brackets, and its attributes with the struct array's size.
std::string events(const std::string& options) {
    return "s = saxnew(2000" + options + R"();
while true
  e = saxnext(s);
  t = e.event;
  if isfield(e, 'tag'), t = [t ' ' e.tag]; end
  if isfield(e, 'text'), t = [t ' [' e.text ']']; end
  if isfield(e, 'attr')
    has = true;
    try, e.attr(1).name; catch, has = false; end
    if has
      t = [t sprintf(' %dx%d', size(e.attr, 1), size(e.attr, 2))];
      for k = 1:numel(e.attr), t = [t ' ' e.attr(k).name '=' e.attr(k).value]; end
    end
  end
  disp(t)
  if strcmp(e.event, 'docEnd'), break; end
end
saxrelease(s);
)";
}

TEST_F(XmlPrograms, SaxEventSequences) {
    struct Case {
        const char* options;
        const char* xml;
        const char* expected;
    } cases[] = {
        {", Trim=true", "<?xml version=\"1.0\"?>\n<r a=\"1\" b='two'>hi</r>\n",
         "docBegin\nelBegin r 1x2 a=1 b=two\ntext [hi]\nelEnd r\ndocEnd\n"},
        // Trimming is off by default: the line breaks are text events.
        {"", "<a>\n<b/>\n</a>", "docBegin\nelBegin a\ntext [\n]\nelEmpty b\ntext [\n]\nelEnd a\ndocEnd\n"},
        {", Trim=true", "<a>\n<b/>\n</a>", "docBegin\nelBegin a\nelEmpty b\nelEnd a\ndocEnd\n"},
        // The Latin-1 table works in both modes; HTML keeps unknown names.
        {", Trim=true", "<p>caf&eacute; &amp; &lt;</p>", "docBegin\nelBegin p\ntext [caf\u00e9 & <]\nelEnd p\ndocEnd\n"},
        {", HTML=true, Trim=true", "<P CLASS=x disabled>caf&eacute; &foo;<script>if (a<b) go();</script></P>",
         "docBegin\nelBegin p 1x2 class=x disabled=disabled\ntext [caf\u00e9 &foo;]\nelBegin script\n"
         "text [if (a<b) go();]\nelEnd script\nelEnd p\ndocEnd\n"},
        {"", "<a>&foo;</a>", "docBegin\nelBegin a\nerror: Unknown XML entity\n"},
        {"", "<a><b x=1/></a>", "docBegin\nelBegin a\nerror: XML attribute without value\n"},
        {"", "<a", "docBegin\nerror: Incomplete XML tag\n"},
        {"", "", "docBegin\ndocEnd\n"},
    };
    for (const Case& c : cases)
        for (size_t chunk : {size_t{1} << 20, size_t{3}}) {
            EXPECT_EQ(run(events(c.options), c.xml, chunk), c.expected) << c.xml << " chunk " << chunk;
        }
}

TEST_F(XmlPrograms, SaxReadsAcrossTheWindow) {
    // A two-byte character and an entity reference straddle byte 256, where
    // the reader's window is refilled; a BOM is a U+FEFF text before <r>.
    for (int shift = 0; shift < 6; ++shift) {
        std::string xml = "\xEF\xBB\xBF<r>" + std::string(static_cast<size_t>(246 + shift), 'x');
        xml += "\xC3\xA9&amp;\xE2\x82\xAC</r>";
        const std::string program = events(", Trim=true");
        const std::string expected = "docBegin\ntext [\uFEFF]\nelBegin r\ntext [" +
                                     std::string(static_cast<size_t>(246 + shift), 'x') +
                                     "\u00e9&\u20ac]\nelEnd r\ndocEnd\n";
        for (size_t chunk : {size_t{1} << 20, size_t{1}, size_t{7}})
            EXPECT_EQ(run(program, xml, chunk), expected) << "shift " << shift << " chunk " << chunk;
    }
}

TEST_F(XmlPrograms, SaxLineAndPosition) {
    // After an event, the line and the UTF-8 offset of the next construct.
    const std::string program = R"(s = saxnew(2000);
for k = 1:4
  e = saxnext(s);
  disp(sprintf('%s %d %d', e.event, saxcurrentline(s), saxcurrentpos(s)))
end
disp(s)
)";
    EXPECT_EQ(run(program, "<a>\n\u00e9\r\n</a>"),
              "docBegin 1 0\nelBegin 1 3\ntext 3 8\nelEnd 3 12\nSAX parser\n");
}

TEST_F(XmlPrograms, SaxErrorsAndReleasedObjects) {
    const std::string program = R"(s = saxnew(2000);
while true, e = saxnext(s); if strcmp(e.event, 'docEnd'), break; end, end
try, saxnext(s), catch err, disp([err.identifier ': ' err.message]), end
saxrelease(s);
try, saxnext(s), catch err, disp(err.message), end
try, saxcurrentline(s), catch err, disp(err.message), end
t = saxnew(2000);
try, saxnext(s), catch err, disp(err.message), end
try, saxnew(2000, 1), catch err, disp(err.message), end
try, saxnew(2000, Strict=true), catch err, disp(err.message), end
try, saxnew({1}), catch err, disp(err.message), end
f = saxnew(2001);
saxnext(f);
try, saxnext(f), catch err, disp([err.identifier ': ' err.message]), end
)";
    EXPECT_EQ(run(program, "<a/>"),
              "xml:sax: End of XML document\nWrong type\nWrong type\nWrong type\n"
              "Too many input arguments\nUnknown named argument\nWrong type\nxml:sax: Read error\n");
}

}  // namespace
}  // namespace kvx::testing
