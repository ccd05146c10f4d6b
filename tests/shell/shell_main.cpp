// The shell tests' program: the offscreen platform, a private settings and
// runtime folder (nothing of the user's is read or written), one application.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdlib>
#include <string>

#include "app/model/hx_errors.h"
#include "shell/shell_fixture.h"

namespace kvx::testing {
std::string ShellTest::getErrorTextOf(int32_t status) {
    const char* text = getErrorText(status, host.block());
    return text != nullptr ? text : "";
}
}  // namespace kvx::testing

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Removed with everything in it when the program ends, tests failed or not.
    const QTemporaryDir settings(QDir::temp().filePath(QStringLiteral("hx_shell_test_XXXXXX")));
    if (settings.isValid()) {
        setenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit().constData(), 1);
        setenv("XDG_RUNTIME_DIR", settings.path().toLocal8Bit().constData(), 1);  // else the toolkit makes one
    }
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
