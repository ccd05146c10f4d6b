// Record streams written by hand for tests: sections, records, strings and
// handler descriptors in the stored layout.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "app/record_stream.h"

namespace kvx::testing {

// A handler descriptor: outputs, inputs (variable ids, or constants through
// constant()), and the compiled call's image.
struct Descriptor {
    std::vector<int32_t> outputs;
    std::vector<int32_t> inputs;
    std::vector<uint64_t> cells;
    int32_t flags = 0x02;
    int32_t subtype = 3;

    static int32_t constant(int32_t c) { return encodeConstantInput(c); }
};

class RecordBuilder {
public:
    std::vector<int32_t> words;

    RecordStream stream() const { return RecordStream{words.data(), static_cast<int32_t>(words.size())}; }
    int32_t size() const { return static_cast<int32_t>(words.size()); }

    // Opens a record; the payload follows through the appenders; end() sets
    // the length. Returns the record's position.
    int32_t begin(int32_t code) {
        open_ = size();
        words.push_back(code);
        words.push_back(0);
        return open_;
    }
    RecordBuilder& word(int32_t w) {
        words.push_back(w);
        return *this;
    }
    RecordBuilder& str(std::string_view text) {
        const size_t at = words.size();
        words.resize(at + static_cast<size_t>(stringTotalWords(static_cast<int32_t>(text.size()))));
        writeStringWords(words.data() + at, text.data(), static_cast<int32_t>(text.size()));
        return *this;
    }
    RecordBuilder& desc(const Descriptor& d) {
        words.push_back(static_cast<int32_t>(d.inputs.size()));
        words.push_back(static_cast<int32_t>(d.outputs.size()));
        words.insert(words.end(), d.outputs.begin(), d.outputs.end());
        words.insert(words.end(), d.inputs.begin(), d.inputs.end());
        words.push_back(d.flags);
        words.push_back(static_cast<int32_t>(d.cells.size()));
        words.push_back(d.subtype);
        words.push_back(0);
        for (uint64_t c : d.cells) {
            int32_t half[2];
            std::memcpy(half, &c, 8);
            words.push_back(half[0]);
            words.push_back(half[1]);
        }
        return *this;
    }
    int32_t end() {
        words[static_cast<size_t>(open_) + 1] = size() - open_;
        return open_;
    }

    // Whole records.
    int32_t section(int32_t id, int32_t library = 0, std::string_view file = {}) {
        begin(kRecSection);
        word(id).word(library);
        char name[kSectionNameBytes] = {};
        if (!file.empty()) std::memcpy(name, file.data(), std::min(file.size(), sizeof name - 1));
        const size_t at = words.size();
        words.resize(at + kSectionNameBytes / 4);
        std::memcpy(words.data() + at, name, sizeof name);
        return end();
    }
    int32_t bare(int32_t code) {
        begin(code);
        return end();
    }
    int32_t text(int32_t code, std::string_view s) {
        begin(code);
        str(s);
        return end();
    }
    int32_t handler(int32_t code, const Descriptor& d) {
        begin(code);
        desc(d);
        return end();
    }
    int32_t labelled(int32_t code, std::string_view label, const Descriptor& d) {
        begin(code);
        str(label).desc(d);
        return end();
    }
    int32_t menu(std::string_view label, const Descriptor& d = {}) { return labelled(kRecMenu, label, d); }
    int32_t exportEntry(std::string_view label, const Descriptor& d = {}) { return labelled(kRecExport, label, d); }
    int32_t import(std::string_view label, const Descriptor& d = {}, int32_t source = 0, int32_t item = 0) {
        begin(kRecImport);
        word(source).word(item).str(label).desc(d);
        return end();
    }
    int32_t mouse(int32_t code, int32_t object, const Descriptor& d) {
        begin(code);
        word(object).desc(d);
        return end();
    }
    int32_t language(std::string_view tag) { return text(kRecBeginLanguage, tag); }
    // A beginlanguage repeating the record 16 at `earlier` (a position in
    // the stream) of the section starting at `sectionStart`.
    int32_t repeatLanguage(int32_t earlier, int32_t sectionStart) {
        begin(kRecRepeatLanguage);
        word(earlier - sectionStart);
        return end();
    }

private:
    int32_t open_ = 0;
};

}  // namespace kvx::testing
