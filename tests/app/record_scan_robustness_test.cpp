// Every scan over damaged streams: valid sections with words overwritten and
// tails cut off. Scans must end with a code, never read past the used length
// (the stream is copied to the end of its own allocation so that the
// sanitizer build catches any read beyond it) and only answer positions
// inside the stream.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/model/languages.h"
#include "app/model/record_queries.h"
#include "app/runtime/entries.h"
#include "record_builder.h"

namespace {

using namespace kvx;
using kvx::testing::Descriptor;
using kvx::testing::RecordBuilder;

// Builds one section with a mix of record kinds (text, handlers, a language block and its repeat,
// nested menus, imports including an empty name, an export, a figure, a mouse record and a
// hand-built watch record), then starts a second section, so damage can land inside any payload
// form.
RecordBuilder sampleStream() {
    RecordBuilder b;
    const int32_t s0 = b.section(0, 1, "a.hx");
    b.text(kRecTitle, "T");
    b.handler(kRecInit, Descriptor{{109}, {5, Descriptor::constant(2)}, {1, 2}});
    const int32_t en = b.language("en;English");
    b.menu("Open", Descriptor{{}, {33}, {3}});
    b.bare(kRecEndLanguage);
    b.repeatLanguage(en, s0);
    b.text(kRecBeginMenu, "M");
    b.text(kRecBeginSubmenu, "S");
    b.menu("X");
    b.bare(kRecEndSubmenu);
    b.bare(kRecSeparator);
    b.import("I");
    b.import("");
    b.exportEntry("E");
    b.text(kRecFigure, "F");
    b.mouse(kRecMouseDown, 3, Descriptor{{}, {}, {}});
    b.begin(kRecWatch);
    // The first word counts the watched entries that follow; the dump test shows 2, 109, 110
    // printed as watch=[109,110].
    b.word(1).word(109).desc(Descriptor{});
    b.end();
    b.bare(kRecEndMenu);
    b.section(1);
    b.text(kRecScript, "x");
    return b;
}

TEST(RecordScanRobustness, DamagedStreamsEndEveryScanWithACode) {
    const RecordBuilder sample = sampleStream();
    // A fixed seed makes every round repeatable, and SCOPED_TRACE names the failing round.
    std::mt19937 rng(20261212);
    for (int round = 0; round < 3000; ++round) {
        std::vector<int32_t> words = sample.words;
        const int damage = 1 + static_cast<int>(rng() % 4);
        for (int d = 0; d < damage; ++d) {
            const size_t at = rng() % words.size();
            // Four kinds of damage: any 32-bit value; a small value from -8 to 55 that can pass as
            // a code, length or count; a value just above 1 << 30, which reads as an encoded
            // constant input; or a cut at `at`, dropping the whole tail.
            switch (rng() % 4) {
                case 0: words[at] = static_cast<int32_t>(rng()); break;
                case 1: words[at] = static_cast<int32_t>(rng() % 64) - 8; break;
                case 2: words[at] = (1 << 30) + static_cast<int32_t>(rng() % 8); break;
                default: words.resize(at); break;
            }
            // A cut at 0 leaves no words, and rng() % words.size() would then divide by zero, so
            // one word is put back.
            if (words.empty()) words.push_back(1);
        }
        // The stream ends exactly at the end of its allocation.
        std::unique_ptr<int32_t[]> exact(new int32_t[words.size()]);
        std::copy(words.begin(), words.end(), exact.get());
        const RecordStream s{exact.get(), static_cast<int32_t>(words.size())};
        SCOPED_TRACE(round);

        EXPECT_FALSE(dumpRecordStream(s).empty());
        // Every word is tried as a record start, not only the real record boundaries.
        for (int32_t pos = 0; pos < s.length; ++pos) {
            HandlerDescriptor d;
            if (readRecordDescriptor(s, pos, &d)) {
                // Each call cell takes two words, so an accepted descriptor must end inside the
                // stream; int64_t keeps the doubled count from overflowing int.
                ASSERT_LE(d.callCells + 2 * int64_t{d.callCellCount}, s.words + s.length);
            }
            // The result is ignored; the call only has to return without reading outside the
            // stream.
            entryNeedsSubplot(s, pos);
        }
        for (int32_t id = 0; id < 2; ++id) {
            for (int32_t language : {-2, 6, 18, 24}) {
                for (int32_t code : {1, 2, 8, 16, 17, 24, 29, 41, 54}) {
                    // pos starts at -1, and each successful call moves it to a match that must lie
                    // inside the stream.
                    int32_t pos = -1;
                    for (int guard = 0; guard < 100; ++guard) {
                        const int32_t status = findNextRecordIn(s, id, language, &pos, code);
                        if (status) {
                            // A nonzero status ends the search, and only these two codes are
                            // allowed.
                            ASSERT_TRUE(status == 10042 || status == 10043) << status;
                            break;
                        }
                        ASSERT_GE(pos, 0);
                        ASSERT_LT(pos, s.length);
                        // Code 1 is the section code in the dump, and only its first answer is
                        // checked.
                        if (code == 1) break;
                    }
                }
                int32_t section = 0;
                // A section that cannot be found is skipped, because the entry and language walks
                // need its start.
                if (findSectionIn(s, id, &section)) continue;
                for (int32_t kind = 0; kind <= 6; ++kind) {
                    for (int flags = 0; flags < 4; ++flags) {
                        int32_t previous = -1;
                        int guard = 0;
                        for (; guard < 200; ++guard) {
                            EntryResult r;
                            if (nextEntryIn(s, section, language, kind, previous, flags & 1, flags & 2, &r)) break;
                            ASSERT_GE(r.offset, 0);
                            // Entry offsets are relative to the section start; the sum is taken in
                            // 64 bits.
                            ASSERT_LT(section + int64_t{r.offset}, s.length);
                            if (r.label) {
                                ASSERT_GE(r.labelLength, 0);
                            }
                            // Offsets must rise strictly, and the check below then requires the
                            // walk to end before 200 steps.
                            ASSERT_TRUE(previous < 0 || r.offset > previous) << "entries move forward";
                            previous = r.offset;
                        }
                        ASSERT_LT(guard, 200);
                    }
                }
                int32_t offset = -1;
                LanguageText t;
                // The language walk is capped at 100 steps, and each offset it returns must stay
                // inside the stream.
                for (int guard = 0; guard < 100 && nextLanguageIn(s, section, &offset, &t) == 0; ++guard)
                    ASSERT_LT(section + int64_t{offset}, s.length);
            }
        }
    }
}

}  // namespace
