// libFuzzer target: the XML tokenizer on any bytes, read as UTF-8 through
// the memory reader a few units at a time. The first four bytes choose the
// mode and trimming, the parse buffer's and the attribute buffer's capacity
// and the read size; both buffers have exactly their capacity, so a read or
// write past them is caught. Every event must lie inside the buffers and the
// counters only grow; the run ends with 0 or a code of the message table.
// Then, when bit 3 of the first byte is set, the text is opened as a DOM
// document in a small engine and every field of every node is read, up to a
// bounded number of nodes: the stacks stay balanced and the heap stays tiled.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/context/context.h"
#include "engine/context/heap.h"
#include "fuzz/xml_dom_walk.h"
#include "lib/text/xml_parser.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

struct Fuzz {
    kvx::MemoryReader reader;
    int32_t readSize;
    kvx::XmlParser* parser;
};

int readSome(char16_t* destination, int32_t capacity, int32_t* count, int32_t* limit, void* context) {
    auto* f = static_cast<Fuzz*>(context);
    const int32_t asked = capacity < f->readSize ? capacity : f->readSize;
    return kvx::readUtf8Memory(destination, asked, count, limit, &f->reader);
}

bool inBuffer(const kvx::XmlParser& p, const char16_t* text, int32_t length) {
    return length >= 0 && text >= p.buffer && text + length <= p.buffer + p.bufferCapacity;
}

bool onBegin(const char16_t* name, int32_t length, const char16_t* attributes, bool, void* context) {
    const kvx::XmlParser& p = *static_cast<Fuzz*>(context)->parser;
    check(inBuffer(p, name, length));
    // The list is well formed inside its buffer.
    const char16_t* end = p.attributeBuffer + p.attributeCapacity;
    const char16_t* a = attributes;
    for (;;) {
        check(a < end);
        if (*a == 0) break;
        for (int k = 0; k < 2; ++k) {
            while (a < end && *a) ++a;
            check(a < end);
            ++a;
        }
    }
    return true;
}

bool onEnd(const char16_t* name, int32_t length, bool, void* context) {
    check(inBuffer(*static_cast<Fuzz*>(context)->parser, name, length));
    return true;
}

bool onText(char16_t* text, int32_t length, void* context) {
    check(inBuffer(*static_cast<Fuzz*>(context)->parser, text, length));
    return true;
}

kvx::EngineContext* smallEngine() {
    static std::unique_ptr<uint64_t[]> memory(new uint64_t[(1 << 20) / 8]());
    static kvx::EngineContext* ctx = [] {
        kvx::EngineContext* c = nullptr;
        check(kvx::createEngineContext(1 << 20, memory.get(), &c) == 0);
        kvx::resetEngine(c);
        return c;
    }();
    return ctx;
}

void walkAsDocument(const uint8_t* text, int32_t length) {
    kvx::MemoryReader reader{text, length, 0};
    std::u16string wide(static_cast<size_t>(length) + 2, u'\0');
    int32_t count = 0;
    kvx::readUtf8Memory(wide.data(), static_cast<int32_t>(wide.size()), &count, nullptr, &reader);
    wide.resize(static_cast<size_t>(count));
    kvx::EngineContext* ctx = smallEngine();
    const kvx::xmlwalk::WalkResult r = kvx::xmlwalk::walkDocument(ctx, wide, 12);
    check(r.balanced);
    check(kvx::checkHeapConsistency(ctx));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size > 1 << 16) return 0;
    const int32_t length = static_cast<int32_t>(size - 4);
    std::unique_ptr<uint8_t[]> text(new uint8_t[static_cast<size_t>(length) + 1]);
    for (int32_t i = 0; i < length; ++i) text[static_cast<size_t>(i)] = data[4 + i];

    const int32_t capacity = 2 + data[1];
    const int32_t attributeCapacity = data[2] % 64;
    std::unique_ptr<char16_t[]> buffer(new char16_t[static_cast<size_t>(capacity)]);
    std::unique_ptr<char16_t[]> attributes(new char16_t[static_cast<size_t>(attributeCapacity) + 1]);

    kvx::XmlParser p;
    kvx::initXmlParser(&p);
    Fuzz f{{text.get(), length, 0}, 2 + data[3] % 8, &p};
    p.readCallback = readSome;
    p.readContext = &f;
    p.buffer = buffer.get();
    p.bufferCapacity = capacity;
    p.attributeBuffer = attributeCapacity ? attributes.get() : nullptr;
    p.attributeCapacity = attributeCapacity;
    p.htmlMode = data[0] & 1;
    p.trimWhitespace = data[0] & 2;
    static const kvx::XmlEntity kTable[] = {{"&eacute;", "\xC3\xA9"}, {"&x;", "\xF0\x9F\x98\x80"},
                                             {nullptr, nullptr}};
    p.entityTable = (data[0] & 4) ? kTable : nullptr;
    p.onElementBegin = onBegin;
    p.onElementEnd = onEnd;
    p.onText = onText;
    p.callbackContext = &f;

    int code = 0;
    int32_t position = 0, line = 1;
    while (p.state < 3) {
        code = kvx::stepXmlParser(&p);
        check(p.position >= position && p.line >= line);
        check(p.bufferLength >= 0 && p.bufferLength <= p.bufferCapacity);
        position = p.position;
        line = p.line;
        if (code) break;
    }
    check(code == 0 || (code >= 9 && code <= 27 && *kvx::xmlParserMessage(nullptr, code)));
    // Half the inputs (bit 3 of the mode byte) are also walked as documents.
    if (data[0] & 8) walkAsDocument(text.get(), length);
    return 0;
}
