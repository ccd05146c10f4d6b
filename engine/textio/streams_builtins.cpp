// The stream built-ins: fclose, redirect, fflush, fseek, frewind, ftell,
// feof, clc and fionread. They read their descriptor arguments, forward to
// the print services and leave their outputs on the stack.
#include <cmath>

#include "engine/context/errors.h"
#include "engine/textio/streams.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"

namespace kvx {
namespace {

// Optional-output convention: nargout -1 wants void when nothing is returned.
int32_t finishWithoutOutput(EngineContext* ctx, int32_t nargin, int32_t nargout) {
    // Removes the nargin arguments from the top; only a caller that passed nargout -1 then gets a
    // void value, so nargout 0 leaves nothing on the stack.
    int32_t status = dropValues(ctx, 0, nargin);
    if (status == kOk && nargout < 0) status = pushVoid(ctx);
    return status;
}

int32_t finishWithDouble(EngineContext* ctx, int32_t nargin, double x) {
    // The result is pushed above the arguments first, and then the nargin values beneath it, at
    // depths 1 to nargin, are dropped.
    int32_t status = pushDouble(ctx, x);
    if (status != kOk) return status;
    return dropValues(ctx, 1, nargin);
}

// The descriptor argument at depth (an integer scalar).
int32_t readDescriptor(EngineContext* ctx, int32_t depth, int32_t* fd) { return getIntegerScalar(ctx, depth, 0, fd); }

// The offset argument of fseek: an integer scalar; a whole number beyond
// the 32-bit offsets of the stream hooks is out of range (104).
int32_t readOffset(EngineContext* ctx, int32_t depth, int32_t* offset) {
    // The integer read's status is kept in every other case. The real value is read again only to
    // tell a whole number that is too large from a fraction: 3e9 gives kOutOfRangeArg, while 2.5
    // keeps the status it had.
    const int32_t status = getIntegerScalar(ctx, depth, 0, offset);
    double x = 0;
    if ((status == kOk || status == kNonIntArg) && getRealScalar(ctx, depth, &x) == kOk && std::floor(x) == x &&
        (x < -2147483648.0 || x > 2147483647.0))
        return kOutOfRangeArg;
    return status;
}

// One control operation on the single descriptor argument.
int32_t controlFromArgument(EngineContext* ctx, int32_t nargin, int32_t op, int32_t* result, uint8_t* flag,
                            int32_t* status) {
    // Argument errors are returned here, but the hooks' status goes to *status, so ftell can turn
    // kIoErr into -1 while fflush and feof report it.
    if (nargin < 1) return kTooFewArgin;
    int32_t fd = 0;
    // The descriptor is the first argument, which is the deepest of the nargin values.
    int32_t s = readDescriptor(ctx, nargin - 1, &fd);
    if (s != kOk) return s;
    *status = controlStream(ctx, fd, op, 0, result, flag);
    return kOk;
}

int32_t seek(EngineContext* ctx, int32_t nargin, int32_t nargout, bool rewind) {
    // frewind takes the descriptor alone; fseek takes the descriptor, an offset and an optional
    // origin.
    if (nargin < 1 || (rewind && nargin != 1) || (!rewind && (nargin < 2 || nargin > 3))) return kTooFewArgin;
    int32_t fd = 0;
    int32_t offset = 0;
    int32_t op = kStreamSeekStart;
    int32_t status = readDescriptor(ctx, nargin - 1, &fd);
    if (status != kOk) return status;
    if (!rewind) {
        // The offset is the second argument, one above the descriptor.
        status = readOffset(ctx, nargin - 2, &offset);
        if (status != kOk) return status;
        if (nargin == 3) {
            // The origin, when given, is the top value. Only its first character counts, so 'bof'
            // and 'begin' both seek from the start, 'cof' seeks from the current position and
            // 'eof' from the end.
            if (!isCharValue(ctx, 0)) return kWrongType;
            char16_t* text = nullptr;
            int32_t length = 0;
            status = getCharArrayText(ctx, 0, &text, &length);
            if (status != kOk) return status;
            if (length < 1) return kUnknownOpt;
            switch (text[0]) {
            case 'b': op = kStreamSeekStart; break;
            case 'c': op = kStreamSeekCurrent; break;
            case 'e': op = kStreamSeekEnd; break;
            default: return kUnknownOpt;
            }
        }
    }
    // A rewind is a seek to offset 0 from the start.
    status = controlStream(ctx, fd, op, offset, nullptr, nullptr);
    double result = 0;
    // kIoErr from the hook is not an error here: fseek returns -1 for it. Any other failing status
    // is returned as it is.
    if (status == kIoErr) result = -1;
    else if (status != kOk) return status;
    // fseek pushes 0 or -1 only when an output is requested. frewind never leaves a value, and
    // fseek without an output follows the void convention.
    if (!rewind && nargout >= 1) return finishWithDouble(ctx, nargin, result);
    if (rewind) return dropValues(ctx, 0, nargin);
    return finishWithoutOutput(ctx, nargin, nargout);
}

int32_t listRedirection(EngineContext* ctx, int32_t fd) {
    // Prints one line to descriptor 1, such as "stdout (fd=1) -> fd=2 copy". Each part is written
    // only if the part before it succeeded.
    int32_t status = writeText(ctx, 1, fd == 1 ? "stdout (fd=" : "stderr (fd=", -1);
    if (status == kOk) status = writeNumber(ctx, 1, fd);
    if (status == kOk) status = writeText(ctx, 1, ") -> fd=", -1);
    if (status == kOk) status = writeNumber(ctx, 1, redirectTarget(ctx, fd));
    if (status == kOk && redirectCopies(ctx, fd)) status = writeText(ctx, 1, " copy", -1);
    if (status == kOk) status = writeNewline(ctx, 1);
    return status;
}

}  // namespace

int32_t builtinFclose(EngineContext* ctx, int32_t nargin, int32_t /*nargout*/, intptr_t) {
    if (nargin != 1) return nargin < 1 ? kTooFewArgin : kTooManyArgin;
    int32_t fd = 0;
    // The single argument is either the exact text 'all', which becomes descriptor -1 and closes
    // every stream, or a descriptor number.
    if (isCharValue(ctx, 0)) {
        char16_t* text = nullptr;
        int32_t length = 0;
        int32_t status = getCharArrayText(ctx, 0, &text, &length);
        if (status != kOk) return status;
        if (!(length == 3 && text[0] == 'a' && text[1] == 'l' && text[2] == 'l')) return kUnknownOpt;
        fd = -1;
    } else {
        int32_t status = readDescriptor(ctx, 0, &fd);
        // A non-numeric, non-text argument is reported as kWrongType47 rather than kWrongType.
        if (status == kWrongType) return kWrongType47;
        if (status != kOk) return status;
    }
    int32_t status = closeStream(ctx, fd);
    if (status != kOk) return status;
    // The argument is removed only after a successful close, and fclose never pushes a result.
    popValue(ctx);
    return kOk;
}

int32_t builtinRedirect(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    // The arguments are a source (1 or 2), a target and a copy flag. With none given, source stays
    // 0, which stands for both streams below.
    if (nargin > 3) return kTooManyArgin;
    int32_t source = 0;
    int32_t target = 0;
    uint8_t copy = 0;
    int32_t status = kOk;
    if (nargin >= 1) {
        status = getIntegerScalar(ctx, nargin - 1, 0, &source);
        if (status != kOk) return status;
        if (source != 1 && source != 2) return kBadFileID;
    }
    if (nargin >= 2) {
        status = getIntegerScalar(ctx, nargin - 2, 0, &target);
        if (status != kOk) return status;
    }
    if (nargin >= 3) {
        status = getBooleanScalar(ctx, 0, &copy);
        if (status != kOk) return status;
    }
    if (nargin >= 2) {
        bool pair = (source == 1 && target == 2) || (source == 2 && target == 1);
        // This is checked before anything is set: redirecting 1 to 2 while 2 already goes to 1, or
        // the reverse, raises KVX:redirectLoop and leaves both redirections unchanged.
        if (pair && redirectTarget(ctx, target) == source) {
            static const char kMessage[] = "stdout <-> stderr redirection loop";
            return raiseErrorById(ctx, "KVX:redirectLoop", -1, kMessage, sizeof kMessage - 1);
        }
        setRedirection(ctx, source, target, copy != 0);
    }
    status = dropValues(ctx, 0, nargin);
    if (status != kOk) return status;
    // With an output, the current state is returned instead of printed: [target copy] for the
    // named source, or a 2x2 matrix covering both streams when no source is given.
    if (nargout >= 1) {
        double* re = nullptr;
        if (source != 0) {
            status = pushMatrix(ctx, 1, 2, &re, nullptr);
            if (status != kOk) return status;
            re[0] = redirectTarget(ctx, source);
            re[1] = redirectCopies(ctx, source) ? 1 : 0;
        } else {
            // Row-wise storage: the first row holds the targets, the second the flags.
            status = pushMatrix(ctx, 2, 2, &re, nullptr);
            if (status != kOk) return status;
            re[0] = redirectTarget(ctx, 1);
            re[1] = redirectTarget(ctx, 2);
            re[2] = redirectCopies(ctx, 1) ? 1 : 0;
            re[3] = redirectCopies(ctx, 2) ? 1 : 0;
        }
        return kOk;
    }
    // Without an output and without a target, the redirection is listed: both streams for
    // redirect(), and only the named one for redirect(1) or redirect(2).
    if (nargin < 2) {
        for (int32_t fd = 1; fd <= 2; ++fd) {
            if (source != 0 && fd != source) continue;
            status = listRedirection(ctx, fd);
            if (status != kOk) return status;
        }
    }
    return nargout < 0 ? pushVoid(ctx) : kOk;
}

int32_t builtinFflush(EngineContext* ctx, int32_t nargin, int32_t /*nargout*/, intptr_t) {
    int32_t control = kOk;
    // Argument errors and the hooks' status are both returned unchanged; the argument is dropped
    // only after a successful flush.
    int32_t status = controlFromArgument(ctx, nargin, kStreamFlush, nullptr, nullptr, &control);
    if (status != kOk) return status;
    if (control != kOk) return control;
    return dropValues(ctx, 0, nargin);
}

int32_t builtinFseek(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    return seek(ctx, nargin, nargout, false);
}

int32_t builtinFrewind(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    return seek(ctx, nargin, nargout, true);
}

int32_t builtinFtell(EngineContext* ctx, int32_t nargin, int32_t /*nargout*/, intptr_t) {
    int32_t position = 0;
    int32_t control = kOk;
    int32_t status = controlFromArgument(ctx, nargin, kStreamTell, &position, nullptr, &control);
    if (status != kOk) return status;
    // As in fseek, kIoErr is reported as position -1 rather than as an error.
    if (control == kIoErr) position = -1;
    else if (control != kOk) return control;
    return finishWithDouble(ctx, nargin, position);
}

int32_t builtinFeof(EngineContext* ctx, int32_t nargin, int32_t /*nargout*/, intptr_t) {
    uint8_t atEnd = 0;
    int32_t control = kOk;
    int32_t status = controlFromArgument(ctx, nargin, kStreamEof, nullptr, &atEnd, &control);
    if (status != kOk) return status;
    // Unlike ftell, any hook failure here, kIoErr included, is an error. The flag then becomes a
    // logical 1 or 0.
    if (control != kOk) return control;
    status = pushLogical(ctx, atEnd ? 1 : 0);
    if (status != kOk) return status;
    return dropValues(ctx, 1, nargin);
}

int32_t builtinClc(EngineContext* ctx, int32_t nargin, int32_t /*nargout*/, intptr_t) {
    // Without an argument, descriptor 1 (standard output) is cleared.
    int32_t fd = 1;
    if (nargin > 1) return kTooManyArgin;
    if (nargin == 1) {
        int32_t status = readDescriptor(ctx, 0, &fd);
        if (status != kOk) return status;
    }
    int32_t status = controlStream(ctx, fd, kStreamClear, 0, nullptr, nullptr);
    if (status != kOk) return status;
    return dropValues(ctx, 0, nargin);
}

int32_t builtinFionread(EngineContext* ctx, int32_t nargin, int32_t /*nargout*/, intptr_t) {
    if (nargin != 1) return nargin < 1 ? kTooFewArgin : kTooManyArgin;
    int32_t fd = 0;
    int32_t status = readDescriptor(ctx, 0, &fd);
    if (status != kOk) return status;
    int32_t count = 0;
    status = controlStream(ctx, fd, kStreamBytesAvailable, 0, &count, nullptr);
    // A hook that cannot count the bytes ahead answers kNotSupported, and the count is then
    // measured instead.
    if (status == kNotSupported) {
        // Measure: position, end, and back again.
        int32_t position = 0;
        int32_t end = 0;
        // Each step runs only if the one before it succeeded, and the last seek returns to the
        // saved position. For example, position 10 and end 250 give a count of 240.
        status = controlStream(ctx, fd, kStreamTell, 0, &position, nullptr);
        if (status == kOk) status = controlStream(ctx, fd, kStreamSeekEnd, 0, nullptr, nullptr);
        if (status == kOk) status = controlStream(ctx, fd, kStreamTell, 0, &end, nullptr);
        if (status == kOk) status = controlStream(ctx, fd, kStreamSeekStart, position, nullptr, nullptr);
        count = end - position;
    }
    // A kIoErr from any step is reported as a count of -1.
    if (status == kIoErr) count = -1;
    else if (status != kOk) return status;
    return finishWithDouble(ctx, nargin, count);
}

}  // namespace kvx
