// Literal folding (one expression at a time) and jump threading.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "engine/compiler/bytecode.h"
#include "engine/compiler/compiler.h"

namespace kvx {

namespace {

// Upper bound on the passes of foldLiterals and optimizeJumps; each stops sooner after a pass that
// changes nothing.
constexpr int32_t kMaxPasses = 1000;

// Treats kOpInt8..kOpUint64 as one contiguous range of conversion opcodes.
bool isConversion(int32_t op) { return op >= kOpInt8 && op <= kOpUint64; }

// The typed push of a conversion opcode (int8 .. uint64).
int32_t typedPush(int32_t conversion) {
    // Indexed by conversion - kOpInt8, so kOpInt8 gives kOpPushint8; the other slots assume the
    // conversion opcodes follow in this same order.
    static const int32_t kPush[] = {kOpPushint8,  kOpPushint16,  kOpPushint32, kOpPushuint8,
                                    kOpPushuint16, kOpPushuint32, kOpPushint64, kOpPushuint64};
    return kPush[conversion - kOpInt8];
}

// Only int8 and uint8 narrow the value here. For example, pushrealint -1 stays -1 under int8 and
// becomes 255 under uint8; the other conversions keep the 16-bit value.
int32_t typedValue(int32_t conversion, int32_t v) {
    if (conversion == kOpInt8) return static_cast<int8_t>(v & 0xFF);
    if (conversion == kOpUint8) return v & 0xFF;
    return v;
}

// Opcodes whose operand is a double. foldLiterals pads before them so the double starts on a word
// index that is a multiple of 4.
bool isDoubleOperand(int32_t op) { return op >= kOpPushreal && op <= kOpPushsingleimag; }

// One folding result: up to 5 words, or a double push.
struct Folded {
    // Can cover three instructions when a trailing mtimes is absorbed.
    int32_t consumed = 0;  // words of the instructions replaced
    // Number of used entries in word; set overwrites them and does not append.
    int32_t words = 0;
    uint16_t word[5] = {};
    bool isDouble = false;
    int32_t doubleOpcode = 0;
    // foldLiterals writes this as the 8 raw bytes after doubleOpcode, 5 words in all.
    double value = 0;

