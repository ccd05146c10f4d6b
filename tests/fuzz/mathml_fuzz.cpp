// libFuzzer target: TeX through the converter, then MathML through the
// renderer. The first three bytes choose the converter's workspace size
// (256 + 8 x byte 0 words, exactly that large so a write past it is
// caught), the options and switches (byte 1: bits 0-3 the options, bit 4
// an allocator that fails at allocation byte 2, bit 5 the raw input laid
// out as MathML too); the rest is the text. The converter ends with 0 or
// one of its error numbers; finishing answers kTexNoRoom when the UTF-8
// text does not fit, else the text lies inside the workspace and ends with
// a zero byte. The renderer lays out
// and draws over fixed-metric callbacks that read every byte and point
// they are given; it answers 0 or an error, and whatever it allocates is
// either given back or left to the arena (freed here at the end).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "graphics/render/mathml/mathml.h"
#include "lib/text/tex_converter.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

struct Fake {
    std::set<void*> live;
    int32_t allocations = 0;
    int32_t failAt = -1;
    volatile uint32_t sink = 0;
};

void touch(Fake* f, const void* text, int32_t length) {
    check(length >= 0 && (length == 0 || text != nullptr));
    const auto* bytes = static_cast<const unsigned char*>(text);
    for (int32_t i = 0; i < length; ++i) f->sink = f->sink + bytes[i];
}

void measure(const void* text, int32_t length, int32_t, bool, bool, kvx::MathmlBox* box, void* data) {
    touch(static_cast<Fake*>(data), text, length);
    box->width = 10.0 * length;
    box->top = 7;
    box->bottom = -3;
}

bool draw(const void* text, int32_t length, int32_t, bool, bool, std::optional<kvx::MathmlColour>, double, double,
          void* data) {
    touch(static_cast<Fake*>(data), text, length);
    return true;
}

bool polyline(const double* xs, const double* ys, int32_t n, int32_t, std::optional<kvx::MathmlColour>, bool,
              void* data) {
    check(n >= 0 && (n == 0 || (xs && ys)));
    auto* f = static_cast<Fake*>(data);
    double sum = 0;
    for (int32_t i = 0; i < n; ++i) sum += xs[i] + ys[i];
    f->sink = f->sink + (sum == sum ? 1u : 0u);
    return true;
}

void* allocate(size_t size, void* data) {
    auto* f = static_cast<Fake*>(data);
    if (f->allocations++ == f->failAt) return nullptr;
    void* p = std::malloc(size ? size : 1);
    f->live.insert(p);
    return p;
}

void release(void* p, void* data) {
    auto* f = static_cast<Fake*>(data);
    check(f->live.erase(p) == 1);
    std::free(p);
}

void render(const char* text, int32_t length, bool failing, int32_t failAt) {
    Fake f;
    if (failing) f.failAt = failAt;
    kvx::MathmlContext ctx;
    kvx::mathmlInitContext(&ctx);
    ctx.measureMathText = measure;
    ctx.drawMathText = draw;
    ctx.drawMathPolyline = polyline;
    ctx.callbackData = &f;
    ctx.allocate = allocate;
    ctx.release = release;
    ctx.allocatorData = &f;
    ctx.showBoxes = (failAt & 1) != 0;
    ctx.showOrigins = (failAt & 2) != 0;
    kvx::MathmlBox* box = nullptr;
    const int status = kvx::mathmlLayout(&ctx, text, length, &box);
    if (status == 0) {
        check(box != nullptr && ctx.state != nullptr);
        ctx.state->nodes[0].box.x = 3;
        ctx.state->nodes[0].box.y = -2;
        kvx::mathmlDraw(&ctx, text, length);
    } else {
        check(box == nullptr);
    }
    kvx::mathmlRelease(&ctx);
    kvx::mathmlRelease(&ctx);
    for (void* p : f.live) std::free(p);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const int32_t words = kvx::kTexMinWorkspace + 8 * data[0];
    const uint32_t options = data[1] & 15u;
    const bool failing = (data[1] & 16) != 0;
    const bool raw = (data[1] & 32) != 0;
    const int32_t failAt = data[2];
    const char* text = reinterpret_cast<const char*>(data + 3);
    const int32_t length = static_cast<int32_t>(size - 3);

    std::vector<uint32_t> workspace(static_cast<size_t>(words));
    const int e = kvx::convertTexToMathml(workspace.data(), text, length, kvx::nextUtf8CodePoint,
                                          kvx::writeMathmlNode, nullptr, options, words);
    check(e >= 0 && e <= 35);
    if (e == 0) {
        const char* markup = nullptr;
        int32_t n = -1;
        const int f = kvx::finishMathmlAsUtf8(workspace.data(), &markup, &n);
        check(f == 0 || f == kvx::kTexNoRoom);
        if (f == 0) {
            const char* begin = reinterpret_cast<const char*>(workspace.data());
            check(markup >= begin && n >= 0 && markup + n < begin + workspace.size() * sizeof(uint32_t));
            check(markup[n] == 0);
            render(markup, n, failing, failAt);
        }
    }
    if (raw) render(text, length, failing, failAt);
    return 0;
}
