// regexp and regexpi. A scratch text buffer of half the free data space
// holds the match records in its first half and the pattern's nodes in its
// second; the outputs are built above it from the records, then the inputs
// and the buffer are dropped from under them.
//
// Each call counts every request the matcher answers: a search that needs
// more than kRegexpWorkBudget of them, plus kRegexpStepsPerUnit for each
// unit of text and node of the pattern, stops with "regexp:match" instead of
// running for hours on a combinatorial pattern. The user break is polled
// whenever a repetition or alternation is asked for another alternative.
//
// After the pattern's nodes the scratch holds, when there is room, the
// loops' memory of refused ends, which makes a failing search linear.
#include "lib/text/regexp_builtin.h"

#include <algorithm>

#include "engine/context/errors.h"
#include "engine/values/containers.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/values/strings.h"
#include "engine/vm/exec_errors.h"
#include "lib/text/regex.h"

namespace kvx {
namespace {

bool regexpBreakTest(void* context) { return pollUserBreak(static_cast<EngineContext*>(context)); }

int64_t stepLimit(int32_t textLength, int32_t nodeCount) {
    const int64_t units = int64_t{textLength} * std::max(nodeCount, 1);
    const int64_t perUnit = std::min<int64_t>(units, INT64_MAX / 2 / kRegexpStepsPerUnit);
    return kRegexpWorkBudget + perUnit * kRegexpStepsPerUnit;
}

constexpr char kMessageIdentifier[] = "regexp:match";

int32_t failWith(EngineContext* ctx, const char* identifier, const char* message) {
    popValue(ctx);  // the scratch buffer
    return raiseErrorById(ctx, identifier, -1, message, -1);
}

// A 1-by-n row of the records' starts (end false) or ends, 0-by-0 when empty.
int32_t pushPositions(EngineContext* ctx, const int32_t* records, int32_t count, int32_t stride, bool end) {
    if (count == 0) return pushEmpty(ctx);
    double* re = nullptr;
    if (int32_t st = pushMatrix(ctx, 1, count, &re, nullptr)) return st;
    for (int32_t k = 0; k < count; ++k) {
        const int32_t* r = records + int64_t{k} * stride;
        re[k] = end ? double(r[0]) + r[1] : double(r[0]) + 1.0;
    }
    return kOk;
}

// The list of g-by-2 group matrices, one per match.
int32_t pushGroupList(EngineContext* ctx, const int32_t* records, int32_t count, int32_t stride, int32_t groups) {
    if (int32_t st = pushEmptyList(ctx)) return st;
    for (int32_t k = 0; k < count; ++k) {
        const int32_t* g = records + int64_t{k} * stride + 2;
        int32_t st;
        if (groups == 0) {
            st = pushEmpty(ctx);
        } else {
            double* re = nullptr;
            st = pushMatrix(ctx, groups, 2, &re, nullptr);
            for (int32_t i = 0; st == kOk && i < groups; ++i) {
                // starts g[0 .. groups - 1], then the lengths
                const bool none = g[i] < 0;
                re[2 * i] = none ? 0.0 : double(g[i]) + 1.0;
                re[2 * i + 1] = none ? -2.0 : double(g[i]) + g[groups + i];
            }
        }
        if (st == kOk) st = appendToList(ctx);
        if (st != kOk) return st;
    }
    return kOk;
}

}  // namespace

int32_t builtinRegexp(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data) {
    if (nargin != 2) return nargin < 2 ? kTooFewArgin : kTooManyArgin;
    nargout = std::max(nargout, 1);
    char16_t* text = nullptr;
    char16_t* pattern = nullptr;
    int32_t textLength = 0, patternLength = 0;
    if (int32_t st = getCharArrayText(ctx, 1, &text, &textLength)) return st;
    if (int32_t st = getCharArrayText(ctx, 0, &pattern, &patternLength)) return st;

    int32_t units = -2;  // half of the free space
    char16_t* buffer = nullptr;
    if (int32_t st = pushTextBuffer(ctx, &units, &buffer)) return st;
    const int64_t bytes = int64_t{units} * 2;
    const int64_t half = bytes / 2 / 16 * 16;
    auto* records = reinterpret_cast<int32_t*>(buffer);
    auto* nodes = reinterpret_cast<RegexNode*>(reinterpret_cast<char*>(buffer) + half);
    const int64_t nodeCapacity = std::min<int64_t>((bytes - half) / int64_t{sizeof(RegexNode)}, INT32_MAX);

    int32_t stop = 0;
    if (compileRegex(pattern, patternLength, &stop, data == 'i', nodes, static_cast<int32_t>(nodeCapacity)) != 0)
        return failWith(ctx, "regexp:parse", "Cannot parse regexp");
    optimiseRegex(nodes);

    const int32_t groups = nargout >= 3 ? countRegexGroups(nodes) : 0;
    const int64_t stride = 2 + 2 * int64_t{groups};
    const int64_t recordRoom = half / 4;  // int32 slots
    RegexSearch search;
    search.breakTest = regexpBreakTest;
    search.breakContext = ctx;
    search.stepLimit = stepLimit(textLength, nodes[0].size);
    search.captures = groups > 0;
    // The loops' memory, in the words after the nodes when it fits.
    const int64_t memoryWords = regexMemoryWords(nodes, textLength);
    const int64_t nodeBytes = int64_t{nodes[0].size} * int64_t{sizeof(RegexNode)};
    if (memoryWords > 0 && memoryWords <= (bytes - half - nodeBytes) / 8) {
        search.memory = reinterpret_cast<uint64_t*>(reinterpret_cast<char*>(nodes) + nodeBytes);
        prepareRegexMemory(nodes, textLength, search.memory);
    }
    int32_t count = 0;
    for (int32_t p = 0; p < textLength;) {
        prepareRegexGroups(nodes);
        int32_t matched = 0;
        const int32_t code = matchRegexSearch(nodes, text, textLength, p, &search, &matched);
        if (code == kRegexNoMatch) {
            ++p;
            continue;
        }
        if (code == kRegexStopped) {
            if (search.overBudget)
                return failWith(ctx, kMessageIdentifier, "Regexp match error: too much backtracking");
            popValue(ctx);
            return kHalted;
        }
        if (code != kRegexMatched && code != kRegexMatchedMore)
            return failWith(ctx, kMessageIdentifier, "Regexp match error");
        if ((int64_t{count} + 2) * stride > recordRoom) {
            popValue(ctx);
            return kDataOverflow;
        }
        int32_t* r = records + count * stride;
        r[0] = p;
        r[1] = matched;
        if (groups > 0) collectRegexGroups(nodes, r + 2, r + 2 + groups, groups);
        ++count;
        p += matched > 0 ? matched : 1;
    }

    int32_t st = kOk;
    if (nargout >= 3) st = pushGroupList(ctx, records, count, static_cast<int32_t>(stride), groups);
    if (st == kOk && nargout >= 2) st = pushPositions(ctx, records, count, static_cast<int32_t>(stride), true);
    if (st == kOk) st = pushPositions(ctx, records, count, static_cast<int32_t>(stride), false);
    if (st != kOk) return st;
    return dropValues(ctx, std::min(nargout, 3), 3);
}

}  // namespace kvx
