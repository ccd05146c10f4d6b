// The languages of an application: its beginlanguage records (16), the
// selected one (`languageRecord` of the instance, an offset from the section
// start) and selection by code or name.
//
// A language tag is "code;name"; without ";" the code and the name are both
// the whole tag.
#pragma once
#include <cstdint>

#include "app/model/record_stream.h"

namespace kvx {

struct AppBlockHeader;

struct LanguageText {
    const char* code = nullptr;
    int32_t codeLength = 0;
    const char* name = nullptr;
    int32_t nameLength = 0;
};

// The code and name of the beginlanguage record at stream position
// `position`; 10042 (and empty texts) for a negative position or no such
// record.
int32_t getLanguageEntryIn(const RecordStream& s, int32_t position, LanguageText* out);
// The next beginlanguage record of the section at `sectionPos` after the
// offset `*offset` (-1: from the start), skipping one whose code and name
// both equal those of an earlier beginlanguage record of the section. Its
// offset into `*offset`; 10042 when none is left.
int32_t nextLanguageIn(const RecordStream& s, int32_t sectionPos, int32_t* offset, LanguageText* out);

int32_t getLanguageEntry(AppBlockHeader* block, int32_t position, const char** code, int32_t* codeLength,
                         const char** name, int32_t* nameLength);
// 10043 without a section, 10042 when no language is left.
int32_t nextInstanceLanguage(AppBlockHeader* block, int32_t id, int32_t* offset, const char** code,
                             int32_t* codeLength, const char** name, int32_t* nameLength);
// The selected language's code and name; 10043 for an unknown instance,
// 10042 when none is selected.
int32_t getInstanceLanguage(AppBlockHeader* block, int32_t id, const char** code, int32_t* codeLength,
                            const char** name, int32_t* nameLength);
// Selects the language at `offset` (from the section start; negative: none).
// A change sets flag 0x040. 10043 for an unknown instance, 10042 when the
// offset names no beginlanguage record of the section.
int32_t setInstanceLanguage(int32_t id, AppBlockHeader* block, int32_t offset);
// Selects the first language whose code or name equals `text` (ASCII letters
// without case); 10042 when none does.
int32_t selectInstanceLanguage(const char* text, int32_t id, AppBlockHeader* block);

}  // namespace kvx
