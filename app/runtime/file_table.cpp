// The file table behind fopen and the file stream hooks.
#include "app/runtime/file_table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

#include "engine/context/status.h"
#include "engine/textio/streams.h"
#include "engine/textio/text_conversion.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/values/strings.h"

namespace kvx {

namespace {

struct FileSlot {
    int fd = -1;              // the open file, -1 when the slot is free
    bool text = false;        // text mode: line ends converted
    bool crPending = false;   // the last byte written or read in text mode was a CR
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

// One read(2), retried when interrupted: bytes read, 0 at the end, -1 on failure.
ssize_t readSome(int fd, char* buffer, size_t n) {
    for (;;) {
        const ssize_t got = ::read(fd, buffer, n);
        if (got >= 0 || errno != EINTR) return got;
    }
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

// Opens `name` for `mode` ('r', 'a' or 'w'): the descriptor, or -1. A
// directory is refused like a missing file.
int openFile(const std::string& name, char mode) {
    if (name.find('\0') != std::string::npos) return -1;
    int flags = O_CLOEXEC;
    if (mode == 'r') flags |= O_RDONLY;
    else if (mode == 'a') flags |= O_RDWR;
    else flags |= O_RDWR | O_CREAT | O_TRUNC;
    int fd = -1;
    do {
        fd = ::open(name.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    if (mode == 'a' && ::lseek(fd, 0, SEEK_END) < 0) {
        ::close(fd);
        return -1;
    }
    return fd;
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
    std::lock_guard<std::mutex> guard(t.lock);
    int32_t slot = 0;
    while (slot < kFileTableSlots && t.slots[slot].fd >= 0) ++slot;
    if (slot == kFileTableSlots) return kTooManyOpenFiles;
    const char kind = mode.empty() ? 'r' : mode[0];
    if (kind != 'r' && kind != 'a' && kind != 'w') return kUnknownOpt;
    const bool text = mode.size() > 1 && (mode[1] == 't' || mode[1] == 'T' || mode[1] == 'q');
    const int fd = openFile(name, kind);
    if (fd < 0) return pushDouble(ctx, -1);
    t.slots[slot].fd = fd;
    t.slots[slot].text = text;
    t.slots[slot].crPending = false;
    return pushDouble(ctx, t.base + slot);
}

int32_t fileTableWrite(EngineContext*, int32_t fd, const char* text, int32_t length, intptr_t) {
    std::lock_guard<std::mutex> guard(table().lock);
    FileSlot* slot = openSlot(fd);
    if (slot == nullptr) return kBadFileID;
    if (length <= 0) return kOk;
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

int32_t fileTableRead(EngineContext*, int32_t fd, char* buffer, int32_t size, int32_t* count, intptr_t) {
    std::lock_guard<std::mutex> guard(table().lock);
    FileSlot* slot = openSlot(fd);
    if (slot == nullptr) return kBadFileID;
    *count = 0;
    if (size <= 0) return kOk;
    if (!slot->text) {
        int32_t n = 0;
        while (n < size) {
            const ssize_t got = readSome(slot->fd, buffer + n, static_cast<size_t>(size - n));
            if (got < 0) {
                *count = n;
                return kIoErr;
            }
            if (got == 0) break;
            n += static_cast<int32_t>(got);
        }
        *count = n;
        return n == 0 ? kEof : kOk;
    }
    int32_t kept = 0;
    bool readAny = false;
    char last = 0;
    while (kept < size) {
        const ssize_t got = readSome(slot->fd, buffer + kept, static_cast<size_t>(size - kept));
        if (got < 0) {
            *count = kept;
            return kIoErr;
        }
        if (got == 0) break;
        readAny = true;
        const int32_t end = kept + static_cast<int32_t>(got);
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
            const off_t position = ::lseek(slot->fd, 0, SEEK_CUR);
            struct stat info {};
            if (position < 0 || ::fstat(slot->fd, &info) != 0) return kIoErr;
            *value = position >= info.st_size ? 1 : 0;
            return kOk;
        }
        case kStreamSeekStart:
        case kStreamSeekCurrent:
        case kStreamSeekEnd: {
            const int whence = op == kStreamSeekStart ? SEEK_SET : op == kStreamSeekCurrent ? SEEK_CUR : SEEK_END;
            return ::lseek(slot->fd, static_cast<off_t>(*value), whence) < 0 ? kIoErr : kOk;
        }
        case kStreamTell: {
            const off_t position = ::lseek(slot->fd, 0, SEEK_CUR);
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