    void set(std::initializer_list<int32_t> ws) {
        words = 0;
        for (int32_t w : ws) word[words++] = static_cast<uint16_t>(w);
    }
    void setDouble(int32_t opcode, double v) {
        isDouble = true;
        doubleOpcode = opcode;
        value = v;
    }
};

double readDouble(const uint16_t* at) { return readDoubleOperand(at); }

// Tries the folding rules at code[r] (instructions up to end).
bool fold(const uint16_t* code, int32_t r, int32_t end, bool inPlace, Folded* f) {
    // Gives -1 at or past end, so a missing follower makes the fold fail.
    auto lengthAt = [&](int32_t at) { return at < end ? getInstructionLengthWithin(code + at, end - at) : -1; };
    int32_t n1 = lengthAt(r);
    if (n1 < 0) return false;
    int32_t r2 = r + n1;
    int32_t n2 = lengthAt(r2);
    if (n2 < 0) return false;
    int32_t a = code[r], b = code[r2];
    f->consumed = n1 + n2;
    // Pairs of signs.
    if ((a == kOpUminus || a == kOpUplus) && (b == kOpUminus || b == kOpUplus)) {
        // Two signs collapse into one: equal signs give uplus, mixed signs give uminus.
        f->set({a == b ? kOpUplus : kOpUminus});
        return true;
    }
    if (a == kOpPush1 && b == kOpUminus) {
        f->set({kOpPushrealint, -1});
        return true;
    }
    if ((a == kOpPush0 || a == kOpPush1) && isConversion(b)) {
        f->set({typedPush(b), a == kOpPush1 ? 1 : 0});
        return true;
    }
    if (a == kOpPushrealint) {
        // The operand word is read as a signed 16-bit value.
        int32_t v = static_cast<int16_t>(code[r + 1]);
        if (isConversion(b)) {
            f->set({typedPush(b), typedValue(b, v)});
            return true;
        }
        // The square root of the literal -1 folds to the imaginary-unit push.
        if (b == kOpSqrt && v == -1) {
            f->set({kOpPushj});
            return true;
        }
        if (b == kOpUplus || b == kOpDouble) {
            f->set({kOpPushrealint, v});
            return true;
        }
        // -32768 is excluded because its negation does not fit the 16-bit operand. For example,
        // pushrealint -5 followed by abs gives pushrealint 5.
        if ((b == kOpUminus || b == kOpAbs) && v != -32768) {
            f->set({kOpPushrealint, b == kOpUminus ? -v : (v < 0 ? -v : v)});
            return true;
        }
        if (b == kOpSign) {
            f->set({kOpPushrealint, v > 0 ? 1 : v < 0 ? -1 : 0});
            return true;
        }
        // pushrealint v, pushj, mtimes -> pushintimag v
        int32_t r3 = r2 + n2;
        if (b == kOpPushj && lengthAt(r3) == 1 && code[r3] == kOpMtimes) {
            f->consumed = n1 + n2 + 1;
            f->set({kOpPushintimag, v});
            return true;
        }
    }
    // The same product with the two operands in the other order.
    if (a == kOpPushj && b == kOpPushrealint) {
        int32_t r3 = r2 + n2;
        if (lengthAt(r3) == 1 && code[r3] == kOpMtimes) {
            f->consumed = n1 + n2 + 1;
            f->set({kOpPushintimag, static_cast<int16_t>(code[r2 + 1])});
            return true;
        }
    }
    // The same -32768 exclusion, here for the imaginary integer literal.
    if (a == kOpPushintimag && b == kOpUminus && static_cast<int16_t>(code[r + 1]) != -32768) {
        f->set({kOpPushintimag, -static_cast<int16_t>(code[r + 1])});
        return true;
    }
    if (a == kOpPushreal) {
        double x = readDouble(code + r + 1);
        // Transcendental folds compute in long double and round back to double.
        long double lx = x;
        switch (b) {
        case kOpUminus: f->setDouble(kOpPushreal, -x); return true;
        case kOpConj:
        case kOpReal: f->setDouble(kOpPushreal, x); return true;
        // The imaginary part of a real literal is 0.
        case kOpImag: f->set({kOpPush0}); return true;
        case kOpAbs: f->setDouble(kOpPushreal, std::fabs(x)); return true;
        case kOpExp: f->setDouble(kOpPushreal, static_cast<double>(expl(lx))); return true;
        case kOpSin: f->setDouble(kOpPushreal, static_cast<double>(sinl(lx))); return true;
        case kOpCos: f->setDouble(kOpPushreal, static_cast<double>(cosl(lx))); return true;
        case kOpTan: f->setDouble(kOpPushreal, static_cast<double>(tanl(lx))); return true;
        case kOpAtan: f->setDouble(kOpPushreal, static_cast<double>(atanl(lx))); return true;
        case kOpSign:
            if (x > 0) f->set({kOpPush1});
            else if (x < 0) f->set({kOpPushrealint, -1});
            else if (x == 0) f->set({kOpPush0});
            else return false;  // NaN keeps its sign function
            return true;
        default: break;
        }
    }
    if (!inPlace && a == kOpPushimag && b == kOpUminus) {
        f->setDouble(kOpPushimag, -readDouble(code + r + 1));
        return true;
    }
    return false;
}

}  // namespace

// Rewrites code[start..*end) in passes, reading at r and writing at w, and stores the new end in
// *end after each pass. Before the first jump, nops are dropped and results may shrink or be
// padded. From the first jump on, inPlace keeps each result at its original length.
void foldLiterals(uint16_t* code, int32_t start, int32_t* end) {
    // Declared outside the pass loop, so once a jump has switched it on, later passes also start
    // in place.
    bool inPlace = false;
    for (int32_t pass = 0; pass < kMaxPasses; ++pass) {
        bool changed = false;
        int32_t r = start, w = start;
        const int32_t stop = *end;
        while (r < stop) {
            int32_t n = getInstructionLengthWithin(code + r, stop - r);
            if (n < 0) {
                // Not a whole instruction: keep the rest as it is.
                std::memmove(code + w, code + r, static_cast<size_t>(stop - r) * 2);
                w += stop - r;
                r = stop;
                break;
            }
            int32_t op = code[r];
            // Nops are dropped only before the first jump, because dropping them shifts all later
            // code.
            if (!inPlace && op == kOpNop) {
                ++r;
                continue;
            }
            Folded f;
            if (fold(code, r, stop, inPlace, &f)) {
                changed = true;
                int32_t base = w;
                // Out of place, a double result is padded so its operand lands on a multiple of 4.
                // For example, base 5 gets nops at 5 and 6, the opcode at 7, the double at 8..11,
                // and continues at 12.
                if (f.isDouble) {
                    if (!inPlace) {
                        while ((base + 1) % 4 != 0) code[base++] = kOpNop;
                    }
                    code[base] = static_cast<uint16_t>(f.doubleOpcode);
                    std::memcpy(code + base + 1, &f.value, sizeof f.value);
                    base += 5;
                } else {
                    std::memmove(code + base, f.word, static_cast<size_t>(f.words) * 2);
                    base += f.words;
                }
                // Skips the words of every instruction the fold replaced.
                r += f.consumed;
                if (inPlace) {
                    // Results keep the length of what they replace.
                    while (base < w + f.consumed) code[base++] = kOpNop;
                }
                w = base;
                continue;
            }
            // Unfolded double pushes get the same alignment as folded ones before they are copied.
            if (!inPlace && isDoubleOperand(op)) {
                while ((w + 1) % 4 != 0) code[w++] = kOpNop;
            }
            if (!inPlace && (op == kOpJumpiffalse || op == kOpJump || op == kOpJumpand || op == kOpJumpor)) {
                // From the first jump on, no word moves relative to another:
                // the rest shifts by a multiple of 4 words, which keeps its
                // relative jumps and the alignment of its doubles.
                while ((r - w) % 4 != 0) code[w++] = kOpNop;
                inPlace = true;
            }
            if (w != r) std::memmove(code + w, code + r, static_cast<size_t>(n) * 2);
            w += n;
            r += n;
        }
        *end = w;
        // A pass that folded nothing ends the loop; otherwise a later pass can fold what this one
        // produced. For example, push1 uminus int8 first becomes pushrealint -1 int8, then
        // pushint8 -1.
        if (!changed) return;
    }
}

// Rewrites jump operands and a few opcodes in place without moving any instruction, repeating
// passes until one changes nothing.
void optimizeJumps(uint16_t* code, int32_t length, bool aggressive) {
    for (int32_t pass = 0; pass < kMaxPasses; ++pass) {
        bool changed = false;
        // previous[0] is the start of the instruction just before the current one, previous[1] the
        // start of the one before that, and so on.
        int32_t previous[4] = {-1, -1, -1, -1};  // starts of the last instructions
        for (int32_t at = 0; at < length;) {
            int32_t n = getInstructionLengthWithin(code + at, length - at);
            if (n < 0) break;
            int32_t op = code[at];
            bool threaded = op == kOpJump || op == kOpJumpiftrue || op == kOpJumpiffalse || op == kOpJumpifdiff ||
                            op == kOpGetfor || op == kOpGetcount;
            if (threaded) {
                // Offsets are signed 16-bit values relative to the word after the two-word
                // instruction.
                int32_t offset = static_cast<int16_t>(code[at + 1]);
                int32_t next = at + 2;
                int32_t target = next + offset;
                if (target >= 0 && target < length) {
                    int32_t t = code[target];
                    int32_t newOffset = offset;
                    // A jump whose target is a ret becomes ret followed by a nop.
                    if (op == kOpJump && t == kOpRet) {
                        code[at] = kOpRet;
                        code[at + 1] = kOpNop;
                        changed = true;
                    } else if (t == kOpJump && target + 1 < length && static_cast<int16_t>(code[target + 1]) != -2) {
                        newOffset = offset + 2 + static_cast<int16_t>(code[target + 1]);
                    } else if (t == kOpNop) {
                        newOffset = offset + 1;
                    } else if (t == kOpDonotjump) {
                        newOffset = offset + 2;
                    } else if (t == kOpStmtinfo && target + 3 < length) {
                        int32_t after = code[target + 3];
                        if (after == kOpNop || after == kOpStmtinfo || after == kOpJump || after == kOpDonotjump)
                            newOffset = offset + 3;
                    }
                    // The check code[at] == op stops a jump that was just turned into ret from
                    // getting an offset.
                    if (newOffset != offset && newOffset >= -32768 && newOffset <= 32767 && code[at] == op) {
                        code[at + 1] = static_cast<uint16_t>(newOffset);
                        changed = true;
                    }
                }
            }
            // Required shape: getcount at at, setvar at at+2, a body of only nops and stmtinfo,
            // then a jump back to at that ends just before exit, and a pop at exit.
            if (aggressive && op == kOpGetcount) {
                // An empty counting loop over a range of integer literals:
                // set the variable once to the range's last value.
                int32_t exit = at + 2 + static_cast<int16_t>(code[at + 1]);
                bool empty = at + 4 <= length && code[at + 2] == kOpSetvar && exit >= at + 6 && exit < length &&
                             code[exit] == kOpPop && code[exit - 2] == kOpJump &&
                             exit + static_cast<int16_t>(code[exit - 1]) == at;
                for (int32_t p = at + 4; empty && p < exit - 2;) {
                    int32_t m = getInstructionLengthWithin(code + p, exit - 2 - p);
                    if (m < 0 || (code[p] != kOpNop && code[p] != kOpStmtinfo)) empty = false;
                    p += m > 0 ? m : 1;
                }
                int32_t values[3];
                int32_t count = 0;
                // The range must come from a makevec of 2 or 3 integer literals pushed just before
                // getcount, in the order first, optional step, last. previous[count - i] walks
                // them from the first.
                if (empty && previous[0] >= 0 && code[previous[0]] == kOpMakevec) {
                    count = static_cast<int16_t>(code[previous[0] + 1]);
                    for (int32_t i = 0; i < count && empty; ++i) {
                        int32_t p = previous[count - i];
                        if (count > 3 || p < 0) {
                            empty = false;
                        } else if (code[p] == kOpPush0 || code[p] == kOpPush1) {
                            values[i] = code[p] == kOpPush1 ? 1 : 0;
                        } else if (code[p] == kOpPushrealint) {
                            values[i] = static_cast<int16_t>(code[p + 1]);
                        } else {
                            empty = false;
                        }
                    }
                } else {
                    empty = false;
                }
                if (empty && (count == 2 || count == 3)) {
                    int32_t first = values[0], step = count == 3 ? values[1] : 1, last = values[count - 1];
                    // For example, 1, 2, 10 iterates (step 2 and 10 >= 1), while 5 and 1 with step
                    // 1 does not. A zero step never iterates, so a loop that runs no times is left
                    // unchanged.
                    bool iterates = step > 0 ? last >= first : step < 0 ? last <= first : false;
                    if (iterates) {
                        uint16_t variable = code[at + 3];
                        code[at] = kOpDiscardcount;
                        code[at + 1] = kOpSetvar;
                        code[at + 2] = variable;
                        code[at + 3] = kOpJump;
                        // The offset is relative to at + 5, the word after this operand, so the
                        // jump lands one past the pop at exit.
                        code[at + 4] = static_cast<uint16_t>(exit + 1 - (at + 5));
                        for (int32_t p = at + 5; p <= exit; ++p) code[p] = kOpNop;
                        changed = true;
                        // With n = 1 the scan resumes at the rewritten words, so the new jump can
                        // be threaded in this same pass.
                        n = 1;
                    }
                }
            }
            previous[3] = previous[2];
            previous[2] = previous[1];
            previous[1] = previous[0];
            previous[0] = at;
            at += n;
        }
        if (!changed) return;
    }
}

}  // namespace kvx
