// Growing variables one element at a time (a(end+1) = x, c{end+1} = x,
// s(end+1).f = x and the general indexed stores that grow): the values must
// read back exactly, keep the encoding of the same value built at once, and
// leave the variable heap tiled by its blocks. A redefined function must be
// the one called next, whatever the calls before it remembered.
#include <cstring>
#include <string>
#include <vector>

#include "engine/context/heap.h"
#include "engine/vm/vm_internal.h"
#include "vm_fixture.h"

namespace kvx::testing {
namespace {

class Appends : public VmTest {
protected:
    Appends() : VmTest(16 << 20) {}
    void TearDown() override { EXPECT_TRUE(checkHeapConsistency(ctx)); }

    int32_t variableBlock(const char* name) { return testing::variableBlock(ctx, name); }

    // The value of a variable as it is encoded on the stacks: its three
    // descriptor words followed by its data cells.
    std::vector<uint64_t> encoding(const char* name) {
        const int32_t block = variableBlock(name);
        EXPECT_GT(block, 0) << name;
        if (block <= 0) return {};
        EXPECT_EQ(vm::pushRecordValue(ctx, block), kOk);
        const ValueDescriptor* d = descriptorAt(ctx, 0);
        std::vector<uint64_t> out = {static_cast<uint64_t>(static_cast<uint32_t>(d->flags)),
                                     static_cast<uint64_t>(static_cast<uint32_t>(d->size)),
                                     static_cast<uint64_t>(static_cast<uint32_t>(d->third))};
        const uint64_t* data = ctx->dataCells() + ctx->dataTop - d->size;
        out.insert(out.end(), data, data + d->size);
        popValue(ctx);
        return out;
    }

