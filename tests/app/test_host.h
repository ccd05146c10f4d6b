// A headless host for application-model tests: it owns a block and the hooks
// the block calls, with a fake clock, a scripted cancel test, queued dialog
// answers, captured status texts, progress calls, window requests and error
// output, an optional create-window callback, and a grow callback that
// always relocates the block (new zero-filled memory, copy, the old bytes
// overwritten with 0xA5 and freed) up to a set maximum.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "app/model/block.h"
#include "app/model/host_hooks.h"
#include "app/runtime/model_services.h"
#include "engine/services/tables.h"
#include "engine/textio/numtext.h"
#include "engine/textio/streams.h"

namespace kvx::testing {

class TestHost {
public:
    struct DialogAnswer {
        bool ok = true;
        std::string text;  // the edited text of an input box
    };
    struct ProgressCall {
        bool busy;
        double elapsed;
        double progress;
    };
    struct WindowRequest {
        int32_t id;
        int32_t code;
        std::string text;
        int32_t hostWindow;
    };

    explicit TestHost(int64_t maxBytes = int64_t{256} << 20) : maxBytes(maxBytes) {
        std::memset(&hooks, 0, sizeof hooks);
        std::strcpy(outputTable_[0].name, "+write");
        outputTable_[0].function = asTableFunction(captureOutput);
        outputTable_[0].data = reinterpret_cast<intptr_t>(this);
        outputTable_[0].minIn = 1;  // a line end is LF
    }
    ~TestHost() { std::free(memory_); }
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    // Allocates `size` zero-filled bytes and creates the block in them with
    // this host's hooks; installs the hooks and captures the error stream.
    int32_t create(int64_t size, uint8_t singleInstance = 1, int32_t lineEndMode = kLineEndLf) {
        std::free(memory_);
        memory_ = std::calloc(static_cast<size_t>(size), 1);
        bytes_ = size;
        hooks.services = &applicationModelServices();
        const int32_t status =
            createAppMemoryBlock(size, memory_, &block_, 0, singleInstance, 0, lineEndMode, &hooks);
        if (block_ == nullptr) return status;
        install();
        return status;
    }

    // The hooks that creation clears, installed again as a host does.
    void install() {
        hooks.grow = grow;
        hooks.growData = this;
        hooks.clock = fakeClock;
        hooks.clockData = this;
        hooks.cancelTest = cancelTest;
        hooks.cancelData = this;
        hooks.createWindow = createWindowHook;
        hooks.windowRequest = windowRequestHook;
        hooks.windowData = this;
        hooks.statusText = statusTextHook;
        hooks.statusData = this;
        hooks.dialog = dialogHook;
        hooks.dialogData = this;
        hooks.progress = progressHook;
        hooks.progressData = this;
        hooks.byteOrderMark = utf8ByteOrderMarkLength;
        if (block_ == nullptr) return;
        // The engine polls the same cancel test and reads text as UTF-8.
        EngineContext* ctx = blockEngine(block_);
        ctx->cancelTest = cancelTest;
        ctx->cancelUser = this;
        ctx->bomTest = utf8ByteOrderMarkLength;
        ctx->decoder = utf8DecodeCallback;
        ctx->encoder = utf8EncodeCallback;
        if (!outputRegistered_ && registerFunctionTable(ctx, outputTable_) == kOk)
            outputRegistered_ = true;
    }

    // Copies a record stream into region 2; false when it does not fit.
    bool setRecordStream(const std::vector<int32_t>& words) {
        const auto n = static_cast<int64_t>(words.size());
        if (n * 4 > block_->regionSize[kRegionRecordStream]) return false;
        if (n > 0) std::memcpy(regionData(block_, kRegionRecordStream), words.data(), static_cast<size_t>(n) * 4);
        block_->recordStreamLength = static_cast<int32_t>(n);
        return true;
    }

    AppBlockHeader* block() { return block_; }
    AppBlockHeader** holder() { return &block_; }
    EngineContext* engine() { return blockEngine(block_); }
    int64_t bytes() const { return bytes_; }

    HostHooks hooks;

    // Growth: the next size for a request of 0 (default: double), and the
    // largest size the host grants.
    int64_t maxBytes;
    std::function<int64_t(int64_t current)> growPolicy;
    int32_t growCalls = 0;

    // Fake clock: the reading of each timer, wall clock and CPU time, and
    // how often each was restarted.
    double wallReading[kBlockTimerCount] = {};
    double cpuReading[kBlockTimerCount] = {};
    int32_t restarts[kBlockTimerCount] = {};

    // Cancel test: answers true at call number cancelAt (1-based; 0 never).
    int32_t cancelAt = 0;
    int32_t cancelCalls = 0;

