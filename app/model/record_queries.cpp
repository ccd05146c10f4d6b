// Section and record scans of the record stream.
#include "app/model/record_queries.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/model/block.h"
#include "app/model/hx_errors.h"
#include "app/model/instances.h"

namespace kvx {

namespace {

// The instance's selected language, -2 (none) without a record.
int32_t languageRecordOf(AppBlockHeader* block, int32_t id) {
    const InstanceRecord* record = findInstanceRecord(id, block);
    return record ? record->languageRecord : -2;
}

// The record following the section record, within the section; 0 when none.
int32_t firstRecordCode(AppBlockHeader* block, int32_t id) {
    const RecordStream s = recordStreamOf(block);
    int32_t pos = 0;
    if (findSectionIn(s, id, &pos)) return 0;
    const int32_t end = sectionEndIn(s, pos);
    // words[pos + 1] is the section record's length, so next is the first record after it.
    const int32_t next = pos + s.words[pos + 1];
    int32_t code = 0, length = 0;
    if (next >= end || !recordAt(s, next, &code, &length)) return 0;
    return code;
}

}  // namespace

RecordStream recordStreamOf(AppBlockHeader* block) {
    // The capacity is counted in 4-byte words. With a 4000-byte region the capacity is 1000, so a
    // stored length of 1200 reads as 1000 and a negative one as 0, which keeps every scan inside
    // the region.
    const int32_t capacity = block->regionSize[kRegionRecordStream] / 4;
    const int32_t length = std::clamp(block->recordStreamLength, 0, capacity);
    return RecordStream{reinterpret_cast<const int32_t*>(regionData(block, kRegionRecordStream)), length};
}

void LanguageSwitch::see(const RecordStream& s, int32_t pos, int32_t code, int32_t length) {
    if (code == kRecBeginLanguage) {
        // A beginlanguage record turns counting on only when its offset from the section start
        // equals the selected language. With none selected (-2) no offset matches, because these
        // records lie after the section record, so every language block is skipped.
        counting_ = pos - section_ == language_;
    } else if (code == kRecRepeatLanguage) {
        // A repeatlanguage record carries a language offset in word 2 and turns counting on when
        // it names the selected language. The length >= 3 test guards that read.
        counting_ = length >= 3 && s.words[pos + 2] == language_;
    } else if (code == kRecEndLanguage) {
        // An endlanguage record ends a language block, so the records after it count for every
        // language again. Other codes leave the state unchanged.
        counting_ = true;
    }
}

int32_t findSectionIn(const RecordStream& s, int32_t id, int32_t* pos) {
    int32_t code = 0, length = 0;
    // The scan starts at the stream start and the first section record with this id wins. The
    // length >= 3 test ensures the id word exists.
    for (int32_t at = 0; recordAt(s, at, &code, &length); at += length) {
        if (code == kRecSection && length >= 3 && s.words[at + 2] == id) {
            *pos = at;
            return 0;
        }
    }
    return kHxNonexistentInstance;
}

int32_t sectionEndIn(const RecordStream& s, int32_t pos) {
    int32_t code = 0, length = 0;
    // A position that holds no record returns itself, so loops over [pos, end) do nothing.
    if (!recordAt(s, pos, &code, &length)) return pos;
    int32_t at = pos + length;
    while (recordAt(s, at, &code, &length) && code != kRecSection) at += length;
    return at;
}

bool isRecordStartIn(const RecordStream& s, int32_t sectionPos, int32_t pos) {
    const int32_t end = sectionEndIn(s, sectionPos);
    int32_t code = 0, length = 0;
    // Records vary in length, so an offset can only be checked by stepping record by record from
    // the section start. The walk stops once it passes pos.
    for (int32_t at = sectionPos; at < end && at <= pos && recordAt(s, at, &code, &length); at += length)
        if (at == pos) return true;
    return false;
}

int32_t findNextRecordIn(const RecordStream& s, int32_t id, int32_t languageRecord, int32_t* pos, int32_t code) {
    int32_t section = 0;
    if (int32_t status = findSectionIn(s, id, &section)) return status;
    if (code == kRecSection) {
        *pos = section;
        return 0;
    }
    const int32_t end = sectionEndIn(s, section);
    int32_t recordCode = 0, length = 0;
    int32_t at = 0;
    bool counting = true;
    if (*pos == -1) {
        // A fresh search starts after the section record. A language-init query starts with
        // counting off, so it matches init records only inside the selected language's block or
        // after an endlanguage, never those before the first beginlanguage record.
        at = section + s.words[section + 1];
        counting = code != kQueryLanguageInit;
    } else {
        // Continuing requires a record boundary after the section record. The search resumes after
        // that record with counting on.
        if (*pos <= section || !isRecordStartIn(s, section, *pos)) return kHxUndefElement;
        recordAt(s, *pos, &recordCode, &length);
        at = *pos + length;
    }
    const int32_t wanted = code == kQueryLanguageInit ? kRecInit : code;
    LanguageSwitch languages(section, languageRecord, counting);
    for (; at < end && recordAt(s, at, &recordCode, &length); at += length) {
        languages.see(s, at, recordCode, length);
        if (recordCode != wanted) continue;
        // Beginlanguage records are found whatever language is selected, even though the switch
        // turns counting off for the unselected ones.
        if (code == kRecBeginLanguage || languages.counting()) {
            *pos = at;
            return 0;
        }
    }
    return kHxUndefElement;
}

int32_t findInstanceSection(AppBlockHeader* block, int32_t id, int32_t* pos) {
    return findSectionIn(recordStreamOf(block), id, pos);
}

int32_t findNextRecord(AppBlockHeader* block, int32_t id, int32_t* pos, int32_t code) {
    // The language is -2 when there is no instance record, and no beginlanguage offset matches
    // that value.
    return findNextRecordIn(recordStreamOf(block), id, languageRecordOf(block, id), pos, code);
}

std::vector<int32_t> findAllRecords(AppBlockHeader* block, int32_t id, int32_t code) {
    std::vector<int32_t> found;
    const RecordStream s = recordStreamOf(block);
    int32_t section = 0;
    if (findSectionIn(s, id, &section)) return found;
    const int32_t end = sectionEndIn(s, section);
    LanguageSwitch languages(section, languageRecordOf(block, id), true);
    int32_t recordCode = 0, length = 0;
    // Positions are collected in stream order, starting after the section record with counting on.
    // An unknown section gives an empty vector.
    for (int32_t at = section + s.words[section + 1]; at < end && recordAt(s, at, &recordCode, &length);
         at += length) {
        languages.see(s, at, recordCode, length);
        if (recordCode == code && languages.counting()) found.push_back(at);
    }
    return found;
}

bool hasApplicationRecords(AppBlockHeader* block, int32_t id) {
    const int32_t code = firstRecordCode(block, id);
    // True only when a record follows the section record within the section and that record is not
    // a script record.
    return code != 0 && code != kRecScript;
}

bool isScriptInstance(AppBlockHeader* block, int32_t id) { return firstRecordCode(block, id) == kRecScript; }

int32_t removeInstanceSection(int32_t id, AppBlockHeader* block) {
    const RecordStream s = recordStreamOf(block);
    int32_t pos = 0;
    if (findSectionIn(s, id, &pos)) return 0;
    const int32_t end = sectionEndIn(s, pos);
    auto* words = reinterpret_cast<int32_t*>(regionData(block, kRegionRecordStream));
    // memmove is used because the source and destination overlap. For example, a section at 10
    // ending at 40 in a 100-word stream moves words 40..99 to 10..69, sets the length to 70 and
    // returns 30. Later sections shift down by that amount, while offsets measured from their
    // section starts stay valid.
    std::memmove(words + pos, words + end, static_cast<size_t>(s.length - end) * 4);
    block->recordStreamLength = s.length - (end - pos);
    return end - pos;
}

int32_t getInstanceLibrary(int32_t id, AppBlockHeader* block) {
    const RecordStream s = recordStreamOf(block);
    int32_t pos = 0;
    // Word 3, the library, is read only when the section record is at least 4 words long. A value
    // of -1 there and a missing section both give 0.
    if (findSectionIn(s, id, &pos) || s.words[pos + 1] < 4) return 0;
    const int32_t library = s.words[pos + 3];
    return library == -1 ? 0 : library;
}

}  // namespace kvx
