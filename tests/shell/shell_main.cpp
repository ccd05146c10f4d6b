// The shell tests' program: the offscreen platform, a private settings
// folder (nothing of the user's is read or written), one application.
#include <gtest/gtest.h>

#include <QApplication>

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
    char folder[] = "/tmp/hx_shell_test_XXXXXX";
    if (mkdtemp(folder) != nullptr) setenv("XDG_CONFIG_HOME", folder, 1);
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
