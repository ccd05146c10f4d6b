// Record streams written by hand for tests: sections, records, strings and
// handler descriptors in the stored layout. Handler calls may also be given
// as text and compiled by a block's engine, the instance-variable hook
// gathering their inputs as the application compiler does.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/block.h"
#include "app/model/record_stream.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/vm/calls_by_name.h"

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

    // A handler record of `code`: the `prefix` words (a label, an object id
    // ...), then a descriptor with `outputs` whose call is `callText`
    // compiled in `library` by the engine of `block` for instance `id`. The
    // stream written so far is copied into the block while the call
    // compiles, and the hook appends the variables the call names to the
    // record's inputs there. Returns the record's position, or -1 when the
    // text does not compile (the record is then left out).
    int32_t compiled(AppBlockHeader* block, int32_t id, int32_t library, int32_t code,
                     const std::vector<int32_t>& prefix, const std::vector<int32_t>& outputs,
                     std::string_view callText) {
        const int32_t start = begin(code);
        words.insert(words.end(), prefix.begin(), prefix.end());
        const int32_t ninAt = size();
        words.push_back(0);
        words.push_back(static_cast<int32_t>(outputs.size()));
        words.insert(words.end(), outputs.begin(), outputs.end());
        if (static_cast<int64_t>(words.size()) * 4 + 64 > block->regionSize[kRegionRecordStream]) return -1;
        std::memcpy(regionData(block, kRegionRecordStream), words.data(), words.size() * 4);
        block->recordStreamLength = size();
        const int32_t savedId = block->runContext.instanceId;
        block->recordingInputs = ninAt;
        block->runContext.instanceId = id;
        EngineContext* ctx = blockEngine(block);
        const int32_t status =
            pushCompiledExpression(ctx, callText.data(), static_cast<int32_t>(callText.size()), 1, library,
                                   static_cast<int32_t>(outputs.size()));
        block->recordingInputs = -1;
        block->runContext.instanceId = savedId;
        const auto* stream = reinterpret_cast<const int32_t*>(regionData(block, kRegionRecordStream));
        words.assign(stream, stream + block->recordStreamLength);
        int32_t cells = 0;
        if (status != 0 || getStoredSize(ctx, 0, &cells) != 0) {
            if (status == 0) dropValues(ctx, 0, 1);
            words.resize(static_cast<size_t>(start));
            return -1;
        }
        std::vector<uint64_t> image(static_cast<size_t>(cells));
        copyValueToRecord(ctx, 0, image.data());
        dropValues(ctx, 0, 1);
        const size_t at = words.size();
        words.resize(at + image.size() * 2);
        std::memcpy(words.data() + at, image.data(), image.size() * 8);
        return end();
    }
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
