// Language records: listing, reading and selection.
#include "app/model/languages.h"

#include <cstring>

#include "app/model/block.h"
#include "app/model/hx_errors.h"
#include "app/model/instances.h"
#include "app/model/record_queries.h"
#include "engine/textio/numtext.h"

namespace kvx {

namespace {

// Two entries match only when both the code and the name have the same lengths and bytes, so
// "en;English" and "en;Englisch" count as different languages.
bool sameLanguage(const LanguageText& a, const LanguageText& b) {
    return a.codeLength == b.codeLength && a.nameLength == b.nameLength &&
           std::memcmp(a.code, b.code, static_cast<size_t>(a.codeLength)) == 0 &&
           std::memcmp(a.name, b.name, static_cast<size_t>(a.nameLength)) == 0;
}

void outputs(const LanguageText& t, const char** code, int32_t* codeLength, const char** name, int32_t* nameLength) {
    *code = t.code;
    *codeLength = t.codeLength;
    *name = t.name;
    *nameLength = t.nameLength;
}

}  // namespace

int32_t getLanguageEntryIn(const RecordStream& s, int32_t position, LanguageText* out) {
    *out = LanguageText{"", 0, "", 0};
    int32_t code = 0, length = 0;
    if (position < 0 || !recordAt(s, position, &code, &length) || code != kRecBeginLanguage)
        return kHxUndefElement;
    StringRef tag{};
    // The tag is read starting at word 2 of the record and may not run past the record's end.
    if (!readStringAt(s, position + 2, position + length, &tag, nullptr)) return kHxUndefElement;
    // Only the first ';' splits the tag. "de;Deutsch" gives code "de" (length 2) and name
    // "Deutsch" (length 10 - 2 - 1 = 7), and any later ';' stays in the name.
    const void* semicolon = std::memchr(tag.text, ';', static_cast<size_t>(tag.length));
    if (!semicolon) {
        *out = LanguageText{tag.text, tag.length, tag.text, tag.length};
        return 0;
    }
    const auto codeLength = static_cast<int32_t>(static_cast<const char*>(semicolon) - tag.text);
    *out = LanguageText{tag.text, codeLength, tag.text + codeLength + 1, tag.length - codeLength - 1};
    return 0;
}

int32_t nextLanguageIn(const RecordStream& s, int32_t sectionPos, int32_t* offset, LanguageText* out) {
    const int32_t end = sectionEndIn(s, sectionPos);
    int32_t code = 0, length = 0;
    int32_t at = sectionPos;
    // A non-negative offset resumes after the record it names. That record must lie past the
    // section record and on a record boundary, so an offset into a payload fails with 10042 and is
    // never scanned from.
    if (*offset >= 0) {
        at = sectionPos + *offset;
        if (at <= sectionPos || !isRecordStartIn(s, sectionPos, at)) return kHxUndefElement;
    }
    // Only the length is wanted here, to step over the starting record: the section record itself
    // when the offset is -1, else the language returned last time.
    recordAt(s, at, &code, &length);
    for (at += length; at < end && recordAt(s, at, &code, &length); at += length) {
        LanguageText candidate;
        if (code != kRecBeginLanguage || getLanguageEntryIn(s, at, &candidate)) continue;
        // Each candidate rescans all earlier records of the section, so only the first of two
        // equal tags is returned and the reported offsets are those of first occurrences.
        bool repeated = false;
        int32_t earlierCode = 0, earlierLength = 0;
        for (int32_t e = sectionPos; e < at && recordAt(s, e, &earlierCode, &earlierLength); e += earlierLength) {
            LanguageText earlier;
            if (earlierCode == kRecBeginLanguage && getLanguageEntryIn(s, e, &earlier) == 0 &&
                sameLanguage(earlier, candidate)) {
                repeated = true;
                break;
            }
        }
        if (repeated) continue;
        *offset = at - sectionPos;
        *out = candidate;
        return 0;
    }
    return kHxUndefElement;
}

int32_t getLanguageEntry(AppBlockHeader* block, int32_t position, const char** code, int32_t* codeLength,
                         const char** name, int32_t* nameLength) {
    LanguageText t;
    const int32_t status = getLanguageEntryIn(recordStreamOf(block), position, &t);
    // The outputs are written even on failure, and then hold empty texts.
    outputs(t, code, codeLength, name, nameLength);
    return status;
}

int32_t nextInstanceLanguage(AppBlockHeader* block, int32_t id, int32_t* offset, const char** code,
                             int32_t* codeLength, const char** name, int32_t* nameLength) {
    const RecordStream s = recordStreamOf(block);
    int32_t section = 0;
    if (int32_t status = findSectionIn(s, id, &section)) return status;
    LanguageText t;
    const int32_t status = nextLanguageIn(s, section, offset, &t);
    // Unlike getLanguageEntry, the outputs are left untouched when no language is left.
    if (status == 0) outputs(t, code, codeLength, name, nameLength);
    return status;
}

int32_t getInstanceLanguage(AppBlockHeader* block, int32_t id, const char** code, int32_t* codeLength,
                            const char** name, int32_t* nameLength) {
    const InstanceRecord* record = findInstanceRecord(id, block);
    const RecordStream s = recordStreamOf(block);
    int32_t section = 0;
    if (!record || findSectionIn(s, id, &section)) return kHxNonexistentInstance;
    // A negative stored offset (-2, none) becomes -1, which getLanguageEntryIn rejects with 10042
    // and empty texts. A stored offset that names no beginlanguage record fails the same way.
    const int32_t at = record->languageRecord < 0 ? -1 : section + record->languageRecord;
    return getLanguageEntry(block, at, code, codeLength, name, nameLength);
}

int32_t setInstanceLanguage(int32_t id, AppBlockHeader* block, int32_t offset) {
    InstanceRecord* record = findInstanceRecord(id, block);
    if (!record) return kHxNonexistentInstance;
    if (offset >= 0) {
        const RecordStream s = recordStreamOf(block);
        int32_t section = 0;
        LanguageText t;
        if (findSectionIn(s, id, &section) || !isRecordStartIn(s, section, section + offset) ||
            getLanguageEntryIn(s, section + offset, &t))
            return kHxUndefElement;
    } else {
        // Every negative offset is stored as -2, the single "none" value, so choosing none twice
        // sets no flag the second time.
        offset = -2;
    }
    // Reselecting the current language leaves the flags as they are.
    if (offset != record->languageRecord) {
        record->languageRecord = offset;
        record->flags |= kInstanceLanguageChanged;
    }
    return 0;
}

int32_t selectInstanceLanguage(const char* text, int32_t id, AppBlockHeader* block) {
    const RecordStream s = recordStreamOf(block);
    int32_t section = 0;
    if (int32_t status = findSectionIn(s, id, &section)) return status;
    // The text must be NUL-terminated, and the whole of it is compared, not a prefix.
    const auto length = static_cast<int32_t>(std::strlen(text));
    int32_t offset = -1;
    LanguageText t;
    // Starting from -1 walks the section's languages in stream order with duplicates skipped, so
    // the first matching tag wins. For example, "deutsch" matches the name "Deutsch" because the
    // comparison ignores case.
    while (nextLanguageIn(s, section, &offset, &t) == 0) {
        if (isSameText(t.codeLength, t.code, text, length, true) || isSameText(t.nameLength, t.name, text, length, true))
            return setInstanceLanguage(id, block, offset);
    }
    return kHxUndefElement;
}

}  // namespace kvx
