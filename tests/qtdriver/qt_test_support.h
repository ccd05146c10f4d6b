// Shared set-up of the painter back-end tests: the offscreen application,
// the test fonts, and the checked-in goldens (rewritten only when
// HX_UPDATE_GOLDENS=1).
#pragma once
#include <QImage>

#include <string>

namespace kvx::test {

// Creates the application object once (offscreen platform, test fonts).
void ensureGuiApplication();

// Path of a file under tests/render/golden/.
std::string goldenPath(const std::string& name);
bool updatingGoldens();

// Compares an image with the PNG golden: fails when more than maxFraction of
// the pixels differ by more than 8 in some channel; writes TAG.actual.png
// and TAG.diff.png into the working directory on failure. With `mayUpdate`
// and HX_UPDATE_GOLDENS=1 the image becomes the golden instead.
// A looser comparison for another rasteriser's picture: a larger channel
// threshold and a radius (see compareImages).
struct Looseness {
    int threshold;
    int radius;
};
constexpr Looseness kExact{8, 0};
void expectImageMatchesGolden(const QImage& image, const std::string& name, const std::string& tag,
                              double maxFraction, bool mayUpdate, Looseness looseness = kExact);

// The same for a text golden (a trace).
void expectTextMatchesGolden(const std::string& text, const std::string& name);

// The darkest pixel of an image region: a stroke's or glyph's own colour.
QRgb darkestPixel(const QImage& image, int x0, int y0, int x1, int y1);

}  // namespace kvx::test
