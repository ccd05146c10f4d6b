// The XML tokenizer over 10 MiB of UTF-16 text (50 000 small elements with
// attributes and entity references, then one text run of 2 MiB), read
// whole and 256 units a read as the file readers deliver it, beside a plain
// pass over the same units that counts the '<' and '&' in the same run.
// Median of three, seconds, and the tokenizer's cost per unit relative to
// the plain pass. Both readings must give the same event counts. Then one
// start tag whose attribute holds 10^3 ... 10^6 units: the time per unit
// stays flat (the tag is scanned once, not once per read).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "lib/text/xml_parser.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Counts {
    long elements = 0, texts = 0, units = 0;
};

bool onBegin(const char16_t*, int32_t, const char16_t*, bool, void* c) {
    ++static_cast<Counts*>(c)->elements;
    return true;
}
bool onText(char16_t*, int32_t n, void* c) {
    ++static_cast<Counts*>(c)->texts;
    static_cast<Counts*>(c)->units += n;
    return true;
}

struct Chunked {
    kvx::MemoryReader memory;
    int32_t chunk;
};
int readChunk(char16_t* d, int32_t capacity, int32_t* count, int32_t* limit, void* c) {
    auto* r = static_cast<Chunked*>(c);
    int32_t budget = r->chunk;
    if (limit && *limit < budget) budget = *limit;
    return kvx::readUtf16Memory(d, capacity, count, &budget, &r->memory);
}

Counts tokenize(const std::u16string& text, int32_t chunk, size_t attributeUnits = 1 << 12,
               size_t bufferUnits = 1 << 22) {
    Counts counts;
    std::vector<char16_t> buffer(bufferUnits), attributes(attributeUnits);
    Chunked reader{{text.data(), static_cast<int32_t>(text.size()), 0}, chunk};
    kvx::XmlParser p;
    kvx::initXmlParser(&p);
    p.readCallback = readChunk;
    p.readContext = &reader;
    p.buffer = buffer.data();
    p.bufferCapacity = static_cast<int32_t>(buffer.size());
    p.attributeBuffer = attributes.data();
    p.attributeCapacity = static_cast<int32_t>(attributes.size());
    p.onElementBegin = onBegin;
    p.onText = onText;
    p.callbackContext = &counts;
    if (kvx::runXmlParser(&p) != 0) std::fprintf(stderr, "parse failed\n");
    return counts;
}

template <typename Body>
double medianSeconds(Body body) {
    std::vector<double> t;
    for (int r = 0; r < 3; ++r) {
        const auto start = Clock::now();
        body();
        t.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::sort(t.begin(), t.end());
    return t[1];
}

}  // namespace

int main() {
    std::u16string text = u"<root>\n";
    for (int k = 0; k < 50000; ++k)
        text += u"  <item id=\"" + std::u16string(1, static_cast<char16_t>(u'a' + k % 26)) +
                u"\" note=\"x &amp; y\">value &lt;" + std::u16string(1, static_cast<char16_t>(u'0' + k % 10)) +
                u"&gt; and some more words</item>\n";
    text += u"  <big>";
    for (int k = 0; k < (1 << 20) / 4; ++k) text += u"ab&amp;";
    text += u"</big>\n</root>\n";
    while (text.size() < (size_t(8) << 19)) text.insert(text.size() - 8, u"<pad/>\n");
    Counts whole, chunked;
    long plain = 0;
    const double tWhole = medianSeconds([&] { whole = tokenize(text, 1 << 30); });
    const double tChunk = medianSeconds([&] { chunked = tokenize(text, 256); });
    const double tPlain = medianSeconds([&] {
        long n = 0;
        for (char16_t c : text) n += (c == u'<') + (c == u'&');
        plain = n;
    });
    if (whole.elements != chunked.elements || whole.texts != chunked.texts || whole.units != chunked.units) {
        std::fprintf(stderr, "the readings differ\n");
        return 1;
    }
    const double mib = static_cast<double>(text.size()) * 2 / (1 << 20);
    std::printf("xml tokenizer, %.1f MiB UTF-16, %ld elements, %ld texts (plain pass counted %ld)\n", mib,
                whole.elements, whole.texts, plain);
    std::printf("  whole text     %.3f s  %.0f MiB/s  x%.1f the plain pass\n", tWhole, mib / tWhole, tWhole / tPlain);
    std::printf("  256 units/read %.3f s  %.0f MiB/s  x%.1f the plain pass\n", tChunk, mib / tChunk, tChunk / tPlain);
    std::printf("  plain pass     %.3f s\n", tPlain);
    std::printf("one start tag with a long attribute, whole text\n");
    for (int n = 1000; n <= 1000000; n *= 10) {
        const std::u16string tag = u"<a b=\"" + std::u16string(size_t(n), u'x') + u"\"/>";
        Counts c;
        const double t = medianSeconds([&] { c = tokenize(tag, 1 << 30, tag.size() + 16, tag.size() + 8192); });
        long marks = 0;
        const double tp = medianSeconds([&] {
            long m = 0;
            for (char16_t u : tag) m += (u == u'<') + (u == u'&');
            marks = m;
        });
        if (c.elements != 1 || marks != 1) {
            std::fprintf(stderr, "the long tag was not read\n");
            return 1;
        }
        std::printf("  %8d units  %.6f s  %.2f ns/unit  (plain pass %.2f ns/unit)\n", n, t, t / n * 1e9,
                    tp / n * 1e9);
    }
    return 0;
}
