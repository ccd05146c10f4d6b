// A context with helpers to push, inspect and snapshot values on the two
// stacks, shared by the value, stack, container, string and move tests.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "engine/values/stack.h"
#include "engine/values/value.h"
#include "engine_fixture.h"

namespace kvx::testing {

// Both stacks, word for word, from their bases to their tops.
struct StackSnapshot {
    std::vector<int32_t> words;
    std::vector<uint64_t> cells;
    bool operator==(const StackSnapshot&) const = default;
};

class ValueStackTest : public ::testing::Test {
protected:
    void SetUp() override {
        ctx = block.create();
        ASSERT_NE(ctx, nullptr);
        baseDescTop = ctx->descTop;
    }

    StackSnapshot snapshot() const {
        StackSnapshot s;
        const int32_t* w = ctx->descriptorWords();
        s.words.assign(w, w + ctx->descTop);
        const uint64_t* c = ctx->dataCells();
        s.cells.assign(c, c + ctx->dataTop);
        return s;
    }

    // Number of values above the base frame.
    int32_t valueCount() const { return (ctx->descTop - baseDescTop) / 3; }

    std::vector<int32_t> descriptor(int32_t depth) const {
        const ValueDescriptor* d = descriptorAt(ctx, depth);
        return {d->flags, d->size, d->third};
    }
    std::vector<uint64_t> cells(int32_t depth) const {
        const uint64_t* p = valueData(ctx, depth);
        return std::vector<uint64_t>(p, p + descriptorAt(ctx, depth)->size);
    }
    std::vector<int32_t> dataWords(int32_t depth) const {
        const auto* p = reinterpret_cast<const int32_t*>(valueData(ctx, depth));
        return std::vector<int32_t>(p, p + 2 * descriptorAt(ctx, depth)->size);
    }

    // Leaves exactly `cells` free data cells above the top (with the
    // one-cell margin the pushes keep, `cells - 1` are usable).
    void limitDataRoom(int32_t cells) { ctx->dataCapacity = ctx->dataTop + cells; }
    void limitDescriptorRoom(int32_t words) { ctx->descCapacity = ctx->descTop + words; }

    // A real row or matrix of doubles, given row by row.
    void pushRows(int32_t rows, int32_t cols, std::initializer_list<double> values) {
        double* re = nullptr;
        ASSERT_EQ(pushMatrix(ctx, rows, cols, &re, nullptr), kOk);
        std::copy(values.begin(), values.end(), re);
    }
    void pushRow(std::initializer_list<double> values) {
        pushRows(1, static_cast<int32_t>(values.size()), values);
    }
    template <typename T>
    void pushInts(int32_t bytes, bool isUnsigned, std::initializer_list<T> values) {
        const int32_t dims[2] = {1, static_cast<int32_t>(values.size())};
        void* data = nullptr;
        ASSERT_EQ(pushIntegerArray(ctx, 2, dims, bytes, isUnsigned, &data), kOk);
        std::memcpy(data, values.begin(), values.size() * sizeof(T));
    }
    void pushSingles(std::initializer_list<float> values) {
        const int32_t dims[2] = {1, static_cast<int32_t>(values.size())};
        float* re = nullptr;
        ASSERT_EQ(pushSingleArray(ctx, 2, dims, &re, nullptr), kOk);
        std::copy(values.begin(), values.end(), re);
    }
    void pushText(const char* text) {
        char16_t* units = nullptr;
        const auto n = static_cast<int32_t>(std::strlen(text));
        ASSERT_EQ(pushStringBuffer(ctx, n, &units), kOk);
        for (int32_t i = 0; i < n; ++i) units[i] = static_cast<unsigned char>(text[i]);
    }

    double scalarAt(int32_t depth) const {
        double x = 0;
        std::memcpy(&x, valueData(ctx, depth), 8);
        return x;
    }

    Block block{1 << 20};
    EngineContext* ctx = nullptr;
    int32_t baseDescTop = 0;
};

inline uint64_t bitsOf(double x) {
    uint64_t b;
    std::memcpy(&b, &x, 8);
    return b;
}

// Two int32 words packed into one little-endian cell.
inline uint64_t cellOf(int32_t low, int32_t high) {
    return static_cast<uint32_t>(low) | (static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32);
}

}  // namespace kvx::testing