    std::string run(const std::string& text) {
        EXPECT_EQ(runCommandLine(text), kOk) << text << "\n" << capturedErr();
        EXPECT_TRUE(checkHeapConsistency(ctx)) << text;
        return capturedOut();
    }
};

// Enough appends for several doublings of the spare room, each kind read
// back element by element and compared with the value built at once.
TEST_F(Appends, GrownValuesReadBackAndKeepTheirEncoding) {
    struct Case {
        const char* grow;   // builds x by appends
        const char* check;  // displays 1 when every element of x is right
        const char* same;   // builds y, the same value at once
    } cases[] = {
        {"x = []; for k = 1:2000, x(end+1) = k; end",
         "ok = 1; for k = 1:2000, if x(k) ~= k, ok = 0; end, end; disp(ok)", "y = 1:2000;"},
        {"x = [1; 2]; for k = 3:700, x(end+1) = k; end",
         "ok = 1; for k = 1:700, if x(k) ~= k, ok = 0; end, end; disp(ok)", "y = (1:700)';"},
        {"x = []; for k = 1:900, x(k) = 2 * k; end",
         "ok = 1; for k = 1:900, if x(k) ~= 2 * k, ok = 0; end, end; disp(ok)", "y = 2 * (1:900);"},
        {"x = ''; for k = 1:1000, x(end+1) = char(97 + mod(k, 26)); end",
         "ok = 1; for k = 1:1000, if x(k) ~= char(97 + mod(k, 26)), ok = 0; end, end; disp(ok)",
         "y = char(97 + mod(1:1000, 26));"},
        {"x = true(1, 0); for k = 1:1500, x(end+1) = mod(k, 3) == 0; end",
         "ok = 1; for k = 1:1500, if x(k) ~= (mod(k, 3) == 0), ok = 0; end, end; disp(ok)",
         "y = mod(1:1500, 3) == 0;"},
        {"x = int16([]); for k = 1:600, x(end+1) = k; end",
         "ok = 1; for k = 1:600, if x(k) ~= k, ok = 0; end, end; disp(ok)", "y = int16(1:600);"},
        {"x = {}; for k = 1:800, x{end+1} = k; end",
         "ok = 1; for k = 1:800, if x{k} ~= k, ok = 0; end, end; disp(ok)",
         "y = {}; y{800} = 0; for k = 1:800, y{k} = k; end"},
        {"x = cell(1, 0); for k = 1:800, x{end+1} = [k k]; end",
         "ok = 1; for k = 1:800, if ~isequal(x{k}, [k k]), ok = 0; end, end; disp(ok)",
         "y = cell(1, 800); for k = 1:800, y{k} = [k k]; end"},
        {"x = struct('f', 0, 'g', 'a'); for k = 1:500, x(end+1).f = k; end",
         "ok = 1; if x(1).f ~= 0, ok = 0; end; for k = 1:500, if x(k + 1).f ~= k || ~isempty(x(k + 1).g), ok = 0; end, end; disp(ok)",
         "y = struct('f', 0, 'g', 'a'); for k = 1:500, y(k + 1).g = []; y(k + 1).f = k; end"},
    };
    for (const Case& c : cases) {
        SetUp();
        run(c.grow);
        EXPECT_EQ(run(c.check), "         1\n") << c.grow;
        run(c.same);
        EXPECT_EQ(encoding("x"), encoding("y")) << c.grow;
        EXPECT_EQ(run("disp(isequal(x, y))"), "true\n") << c.grow;
    }
}

// The encoding of a grown row, word by word: descriptor {0, n, n} and the
// doubles, with nothing of the block's spare room in the value.
TEST_F(Appends, GrownRowHasTheSpecifiedEncoding) {
    run("a = []; for k = 1:37, a(end+1) = k / 4; end");
    const std::vector<uint64_t> e = encoding("a");
    ASSERT_EQ(e.size(), 3u + 37u);
    EXPECT_EQ(e[0], 0u);
    EXPECT_EQ(e[1], 37u);
    EXPECT_EQ(e[2], 37u);
    for (int k = 1; k <= 37; ++k) {
        double x = 0;
        std::memcpy(&x, &e[2 + k], 8);
        EXPECT_EQ(x, k / 4.0);
    }
    // The record fills its block's first cells; any spare room is the block's.
    const int32_t block = variableBlock("a");
    EXPECT_EQ(vm::record(ctx, block)->size, 37);
    EXPECT_GE(heapBlockCells(ctx, block), 37 + 2);
}

// Appends mixed with deletion, eval and clear: the value is what the same
// steps on a plain C++ vector give, and clearing gives every cell back.
TEST_F(Appends, InterleavedWithDeletionEvalAndClear) {
    run("a = 1; clear a");
    const int64_t before = countUsedHeapCells(ctx);
    run("a = []; c = {}; "
        "for k = 1:400, a(end+1) = k; c{end+1} = -k; "
        "if mod(k, 7) == 0, a(end) = []; c(end) = []; end; "
        "if mod(k, 50) == 0, eval('a(end+1) = 1000 + k; c{end+1} = 1000 + k;'); end; "
        "if k == 123, clear a; a = []; end; end");
    std::vector<double> want;
    for (int k = 1; k <= 400; ++k) {
        want.push_back(k);
        if (k % 7 == 0) want.pop_back();
        if (k % 50 == 0) want.push_back(1000 + k);
        if (k == 123) want.clear();
    }
    std::string list;
    for (double x : want) list += std::to_string(static_cast<int>(x)) + " ";
    run("b = [" + list + "];");
    EXPECT_EQ(encoding("a"), encoding("b"));
    EXPECT_EQ(run("disp(numel(c)); disp(c{end}); disp(c{1})"), "       351\n      1400\n        -1\n");
    run("clear a b c k");
    EXPECT_EQ(countUsedHeapCells(ctx), before);
}

// A store that fails keeps the value and the block as they were.
TEST_F(Appends, FailedGrowthLeavesTheValue) {
    run("a = [1 2 3];");
    const std::vector<uint64_t> kept = encoding("a");
    EXPECT_NE(runCommandLine("a(end+1:end+2) = [1 2 3];"), kOk);
    EXPECT_EQ(encoding("a"), kept);
    EXPECT_NE(runCommandLine("m = [1 2; 3 4]; m(end+1) = 5;"), kOk);
    EXPECT_EQ(run("disp(size(m))"), "         2         2\n");
}

// Appends to a global (through its link), to a function's own variables
// and to a variable that does not exist yet take the general route or the
// direct one and give the same values; a global's value stays the global's.
TEST_F(Appends, GlobalsLocalsAndNewVariables) {
    const std::string build =
        "function [c, s, g2] = build(n)\n  global g\n  c = {}; s = struct('f', 0);\n"
        "  for k = 1:n, c{end+1} = k; s(end+1).f = -k; g(end+1) = k; end\n  g2 = g;\nendfunction\n";
    EXPECT_EQ(run(build + "global g; g = [];\n[c, s, g2] = build(300);\n"
                          "disp([numel(c) c{300} numel(s) s(301).f numel(g) sum(g) isequal(g, g2)])"),
              "       300       300       301      -300       300     45150         1\n");
    EXPECT_EQ(run("clear z; for k = 1:3, z(end+1) = k; end; disp(z)"), "         1         2         3\n");
}

// The callee a call remembers is dropped when the function is redefined,
// cleared or its library changes: the next call runs the new definition.
TEST_F(Appends, RedefinedFunctionIsCalledNext) {
    const std::string f1 = "function r = f(x)\n  r = x + 1;\nendfunction\n";
    const std::string f2 = "function r = f(x)\n  r = x * 10;\nendfunction\n";
    EXPECT_EQ(run(f1 + "s = 0; for k = 1:50, s = s + f(k); end; disp(s)"), "      1325\n");
    EXPECT_EQ(run(f2 + "disp(f(3))"), "        30\n");
    EXPECT_EQ(run("disp(f(4))"), "        40\n");
    EXPECT_EQ(run(f1 + "disp(f(4))"), "         5\n");
    run("clear('-f')");
    EXPECT_EQ(run(f2 + "disp(f(5))"), "        50\n");
}

}  // namespace
}  // namespace kvx::testing
