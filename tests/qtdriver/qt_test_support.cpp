/*
 * Creates the offscreen application once, builds golden paths under the render test folder, checks
 * images and text against those goldens, and finds the darkest pixel of a region. Call
 * `ensureGuiApplication` before any painter or image work. Both golden checks use `goldenPath` and
 * `updatingGoldens`. When HX_UPDATE_GOLDENS is "1", they write the golden instead of comparing
 * against it.
 */
#include "qtdriver/qt_test_support.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "source_paths.h"
#include "tools/pngdiff_compare.h"

namespace kvx::test {

void ensureGuiApplication() {
    // A function-local static is initialised exactly once, even across threads, so later calls do
    // nothing; the application is never deleted.
    static QGuiApplication* app = [] {
        // CTest sets both; a test program run by hand gets the same.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        setenv("FONTCONFIG_FILE", HX_RENDER_TEST_DIR "/fonts.conf", 0);
        // The toolkit's runtime folder, removed at exit (else it makes one
        // in the temporary folder and leaves it).
        static const QTemporaryDir runtime;
        // If the temporary folder could not be made, XDG_RUNTIME_DIR is left as it was.
        if (runtime.isValid()) setenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit().constData(), 0);
        // The application keeps references to argc and argv for its whole life, so they must
        // outlive this lambda.
        static int argc = 1;
        static char name[] = "test_qtdriver";
        static char* argv[] = {name, nullptr};
        return new QGuiApplication(argc, argv);
    }();
    (void)app;
}

std::string goldenPath(const std::string& name) { return std::string(HX_RENDER_TEST_DIR) + "/golden/" + name; }

bool updatingGoldens() {
    const char* v = std::getenv("HX_UPDATE_GOLDENS");
    // Only exactly "1" counts; unset, "0" or "true" all compare.
    return v && std::string(v) == "1";
}

void expectImageMatchesGolden(const QImage& image, const std::string& name, const std::string& tag,
                              double maxFraction, bool mayUpdate, Looseness looseness) {
    const std::string path = goldenPath(name);
    // In update mode the image is saved and nothing is compared.
    if (mayUpdate && updatingGoldens()) {
        ASSERT_TRUE(image.save(QString::fromStdString(path), "PNG")) << path;
        return;
    }
    QImage golden;
    ASSERT_TRUE(golden.load(QString::fromStdString(path)))
        << "missing golden " << path << " (HX_UPDATE_GOLDENS=1 ctest -R render writes it)";
    const ImageDiff d = compareImages(golden, image, looseness.threshold, looseness.radius);
    // A size mismatch ends the test before any pixel fraction is judged.
    ASSERT_TRUE(d.sameSize) << name << ": " << image.width() << "x" << image.height() << " against "
                            << golden.width() << "x" << golden.height();
    // Output files appear only above the tolerance; a fraction exactly equal to maxFraction
    // passes.
    if (d.fraction > maxFraction) {
        image.save(QString::fromStdString(tag + ".actual.png"), "PNG");
        d.diff.save(QString::fromStdString(tag + ".diff.png"), "PNG");
    }
    EXPECT_LE(d.fraction, maxFraction) << name << ": " << d.differing << " of " << d.total << " pixels differ";
}

void expectTextMatchesGolden(const std::string& text, const std::string& name) {
    const std::string path = goldenPath(name);
    if (updatingGoldens()) {
        std::ofstream out(path, std::ios::binary);
        out << text;
        ASSERT_TRUE(out.good()) << path;
        return;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in.good()) << "missing golden " << path << " (HX_UPDATE_GOLDENS=1 ctest -R render writes it)";
    std::stringstream golden;
    golden << in.rdbuf();
    EXPECT_EQ(text, golden.str()) << name;
}

QRgb darkestPixel(const QImage& image, int x0, int y0, int x1, int y1) {
    const QImage img = image.convertToFormat(QImage::Format_ARGB32);
    QRgb best = qRgb(255, 255, 255);
    // 766 is above the largest possible sum of 765, so the first pixel in range always replaces
    // the start value, even pure white; an empty or out-of-image region returns white.
    int bestSum = 3 * 255 + 1;
    // The region is clamped to the image; x1 and y1 are exclusive.
    for (int y = std::max(y0, 0); y < std::min(y1, img.height()); ++y) {
        for (int x = std::max(x0, 0); x < std::min(x1, img.width()); ++x) {
            const QRgb p = img.pixel(x, y);
            const int sum = qRed(p) + qGreen(p) + qBlue(p);
            // Strict less-than keeps the first of equally dark pixels in row-major order.
            if (sum < bestSum) {
                bestSum = sum;
                best = p;
            }
        }
    }
    return best;
}

}  // namespace kvx::test
