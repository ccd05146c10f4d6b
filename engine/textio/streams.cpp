// Output streams: the hook chains behind the descriptors, redirection of
// standard output and standard error, and the capture stream.
#include "engine/textio/streams.h"

#include <cstring>

#include "engine/services/tables.h"
#include "engine/textio/numtext.h"
#include "engine/values/stack.h"
#include "engine/values/strings.h"

namespace kvx {
namespace {

// Function-table names of the hook chains. Each chain is every table entry with that name, visited
// in table order.
const char kWriteHook[] = "+write";
const char kReadHook[] = "+read";
const char kCloseHook[] = "+fclose";
const char kControlHook[] = "+iocontrol";
const char kBufferingHook[] = "+iocbuffering";

// Casts the entry's stored function to the hook signature by way of a plain function-pointer type.
template <typename Hook>
Hook hookOf(const FunctionTableEntry* entry) {
    return reinterpret_cast<Hook>(reinterpret_cast<void (*)()>(entry->function));
}

// A null after starts at the first entry with that name. The loop ends when this returns null.
const FunctionTableEntry* nextHook(EngineContext* ctx, const char* name, const FunctionTableEntry* after) {
    return findTableEntry(ctx, name, after, 0, nullptr);
}

// Calls each hook of the chain that has a function until one claims the
// descriptor; 302 when none does. `call` returns the hook's status.
template <typename Call>
int32_t runChain(EngineContext* ctx, const char* name, Call&& call) {
    for (const FunctionTableEntry* e = nextHook(ctx, name, nullptr); e; e = nextHook(ctx, name, e)) {
        if (!e->function) continue;
        int32_t status = call(e, entryDataWord(ctx, *e));
        // kBadFileID means the hook does not serve fd. Any other status, errors included, ends the
        // chain.
        if (status != kBadFileID) return status;
    }
    return kBadFileID;
}

bool isRedirectable(int32_t fd) { return fd == 1 || fd == 2; }

// Step 2 of every write: a replacing redirection of 1 or 2 (one step).
int32_t replacedDescriptor(const EngineContext* ctx, int32_t fd) {
    // Only a replacing redirection applies, and only one step. If 1 targets 2 and 2 targets 3, a
    // write to 1 goes to 2.
    if (isRedirectable(fd) && redirectTarget(ctx, fd) != fd && !redirectCopies(ctx, fd))
        return redirectTarget(ctx, fd);
    return fd;
}

// Step 4: the target that receives a copy, or 0.
int32_t copyTarget(const EngineContext* ctx, int32_t fd) {
    // A copying redirection sends the write to fd and also to its target. No copy is made when the
    // target is fd itself, or when the target is 1 or 2 and copies too.
    if (!isRedirectable(fd) || !redirectCopies(ctx, fd)) return 0;
    int32_t target = redirectTarget(ctx, fd);
    if (target == fd) return 0;
    if (isRedirectable(target) && redirectCopies(ctx, target)) return 0;
    return target;
}

// The mode is the low byte of the entry's minIn. kWriteModeCrLf gives "\r\n"; any other mode gives
// "\n".
const char* newlineOfMode(int32_t mode, int32_t* length) {
    if (mode == kWriteModeCrLf) {
        *length = 2;
        return "\r\n";
    }
    *length = 1;
    return "\n";
}

// The "+write" chain for text (newline false) or for one newline.
int32_t writeChain(EngineContext* ctx, int32_t fd, const char* text, int32_t length, bool newline) {
    // With no write hooks at all, writes to 1, 2 and 3 succeed and go nowhere, and other
    // descriptors fail.
    if (!nextHook(ctx, kWriteHook, nullptr)) return (fd >= 1 && fd <= 3) ? kOk : kBadFileID;
    return runChain(ctx, kWriteHook, [&](const FunctionTableEntry* e, intptr_t data) {
        const char* t = text;
        int32_t n = length;
        // Each hook gets the newline of its own mode, so one newline can be "\n" for one hook and
        // "\r\n" for another.
        if (newline) t = newlineOfMode(static_cast<uint8_t>(e->minIn), &n);
        return hookOf<StreamWriteHook>(e)(ctx, fd, t, n, data);
    });
}

int32_t appendCapture(EngineContext* ctx, const char* text, int32_t length) {
    // Without a capture buffer, capture writes succeed and are dropped.
    if (!ctx->captureBuffer) return kOk;
    // Text that does not fit appends nothing at all. The sum is taken in 64 bits so it cannot
    // wrap.
    if (static_cast<int64_t>(ctx->capturePosition) + length > ctx->captureCapacity) return kDataOverflow;
    std::memcpy(ctx->captureBuffer + ctx->capturePosition, text, static_cast<size_t>(length));
    ctx->capturePosition += length;
    return kOk;
}

int32_t writeAny(EngineContext* ctx, int32_t fd, const char* text, int32_t length, bool newline) {
    // A negative length means the length is measured with textLength.
    if (!newline && length < 0) length = textLength(text);
    // The capture stream skips redirection and hooks, and its newline is always "\n".
    if (fd == kCaptureStream) return newline ? appendCapture(ctx, "\n", 1) : appendCapture(ctx, text, length);
    fd = replacedDescriptor(ctx, fd);
    int32_t status = writeChain(ctx, fd, text, length, newline);
    // When a copy target exists, its status is returned and the first write's status is discarded.
    if (int32_t target = copyTarget(ctx, fd)) return writeChain(ctx, target, text, length, newline);
    return status;
}

}  // namespace

int32_t redirectTarget(const EngineContext* ctx, int32_t fd) {
    return fd == 1 ? ctx->stdoutStream : fd == 2 ? ctx->stderrStream : fd;
}

// The copy flags hold one byte per descriptor: the low byte for 1, the high
// byte for 2.
bool redirectCopies(const EngineContext* ctx, int32_t fd) {
    if (fd == 1) return (ctx->copyFlags & 0xFF) != 0;
    if (fd == 2) return (ctx->copyFlags >> 8) != 0;
    return false;
}

// Descriptors other than 1 and 2 are ignored. Each call rewrites only its own byte of copyFlags. A
// target equal to fd ends replacement.
void setRedirection(EngineContext* ctx, int32_t fd, int32_t target, bool copy) {
    if (fd == 1) {
        ctx->stdoutStream = target;
        ctx->copyFlags = static_cast<uint16_t>((ctx->copyFlags & 0xFF00) | (copy ? 1 : 0));
    } else if (fd == 2) {
        ctx->stderrStream = target;
        ctx->copyFlags = static_cast<uint16_t>((ctx->copyFlags & 0x00FF) | (copy ? 0x100 : 0));
    }
}

int32_t writeText(EngineContext* ctx, int32_t fd, const char* text, int32_t length) {
    return writeAny(ctx, fd, text, length, false);
}

int32_t writeNewline(EngineContext* ctx, int32_t fd) { return writeAny(ctx, fd, nullptr, 0, true); }

// Negative unit counts become zero. The text is pushed as a string value, encoded from depth 0 and
// written. The pushed value is popped even when encoding or writing fails, but nothing is popped
// when the push fails.
int32_t writeWideText(EngineContext* ctx, int32_t fd, const char16_t* text, int32_t units) {
    if (units < 0) units = 0;
    int32_t status = pushWideString(ctx, units, text);
    if (status != kOk) return status;
    uint8_t* bytes = nullptr;
    int32_t length = 0;
    status = encodeStringArgument(ctx, 0, 0, &bytes, &length);
    if (status == kOk) status = writeText(ctx, fd, reinterpret_cast<const char*>(bytes), length);
    popValue(ctx);
    return status;
}

// Formats x in 'g' style with ctx->displayDigits digits into a 78-byte buffer, and writes pos
// bytes.
int32_t writeNumber(EngineContext* ctx, int32_t fd, double x) {
    char buffer[78];
    int32_t pos = 0;
    formatDouble(buffer, ctx->displayDigits, 'g', 0, false, false, false, false, false, false, sizeof buffer, x, &pos);
    return writeText(ctx, fd, buffer, pos);
}

// Follows the same redirection and copy rules as a write. The capture stream has nothing to
// buffer.
int32_t setStreamBuffering(EngineContext* ctx, int32_t fd, int32_t on) {
    if (fd == kCaptureStream) return kOk;
    fd = replacedDescriptor(ctx, fd);
    auto chain = [&](int32_t d) {
        return runChain(ctx, kBufferingHook, [&](const FunctionTableEntry* e, intptr_t data) {
            return hookOf<StreamBufferingHook>(e)(ctx, d, on, data);
        });
    };
    int32_t status = chain(fd);
    if (int32_t target = copyTarget(ctx, fd)) return chain(target);
    return status;
}

namespace {

// Rows are keyed by fd+1, so a stream field of 0 marks a free row even for descriptor 0.
EngineContext::HeldBackBytes* heldBackRow(EngineContext* ctx, int32_t fd) {
    for (auto& row : ctx->heldBack)
        if (row.stream == fd + 1 && row.count > 0) return &row;
    return nullptr;
}

// Forgets what is held back for fd (-1: for every stream).
void dropHeldBack(EngineContext* ctx, int32_t fd) {
    for (auto& row : ctx->heldBack)
        if (fd == -1 || row.stream == fd + 1) row = {};
}

}  // namespace

// The hook's position is ahead of the reader by the held bytes. For example, with the stream at
// 100 and 3 held, tell gives 97, and seeking +5 from current passes 2, reaching 102 = 97+5.
int32_t controlStream(EngineContext* ctx, int32_t fd, int32_t op, int32_t value, int32_t* result, uint8_t* flag) {
    // Bytes held back from a read lie before the stream's own position.
    const int32_t held = heldBackCount(ctx, fd);
    const bool seek = op == kStreamSeekStart || op == kStreamSeekCurrent || op == kStreamSeekEnd;
    if (op == kStreamSeekCurrent) value -= held;
    int32_t answer = 0;
    int32_t status = runChain(ctx, kControlHook, [&](const FunctionTableEntry* e, intptr_t data) {
        answer = value;
        return hookOf<StreamControlHook>(e)(ctx, fd, op, &answer, data);
    });
    if (status == kOk) {
        // Results are adjusted only on success. Any successful seek forgets the held bytes.
        if (seek) dropHeldBack(ctx, fd);
        // While bytes are held, end of file is reported as false.
        if (op == kStreamEof && held > 0) answer = 0;
        if (op == kStreamTell) answer -= held;
        if (op == kStreamBytesAvailable) answer += held;
        if (op == kStreamEof && flag) *flag = answer != 0;
        if ((op == kStreamTell || op == kStreamBytesAvailable) && result) *result = answer;
    }
    return status;
}

// Appends to the row already held for fd, or takes the first free row. Returns false with nothing
// copied when no row is free or the bytes do not fit. Zero or negative n succeeds and changes
// nothing.
bool holdBackBytes(EngineContext* ctx, int32_t fd, const uint8_t* bytes, int32_t n) {
    if (n <= 0) return true;
    EngineContext::HeldBackBytes* row = heldBackRow(ctx, fd);
    if (row == nullptr) {
        for (auto& free : ctx->heldBack) {
            if (free.stream == 0 || free.count <= 0) {
                free = {};
                free.stream = fd + 1;
                row = &free;
                break;
            }
        }
    }
    const int32_t capacity = static_cast<int32_t>(sizeof row->bytes);
    if (row == nullptr || row->count < 0 || row->count > capacity || n > capacity - row->count) return false;
    std::memcpy(row->bytes + row->count, bytes, static_cast<size_t>(n));
    row->count += n;
    return true;
}

int32_t heldBackCount(const EngineContext* ctx, int32_t fd) {
    for (const auto& row : ctx->heldBack)
        if (row.stream == fd + 1 && row.count > 0) return row.count;
    return 0;
}

// Held bytes are served first. For example, with 3 held and size 10, the 3 held bytes are copied
// and 7 more are requested from the stream.
int32_t readStream(EngineContext* ctx, int32_t fd, char* buffer, int32_t size, uint8_t lineMode, int32_t* count) {
    *count = 0;
    if (EngineContext::HeldBackBytes* row = size > 0 ? heldBackRow(ctx, fd) : nullptr) {
        // The held bytes are no line end: the rest of the request follows
        // them from the stream.
        const int32_t capacity = static_cast<int32_t>(sizeof row->bytes);
        const int32_t held = row->count < capacity ? row->count : capacity;
        const int32_t k = held < size ? held : size;
        std::memcpy(buffer, row->bytes, static_cast<size_t>(k));
        // Moves the unread held bytes to the front. A row emptied this way is reset, which frees
        // it.
        std::memmove(row->bytes, row->bytes + k, static_cast<size_t>(held - k));
        row->count = held - k;
        if (row->count == 0) *row = {};
        if (k == size) {
            *count = k;
            return kOk;
        }
        int32_t more = 0;
        const int32_t status = readStream(ctx, fd, buffer + k, size - k, lineMode, &more);
        *count = k + (more > 0 ? more : 0);
        // At least one held byte was delivered, so end of file on the rest is not an error.
        return status == kEof ? kOk : status;
    }
    for (const FunctionTableEntry* e = nextHook(ctx, kReadHook, nullptr); e; e = nextHook(ctx, kReadHook, e)) {
        if (!e->function) continue;
        auto hook = hookOf<StreamReadHook>(e);
        const intptr_t data = entryDataWord(ctx, *e);
        // A hook with minIn 0 in line mode is read one byte per call so reading stops at the line
        // end. CR or LF is stored as LF. A full buffer with no line end returns kOk with a partial
        // line.
        if (e->minIn == 0 && lineMode) {
            int32_t n = 0;
            bool claimed = true;
            while (n < size) {
                int32_t got = 0;
                int32_t status = hook(ctx, fd, buffer + n, 1, &got, data);
                if (status == kBadFileID) {
                    claimed = false;
                    break;
                }
                if (status == kEof) {
                    *count = n;
                    return n > 0 ? kOk : kEof;
                }
                if (status != kOk) {
                    *count = n;
                    return status;
                }
                // A hook that claims fd but delivers no byte gives kStatusNoInput.
                if (got <= 0) {
                    *count = n;
                    return kStatusNoInput;
                }
                const char c = buffer[n];
                // A LF right after a line that ended at a CR completes that
                // line end instead of making an empty line.
                if (c == 10 && n == 0 && ctx->pendingCrStream == fd + 1) {
                    ctx->pendingCrStream = 0;
                    // Reads again into buffer[0], so the skipped LF leaves no trace.
                    continue;
                }
                ctx->pendingCrStream = 0;
                if (c == 10 || c == 13) {
                    buffer[n++] = 10;
                    if (c == 13) ctx->pendingCrStream = fd + 1;
                    *count = n;
                    return kOk;
                }
                ++n;
            }
            if (claimed) {
                *count = n;
                return kOk;
            }
            continue;
        }
        // A line reader of its own gets a line request as a negated size.
        const bool lineRequest = lineMode && e->minIn == kReadModeLines && size > 0;
        int32_t got = 0;
        int32_t status = hook(ctx, fd, buffer, lineRequest ? -size : size, &got, data);
        if (status == kBadFileID) continue;
        // Any other read from a claiming hook clears the pending CR for this descriptor.
        if (ctx->pendingCrStream == fd + 1) ctx->pendingCrStream = 0;
        *count = got;
        if (lineRequest && status == kOk && got <= 0) return kStatusNoInput;
        return status;
    }
    // When no hook claims the descriptor, descriptor 0 reads as end of file and any other
    // descriptor fails.
    return fd == 0 ? kEof : kBadFileID;
}

// Returns the first of n consecutive ids and advances the counter. An n of zero or less returns
// the current id without reserving.
int32_t reserveFileIds(EngineContext* ctx, int32_t n) {
    int32_t first = ctx->firstHostDescriptor;
    if (n > 0) ctx->firstHostDescriptor += n;
    return first;
}

// Held bytes are dropped even when no hook claims fd. For -1, every hook is called until one
// fails, and the last status is returned. For a specific fd, the first success ends the loop.
int32_t closeStream(EngineContext* ctx, int32_t fd) {
    dropHeldBack(ctx, fd);
    int32_t status = kBadFileID;
    for (const FunctionTableEntry* e = nextHook(ctx, kCloseHook, nullptr); e; e = nextHook(ctx, kCloseHook, e)) {
        if (!e->function) continue;
        status = hookOf<StreamCloseHook>(e)(ctx, fd, entryDataWord(ctx, *e));
        if (status == kBadFileID) continue;
        if (status != kOk) return status;
        if (fd != -1) return kOk;
    }
    return status;
}

// Checked after redirection. Descriptors 1 and 2 always pass. Other descriptors are probed with a
// zero-length write, and a copy target is not checked.
int32_t checkStreamWritable(EngineContext* ctx, int32_t fd) {
    fd = replacedDescriptor(ctx, fd);
    if (isRedirectable(fd)) return kOk;
    // Streams whose writes are accepted without a hook can show output too.
    if (fd == kCaptureStream) return kOk;
    if (fd == 3 && !nextHook(ctx, kWriteHook, nullptr)) return kOk;
    return runChain(ctx, kWriteHook, [&](const FunctionTableEntry* e, intptr_t data) {
        return hookOf<StreamWriteHook>(e)(ctx, fd, "", 0, data);
    });
}

// Probes descriptor 1 as it stands, without redirection. The last entry called is the one that
// claimed it, and its mode gives the newline. Otherwise the result stays "\n". out is zero-padded.
void getStdoutNewline(EngineContext* ctx, char out[3]) {
    out[0] = 10;
    out[1] = out[2] = 0;
    const FunctionTableEntry* answered = nullptr;
    int32_t status = runChain(ctx, kWriteHook, [&](const FunctionTableEntry* e, intptr_t data) {
        answered = e;
        return hookOf<StreamWriteHook>(e)(ctx, 1, "", 0, data);
    });
    if (status != kOk || !answered) return;
    int32_t n = 0;
    const char* newline = newlineOfMode(static_cast<uint8_t>(answered->minIn), &n);
    std::memcpy(out, newline, static_cast<size_t>(n));
}

}  // namespace kvx
