// The scanf engine (sscanf, fscanf) and line reading (fgetl, fgets).
#include "engine/textio/scan.h"

#include <charconv>
#include <cmath>
#include <algorithm>
#include <cstring>

#include "engine/textio/numtext.h"
#include "engine/textio/streams.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/values/strings.h"
#include "engine/vm/kernel_cancel.h"

namespace kvx {
namespace {

bool isBlankUnit(char16_t u) { return u == ' ' || u == '\t'; }

int32_t digitOf(char16_t u, int32_t radix) {
    int32_t d = -1;
    if (u >= '0' && u <= '9') d = u - '0';
    else if (u >= 'a' && u <= 'f') d = u - 'a' + 10;
    else if (u >= 'A' && u <= 'F') d = u - 'A' + 10;
    return d < radix ? d : -1;
}

// The input as the conversions see it: a position, and a width that limits
// the units one conversion may take (0: no limit).
struct Cursor {
    const char16_t* text;
    int32_t length;
    int32_t pos = 0;
    int32_t limit = 0;  // position the current conversion may not pass

    bool more() const { return pos < length && pos < limit; }
    char16_t peek() const { return text[pos]; }
    void begin(int32_t width) {
        limit = width > 0 && width < length - pos ? pos + width : length;
    }
    void skipBlanks() {
        while (pos < length && isBlankUnit(text[pos])) ++pos;
    }
};

// Digits of a radix into *value; false when there is none.
bool readDigits(Cursor& c, int32_t radix, double* value) {
    double v = 0;
    int32_t n = 0;
    for (int32_t d; c.more() && (d = digitOf(c.peek(), radix)) >= 0; ++c.pos, ++n) v = v * radix + d;
    *value = v;
    return n > 0;
}

// An optional sign; returns -1 or 1.
double readSign(Cursor& c) {
    if (c.more() && (c.peek() == '-' || c.peek() == '+')) return c.text[c.pos++] == '-' ? -1 : 1;
    return 1;
}

bool convertDecimal(Cursor& c, double* value) {
    const double sign = readSign(c);
    if (!readDigits(c, 10, value)) return false;
    *value *= sign;
    return true;
}

// [sign] (digit | ".") digits ["." digits] [(e|E) [sign] digits]
bool convertFloat(Cursor& c, double* value) {
    char text[400];
    int32_t n = 0;
    auto keep = [&](char16_t u) {
        if (n + 1 < static_cast<int32_t>(sizeof text)) text[n++] = static_cast<char>(u);
    };
    if (c.more() && (c.peek() == '-' || c.peek() == '+')) keep(c.text[c.pos++]);
    if (!c.more() || !((c.peek() >= '0' && c.peek() <= '9') || c.peek() == '.')) return false;
    bool digits = false;
    while (c.more() && c.peek() >= '0' && c.peek() <= '9') {
        keep(c.text[c.pos++]);
        digits = true;
    }
    if (c.more() && c.peek() == '.') {
        keep(c.text[c.pos++]);
        while (c.more() && c.peek() >= '0' && c.peek() <= '9') {
            keep(c.text[c.pos++]);
            digits = true;
        }
    }
    if (digits && c.more() && (c.peek() == 'e' || c.peek() == 'E')) {
        // The exponent is taken only when digits follow.
        int32_t p = c.pos + 1;
        if (p < c.limit && (c.text[p] == '-' || c.text[p] == '+')) ++p;
        if (p < c.limit && c.text[p] >= '0' && c.text[p] <= '9') {
            while (c.pos < p) keep(c.text[c.pos++]);
            while (c.more() && c.peek() >= '0' && c.peek() <= '9') keep(c.text[c.pos++]);
        }
    }
    *value = 0;
    if (!digits) return true;  // a lone point reads as 0
    const char* start = text[0] == '+' ? text + 1 : text;
    const auto r = std::from_chars(start, text + n, *value, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        const char* e = start;
        while (e < text + n && *e != 'e' && *e != 'E') ++e;
        const bool tiny = e + 1 < text + n && e[1] == '-';
        *value = (tiny ? 0.0 : HUGE_VAL) * (text[0] == '-' ? -1 : 1);
    }
    return true;
}

// [sign] digit, with "0x" (hexadecimal), "0b" (binary), "0" (octal) or
// decimal digits; the prefixes do not count toward the width.
bool convertInteger(Cursor& c, double* value) {
    const double sign = readSign(c);
    if (!c.more() || c.peek() < '0' || c.peek() > '9') return false;
    int32_t radix = 10;
    if (c.peek() == '0' && c.pos + 1 < c.length) {
        const char16_t next = c.text[c.pos + 1];
        const int32_t wanted = (next == 'x' || next == 'X') ? 16 : (next == 'b' || next == 'B') ? 2 : 0;
        if (wanted != 0 && c.pos + 2 < c.length && digitOf(c.text[c.pos + 2], wanted) >= 0) {
            c.pos += 2;
            if (c.limit < c.length) c.limit = c.limit + 2 > c.length ? c.length : c.limit + 2;
            radix = wanted;
        } else {
            radix = 8;
        }
    }
    readDigits(c, radix, value);
    *value *= sign;
    return true;
}

// The stored values grow above the data-stack top. When the input lies
// above them in the free space, they may take its consumed part but never
// reach the units not yet read.
struct Store {
    double* values;
    int64_t room;
    const Cursor* input = nullptr;  // the input when it lies above the values
    int64_t count = 0;
    bool add(double v) {
        if (count >= room) return false;
        if (input != nullptr &&
            reinterpret_cast<const char*>(values + count + 1) > reinterpret_cast<const char*>(input->text + input->pos))
            return false;
        values[count++] = v;
        return true;
    }
};

}  // namespace

int32_t scanText(EngineContext* ctx, const char16_t* input, int32_t length, int32_t nargout) {
    const int32_t outputs = nargout < 1 ? 1 : nargout > 3 ? 3 : nargout;
    const int32_t descTop = ctx->descTop, dataTop = ctx->dataTop;
    auto failed = [&](int32_t st) {
        ctx->descTop = descTop;
        ctx->dataTop = dataTop;
        return st;
    };
    for (int32_t i = 1; i < outputs; ++i)
        if (int32_t st = pushDouble(ctx, 0)) return failed(st);
    const int32_t formatDepth = outputs - 1;
    char16_t* format = nullptr;
    int32_t formatLength = 0;
    if (isCharValue(ctx, formatDepth) != 1 || getCharArrayText(ctx, formatDepth, &format, &formatLength) != kOk)
        return failed(kWrongType47);
    if (formatLength == 0) {
        if (int32_t st = pushEmpty(ctx)) return failed(st);
        return kOk;
    }

    // Room for the values: the free cells less a margin for the result's
    // descriptor and header.
    Store store{reinterpret_cast<double*>(kvx::dataTop(ctx)), freeDataCells(ctx) - 4};
    Cursor c{input, length};
    if (reinterpret_cast<const char*>(input) >= reinterpret_cast<const char*>(store.values)) store.input = &c;
    // A long scan stays cancellable: the units it passes count as work.
    KernelCancelScope scope(ctx);
    int32_t counted = 0;
    int32_t conversions = 0;
    bool numeric = false;
    int32_t f = 0;
    int32_t passStart = 0;
    int64_t passStored = 0;
    bool done = false;
    while (!done) {
        if (kernelWork(c.pos - counted + 1)) return failed(scope.status());
        counted = c.pos;
        if (f >= formatLength) {
            // A whole pass that took no input and stored nothing ends the
            // scan; so does input used up.
            if ((c.pos == passStart && store.count == passStored) || c.pos >= length) break;
            f = 0;
            passStart = c.pos;
            passStored = store.count;
        }
        const char16_t u = format[f];
        if (isBlankUnit(u)) {
            c.skipBlanks();
            ++f;
            continue;
        }
        if (u != '%') {
            if (c.pos < length && input[c.pos] == u) {
                ++c.pos;
                ++f;
                continue;
            }
            break;
        }
        // "%" [*] [width] letter
        int32_t p = f + 1;
        bool suppress = false;
        if (p < formatLength && format[p] == '*') {
            suppress = true;
            ++p;
        }
        int32_t width = 0;
        while (p < formatLength && format[p] >= '0' && format[p] <= '9') {
            if (width < 100000000) width = width * 10 + (format[p] - '0');
            ++p;
        }
        const char16_t letter = p < formatLength ? format[p] : 0;
        double value = 0;
        bool stored = true;
        switch (letter) {
            case '%':
                if (c.pos < length && input[c.pos] == '%') {
                    ++c.pos;
                    f = p + 1;
                    continue;
                }
                done = true;
                continue;
            case 'c':
                if (c.pos >= length) {
                    done = true;
                    continue;
                }
                value = input[c.pos++];
                break;
            case 'd':
            case 'e':
            case 'f':
            case 'g':
            case 'i':
            case 'o':
            case 'x': {
                c.skipBlanks();
                c.begin(width);
                bool ok = false;
                if (letter == 'd') ok = convertDecimal(c, &value);
                else if (letter == 'i') ok = convertInteger(c, &value);
                else if (letter == 'o') ok = readDigits(c, 8, &value);
                else if (letter == 'x') ok = readDigits(c, 16, &value);
                else ok = convertFloat(c, &value);
                if (!ok) {
                    done = true;
                    continue;
                }
                numeric = true;
                break;
            }
            case 's': {
                c.skipBlanks();
                c.begin(width);
                while (c.more() && !isBlankUnit(c.peek())) {
                    if (!suppress && !store.add(c.text[c.pos])) return failed(kDataOverflow);
                    ++c.pos;
                }
                stored = false;
                break;
            }
            default:
                // Any other letter takes no input; the format moves on past
                // it and the two characters after it.
                f = p + 3;
                continue;
        }
        ++conversions;
        if (stored && !suppress && !store.add(value)) return failed(kDataOverflow);
        f = p + 1;
    }

    // The result: a column of doubles, or a char row when only %c and %s
    // stored values.
    const int64_t n = store.count;
    if (!numeric && n > 0) {
        // Units in place at the start, then moved above the row's header;
        // the push zeroes the last cell, which is restored.
        auto* units = reinterpret_cast<char16_t*>(store.values);
        for (int64_t k = 0; k < n; ++k) units[k] = static_cast<char16_t>(store.values[k]);
        constexpr int64_t kHeaderBytes = 16;
        std::memmove(reinterpret_cast<char*>(units) + kHeaderBytes, units, static_cast<size_t>(n) * 2);
        const int64_t lastCell = (kHeaderBytes + 2 * n - 1) / 8;
        uint64_t saved = 0;
        std::memcpy(&saved, reinterpret_cast<uint64_t*>(units) + lastCell, 8);
        char16_t* row = nullptr;
        if (n > kMaxIntegerElements) return failed(kDataOverflow);
        if (int32_t st = pushStringBuffer(ctx, static_cast<int32_t>(n), &row)) return failed(st);
        std::memcpy(reinterpret_cast<uint64_t*>(units) + lastCell, &saved, 8);
        const int64_t used = kHeaderBytes + 2 * n;
        std::memset(reinterpret_cast<char*>(units) + used, 0, static_cast<size_t>((lastCell + 1) * 8 - used));
    } else if (n == 0) {
        if (int32_t st = pushEmpty(ctx)) return failed(st);
    } else {
        if (n > kMaxPlainDoubles) return failed(kDataOverflow);
        double* column = nullptr;  // already holds the values
        if (int32_t st = pushMatrix(ctx, static_cast<int32_t>(n), 1, &column, nullptr)) return failed(st);
    }
    if (outputs >= 2) *reinterpret_cast<double*>(valueData(ctx, 1)) = conversions;
    if (outputs >= 3) *reinterpret_cast<double*>(valueData(ctx, 2)) = c.pos;
    return kOk;
}

int32_t descriptorArgument(EngineContext* ctx, int32_t depth, int32_t* fd) {
    double v = 0;
    if (getRealScalar(ctx, depth, &v) != kOk || !std::isfinite(v)) return kWrongType47;
    if (v > 2147483647.0 || v < -2147483648.0) return kBadFileID;
    *fd = static_cast<int32_t>(v);
    return kOk;
}

namespace {

// The most bytes one character takes in a host encoding: an undecodable
// run shorter than this at the end of what was read may be a character cut
// by the read, and waits for its next bytes.
constexpr int32_t kMaxCharBytes = 4;

// Whether the n bytes (n >= 1) are the start of a UTF-8 sequence that the
// next bytes may complete.
bool isCutUtf8(const uint8_t* b, int32_t n) {
    const int32_t length = (b[0] & 0xE0) == 0xC0 ? 2 : (b[0] & 0xF0) == 0xE0 ? 3 : (b[0] & 0xF8) == 0xF0 ? 4 : 0;
    if (n >= length) return false;
    for (int32_t i = 1; i < n; ++i)
        if ((b[i] & 0xC0) != 0x80) return false;
    return true;
}

}  // namespace

int32_t readLine(EngineContext* ctx, int32_t resumeOffset, int32_t fd, bool strip, char16_t* buffer, int32_t size,
                 int32_t* length, bool* full) {
    int32_t r = resumeOffset < 0 ? 0 : resumeOffset > size ? size : resumeOffset;
    *length = r;
    int32_t got = 0;
    int32_t st;
    bool cut = false;
    if (ctx->decoder == nullptr) {
        // Bytes after the units read before, widened in place.
        auto* bytes = reinterpret_cast<char*>(buffer + r);
        st = readStream(ctx, fd, bytes, size - r, 1, &got);
        if (got < 0) got = 0;
        if (got > size - r) got = size - r;
        // The room for bytes is used up and the last byte is no line end.
        cut = got == size - r && (got == 0 || bytes[got - 1] != 10);
        for (int32_t i = got - 1; i >= 0; --i) buffer[r + i] = static_cast<uint8_t>(bytes[i]);
        *length = r + got;
    } else {
        // Bytes into the second half, decoded to units after those read
        // before; the line holds at most half the buffer's units. A byte
        // gives at most one unit, so a read of as many bytes as units are
        // left cannot overrun the line; a character cut at the end of a
        // read is completed a byte at a time, so that a character the line
        // has no room for is the last one read, and is held back for the
        // next read of the stream.
        const int32_t half = size / 2;
        auto* bytes = reinterpret_cast<uint8_t*>(buffer + half);
        int32_t capacity = 2 * (size - half);  // bytes the second half holds
        // A line of a unit or two leaves too little room there for the
        // bytes of one character.
        uint8_t small[2 * kMaxCharBytes];
        if (capacity < 2 * kMaxCharBytes) {
            bytes = small;
            capacity = static_cast<int32_t>(sizeof small);
        }
        int32_t units = r;
        int32_t have = 0;      // bytes read; those from `at` on are not decoded yet
        int32_t at = 0;
        bool ended = false;    // the line's end or the stream's end was read
        bool waiting = false;  // the stream has nothing more yet (502)
        bool noRoom = false;   // a character did not fit the line
        st = kOk;
        // The engine's own UTF-8 decoder keeps ASCII bytes as they are:
        // those need no call.
        const bool utf8 = ctx->decoder == utf8DecodeCallback;
        // What is left is held back for the next read of the stream (lost
        // only when every row of the store is taken).
        auto holdBackRest = [&] {
            holdBackBytes(ctx, fd, bytes + at, have - at);
            at = have;
        };
        for (;;) {
            while (at < have) {
                if (units >= half) {
                    noRoom = true;
                    holdBackRest();
                    break;
                }
                if (utf8) {
                    const int32_t limit = std::min(have - at, half - units);
                    // The bytes lie in the buffer's second half, the units in
                    // its first; eight at a time while none has its top bit set.
                    const uint8_t* __restrict from = bytes + at;
                    char16_t* __restrict to = buffer + units;
                    int32_t run = 0;
                    for (uint64_t word; run + 8 <= limit; run += 8) {
                        std::memcpy(&word, from + run, 8);
                        if ((word & 0x8080808080808080u) != 0) break;
                        for (int32_t k = 0; k < 8; ++k) to[run + k] = from[run + k];
                    }
                    for (; run < limit && from[run] < 0x80; ++run) to[run] = from[run];
                    units += run;
                    at += run;
                    if (run > 0) continue;
                }
                char16_t decoded[2] = {0, 0};
                int32_t position = at;
                const int32_t n = ctx->decoder(bytes, decoded, &position, have);
                if (n <= 0 && !ended && (utf8 ? isCutUtf8(bytes + at, have - at) : have - at < kMaxCharBytes)) {
                    // A character cut by the read: its next bytes are read
                    // one by one, or it waits with the stream.
                    if (waiting) holdBackRest();
                    break;
                }
                if (position <= at) position = at + 1;
                if (position > have) position = have;
                const int32_t count = n < 0 ? 0 : n > 2 ? 2 : n;
                // A character too long for the line goes to the next read; an
                // empty line takes it whole, or a limit of one unit would
                // never get past a character of two.
                if (units + count > half && (units > 0 || count > size)) {
                    noRoom = true;
                    holdBackRest();
                    break;
                }
                for (int32_t k = 0; k < count; ++k) buffer[units++] = decoded[k];
                at = position;
            }
            if (waiting || noRoom || ended || units >= half) break;
            // Undecoded bytes move to the start; then read on: as many bytes
            // as units are left, or the next byte of a cut character.
            const int32_t tail = have - at;
            if (tail > 0 && at > 0) std::memmove(bytes, bytes + at, static_cast<size_t>(tail));
            have = tail;
            at = 0;
            int32_t request = tail > 0 ? 1 : half - units;
            if (request > capacity - have) request = capacity - have;
            if (request <= 0) break;
            got = 0;
            st = readStream(ctx, fd, reinterpret_cast<char*>(bytes + have), request, 1, &got);
            if (got < 0) got = 0;
            if (got > request) got = request;
            have += got;
            if (st == kStatusNoInput) {
                // The whole characters that arrived are the line so far.
                waiting = true;
                continue;
            }
            if (st != kOk && st != kEof) break;
            ended = st == kEof || got < request || (got > 0 && bytes[have - 1] == 10);
        }
        *length = units;
        cut = !ended && (noRoom || units >= half);
    }
    if (st == kEof) st = kOk;
    if (st != kOk) return st;
    if (full != nullptr) *full = cut;
    if (strip && *length > 0 && buffer[*length - 1] == 10) --*length;
    return kOk;
}

namespace core {
namespace {

bool isRealScalarValue(EngineContext* ctx, int32_t depth) {
    double v = 0;
    return getRealScalar(ctx, depth, &v) == kOk;
}

// fgetl and fgets: a text buffer over half the free data space; on 502 the
// buffer stays with a resume marker holding the units read so far.
int32_t readLineBuiltin(EngineContext* ctx, int32_t nargin, bool strip) {
    int32_t resume = 0;
    int32_t st = kOk;
    if (getResumeMarker(ctx, 0, &resume) == 1) {
        popValue(ctx);
    } else {
        for (int32_t d = 0; d < nargin; ++d)
            if (!isRealScalarValue(ctx, d)) return kWrongType47;
        int32_t units = -2;
        char16_t* data = nullptr;
        if ((st = pushTextBuffer(ctx, &units, &data)) != kOk) return st;
        resume = 0;
    }
    // The buffer on top, the inputs below it.
    int32_t fd = 0;
    if ((st = descriptorArgument(ctx, nargin, &fd)) != kOk) {
        popValue(ctx);
        return st;
    }
    ArrayView view;
    if ((st = viewArray(ctx, 0, &view)) != kOk) return st;
    int64_t size = view.numel;
    bool limited = false;  // n, not the buffer, bounds the line
    if (nargin >= 2) {
        // With a decoder the line takes at most half the buffer: twice n
        // units of buffer hold a line of n.
        double n = 0;
        getRealScalar(ctx, 1, &n);
        if (!(n >= 0)) n = 0;
        if (ctx->decoder != nullptr) n *= 2;
        if (n < static_cast<double>(size)) {
            size = static_cast<int64_t>(n);
            limited = true;
        }
    }
    int32_t length = 0;
    bool full = false;
    st = readLine(ctx, resume, fd, strip, static_cast<char16_t*>(view.elements), static_cast<int32_t>(size), &length,
                  &full);
    // A line longer than the buffer is an error, never handed out in pieces.
    if (st == kOk && full && !limited) st = kDataOverflow;
    if (st == kOk) {
        if ((st = trimTextBuffer(ctx, length)) != kOk) return st;
        return dropValues(ctx, 1, nargin);
    }
    if (st == kStatusNoInput) {
        const int32_t pushed = pushResumeMarker(ctx, length);
        return pushed != kOk ? pushed : kStatusNoInput;
    }
    popValue(ctx);
    return st;
}

}  // namespace

int32_t sscanf(EngineContext* ctx, int32_t nargin, int32_t nargout) {
    if (nargin != 2 || isCharValue(ctx, 0) != 1 || isCharValue(ctx, 1) != 1) return kWrongType47;
    char16_t* text = nullptr;
    int32_t length = 0;
    if (getCharArrayText(ctx, 1, &text, &length) != kOk) return kWrongType47;
    const int32_t outputs = nargout < 1 ? 1 : nargout;
    const int32_t st = scanText(ctx, text, length, nargout);
    if (st != kOk) return st;
    return dropValues(ctx, outputs, 2);
}

// fscanf([fd,] format): one line, read into the free data space and moved
// to its far end, scanned as by sscanf (the stored values may take the
// units already scanned). A line that does not fit is 3. On 502 the part
// read so far is kept on the stack with a resume marker.
int32_t fscanf(EngineContext* ctx, int32_t nargin, int32_t nargout) {
    int32_t resume = 0;
    const bool resuming = getResumeMarker(ctx, 0, &resume) == 1;
    if (resuming) popValue(ctx);
    const int32_t base = resuming ? 1 : 0;  // the partial line lies above the inputs
    int32_t fd = 0;
    if (nargin < 1 || nargin > 2) return kWrongType47;
    if (isCharValue(ctx, base) != 1) return kWrongType47;
    int32_t st = kOk;
    if (nargin == 2 && (st = descriptorArgument(ctx, base + 1, &fd)) != kOk) return st;
    // The line's buffer leaves a few cells for the outputs the scan pushes
    // before its values.
    constexpr int64_t kOutputCells = 16;
    const int64_t cells = std::min<int64_t>(freeDataCells(ctx) - kOutputCells, INT32_MAX / 4);
    if (cells < 4) return kDataOverflow;
    void* scratch = nullptr;
    if ((st = reserveScratch(ctx, static_cast<int32_t>(cells), &scratch)) != kOk) return st;
    auto* line = static_cast<char16_t*>(scratch);
    const int32_t size = static_cast<int32_t>(cells * 4);
    if (resuming) {
        char16_t* partial = nullptr;
        int32_t n = 0;
        if (getCharArrayText(ctx, 0, &partial, &n) != kOk) return kWrongType;
        resume = n < size ? n : size;
        std::memmove(line, partial, static_cast<size_t>(resume) * 2);
        popValue(ctx);
    }
    int32_t length = 0;
    bool full = false;
    st = readLine(ctx, resume, fd, true, line, size, &length, &full);
    if (st != kOk && st != kStatusNoInput) return st;
    // At the far end, the values grow toward the line as it is consumed.
    char16_t* moved = line + (size - length);
    std::memmove(moved, line, static_cast<size_t>(length) * 2);
    if (st == kStatusNoInput) {
        // The part read so far is kept as a string, which must stay clear
        // of it while it is copied.
        if ((int64_t{length} * 2 + 64) * 2 > freeDataCells(ctx) * 8) return kDataOverflow;
        if ((st = pushWideString(ctx, length, moved)) != kOk) return st;
        if ((st = pushResumeMarker(ctx, length)) != kOk) return st;
        return kStatusNoInput;
    }
    if (full) return kDataOverflow;
    const int32_t outputs = nargout < 1 ? 1 : nargout;
    if ((st = scanText(ctx, moved, length, nargout)) != kOk) return st;
    return dropValues(ctx, outputs, nargin);
}

int32_t fgetl(EngineContext* ctx, int32_t nargin, int32_t) { return readLineBuiltin(ctx, nargin, true); }
int32_t fgets(EngineContext* ctx, int32_t nargin, int32_t) { return readLineBuiltin(ctx, nargin, false); }

}  // namespace core
}  // namespace kvx
