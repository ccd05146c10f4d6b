// Record-stream layout: builder, dump and readers agree; string widths; key
// strings; every reader stops at the stream's end.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/model/record_stream.h"
#include "record_builder.h"

namespace {

using namespace kvx;
using kvx::testing::Descriptor;
using kvx::testing::RecordBuilder;

// A string takes (n + 4) / 4 words, enough for n bytes plus a zero terminator. For example, n = 4
// gives 2 words: 4 letters, the terminator and 3 padding bytes.
TEST(RecordStream, StringsTakeNPlusFourOverFourWords) {
    // n: 0..9 bytes -> words after the length word.
    const int32_t expected[] = {1, 1, 1, 1, 2, 2, 2, 2, 3, 3};
    for (int32_t n = 0; n <= 9; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(stringWords(n), expected[n]);
        const std::string text(static_cast<size_t>(n), 'k');
        int32_t out[8];
        // The 0x5A fill shows any word written past the string.
        std::memset(out, 0x5A, sizeof out);
        // The count returned includes the leading length word.
        ASSERT_EQ(writeStringWords(out, text.data(), n), 1 + expected[n]);
        EXPECT_EQ(out[0], n);
        const auto* bytes = reinterpret_cast<const unsigned char*>(out + 1);
        // Every byte from the terminator to the end of the last string word must be zero.
        for (int32_t i = n; i < 4 * expected[n]; ++i) EXPECT_EQ(bytes[i], 0) << "terminator and padding";
        EXPECT_EQ(out[1 + expected[n]], 0x5A5A5A5A) << "nothing written past the string";
        StringRef ref{};
        int32_t next = 0;
        const RecordStream s{out, 1 + expected[n]};
        ASSERT_TRUE(readStringAt(s, 0, s.length, &ref, &next));
        EXPECT_EQ(std::string(ref.text, static_cast<size_t>(ref.length)), text);
        EXPECT_EQ(next, 1 + expected[n]);
        // When the stream is one word shorter than the string needs, the read must fail.
        EXPECT_FALSE(readStringAt(RecordStream{out, expected[n]}, 0, expected[n], &ref, &next)) << "one word short";
    }
}

// Named keys become a three-byte sequence, and a single character passes through. A complete
// two-byte sequence gives 2, while two characters or a cut-off sequence give -1.
TEST(RecordStream, KeyStrings) {
    char out[4];
    ASSERT_EQ(encodeKeyString("up", 2, out), 3);
    EXPECT_EQ(std::string(out, 3), "\xEF\x9C\x80");
    ASSERT_EQ(encodeKeyString("right", 5, out), 3);
    EXPECT_EQ(std::string(out, 3), "\xEF\x9C\x83");
    ASSERT_EQ(encodeKeyString("a", 1, out), 1);
    EXPECT_EQ(out[0], 'a');
    ASSERT_EQ(encodeKeyString("\xC3\xA9", 2, out), 2);
    EXPECT_EQ(encodeKeyString("ab", 2, out), -1);
    EXPECT_EQ(encodeKeyString("\xC3", 1, out), -1);
}

// Non-negative c is stored as c + 2^30 and negative c as c - 2^30, so -1 becomes -(1 << 30) - 1.
// The words from -(1 << 30) to (1 << 30) - 1 stay ordinary ids.
TEST(RecordStream, ConstantInputsAroundTheIdRange) {
    struct Case {
        int32_t c, word;
    } cases[] = {{0, 1 << 30}, {5, (1 << 30) + 5}, {-1, -(1 << 30) - 1}, {-7, -(1 << 30) - 7}};
    for (const Case& k : cases) {
        EXPECT_EQ(encodeConstantInput(k.c), k.word);
        EXPECT_TRUE(isConstantInput(k.word));
        EXPECT_EQ(decodeConstantInput(k.word), k.c);
    }
    EXPECT_FALSE(isConstantInput((1 << 30) - 1));
    EXPECT_FALSE(isConstantInput(-(1 << 30)));
    EXPECT_FALSE(isConstantInput(33));
}

// A section with one record of each payload form: written by the builder,
// dumped one line per record, and read back field by field.
TEST(RecordStream, BuilderDumpAndReadersAgree) {
    RecordBuilder b;
    const int32_t s0 = b.section(3, 2, "demo.hx");
    b.text(kRecTitle, "Demo \"one\"");
    const int32_t lang = b.language("en;English");
    b.bare(kRecEndLanguage);
    b.repeatLanguage(lang, s0);
    // Two outputs, three inputs with the middle one a constant, and two 64-bit call cells.
    Descriptor d{{109, 110}, {33, Descriptor::constant(-4), 5}, {0x0102030405060708ull, 0xFFFFFFFF00000001ull}};
    const int32_t menu = b.menu("Open", d);
    const int32_t import = b.import("Data", Descriptor{{}, {39}, {}}, 1, 2);
    const int32_t mouse = b.mouse(kRecMouseDown, -1, Descriptor{{111}, {5, 8}, {7}});
    b.begin(kRecWatch);
    b.word(2).word(109).word(110).desc(Descriptor{{112}, {}, {}});
    const int32_t watch = b.end();
    b.begin(kRecKeyDown);
    b.str("\xEF\x9C\x80").desc(Descriptor{});
    b.end();
    // A bare header record has only its code and length words, which the dump reports as a
    // malformed payload.
    b.bare(kRecHeader + 0);  // a record 23 without its string
    const RecordStream s = b.stream();

    // Title len=6: two header words, one length word and (10 + 4) / 4 = 3 words for its 10 bytes.
    // The middle call= number matches each record's call cell count.
    EXPECT_EQ(dumpRecordStream(s),
              "@0 1 section len=12 id=3 lib=2 file=\"demo.hx\"\n"
              "@12 2 title len=6 \"Demo \\\"one\\\"\"\n"
              "@18 16 beginlanguage len=6 \"en;English\"\n"
              "@24 18 endlanguage len=2\n"
              "@26 17 repeatlanguage len=3 of=@18\n"
              "@29 24 menu len=20 \"Open\" out=[109,110] in=[33,#-4,5] call=2/2/3\n"
              "@49 19 import len=14 link=1 item=2 \"Data\" out=[] in=[39] call=2/0/3\n"
              "@63 31 mousedown len=14 object=-1 out=[111] in=[5,8] call=2/1/3\n"
              "@77 44 watch len=12 watch=[109,110] out=[112] in=[] call=2/0/3\n"
              "@89 45 keydown len=10 \"\\xEF\\x9C\\x80\" out=[] in=[] call=2/0/3\n"
              "@99 23 header len=2 malformed payload\n");

    // The descriptor of each handler record, wherever its code puts it.
    struct Case {
        int32_t pos, nin, nout, cells;
    } cases[] = {{menu, 3, 2, 2}, {import, 1, 0, 0}, {mouse, 2, 1, 1}, {watch, 0, 1, 0}};
    for (const Case& c : cases) {
        HandlerDescriptor d;
        ASSERT_TRUE(readRecordDescriptor(s, c.pos, &d)) << c.pos;
        EXPECT_EQ(d.nin, c.nin);
        EXPECT_EQ(d.nout, c.nout);
        EXPECT_EQ(d.callCellCount, c.cells);
        int32_t code = 0, length = 0;
        ASSERT_TRUE(recordAt(s, c.pos, &code, &length));
        // callCells is a word pointer, so 2 * cells words past it must be the record's end.
        EXPECT_EQ(d.callCells + 2 * c.cells, s.words + c.pos + length) << "the descriptor ends the record";
    }
    HandlerDescriptor none;
    // Language and section records carry no descriptor.
    EXPECT_FALSE(readRecordDescriptor(s, lang, &none));
    EXPECT_FALSE(readRecordDescriptor(s, s0, &none));

    int32_t code = 0, length = 0;
    ASSERT_TRUE(recordAt(s, menu, &code, &length));
    EXPECT_EQ(code, kRecMenu);
    StringRef label{};
    int32_t at = 0;
    // The label starts after the code and length words.
    ASSERT_TRUE(readStringAt(s, menu + 2, menu + length, &label, &at));
    EXPECT_EQ(std::string(label.text, 4), "Open");
    HandlerDescriptor h;
    ASSERT_TRUE(readHandlerDescriptor(s, at, menu + length, &h));
    EXPECT_EQ(at + h.words, menu + length);
    ASSERT_EQ(h.nout, 2);
    EXPECT_EQ(h.outputs[1], 110);
    ASSERT_EQ(h.nin, 3);
    EXPECT_FALSE(h.inputIsConstant(0));
    EXPECT_TRUE(h.inputIsConstant(1));
    EXPECT_EQ(h.inputConstant(1), -4);
    ASSERT_EQ(h.callCellCount, 2);
    // callCell must return the exact 64-bit values even though these cells are only 4-byte
    // aligned.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(h.callCells) % 8, 4u) << "this call image sits on a 4-byte boundary";
    EXPECT_EQ(h.callCell(0), 0x0102030405060708ull);
    EXPECT_EQ(h.callCell(1), 0xFFFFFFFF00000001ull);
    // When the limit stops one word before the record's end, the descriptor read must fail.
    EXPECT_FALSE(readHandlerDescriptor(s, at, menu + length - 1, &h)) << "one word short";
}

// Readers refuse records that run past the end, lengths below 2 and
// negative counts.
TEST(RecordStream, ReadersStopAtTheEnd) {
    // These words hold a title record of length 6 at 0, a header claiming length 1 at 6, and one
    // lone word at 8.
    const int32_t words[] = {2, 6, 3, 1, 0, 0, 24, 1, 30};
    const RecordStream full{words, 9};
    int32_t code = 0, length = 0;
    EXPECT_TRUE(recordAt(full, 0, &code, &length));
    // Length 6 from position 0 runs past a 5-word stream.
    EXPECT_FALSE(recordAt(RecordStream{words, 5}, 0, &code, &length)) << "runs past the end";
    EXPECT_FALSE(recordAt(full, 6, &code, &length)) << "length below 2";
    EXPECT_FALSE(recordAt(full, 8, &code, &length)) << "one word left";
    // The dump prints the title's string bytes and its two leftover words, then stops at the bad
    // header at 6.
    EXPECT_EQ(dumpRecordStream(full), "@0 2 title len=6 \"\\x01\\x00\\x00\" +[0,0]\n@6 malformed record header\n");
    // A negative count in the first word.
    const int32_t negative[] = {-1, 2, 0, 0, 0, 0};
    HandlerDescriptor h;
    EXPECT_FALSE(readHandlerDescriptor(RecordStream{negative, 6}, 0, 6, &h));
    StringRef ref{};
    EXPECT_FALSE(readStringAt(RecordStream{negative, 6}, 0, 6, &ref, nullptr));
    // A count of 0x7FFFFFFF in the fourth word must be refused.
    const int32_t huge[] = {0, 0, 0, 0x7FFFFFFF, 0, 0};
    EXPECT_FALSE(readHandlerDescriptor(RecordStream{huge, 6}, 0, 6, &h));
}

}  // namespace