    std::deque<DialogAnswer> dialogAnswers;
    std::vector<std::string> dialogPrompts;
    std::vector<std::string> statusTexts;
    std::vector<ProgressCall> progressCalls;
    std::vector<WindowRequest> windowRequests;
    int32_t windowWidth = 640;  // answered to request 115
    int32_t windowHeight = 480;
    // Without it, window creation is refused.
    std::function<bool(AppBlockHeader*, int32_t id, int32_t* hostWindow)> onCreateWindow;

    std::string errorOutput;   // descriptor 2
    std::string standardOutput;  // descriptor 1

private:
    static TestHost* self(void* data) { return static_cast<TestHost*>(data); }

    static bool grow(void** block, int64_t* size, int64_t requested, void* data) {
        TestHost* host = self(data);
        ++host->growCalls;
        int64_t next = requested;
        if (next == 0) next = host->growPolicy ? host->growPolicy(*size) : *size * 2;
        if (next > host->maxBytes) next = host->maxBytes;
        if (next <= *size) return false;
        void* fresh = std::calloc(static_cast<size_t>(next), 1);
        if (fresh == nullptr) return false;
        std::memcpy(fresh, *block, static_cast<size_t>(*size));
        std::memset(*block, 0xA5, static_cast<size_t>(*size));
        std::free(*block);
        if (*block == host->memory_) host->memory_ = fresh;
        *block = fresh;
        *size = next;
        host->bytes_ = next;
        return true;
    }

    static double fakeClock(void* stamp, int cpuTime, int restart, void* data) {
        TestHost* host = self(data);
        const auto* marks = host->hooks.timerMarks;
        const auto* mark = static_cast<const int64_t*>(stamp);
        if (mark < marks || mark >= marks + kBlockTimerCount) return 0.0;
        const auto timer = static_cast<int32_t>(mark - marks);
        if (restart) ++host->restarts[timer];
        return cpuTime ? host->cpuReading[timer] : host->wallReading[timer];
    }

    static bool cancelTest(void* data) {
        TestHost* host = self(data);
        return ++host->cancelCalls == host->cancelAt;
    }

    static bool createWindowHook(AppBlockHeader* block, int32_t id, int32_t* hostWindow, void* data) {
        TestHost* host = self(data);
        return host->onCreateWindow ? host->onCreateWindow(block, id, hostWindow) : false;
    }

    static bool windowRequestHook(AppBlockHeader*, int32_t id, int32_t code, const char* text, int32_t* size,
                                  int32_t hostWindow, void* data) {
        TestHost* host = self(data);
        host->windowRequests.push_back({id, code, text != nullptr ? text : "", hostWindow});
        if (code == kWindowReportSize && size != nullptr) {
            size[0] = host->windowWidth;
            size[1] = host->windowHeight;
            return true;
        }
        return code == kWindowResize || code == kWindowSetTitle || code == kWindowRedrawNow;
    }

    static void statusTextHook(AppBlockHeader*, int32_t, const char* text, void* data) {
        self(data)->statusTexts.emplace_back(text != nullptr ? text : "");
    }

    static bool dialogHook(const char*, int32_t, const char* prompt, int32_t promptLength, char* buffer,
                           int32_t capacity, int32_t* textLength, bool, bool, void* data) {
        TestHost* host = self(data);
        host->dialogPrompts.emplace_back(prompt != nullptr ? std::string(prompt, static_cast<size_t>(promptLength))
                                                           : std::string());
        if (host->dialogAnswers.empty()) return false;
        const DialogAnswer answer = host->dialogAnswers.front();
        host->dialogAnswers.pop_front();
        if (buffer != nullptr && answer.ok) {
            const auto n = static_cast<int32_t>(std::min<size_t>(answer.text.size(), static_cast<size_t>(capacity)));
            std::memcpy(buffer, answer.text.data(), static_cast<size_t>(n));
            if (textLength != nullptr) *textLength = n;
        }
        return answer.ok;
    }

    static void progressHook(bool busy, double elapsed, double progress, void* data) {
        self(data)->progressCalls.push_back({busy, elapsed, progress});
    }

    static int32_t captureOutput(EngineContext*, int32_t fd, const char* text, int32_t length, intptr_t data) {
        auto* host = reinterpret_cast<TestHost*>(data);
        if (fd != 1 && fd != 2) return kBadFileID;
        if (length > 0) (fd == 2 ? host->errorOutput : host->standardOutput).append(text, static_cast<size_t>(length));
        return kOk;
    }

    void* memory_ = nullptr;
    int64_t bytes_ = 0;
    AppBlockHeader* block_ = nullptr;
    FunctionTableEntry outputTable_[2] = {};
    bool outputRegistered_ = false;
};

}  // namespace kvx::testing
