// The file table's "+readlib" hook and its reader: the including source's
// folder before the current directory, sources larger than the buffer, and
// URLs from a loopback HTTP server (http only; file:// and ftp:// refused).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/runtime/host_core.h"
#include "app/runtime/library_reader.h"
#include "engine/context/status.h"
#include "engine/services/command_line.h"
#include "engine/textio/streams.h"
#include "engine/vm/vm.h"
#include "engine_fixture.h"

// Passed to posix_spawnp so the server inherits this process's environment.
extern char** environ;

namespace kvx {
namespace {

namespace fs = std::filesystem;

// Parent folders are created first; binary mode keeps the bytes exactly as given.
void writeFile(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// A fresh folder that is the current directory while the object lives.
class ScratchFolder {
public:
    // The pid in the folder name keeps concurrent test processes apart; the previous directory is
    // saved before the switch.
    explicit ScratchFolder(const char* name)
        : folder_(fs::temp_directory_path() / (std::string(name) + "_" + std::to_string(::getpid()))),
          previous_(fs::current_path()) {
        // Clears leftovers from an earlier run so each test starts with only what it writes.
        fs::remove_all(folder_);
        fs::create_directories(folder_ / "cwd");
        fs::current_path(folder_ / "cwd");
    }
    // The old directory is restored before the folder is removed; the error_code overload keeps a
    // failed removal from throwing out of the destructor.
    ~ScratchFolder() {
        fs::current_path(previous_);
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    const fs::path& path() const { return folder_; }

private:
    fs::path folder_;
    fs::path previous_;
};

struct Read {
    int32_t status = 0;
    std::string text;
    // 9 is neither 0 nor 1, so a hook that never writes the flag fails the tests' checks.
    uint8_t sandboxed = 9;
};

// readLibraryData is passed through the intptr_t argument as the reader the hook calls; text is
// kept only on kOk, cut to the length the hook reported.
Read readThroughHook(const char* name, const char* path, int32_t capacity = 4096) {
    Read r;
    std::string buffer(static_cast<size_t>(capacity), '\0');
    int32_t length = -1, firstLine = 0;
    r.status = fileTableReadLibrary(nullptr, name, "kvl", path, buffer.data(), capacity, &length, 0, &firstLine,
                                    &r.sandboxed, reinterpret_cast<intptr_t>(&readLibraryData));
    if (r.status == kOk) r.text.assign(buffer.data(), static_cast<size_t>(length));
    return r;
}

TEST(LibraryReader, IncluderFolderComesBeforeTheCurrentDirectory) {
    ScratchFolder scratch("hx_readlib_order");
    writeFile(scratch.path() / "cwd" / "lib.kvl", "from cwd");
    writeFile(scratch.path() / "sub" / "lib.kvl", "from sub");
    const std::string inSub = (scratch.path() / "sub" / "main.kvl").string();
    const std::string inOther = (scratch.path() / "other" / "main.kvl").string();
    struct Case {
        const char* path;
        const char* expected;
    } cases[] = {{inSub.c_str(), "from sub"}, {inOther.c_str(), "from cwd"}, {nullptr, "from cwd"},
                 {"main.kvl", "from cwd"}};
    for (const Case& c : cases) {
        const Read r = readThroughHook("lib", c.path);
        EXPECT_EQ(r.status, kOk) << (c.path ? c.path : "(none)");
        EXPECT_EQ(r.text, c.expected) << (c.path ? c.path : "(none)");
        EXPECT_EQ(r.sandboxed, 0);
    }
    EXPECT_EQ(readThroughHook("absent", inSub.c_str()).status, kFileNotFound);
    // A folder named like the library is not a source.
    fs::create_directories(scratch.path() / "cwd" / "dir.kvl");
    EXPECT_EQ(readThroughHook("dir", nullptr).status, kFileNotFound);
}

// A file named like an instance library, next to the includer or in the
// current directory, must not shadow the instance's own source.
TEST(LibraryReader, InstanceLibraryNamesAreNotReadFromFiles) {
    ScratchFolder scratch("hx_readlib_instance");
    writeFile(scratch.path() / "cwd" / "_HX_app.kvl", "from cwd");
    writeFile(scratch.path() / "sub" / "_HX_app.kvl", "from sub");
    writeFile(scratch.path() / "cwd" / "_HXapp.kvl", "not an instance name");
    const std::string inSub = (scratch.path() / "sub" / "main.kvl").string();
    // Names starting "_HX_" are refused whether found next to the includer or in the current
    // directory, while "_HXapp" without the second underscore is read normally.
    EXPECT_EQ(readThroughHook("_HX_app", nullptr).status, kFileNotFound);
    EXPECT_EQ(readThroughHook("_HX_app", inSub.c_str()).status, kFileNotFound);
    EXPECT_EQ(readThroughHook("_HXapp", nullptr).text, "not an instance name");
}

TEST(LibraryReader, SourceLargerThanTheBufferIsAnOverflowNotATruncation) {
    ScratchFolder scratch("hx_readlib_size");
    writeFile(scratch.path() / "cwd" / "big.kvl", std::string(100, 'x'));
    // 100 bytes in a 99-byte buffer is kDataOverflow; a buffer of exactly 100 holds the whole
    // source.
    EXPECT_EQ(readThroughHook("big", nullptr, 99).status, kDataOverflow);
    const Read exact = readThroughHook("big", nullptr, 100);
    EXPECT_EQ(exact.status, kOk);
    EXPECT_EQ(exact.text.size(), 100u);
}

TEST(LibraryReader, UrlsNeedTwoLettersBeforeTheColon) {
    struct Case {
        const char* text;
        bool url;
    } cases[] = {{"http://h/x", true}, {"ftp:x", true}, {"C:/x", false}, {"c:", false}, {"/srv/http:/x", false},
                 {"", false}, {"h1://x", false}};
    for (const Case& c : cases) EXPECT_EQ(isLibraryUrl(c.text), c.url) << c.text;
}

struct Captured {
    std::string text;
};
// Only fds 1 and 2 are accepted; text is appended to the Captured object passed as data.
int32_t captureWrite(EngineContext*, int32_t fd, const char* text, int32_t length, intptr_t data) {
    if (fd != 1 && fd != 2) return kBadFileID;
    reinterpret_cast<Captured*>(data)->text.append(text, static_cast<size_t>(length));
    return kOk;
}

int32_t run(EngineContext* ctx, const std::string& line) { return kvx::testing::runCommandText(ctx, line); }

// Every host has the reader: `use` and `include` find sources in the
// current directory without a folder reader of their own.
TEST(LibraryReader, UseAndIncludeReadTheCurrentDirectoryInEveryHost) {
    ScratchFolder scratch("hx_readlib_use");
    writeFile(scratch.path() / "cwd" / "mylib.kvl", "include part\nfunction y = twice(x)\n  y = 2 * x;\nendfunction\n");
    writeFile(scratch.path() / "cwd" / "part.kvl", "function y = thrice(x)\n  y = 3 * x;\nendfunction\n");
    Captured out;
    HostServices services;
    services.write = asTableFunction(captureWrite);
    services.streamData = reinterpret_cast<intptr_t>(&out);
    HostSettings settings;
    // Memory bounds of 4 and 16 MiB for the host core.
    settings.memMin = int64_t{4} << 20;
    settings.memMax = int64_t{16} << 20;
    HostCore core;
    ASSERT_EQ(core.startUp(settings, services), kOk);
    EngineContext* ctx = blockEngine(core.block());
    // mylib includes part, so both functions exist: twice(21) prints 42 and thrice(5) prints 15.
    EXPECT_EQ(run(ctx, "use mylib\nfprintf('%d %d', twice(21), thrice(5));"), kOk);
    EXPECT_EQ(out.text, "42 15");
    EXPECT_EQ(run(ctx, "use nosuchlib\n"), kLibNotFound);
}

// A loopback HTTP server over a folder, stopped with the test.
class LoopbackServer {
public:
    explicit LoopbackServer(const fs::path& folder) {
        port_ = freePort();
        // Port 0 means no free port was found; the server stays not ready and the test skips.
        if (port_ == 0) return;
        const std::string port = std::to_string(port_);
        const std::string dir = folder.string();
        const char* argv[] = {"python3", "-m", "http.server", port.c_str(), "--bind", "127.0.0.1",
                              "--directory", dir.c_str(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The server's stdout and stderr go to /dev/null so its log does not mix with test output.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // A failed spawn leaves pid_ at 0 so the destructor sends no signal.
        if (posix_spawnp(&pid_, "python3", &actions, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
        if (pid_ == 0) return;
        // Bounded wait until the server accepts connections.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Polls every 50 ms for up to 10 seconds.
        while (!accepts() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ready_ = accepts();
    }
    ~LoopbackServer() {
        // The server is terminated and reaped so no child outlives the test.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    bool ready() const { return ready_; }
    std::string url(const std::string& tail) const { return "http://127.0.0.1:" + std::to_string(port_) + tail; }

private:
    // Binding to port 0 lets the kernel choose a free port, read back with getsockname; the socket
    // is closed so the server can bind it. Returns 0 if bind or getsockname fails.
    static int freePort() {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        int port = 0;
        if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) == 0)
            port = ntohs(address.sin_port);
        ::close(s);
        return port;
    }
    // Ready means a TCP connect to the port succeeds.
    bool accepts() const {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port_));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool connected = ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(s);
        return connected;
    }

    int port_ = 0;
    pid_t pid_ = 0;
    bool ready_ = false;
};

TEST(LibraryReader, UrlSourcesFromALoopbackServer) {
    ScratchFolder scratch("hx_readlib_http");
    writeFile(scratch.path() / "site" / "sub" / "netlib.kvl", "function y = fromnet()\n  y = 7;\nend\n");
    writeFile(scratch.path() / "site" / "sub" / "big.kvl", std::string(5000, 'x'));
    LoopbackServer server(scratch.path() / "site");
    // Without python3 or a listening server the test is skipped, not failed.
    if (!server.ready()) GTEST_SKIP() << "no loopback HTTP server (python3 -m http.server)";
    const std::string includer = server.url("/sub/main.kvl");

    // Found beside the including URL; code from a URL runs sandboxed.
    const Read found = readThroughHook("netlib", includer.c_str());
    EXPECT_EQ(found.status, kOk);
    EXPECT_EQ(found.text, "function y = fromnet()\n  y = 7;\nend\n");
    EXPECT_EQ(found.sandboxed, 1);
    // Larger than the buffer: 3, as for a file, never a cut text.
    EXPECT_EQ(readThroughHook("big", includer.c_str(), 4096).status, kDataOverflow);
    EXPECT_EQ(readThroughHook("big", includer.c_str(), 5000).status, kOk);
    // A 404 is a missing source (the engine then reports "Library not found").
    EXPECT_EQ(readThroughHook("nothere", includer.c_str()).status, kFileNotFound);

    // Only http and https are fetched.
    writeFile(scratch.path() / "local.kvl", "secret");
    const std::string fileUrl = "file://" + (scratch.path() / "local.kvl").string();
    char buffer[64];
    int32_t length = -1;
    EXPECT_EQ(readLibraryData(fileUrl.c_str(), true, buffer, sizeof buffer, &length, 0), kFileNotFound);
    EXPECT_EQ(length, 0);
    // substr(4) drops "http", giving an ftp URL to the same server, which is also refused.
    const std::string ftp = "ftp" + server.url("/sub/netlib.kvl").substr(4);
    EXPECT_EQ(readLibraryData(ftp.c_str(), true, buffer, sizeof buffer, &length, 0), kFileNotFound);
    EXPECT_EQ(readThroughHook("local", ("file://" + scratch.path().string() + "/main.kvl").c_str()).status,
              kFileNotFound);
}

}  // namespace
}  // namespace kvx
