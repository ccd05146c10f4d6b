// Strings from 8-bit, UTF-8 and host text, text buffers, and strings back
// to bytes.
#include <string>

#include "engine/textio/numtext.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/values/strings.h"
#include "value_test_fixture.h"

namespace kvx {
namespace {

using testing::cellOf;
using testing::StackSnapshot;
using Words = std::vector<int32_t>;
using Cells = std::vector<uint64_t>;

class Strings : public testing::ValueStackTest {
protected:
    // Returns the n UTF-16 units of the char array on top of the stack.
    std::u16string topText() {
        char16_t* text = nullptr;
        int32_t n = 0;
        EXPECT_EQ(getCharArrayText(ctx, 0, &text, &n), kOk);
        return std::u16string(text, static_cast<size_t>(n));
    }
    // The top value is a 1-by-n row (0-by-0 when empty) and nothing else
    // lies on the data stack above `below` cells.
    void expectRow(size_t n, int32_t below = 0) {
        const Words words = dataWords(0);
        const Words header(words.begin(), words.begin() + 4);
        // Header words are 130, 2, the row count (0 when empty) and the length. The descriptor
        // then counts 2 header cells plus one cell per 4 units rounded up, so 5 units take 2 + 2 =
        // 4 cells.
        EXPECT_EQ(header, (Words{130, 2, n ? 1 : 0, static_cast<int32_t>(n)}));
        EXPECT_EQ(descriptor(0)[1], 2 + static_cast<int32_t>((n + 3) / 4));
        EXPECT_EQ(ctx->dataTop, below + descriptor(0)[1]);
    }
};

TEST_F(Strings, EightBitAndWideText) {
    // With length -1 the text runs to its zero byte, and each 8-bit byte becomes one unit of the
    // same value, so 0xE9 becomes U+00E9.
    ASSERT_EQ(pushString(ctx, -1, "a\xE9z"), kOk);
    EXPECT_EQ(topText(), u"a\u00E9z");
    // A length of 2 takes only the first two bytes.
    ASSERT_EQ(pushString(ctx, 2, "xyz"), kOk);
    EXPECT_EQ(topText(), u"xy");
    ASSERT_EQ(pushWideString(ctx, -1, u"\u20ACb"), kOk);
    EXPECT_EQ(topText(), u"\u20ACb");
    ASSERT_EQ(pushString(ctx, 0, ""), kOk);
    // The empty string is 0-by-0: 2 header cells and no data cell.
    EXPECT_EQ(descriptor(0), (Words{2, 2, 6}));
    EXPECT_EQ(dataWords(0), (Words{130, 2, 0, 0}));
}

TEST_F(Strings, Utf8Text) {
    struct Case {
        const char* bytes;
        std::u16string units;
    };
    const Case cases[] = {
        {"\xC3\xA9", u"\u00E9"},
        {"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
        {"a\xE2\x82\xAC!", u"a\u20AC!"},
        {"", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        // A 4-byte UTF-8 sequence becomes a surrogate pair, so the row length checked is the
        // number of UTF-16 units, not of code points.
        ASSERT_EQ(pushUtf8String(ctx, -1, c.bytes), kOk);
        EXPECT_EQ(valueCount(), 1);
        EXPECT_EQ(topText(), c.units);
        expectRow(c.units.size());
        popValue(ctx);
    }
}

TEST_F(Strings, CharsetTextUsesTheHostDecoder) {
    ASSERT_EQ(pushCharsetString(ctx, -1, "\xC3\xA9"), kOk);
    EXPECT_EQ(topText(), u"\u00C3\u00A9");  // no decoder: one unit per byte
    // With a decoder installed, the same kind of bytes is decoded as UTF-8 instead.
    ctx->decoder = utf8DecodeCallback;
    ASSERT_EQ(pushCharsetString(ctx, -1, "\xC3\xA9x"), kOk);
    EXPECT_EQ(topText(), u"\u00E9x");
    // The earlier string still lies below, so its cell count is passed as the data under the new
    // row.
    expectRow(2, descriptor(1)[1]);
}

TEST_F(Strings, TextBufferSizes) {
    const int64_t freeCells = ctx->dataCapacity - ctx->dataTop;
    int32_t length = -1;
    char16_t* units = nullptr;
    ASSERT_EQ(pushTextBuffer(ctx, &length, &units), kOk);
    // Length -1 asks for the largest buffer. The next check shows 4 cells (32 bytes) are left
    // free. Of the rest, 2 cells hold the header and 4 units fit per cell, giving (freeCells - 6)
    // * 4 = freeCells * 4 - 24 units.
    EXPECT_EQ(length, freeCells * 4 - 24);
    EXPECT_EQ((int64_t{ctx->dataCapacity} - ctx->dataTop) * 8, 32);
    // Trimming to 0 units turns the buffer into the empty-string form.
    ASSERT_EQ(trimTextBuffer(ctx, 0), kOk);
    EXPECT_EQ(descriptor(0), (Words{2, 2, 6}));
    EXPECT_EQ(dataWords(0), (Words{130, 2, 0, 0}));
    popValue(ctx);
    length = -2;
    ASSERT_EQ(pushTextBufferAlias(ctx, &length, &units), kOk);
    EXPECT_EQ(length, freeCells * 2);
    popValue(ctx);
    length = -1;
    char* bytes = nullptr;
    ASSERT_EQ(pushByteTextBuffer(ctx, &length, &bytes), kOk);
    // A byte buffer offers two bytes for each unit the wide buffer would hold.
    EXPECT_EQ(length, (freeCells * 4 - 24) * 2);
    popValue(ctx);
    length = 5;
    ASSERT_EQ(pushByteTextBuffer(ctx, &length, &bytes), kOk);
    EXPECT_EQ(length, 5);
    // Asked for 5, the byte buffer gets 4 cells: 2 header cells and 2 data cells, the room of 5
    // units.
    EXPECT_EQ(descriptor(0), (Words{2, 4, 6}));
}

TEST_F(Strings, TrimAndWidenInPlace) {
    int32_t length = 10;
    char16_t* units = nullptr;
    ASSERT_EQ(pushTextBuffer(ctx, &length, &units), kOk);
    std::u16string(u"hello").copy(units, 5);
    // Keeps the first 5 of the 10 units and gives back the rest.
    ASSERT_EQ(trimTextBuffer(ctx, 5), kOk);
    EXPECT_EQ(topText(), u"hello");
    expectRow(5);
    popValue(ctx);
    // Bytes written in a byte buffer, widened from the last one backward.
    length = -1;
    char* bytes = nullptr;
    ASSERT_EQ(pushByteTextBuffer(ctx, &length, &bytes), kOk);
    std::memcpy(bytes, "w\xFFide", 5);
    // Units take twice the bytes in the same storage, so going forward would overwrite bytes not
    // yet read. The byte 0xFF becomes U+00FF.
    ASSERT_EQ(widenTextBuffer(ctx, 5), kOk);
    EXPECT_EQ(topText(), u"w\u00FFide");
    expectRow(5);
    popValue(ctx);
    // A small buffer whose bytes need more room than its units once widened.
    length = 3;
    ASSERT_EQ(pushByteTextBuffer(ctx, &length, &bytes), kOk);
    std::memcpy(bytes, "abcdef", 6);
    // Length 3 gives one 8-byte data cell, enough for the 6 bytes written. As 6 units they need 2
    // data cells, and the row comes out with both.
    ASSERT_EQ(widenTextBuffer(ctx, 6), kOk);
    EXPECT_EQ(topText(), u"abcdef");
    expectRow(6);
}

TEST_F(Strings, DecodeBufferAndItsFailure) {
    int32_t length = -1;
    char* bytes = nullptr;
    ASSERT_EQ(pushByteTextBuffer(ctx, &length, &bytes), kOk);
    std::memcpy(bytes, "\xE2\x82\xAC\xC3\xA9", 5);
    // The 3-byte euro sign and the 2-byte e-acute decode to 2 units, and the row shrinks to fit
    // them.
    ASSERT_EQ(decodeUtf8TextBuffer(ctx, 5), kOk);
    EXPECT_EQ(topText(), u"\u20AC\u00E9");
    expectRow(2);
    popValue(ctx);
    // A buffer filled with ASCII over nearly all the free space cannot be
    // decoded into what is left: 3, and the bytes stay on top as a uint8 row.
    length = -1;
    ASSERT_EQ(pushByteTextBuffer(ctx, &length, &bytes), kOk);
    std::memset(bytes, 'a', static_cast<size_t>(length));
    EXPECT_EQ(decodeUtf8TextBuffer(ctx, length), kDataOverflow);
    EXPECT_EQ(valueCount(), 1);
    int32_t numel = 0, byteSize = 0;
    ASSERT_EQ(getIntegerArray(ctx, 0, nullptr, nullptr, &numel, &byteSize, nullptr, nullptr), kOk);
    EXPECT_EQ(numel, length);
    EXPECT_EQ(byteSize, 1);
}

TEST_F(Strings, FailedPushesLeaveStacksUnchanged) {
    ASSERT_EQ(pushDouble(ctx, 1), kOk);
    // Leaves too few cells for the text. Each refused push is compared against a snapshot of both
    // stacks.
    limitDataRoom(3);
    StackSnapshot before = snapshot();
    EXPECT_EQ(pushString(ctx, -1, "a longer text"), kDataOverflow);
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(pushUtf8String(ctx, -1, "a longer text"), kDataOverflow);
    EXPECT_EQ(snapshot(), before);
    // Room for the bytes but not for the decoding buffer.
    ctx->dataCapacity = ctx->dataTop + 6;
    before = snapshot();
    EXPECT_EQ(pushUtf8String(ctx, -1, "abcdefgh"), kDataOverflow);
    EXPECT_EQ(snapshot(), before);
    limitDescriptorRoom(3);
    // With the descriptor stack limited, the failure is kStackOverflow rather than kDataOverflow.
    EXPECT_EQ(pushWideString(ctx, -1, u"x"), kStackOverflow);
}

TEST_F(Strings, CopyingToBytes) {
    pushText("abc");
    char buffer[8];
    // Without a count pointer a zero byte must also fit, so 3 bytes of room for "abc" is too
    // little. With a count pointer, the 3 bytes are copied without the zero.
    EXPECT_EQ(copyStringArgument(ctx, 0, buffer, 3, nullptr), kObjTooLarge);
    int32_t n = 0;
    ASSERT_EQ(copyStringArgument(ctx, 0, buffer, 3, &n), kOk);
    EXPECT_EQ(n, 3);
    std::memset(buffer, 'X', sizeof buffer);
    // Filling with 'X' first shows that the call writes the zero byte after "abc".
    ASSERT_EQ(copyStringArgument(ctx, 0, buffer, 4, nullptr), kOk);
    EXPECT_STREQ(buffer, "abc");
    ASSERT_EQ(pushDouble(ctx, 1), kOk);
    EXPECT_EQ(copyStringArgument(ctx, 0, buffer, 8, nullptr), kWrongType);
    // On a wrong type, popStringToBuffer leaves the value in place, so both values remain.
    EXPECT_EQ(popStringToBuffer(ctx, buffer, 8, nullptr), kWrongType);
    EXPECT_EQ(valueCount(), 2);
    popValue(ctx);
    ASSERT_EQ(popStringToBuffer(ctx, buffer, 8, &n), kOk);
    EXPECT_EQ(valueCount(), 0);
}

TEST_F(Strings, NarrowingInPlace) {
    ASSERT_EQ(pushWideString(ctx, -1, u"h\u00E9llo"), kOk);
    char* text = nullptr;
    int32_t n = 0;
    ASSERT_EQ(getNarrowString(ctx, 0, &text, &n), kOk);
    EXPECT_EQ(n, 5);
    EXPECT_STREQ(text, "h\xE9llo");
    // The narrow text is written over the value's own data, just past its 2 header cells, rather
    // than into new storage.
    EXPECT_EQ(text, reinterpret_cast<char*>(valueData(ctx, 0) + 2));
    // An empty string has no data cell: the text is an empty text inside
    // the value, and nothing around it is touched.
    ASSERT_EQ(pushString(ctx, 0, ""), kOk);
    ASSERT_EQ(pushDouble(ctx, 9), kOk);
    const StackSnapshot before = snapshot();
    ASSERT_EQ(getNarrowString(ctx, 1, &text, &n), kOk);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(text[0], 0);
    const auto* value = reinterpret_cast<char*>(valueData(ctx, 1));
    // The empty text points into the value's 16 bytes of header.
    EXPECT_TRUE(text >= value && text < value + 16);
    EXPECT_EQ(snapshot(), before);
    // Index 0 is now the double, which is refused.
    EXPECT_EQ(getNarrowString(ctx, 0, &text, &n), kWrongType);
}

TEST_F(Strings, EncodeCharsetText) {
    const char16_t ab[] = u"ab";
    char out[8];
    int32_t n = 0;
    EXPECT_FALSE(encodeCharsetText(ctx, 2, ab, 1, out, 2, &n));
    // With the argument 1 after the text, a zero byte follows the output. 2 bytes are too few for
    // "ab", 3 are enough, and n counts 2 without the zero.
    ASSERT_TRUE(encodeCharsetText(ctx, 2, ab, 1, out, 3, &n));
    EXPECT_EQ(n, 2);
    EXPECT_STREQ(out, "ab");
    ctx->encoder = utf8EncodeCallback;
    const char16_t e[] = u"\u00E9";
    // Through the UTF-8 encoder, e-acute takes 2 bytes.
    ASSERT_TRUE(encodeCharsetText(ctx, 1, e, 1, out, 8, &n));
    EXPECT_EQ(n, 2);
    EXPECT_STREQ(out, "\xC3\xA9");
    EXPECT_FALSE(encodeCharsetText(ctx, 1, e, 0, out, 3, &n));  // the encoder wants 4 free bytes
}

TEST_F(Strings, EncodeStringArgument) {
    pushText("ab");
    ASSERT_EQ(pushDouble(ctx, 5), kOk);
    const Cells above = cells(0);
    uint8_t* bytes = nullptr;
    int32_t n = 0;
    // Encodes index 1 in place with a zero byte. The header changes to 129 with 3 cells in the
    // descriptor, the data cell holds the bytes and the zero, and the value above is left
    // untouched.
    ASSERT_EQ(encodeStringArgument(ctx, 1, 1, &bytes, &n), kOk);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(descriptor(1), (Words{2, 3, 5}));
    EXPECT_EQ(cells(1), (Cells{cellOf(129, 2), cellOf(1, 3), 0x006261u}));
    EXPECT_EQ(bytes, reinterpret_cast<uint8_t*>(valueData(ctx, 1) + 2));
    EXPECT_EQ(cells(0), above);
    EXPECT_EQ(valueCount(), 2);
    // Through the host encoder, without the zero byte.
    ctx->encoder = utf8EncodeCallback;
    ASSERT_EQ(pushWideString(ctx, -1, u"\u00E9!"), kOk);
    // Flag 0 adds no zero byte, and the header's length word becomes the byte count 3.
    ASSERT_EQ(encodeStringArgument(ctx, 0, 0, &bytes, &n), kOk);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 3), "\xC3\xA9!");
    EXPECT_EQ(dataWords(0)[3], 3);
    // Failures leave the stacks as they were.
    StackSnapshot before = snapshot();
    // The top is now encoded bytes rather than a char array, so a second encode is refused.
    EXPECT_EQ(encodeStringArgument(ctx, 0, 0, &bytes, &n), kWrongType);
    EXPECT_EQ(snapshot(), before);
    pushText("abcdefghijklmnop");
    limitDataRoom(4);
    before = snapshot();
    // With 4 cells of room, the 16-character text cannot be encoded, and the failure is undone.
    EXPECT_EQ(encodeStringArgument(ctx, 0, 1, &bytes, &n), kDataOverflow);
    EXPECT_EQ(snapshot(), before);
}

}  // namespace
}  // namespace kvx
