// Lookups in the record stream: an instance's section, its records under
// the language rule, and its library.
//
// Positions are word indexes into the stream. Scans never walk past the
// stream's used length: a malformed record (shorter than 2 words, or running
// past the end) ends the section there.
//
// The language rule: while a section is scanned, a counting switch starts
// true; a beginlanguage record (16) sets it to whether its offset from the
// section start is the instance's `languageRecord`, a repeated beginlanguage
// (17) to whether its payload names that offset, an endlanguage (18) back to
// true. Only records seen while it is true count.
#pragma once
#include <cstdint>
#include <vector>

#include "app/model/record_stream.h"

namespace kvx {

struct AppBlockHeader;

// The used part of the block's record stream (region 2).
RecordStream recordStreamOf(AppBlockHeader* block);

// The counting switch of the language rule over one section.
class LanguageSwitch {
public:
    LanguageSwitch(int32_t sectionPos, int32_t languageRecord, bool counting = true)
        : section_(sectionPos), language_(languageRecord), counting_(counting) {}
    // Takes the record at `pos` (already checked by recordAt) into account.
    void see(const RecordStream& s, int32_t pos, int32_t code, int32_t length);
    bool counting() const { return counting_; }

private:
    int32_t section_;
    int32_t language_;
    bool counting_;
};

// The position of the instance's section record; 10043 without one.
int32_t findSectionIn(const RecordStream& s, int32_t id, int32_t* pos);
// Where the section starting at `pos` ends: the next record 1, the end of
// the stream, or the first malformed record.
int32_t sectionEndIn(const RecordStream& s, int32_t pos);

// Whether a record of the section at `sectionPos` starts at `pos`.
bool isRecordStartIn(const RecordStream& s, int32_t sectionPos, int32_t pos);

// The next record of `code` after `*pos` (-1: from the start) that counts
// under the language rule, into `*pos`. Code 1 gives the section record;
// code 16 stops at any beginlanguage record; code 54 finds init records (8)
// with the switch starting false on a scan from the start. 10043 without a
// section, 10042 when none is left.
int32_t findNextRecordIn(const RecordStream& s, int32_t id, int32_t languageRecord, int32_t* pos, int32_t code);

// The same over a block, with the instance's selected language.
int32_t findInstanceSection(AppBlockHeader* block, int32_t id, int32_t* pos);
int32_t findNextRecord(AppBlockHeader* block, int32_t id, int32_t* pos, int32_t code);
// Every position findNextRecord would give for `code` from the start, in
// order, in one pass over the section (codes other than 1, 16 and 54).
std::vector<int32_t> findAllRecords(AppBlockHeader* block, int32_t id, int32_t code);
// A record follows the instance's record 1 within its section and it is not
// a script record (53).
bool hasApplicationRecords(AppBlockHeader* block, int32_t id);
// The record after the instance's record 1 is a script record (53).
bool isScriptInstance(AppBlockHeader* block, int32_t id);
// Deletes the instance's section; the records after it move down. The
// number of words removed (0 without a section).
int32_t removeInstanceSection(int32_t id, AppBlockHeader* block);
// The library number in the instance's record 1; 0 for -1 or no section.
int32_t getInstanceLibrary(int32_t id, AppBlockHeader* block);

}  // namespace kvx
