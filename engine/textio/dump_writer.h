// The text sink of the value dump and the one element and array writer that
// the value walker, dumpArrayAsSource and the frame listing share. Internal
// to the dump.
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx::dump {

// Buffer mode margins: at the start of each value and array, and inside a text.
constexpr int32_t kValueMargin = 50;
constexpr int32_t kTextMargin = 10;
// Stream mode: pending text is written out at this many units, or when
// fewer than kFlushRoom units of room remain.
constexpr int32_t kFlushPending = 60;
constexpr int32_t kFlushRoom = 50;
constexpr int32_t kScratchUnits = 256;
// A multi-line row is broken after an item that leaves the line longer.
constexpr int32_t kLineBreakColumn = 59;

class Writer {
public:
    // fd >= 0: stream mode; fd -1: buffer mode into buffer[0 .. capacity).
    Writer(EngineContext* ctx, int32_t fd, char16_t* buffer, int32_t capacity, int32_t* position);

    EngineContext* ctx() const { return ctx_; }
    bool streamMode() const { return fd_ >= 0; }
    int32_t fd() const { return fd_; }
    bool ok() const { return status_ == 0; }
    int32_t status() const { return status_; }
    void fail(int32_t status) {
        if (status_ == 0) status_ = status;
    }

    // The margin test at the start of a value or an array (buffer mode).
    bool startItem();
    void unit(char16_t u);
    void units(const char16_t* text, int32_t n);
    void text(const char* text, int32_t n);
    void text(const char* text);
    // A newline; in stream mode `poll` asks the host break test (501).
    void newline(bool poll);
    // Asks the host break test in stream mode.
    void pollBreak();
    int32_t column() const { return column_; }
    // Writes pending text out (stream mode; a trailing high surrogate waits
    // for its partner unless final); returns the status.
    int32_t flush(bool final = false);

    // Room for a native-class hook to write into directly: in buffer mode
    // the rest of the caller's buffer, else null (the caller provides one).
    char16_t* directRoom(int32_t* capacity);
    void advanceDirect(int32_t n);

private:
    EngineContext* ctx_;
    int32_t fd_;
    char16_t* buffer_;
    int32_t capacity_;
    int32_t* position_;
    int32_t status_ = 0;
    int32_t column_ = 0;
    int32_t pending_ = 0;
    char16_t scratch_[kScratchUnits];
};

// One 2-D array as the writer sees it; elements in storage order.
enum class ArrayKind { Double, Single, Integer, Char, Logical };
struct ArraySpec {
    ArrayKind kind = ArrayKind::Double;
    const void* real = nullptr;
    const void* imaginary = nullptr;  // double or single only
    int64_t rows = 0;
    int64_t cols = 0;
    int32_t bytes = 8;  // integer element size
    bool isUnsigned = false;
};

// The matrix or char text of the array with its class wrapper or suffix.
void writeArray(Writer& w, const ArraySpec& a, bool singleLine, int32_t precision);
// A char row as a quoted, escaped string.
void writeQuoted(Writer& w, const char16_t* text, int64_t n);

}  // namespace kvx::dump
