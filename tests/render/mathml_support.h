// A MathML context over fixed-metric fake callbacks: every character is 10
// wide, 7 above and 3 below the baseline (so em0 = em1 = 10), with a
// recording of the drawing calls and an allocator that can fail.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "graphics/render/mathml/mathml.h"

namespace kvx::test {

struct FakeMath {
    struct Call {
        std::string text;  // drawn text, or "poly" / "fill"
        int32_t level = 0;
        bool italic = false, bold = false;
        std::optional<MathmlColour> colour;
        std::vector<double> xs, ys;
        int32_t code = 0;
    };
    std::vector<Call> calls;
    std::vector<std::string> measured;
    std::set<void*> live;
    int32_t allocations = 0;
    int32_t failAt = -1;  // this allocation (from 0) fails
    MathmlContext ctx;

    static int32_t characters(const char* t, int32_t n) {
        int32_t c = 0;
        for (int32_t i = 0; i < n; ++i) c += (static_cast<unsigned char>(t[i]) & 0xC0) != 0x80;
        return c;
    }

    FakeMath() {
        mathmlInitContext(&ctx);
        ctx.callbackData = this;
        ctx.allocatorData = this;
        ctx.measureMathText = [](const void* t, int32_t n, int32_t, bool, bool, MathmlBox* box, void* data) {
            static_cast<FakeMath*>(data)->measured.emplace_back(static_cast<const char*>(t), n);
            box->width = 10.0 * characters(static_cast<const char*>(t), n);
            box->top = 7;
            box->bottom = -3;
        };
        ctx.drawMathText = [](const void* t, int32_t n, int32_t level, bool italic, bool bold,
                              std::optional<MathmlColour> colour, double x, double y, void* data) {
            Call c{std::string(static_cast<const char*>(t), n), level, italic, bold, colour, {x}, {y}, 0};
            static_cast<FakeMath*>(data)->calls.push_back(c);
            return true;
        };
        ctx.drawMathPolyline = [](const double* xs, const double* ys, int32_t n, int32_t code,
                                  std::optional<MathmlColour> colour, bool filled, void* data) {
            Call c{filled ? "fill" : "poly", 0, false, false, colour, {xs, xs + n}, {ys, ys + n}, code};
            static_cast<FakeMath*>(data)->calls.push_back(c);
            return true;
        };
        ctx.allocate = [](size_t size, void* data) -> void* {
            auto* self = static_cast<FakeMath*>(data);
            if (self->allocations++ == self->failAt) return nullptr;
            void* p = std::malloc(size);
            self->live.insert(p);
            return p;
        };
        ctx.release = [](void* p, void* data) {
            auto* self = static_cast<FakeMath*>(data);
            EXPECT_EQ(self->live.erase(p), 1u);
            std::free(p);
        };
    }
    // Column arrays of tables are never given back (the real allocator is
    // an arena); the fake frees what is left.
    ~FakeMath() {
        for (void* p : live) std::free(p);
    }

    int layout(const std::string& text, MathmlBox* out = nullptr) {
        MathmlBox* box = nullptr;
        const int status = mathmlLayout(&ctx, text.data(), static_cast<int32_t>(text.size()), &box);
        if (out && box) *out = *box;
        return status;
    }
    const MathmlNode& node(int32_t i) const { return ctx.state->nodes[i]; }
};

}  // namespace kvx::test
