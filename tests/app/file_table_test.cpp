// Files of the file table that are FIFOs: fopen of one without a writer,
// and a read from one whose writer stays silent, wait in a way that a cancel
// request stops ("Execution halted"), and data from a writer arrives whole.
// Each pipe lives in a folder of its own under the temporary directory,
// removed at the end. A writer that opens the pipe after some seconds
// unblocks a wait that ignores the request, so a failure cannot hang.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "app/runtime/file_table.h"
#include "vm/vm_fixture.h"

namespace kvx::testing {
namespace {

namespace fs = std::filesystem;

std::atomic<bool> gCancel{false};
bool cancelRequested(void*) { return gCancel.load(); }

class FifoTest : public VmTest {
protected:
    void SetUp() override {
        VmTest::SetUp();
        ASSERT_EQ(registerFunctionTable(ctx, fileBuiltinTable()), kOk);
        ctx->cancelTest = cancelRequested;
        gCancel = false;
        folder_ = fs::temp_directory_path() / ("hx_fifo_" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        pipe_ = (folder_ / "pipe").string();
        ASSERT_EQ(::mkfifo(pipe_.c_str(), 0600), 0);
    }
    void TearDown() override {
        finished_ = true;
        if (helper_.joinable()) helper_.join();
        closeAllTableFiles();
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    // Waits until the test has finished or five seconds have passed.
    void waitForTheEnd() const {
        for (int k = 0; k < 100 && !finished_; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    // A writer that opens the pipe after `delayMs` milliseconds, as soon as
    // a reader has it open, writes `text` and keeps it open for `openMs`
    // milliseconds, or until the test ends when openMs is 0.
    void writer(int delayMs, std::string text, int openMs) {
        helper_ = std::thread([this, delayMs, text, openMs] {
            if (delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            int fd = -1;
            while ((fd = ::open(pipe_.c_str(), O_WRONLY | O_NONBLOCK)) < 0 && !finished_)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (fd < 0) return;
            const ssize_t written = ::write(fd, text.data(), text.size());
            static_cast<void>(written);
            if (openMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(openMs));
            else waitForTheEnd();
            ::close(fd);
        });
    }

    // Sets the cancel request after `ms` milliseconds.
    static std::thread cancelAfter(int ms) {
        return std::thread([ms] {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            gCancel = true;
        });
    }

    // The pipe's name as a KVX string literal.
    std::string quoted() const { return "'" + pipe_ + "'"; }

    fs::path folder_;
    std::string pipe_;
    std::thread helper_;
    std::atomic<bool> finished_{false};
};

TEST_F(FifoTest, OpeningAPipeWithoutAWriterStopsOnRequest) {
    std::thread cancel = cancelAfter(100);
    // A writer that comes only when the test has not ended in five seconds
    // (it finds the pipe with no reader otherwise).
    helper_ = std::thread([this] {
        waitForTheEnd();
        const int fd = ::open(pipe_.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
    });
    const int32_t status = runCommandLine("f = fopen(" + quoted() + "); opened = 1;");
    cancel.join();
    EXPECT_EQ(status, kHalted);
    EXPECT_NE(capturedErr().find("Execution halted"), std::string::npos) << capturedErr();
    ctx->cancelTest = nullptr;
    EXPECT_EQ(runCommandLine("disp(exist('opened'))"), kOk);
    EXPECT_EQ(capturedOut(), "false\n");
}

TEST_F(FifoTest, ReadingASilentPipeStopsOnRequest) {
    // The writer sends one line and then stays open without a word.
    writer(0, "first\n", 0);
    std::thread cancel = cancelAfter(300);
    const int32_t status =
        runCommandLine("f = fopen(" + quoted() + "); a = fgetl(f); disp(a); b = fgetl(f); disp('not reached')");
    cancel.join();
    EXPECT_EQ(status, kHalted);
    EXPECT_EQ(capturedOut(), "first\n");
}

TEST_F(FifoTest, APipeDeliversItsLinesAndItsEnd) {
    writer(50, "one\ntwo\r\nthree", 50);
    EXPECT_EQ(runCommandLine("f = fopen(" + quoted() +
                             "); a = fgetl(f), b = fgetl(f), c = fgetl(f), d = numel(fgetl(f)), fclose(f);"),
              kOk)
        << capturedErr();
    EXPECT_EQ(capturedOut(), "a =\none\nb =\ntwo\nc =\nthree\nd =\n         0\n");
}

}  // namespace
}  // namespace kvx::testing
