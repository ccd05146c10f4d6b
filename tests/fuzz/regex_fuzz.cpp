// libFuzzer target: the regular-expression compiler, optimiser and matcher
// on any pattern and text (both are outside input), in both modes. The
// first byte chooses where the pattern ends; every byte is one unit, 0xFF
// standing for U+0141 so that units above Latin-1 occur. The node array
// has its exact capacity, so a write past it is caught, and a small work
// budget keeps every run short. Where neither search was cut short, the
// optimised and the unoptimised array must find the same matches, and so
// must the search with the loops' memory.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "lib/text/regex.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

struct Budget {
    int32_t left;
};
bool spend(void* context) { return --static_cast<Budget*>(context)->left < 0; }

struct Result {
    bool stopped = false;
    std::vector<int32_t> found;  // start, length, then the groups, per match
};

// Every match as regexp finds them; with `remember`, through the search
// with the loops' memory, which must find the same.
Result search(std::vector<kvx::RegexNode>& nodes, const std::u16string& text, bool remember = false) {
    Result r;
    Budget budget{20000};
    const int32_t n = static_cast<int32_t>(text.size());
    const int32_t groups = kvx::countRegexGroups(nodes.data());
    std::vector<int32_t> starts(static_cast<size_t>(groups) + 1), lengths(static_cast<size_t>(groups) + 1);
    std::vector<uint64_t> memory(static_cast<size_t>(remember ? kvx::regexMemoryWords(nodes.data(), n) : 0));
    kvx::RegexSearch memorySearch;
    if (!memory.empty()) {
        kvx::prepareRegexMemory(nodes.data(), n, memory.data());
        memorySearch.memory = memory.data();
    }
    memorySearch.captures = true;
    memorySearch.stepLimit = 200000;
    for (int32_t p = 0; p < n;) {
        kvx::prepareRegexGroups(nodes.data());
        int32_t length = -1;
        const int32_t code =
            remember ? kvx::matchRegexSearch(nodes.data(), text.data(), n, p, &memorySearch, &length)
                     : kvx::matchRegexNode(nodes.data(), text.data(), n, p, true, spend, &budget, &length);
        if (code == kvx::kRegexNoMatch) {
            ++p;
            continue;
        }
        if (code != kvx::kRegexMatched && code != kvx::kRegexMatchedMore) {
            r.stopped = true;
            r.found.push_back(code);
            return r;
        }
        check(length >= 0 && length <= n - p);
        kvx::collectRegexGroups(nodes.data(), starts.data(), lengths.data(), groups);
        r.found.push_back(p);
        r.found.push_back(length);
        for (int32_t g = 0; g < groups; ++g) {
            check(starts[static_cast<size_t>(g)] == -1 ||
                  (starts[static_cast<size_t>(g)] >= 0 && lengths[static_cast<size_t>(g)] >= 0 &&
                   starts[static_cast<size_t>(g)] + lengths[static_cast<size_t>(g)] <= n));
            r.found.push_back(starts[static_cast<size_t>(g)]);
            r.found.push_back(lengths[static_cast<size_t>(g)]);
        }
        p += length > 0 ? length : 1;
    }
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096) return 0;
    const size_t split = 1 + (size > 1 ? data[0] % (size - 1 > 255 ? 255 : size - 1) : 0);
    auto unit = [](uint8_t b) { return b == 0xFF ? char16_t(0x141) : char16_t(b); };
    std::u16string pattern, text;
    for (size_t i = 1; i < size; ++i) (i <= split ? pattern : text) += unit(data[i]);
    for (int mode = 0; mode < 2; ++mode) {
        const int32_t capacity = 64 + static_cast<int32_t>(pattern.size()) * 3;
        std::vector<kvx::RegexNode> plain(static_cast<size_t>(capacity));
        int32_t stop = -1;
        const int32_t code = kvx::compileRegex(pattern.data(), static_cast<int32_t>(pattern.size()), &stop, mode == 1,
                                               plain.data(), capacity);
        check(stop >= 0 && stop <= static_cast<int32_t>(pattern.size()));
        if (code != 0) continue;
        check(plain[0].size >= 1 && plain[0].size <= capacity);
        std::vector<kvx::RegexNode> optimised = plain;
        kvx::optimiseRegex(optimised.data());
        check(optimised[0].size >= 1 && optimised[0].size <= plain[0].size);
        const Result a = search(plain, text);
        const Result b = search(optimised, text);
        if (!a.stopped && !b.stopped) check(a.found == b.found);
        const Result c = search(optimised, text, true);
        if (!b.stopped && !c.stopped) check(b.found == c.found);
    }
    return 0;
}
