// A small demonstration of the engine: lays out a context in a memory
// block, interns names, uses the variable heap, grows the block and draws
// random numbers.
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/context.h"
#include "engine/heap.h"
#include "engine/symbols.h"
#include "lib/numerics/random.h"

using namespace kvx;

int main() {
    const int64_t size = 1 << 20;
    // The vector holds 2 * size bytes (262144 words of 8 bytes), twice what the context starts
    // with, so the later growth to 2 * size stays inside this same storage.
    std::vector<uint64_t> block(static_cast<size_t>(2 * size / 8));
    EngineContext* ctx = nullptr;
    // Any nonzero status is a failure; it is printed and the demo stops before ctx is used.
    if (int32_t status = createEngineContext(size, block.data(), &ctx)) {
        std::fprintf(stderr, "engine creation failed: %d\n", status);
        return 1;
    }
    std::printf("Engine context in a block of %lld bytes\n", static_cast<long long>(size));
    std::printf("  data stack  %d cells\n  heap        %d cells\n  descriptors %d words\n"
                "  code        %d units (%d function entries)\n",
                ctx->dataCapacity, ctx->heapCells, ctx->descCapacity, ctx->codeUnits, ctx->entryCapacity);

    int32_t id = 0;
    internSymbol(ctx, "velocity", -1, 32, &id);
    std::printf("interned \"velocity\" as %d; \"dim\" is %d\n", id, findSymbol(ctx, "dim", -1));

    int32_t index = 0;
    // A 100-cell heap block is taken; its position goes to index and is printed with the largest
    // free block left.
    allocateHeapBlock(ctx, 100, true, &index);
    std::printf("heap block of 100 cells at %d; largest free block %d cells\n", index,
                findLargestFreeBlock(ctx));

    resetEngine(ctx);
    // The context is laid out again over the whole 2 * size bytes, with kVarOverflow as the area
    // to grow.
    rebaseContext(2 * size, kVarOverflow, ctx);
    std::printf("after growing to %lld bytes for the heap: %d heap cells\n", static_cast<long long>(2 * size),
                ctx->heapCells);

    std::printf("five uniform numbers from the default generator:");
    for (int i = 0; i < 5; ++i) std::printf(" %.6f", drawRandomNumber(ctx, kDrawUniform));
    std::printf("\n");
    return 0;
}
