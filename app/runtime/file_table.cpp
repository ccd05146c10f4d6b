// The file table behind fopen and the file stream hooks.
#include "app/runtime/file_table.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "engine/context/status.h"
#include "engine/textio/streams.h"
#include "engine/textio/text_conversion.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/values/strings.h"
#include "engine/vm/exec_errors.h"

namespace kvx {

namespace {

// Bytes read ahead per refill of a slot's buffer.
constexpr int32_t kReadAhead = 64 * 1024;
// How long one wait for a pipe polls before asking the host whether to stop.
constexpr int kWaitSliceMs = 100;

struct FileSlot {
    int fd = -1;                 // the open file, -1 when the slot is free
    bool text = false;           // text mode: line ends converted
    bool crPending = false;      // the last byte written or read in text mode was a CR
    bool lineEndedAtCr = false;  // raw mode: the last line read ended at a CR
    bool pipe = false;           // a FIFO opened without blocking: reads wait in poll
    // Read-ahead: the bytes buffer[head, tail) were read from the file but
    // not yet delivered, so the file's own position is ahead by tail - head.
    std::unique_ptr<char[]> buffer;
    int32_t head = 0;
    int32_t tail = 0;

    int32_t buffered() const { return tail - head; }
};

struct FileTable {
    std::mutex lock;
    FileSlot slots[kFileTableSlots];
    int32_t base = -1;  // the first reserved descriptor, -1 before the first fopen
};

FileTable& table() {
    static FileTable files;
    return files;
}

// The slot of descriptor d when it is open, else null. Called with the lock held.
FileSlot* openSlot(int32_t d) {
    FileTable& t = table();
    if (t.base < 0 || d < t.base || d - t.base >= kFileTableSlots) return nullptr;
    FileSlot& slot = t.slots[d - t.base];
    return slot.fd >= 0 ? &slot : nullptr;
}

void closeSlot(FileSlot& slot) {
    if (slot.fd >= 0) ::close(slot.fd);
    slot = FileSlot{};
}

bool writeAll(int fd, const char* bytes, size_t n) {
    while (n > 0) {
        const ssize_t done = ::write(fd, bytes, n);
        if (done < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += done;
        n -= static_cast<size_t>(done);
    }
    return true;
}

// Waits until fd can be read or its writer went away, asking the host
// between slices whether to stop: 0, or 501 on a cancel request.
int32_t waitReadable(EngineContext* ctx, int fd) {
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, kWaitSliceMs);
        if (ready > 0) return kOk;
        if (ready < 0 && errno != EINTR) return kOk;  // the read reports the failure
        if (ctx != nullptr && pollUserBreak(ctx)) return kHalted;
    }
}

// One read(2), retried when interrupted; a pipe without data is waited for.
// *got: bytes read, 0 at the end. 0, 303 or 501.
int32_t readSome(EngineContext* ctx, const FileSlot& slot, char* buffer, size_t n, int32_t* got) {
    *got = 0;
    for (;;) {
        const ssize_t done = ::read(slot.fd, buffer, n);
        if (done >= 0) {
            *got = static_cast<int32_t>(done);
            return kOk;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN || !slot.pipe) return kIoErr;
        if (int32_t status = waitReadable(ctx, slot.fd)) return status;
    }
}

// Refills the empty read-ahead: 0 with bytes buffered, 306 at the end of
// the file, 303 or 501.
int32_t refill(EngineContext* ctx, FileSlot& slot) {
    if (!slot.buffer) slot.buffer = std::make_unique<char[]>(kReadAhead);
    slot.head = slot.tail = 0;
    int32_t got = 0;
    if (int32_t status = readSome(ctx, slot, slot.buffer.get(), kReadAhead, &got)) return status;
    slot.tail = got;
    return got == 0 ? kEof : kOk;
}

// Up to n bytes as they are in the file, the read-ahead first: *count
// bytes, fewer than n only at the end of the file. 0, 303 or 501.
int32_t readBytes(EngineContext* ctx, FileSlot& slot, char* out, int32_t n, int32_t* count) {
    int32_t done = 0;
    while (done < n) {
        if (slot.buffered() > 0) {
            const int32_t take = slot.buffered() < n - done ? slot.buffered() : n - done;
            std::memcpy(out + done, slot.buffer.get() + slot.head, static_cast<size_t>(take));
            slot.head += take;
            done += take;
            continue;
        }
        int32_t status = kOk;
        if (n - done >= kReadAhead) {
            // Large requests go straight into the caller's buffer.
            int32_t got = 0;
            status = readSome(ctx, slot, out + done, static_cast<size_t>(n - done), &got);
            done += got;
            if (status == kOk && got == 0) break;
        } else {
            status = refill(ctx, slot);
            if (status == kEof) break;
        }
        if (status != kOk) {
            *count = done;
            return status;
        }
    }
    *count = done;
    return kOk;
}

// Gives the unread read-ahead back to the file, so that its position is
// the reader's again (before a write or a seek). A pipe keeps it: what was
// read from it cannot be put back, and its writes do not meet its reads.
void returnReadAhead(FileSlot& slot) {
    if (slot.buffered() > 0 && ::lseek(slot.fd, -static_cast<off_t>(slot.buffered()), SEEK_CUR) < 0) return;
    slot.head = slot.tail = 0;
}

// The reader's position in the file, or -1.
off_t readerPosition(const FileSlot& slot) {
    const off_t position = ::lseek(slot.fd, 0, SEEK_CUR);
    return position < 0 ? -1 : position - slot.buffered();
}

// The offset of the first LF or CR among n bytes, or n.
int32_t lineEndIn(const char* bytes, int32_t n) {
    const void* lf = std::memchr(bytes, '\n', static_cast<size_t>(n));
    const int32_t end = lf != nullptr ? static_cast<int32_t>(static_cast<const char*>(lf) - bytes) : n;
    const void* cr = std::memchr(bytes, '\r', static_cast<size_t>(end));
    return cr != nullptr ? static_cast<int32_t>(static_cast<const char*>(cr) - bytes) : end;
}

// One line (the "+read" hook's line requests): at most n bytes up to and
// including the first LF or CR, which is stored as 10. The LF of a CR LF
// pair is skipped at the start of the next line read. Text and raw mode
// read lines alike. 0 with *count bytes, 306 when nothing was left, 303, 501.
int32_t readOneLine(EngineContext* ctx, FileSlot& slot, char* out, int32_t n, int32_t* count) {
    bool& afterCr = slot.text ? slot.crPending : slot.lineEndedAtCr;
    int32_t done = 0;
    while (done < n) {
        if (slot.buffered() == 0) {
            const int32_t status = refill(ctx, slot);
            if (status == kEof) break;
            if (status != kOk) {
                *count = done;
                return status;
            }
        }
        const char* bytes = slot.buffer.get();
        if (afterCr) {
            afterCr = false;
            if (bytes[slot.head] == '\n') {
                ++slot.head;
                continue;
            }
        }
        const int32_t take = slot.buffered() < n - done ? slot.buffered() : n - done;
        int32_t k = lineEndIn(bytes + slot.head, take);
        std::memcpy(out + done, bytes + slot.head, static_cast<size_t>(k));
        done += k;
        slot.head += k;
        if (k < take) {
            afterCr = bytes[slot.head] == '\r';
            ++slot.head;
            out[done++] = '\n';
            break;
        }
    }
    *count = done;
    return done == 0 && n > 0 ? kEof : kOk;
}

// The char array at depth as UTF-8 (the wrong-type error of a narrow string otherwise).
int32_t utf8Argument(EngineContext* ctx, int32_t depth, std::string* text) {
    if (!isCharValue(ctx, depth)) return kWrongType;
    char16_t* units = nullptr;
    int32_t length = 0;
    const int32_t status = getCharArrayText(ctx, depth, &units, &length);
    if (status != kOk) return status;
    *text = utf16ToUtf8(std::u16string_view(units, static_cast<size_t>(length)));
    return kOk;
}

// The mode: none or empty for "r"; else "r", "a" or "w", then at most one
// of "t", "T", "q" (text mode), "b" or "+". 109 for anything else.
int32_t parseMode(const std::string& mode, char* kind, bool* text) {
    *kind = mode.empty() ? 'r' : mode[0];
    *text = false;
    if (*kind != 'r' && *kind != 'a' && *kind != 'w') return kUnknownOpt;
    if (mode.size() > 2) return kUnknownOpt;
    if (mode.size() == 2) {
        const char second = mode[1];
        if (second == 't' || second == 'T' || second == 'q') *text = true;
        else if (second != 'b' && second != '+') return kUnknownOpt;
    }
    return kOk;
}

// Opens `name` for `mode` ('r', 'a' or 'w'): 0 and the descriptor, or -1
// when the file cannot be opened. A directory is refused like a missing
// file. A FIFO to read is opened without blocking and waited for (data or
// its writer's end) in slices that ask the host whether to stop: 501 then.
int32_t openFile(EngineContext* ctx, const std::string& name, char mode, int* out, bool* pipe) {
    *out = -1;
    *pipe = false;
    if (name.find('\0') != std::string::npos) return kOk;
    int flags = O_CLOEXEC;
    if (mode == 'r') flags |= O_RDONLY | O_NONBLOCK;
    else if (mode == 'a') flags |= O_RDWR;
    else flags |= O_RDWR | O_CREAT | O_TRUNC;
    int fd = -1;
    do {
        fd = ::open(name.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return kOk;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(fd);
        return kOk;
    }
    if (mode == 'r' && S_ISFIFO(info.st_mode)) {
        if (int32_t status = waitReadable(ctx, fd)) {
            ::close(fd);
            return status;
        }
        *pipe = true;
    } else if (mode == 'r' && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return kOk;
    }
    if (mode == 'a' && ::lseek(fd, 0, SEEK_END) < 0) {
        ::close(fd);
        return kOk;
    }
    *out = fd;
    return kOk;
}

}  // namespace

int32_t builtinFopen(EngineContext* ctx, int32_t nargin, int32_t, intptr_t) {
    FileTable& t = table();
    {
        std::lock_guard<std::mutex> guard(t.lock);
        if (t.base < 0) t.base = reserveFileIds(ctx, kFileDescriptorBlock);
    }
    std::string name, mode;
    int32_t status = utf8Argument(ctx, nargin - 1, &name);
    if (status == kOk && nargin > 1) status = utf8Argument(ctx, 0, &mode);
    if (status != kOk) return status;
    if ((status = dropValues(ctx, 0, nargin)) != kOk) return status;
    if (name.empty()) return pushDouble(ctx, -1);
    char kind = 'r';
    bool text = false;
    {
        std::lock_guard<std::mutex> guard(t.lock);
        int32_t slot = 0;
        while (slot < kFileTableSlots && t.slots[slot].fd >= 0) ++slot;
        if (slot == kFileTableSlots) return kTooManyOpenFiles;
    }
    if ((status = parseMode(mode, &kind, &text)) != kOk) return status;
    // Opened without the lock: waiting for a pipe's writer must not hold
    // up the other files.
    int fd = -1;
    bool pipe = false;
    if ((status = openFile(ctx, name, kind, &fd, &pipe)) != kOk) return status;
    if (fd < 0) return pushDouble(ctx, -1);
    std::lock_guard<std::mutex> guard(t.lock);
    int32_t slot = 0;
    while (slot < kFileTableSlots && t.slots[slot].fd >= 0) ++slot;
    if (slot == kFileTableSlots) {
        ::close(fd);
        return kTooManyOpenFiles;
    }
    t.slots[slot] = FileSlot{};
    t.slots[slot].fd = fd;
    t.slots[slot].text = text;
    t.slots[slot].pipe = pipe;
    return pushDouble(ctx, t.base + slot);
}

int32_t fileTableWrite(EngineContext*, int32_t fd, const char* text, int32_t length, intptr_t) {
    std::lock_guard<std::mutex> guard(table().lock);
    FileSlot* slot = openSlot(fd);
    if (slot == nullptr) return kBadFileID;
    if (length <= 0) return kOk;
    returnReadAhead(*slot);
    slot->lineEndedAtCr = false;
    if (!slot->text) return writeAll(slot->fd, text, static_cast<size_t>(length)) ? kOk : kIoErr;
    int32_t i = 0;
    while (i < length) {
        int32_t run = i;
        while (run < length && text[run] != '\r' && text[run] != '\n') ++run;
        if (run > i) {
            if (!writeAll(slot->fd, text + i, static_cast<size_t>(run - i))) return kIoErr;
            slot->crPending = false;
            i = run;
            continue;
        }
        const char c = text[i++];
        if (slot->crPending && c == '\n') {
            slot->crPending = false;
            continue;
        }
        if (!writeAll(slot->fd, "\n", 1)) return kIoErr;
        slot->crPending = c == '\r';
    }
    return kOk;
}

int32_t fileTableRead(EngineContext* ctx, int32_t fd, char* buffer, int32_t size, int32_t* count, intptr_t) {
    std::lock_guard<std::mutex> guard(table().lock);
    FileSlot* slot = openSlot(fd);
    if (slot == nullptr) return kBadFileID;
    *count = 0;
    if (size < 0) return readOneLine(ctx, *slot, buffer, -size, count);
    if (size == 0) return kOk;
    slot->lineEndedAtCr = false;
    if (!slot->text) {
        const int32_t status = readBytes(ctx, *slot, buffer, size, count);
        if (status != kOk) return status;
        return *count == 0 ? kEof : kOk;
    }
    int32_t kept = 0;
    bool readAny = false;
    char last = 0;
    while (kept < size) {
        int32_t got = 0;
        const int32_t status = readBytes(ctx, *slot, buffer + kept, size - kept, &got);
        if (status != kOk) {
            *count = kept;
            return status;
        }
        if (got == 0) break;
        readAny = true;
        const int32_t end = kept + got;
        for (int32_t i = kept; i < end; ++i) {
            const char c = buffer[i];
            last = c;
            if (c == '\r') {
                buffer[kept++] = '\n';
                slot->crPending = true;
            } else if (c == '\n' && slot->crPending) {
                slot->crPending = false;
            } else {
                buffer[kept++] = c;
                slot->crPending = false;
            }
        }
    }
    if (readAny) slot->crPending = last == '\r';
    *count = kept;
    return readAny ? kOk : kEof;
}

int32_t fileTableClose(EngineContext*, int32_t fd, intptr_t) {
    FileTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    if (fd == -1) {
        for (FileSlot& slot : t.slots) closeSlot(slot);
        return kOk;
    }
    FileSlot* slot = openSlot(fd);
    if (slot == nullptr) return kBadFileID;
    closeSlot(*slot);
    return kOk;
}

int32_t fileTableControl(EngineContext*, int32_t fd, int32_t op, int32_t* value, intptr_t) {
    std::lock_guard<std::mutex> guard(table().lock);
    FileSlot* slot = openSlot(fd);
    if (slot == nullptr) return kBadFileID;
    switch (op) {
        case kStreamEof: {
            if (slot->buffered() > 0) {
                *value = 0;
                return kOk;
            }
            const off_t position = ::lseek(slot->fd, 0, SEEK_CUR);
            struct stat info {};
            if (position < 0 || ::fstat(slot->fd, &info) != 0) return kIoErr;
            *value = position >= info.st_size ? 1 : 0;
            return kOk;
        }
        case kStreamSeekStart:
        case kStreamSeekCurrent:
        case kStreamSeekEnd: {
            // From the reader's position: the read-ahead goes back first.
            returnReadAhead(*slot);
            if (slot->buffered() > 0) return kIoErr;
            slot->crPending = slot->lineEndedAtCr = false;
            const int whence = op == kStreamSeekStart ? SEEK_SET : op == kStreamSeekCurrent ? SEEK_CUR : SEEK_END;
            return ::lseek(slot->fd, static_cast<off_t>(*value), whence) < 0 ? kIoErr : kOk;
        }
        case kStreamTell: {
            const off_t position = readerPosition(*slot);
            if (position < 0) return kIoErr;
            *value = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(position)));
            return kOk;
        }
        case kStreamFlush:
            return kOk;  // every write goes straight to the system
        default:
            return kIllegal;
    }
}

void closeAllTableFiles() {
    FileTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    for (FileSlot& slot : t.slots) closeSlot(slot);
}

}  // namespace kvx
