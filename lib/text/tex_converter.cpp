// The TeX parser: tokens, the operator-precedence tree in the workspace and
// the walk that hands the tree to a writer.
//
// Tree records are runs of words: size (words including the children), type
// word, font, colour, character count n, n characters, then the children.
// A record of size 1 is an argument slot. Open nodes lie at the end of the
// used buffer, their sizes on the node stack; closing the top node makes it
// the last child of the node below.
//
// Type word: bits 0-4 the kind, bits 5-13 the precedence level; bit 12 marks
// an n-ary operator, bit 13 a base with movable limits (both raise the level).
#include "lib/text/tex_converter.h"

#include <algorithm>

#include "lib/text/tex_tables.h"

namespace kvx {
namespace {

// Each type word carries its kind in the low 5 bits and its level in bits 5-13. For example,
// kParenGroupT 0xA7 is kind 7 at level 5, kGroupT 0x13 is kind 19 at level 0, and kTimesT 0x11E0
// is kind 0 at level 143, of which 128 comes from the n-ary bit.
constexpr uint32_t kGroupT = 0x13, kArrayT = 0x31, kRowT = 0x33, kCellT = 0x53, kRootOpenT = 0x73,
                   kOverT = 0x80, kParenGroupT = 0xA7, kLeftGroupT = 0xA9, kSpaceBetweenT = 0xCF,
                   kSpaceBeforeT = 0xD0, kPrefixT = 0x184, kFunctionT = 0x1C5, kFracT = 0x200,
                   kAccentT = 0x202, kMatrixT = 0x20B, kRootT = 0x213, kApplyT = 0x220, kOperatorNameT = 0x225,
                   kParenT = 0x228, kDelimiterT = 0x22A, kIdentT = 0x22C, kNumberT = 0x22D, kTextT = 0x22E,
                   kParamT = 0x232, kScriptT = 0x233, kTimesT = 0x11E0;
// Bits 13 and 12 add 256 and 128 to the level that levelOf reads.
constexpr uint32_t kLimitsBit = 0x2000, kNaryBit = 0x1000;
// The header words are size, type, font, colour and character count; the characters follow them.
constexpr int kHeader = 5;
// The juxtaposition reduces to the level of the invisible-times word, so a
// product binds tighter than every infix operator.
constexpr int kTimesLevel = (kTimesT >> 5) & 0x1FF;
// Nesting of the written tree is bounded so a deep tree cannot exhaust the
// machine stack.
constexpr int kMaxWriteDepth = 2000;

int levelOf(uint32_t type) { return static_cast<int>((type >> 5) & 0x1FF); }
// Codes in this range are refused as input characters.
bool isPrivate(uint32_t c) { return c >= 0xE000 && c <= 0xF8FF; }
bool isBlank(uint32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The node stack and the record buffer both lie inside the caller's workspace. The finished output
// code words are written after the last used record word, in the buffer's free words.
struct Parser {
    const void* text;
    int32_t length;
    int32_t position;
    TexReader reader;
    TexWriter writer;
    void* writerData;
    uint32_t options;
    // Each entry is the current size of an open node: its own words plus its closed children. An
    // open record's size word in buf is only brought up to date when the record is closed.
    uint32_t* stack;
    int32_t stackCapacity;
    int32_t depth = 0;
    uint32_t* buf;
    int32_t capacity;
    int32_t used = 0;
    // The number of code words the writer has produced, stored from buf + used onward.
    int32_t outputCount = 0;
    // True when the next token must start an operand; an operator arriving then gets an empty
    // placeholder operand.
    bool operandExpected = true;
    // Set after a script so that a following '^', '_' or prime joins the same script node; step
    // clears it on any other token.
    bool scriptPending = false;
    // Font and colour are copied into each pushed record, and a closing group restores the values
    // it was opened with.
    uint32_t font = 0;
    uint32_t colour = 0x000000FF;
    int writeDepth = 0;

    // ---- records ----
    int32_t topPos() const { return used - static_cast<int32_t>(stack[depth - 1]); }
    // Requires at least two open nodes.
    int32_t belowPos() const { return topPos() - static_cast<int32_t>(stack[depth - 2]); }
    uint32_t countAt(int32_t p) const { return buf[p + 4]; }
    // The node's only character, or 0 when it has none or several.
    uint32_t onlyChar(int32_t p) const { return countAt(p) == 1 ? buf[p + kHeader] : 0; }
    uint32_t topType() const { return buf[topPos() + 1]; }
    uint32_t topChar() const { return onlyChar(topPos()); }
    // A record of size 1 is an argument slot that a later node fills.
    bool topIsSlot() const { return stack[depth - 1] == 1; }
    // A group is recognised by its only character, kTexGroup or kTexArgGroup.
    bool topIsGroup() const {
        if (depth == 0 || topIsSlot()) return false;
        const uint32_t c = topChar();
        return c == kTexGroup || c == kTexArgGroup;
    }

    // Returns 7 ("Stack overflow") when the node stack is full and kTexNoRoom when the buffer is
    // full. push1 makes a six-word record.
    int push(uint32_t type, const uint32_t* chars, int32_t n) {
        if (depth >= stackCapacity) return 7;
        if (capacity - used < kHeader + n) return kTexNoRoom;
        uint32_t* r = buf + used;
        r[0] = static_cast<uint32_t>(kHeader + n);
        r[1] = type;
        r[2] = font;
        r[3] = colour;
        r[4] = static_cast<uint32_t>(n);
        for (int32_t i = 0; i < n; ++i) r[kHeader + i] = chars[i];
        stack[depth++] = r[0];
        used += kHeader + n;
        return 0;
    }
    int push1(uint32_t type, uint32_t c) { return push(type, &c, 1); }
    int pushSlot() {
        if (depth >= stackCapacity) return 7;
        if (capacity - used < 1) return kTexNoRoom;
        buf[used++] = 1;
        stack[depth++] = 1;
        return 0;
    }
    // Closes the top node into the node below.
    void close() {
        // Writes the final size into the record and adds it to the parent's size; needs depth of
        // at least 2.
        const int32_t p = topPos();
        buf[p] = stack[depth - 1];
        stack[depth - 2] += stack[depth - 1];
        --depth;
    }
    // Discards the top record with all its closed children.
    void pop() {
        used -= static_cast<int32_t>(stack[depth - 1]);
        --depth;
    }
    // Exchanges the two top records in the buffer and on the stack. With B below T, the buffer
    // order becomes T then B, so T is now the lower node and B the top.
    void swapTop() {
        const int32_t b = belowPos(), t = topPos();
        std::rotate(buf + b, buf + t, buf + used);
        std::swap(stack[depth - 1], stack[depth - 2]);
    }
    // Makes the top node the first child of a new node. With "a" open, wrap(kTimesT, kTexTimes)
    // pushes the times node, swaps the two and closes "a" into it, leaving the times node open
    // with "a" as child 0.
    int wrap(uint32_t type, uint32_t c) {
        if (int e = push1(type, c)) return e;
        swapTop();
        close();
        return 0;
    }
    // Children of the record at p with size `size`: calls f(pos, size) for
    // each; false when the sizes do not add up.
    template <typename F>
    bool forChildren(int32_t p, int32_t size, F f) const {
        // Children start after the header and characters, and each begins with its size word. A
        // size below 1 or past the end makes the walk return false; stopping early through f
        // returns true.
        int32_t c = p + kHeader + static_cast<int32_t>(countAt(p));
        const int32_t end = p + size;
        while (c < end) {
            const int32_t s = static_cast<int32_t>(buf[c]);
            if (s < 1 || s > end - c) return false;
            if (!f(c, s)) return true;
            c += s;
        }
        return c == end;
    }
    // Counts the children that a full walk reaches.
    int32_t childCount(int32_t p, int32_t size) const {
        int32_t n = 0;
        forChildren(p, size, [&](int32_t, int32_t) { ++n; return true; });
        return n;
    }
    // Position of the first slot among the children of the node below the top.
    int32_t slotOfBelow() const {
        // The below node's stack size covers only its closed children, so the open top node is
        // never taken for one of them.
        int32_t found = -1;
        forChildren(belowPos(), static_cast<int32_t>(stack[depth - 2]), [&](int32_t c, int32_t s) {
            if (s == 1) {
                found = c;
                return false;
            }
            return true;
        });
        return found;
    }
    // Moves the top node to position `at` among the closed children of the
    // node below it (at lies inside that node).
    void moveTopTo(int32_t at) {
        // Rotates the top record to `at` and adds its size to the parent; `at` must be a child
        // boundary inside the parent.
        const int32_t t = topPos();
        buf[t] = stack[depth - 1];
        std::rotate(buf + at, buf + t, buf + used);
        stack[depth - 2] += stack[depth - 1];
        --depth;
    }
    // Places the top node into the node below at its first slot, or appends it.
    void placeTop() {
        // After the rotation the moved record fills [slot, slot + s) and the old slot word sits at
        // slot + s; shifting the rest down one word drops it, and the parent (now on top) shrinks
        // by that word.
        const int32_t slot = depth >= 2 ? slotOfBelow() : -1;
        if (slot < 0) {
            close();
            return;
        }
        moveTopTo(slot);
        // The slot word now follows the moved record: drop it.
        const int32_t s = static_cast<int32_t>(buf[slot]);
        std::copy(buf + slot + s + 1, buf + used, buf + slot + s);
        --used;
        stack[depth - 1] -= 1;
    }
    // Inserts the top node as child `index` of the node below.
    void insertTopAsChild(int32_t index) {
        // When index is not below the number of closed children, `at` stays at the top's own
        // position and the rotation leaves it appended.
        const int32_t p = belowPos();
        int32_t at = topPos(), i = 0;
        forChildren(p, static_cast<int32_t>(stack[depth - 2]) - 0, [&](int32_t c, int32_t) {
            if (c >= topPos()) return false;
            if (i++ == index) {
                at = c;
                return false;
            }
            return true;
        });
        moveTopTo(at);
    }
    // Replaces the top node by its only child (none: <none/>; more: 34).
    int replaceByOnlyChild() {
        // A group holding nothing becomes a "none" placeholder, and more than one child, or sizes
        // that do not add up, is error 34 ("Internal error").
        const int32_t p = topPos(), size = static_cast<int32_t>(stack[depth - 1]);
        int32_t child = -1, childSize = 0, n = 0;
        if (!forChildren(p, size, [&](int32_t c, int32_t s) {
                child = c;
                childSize = s;
                ++n;
                return true;
            }))
            return 34;
        if (n > 1) return 34;
        if (n == 0) {
            pop();
            return push1(kScriptT, kTexNone);
        }
        // The child's size word was written when it closed, so the copy is a complete record.
        std::copy(buf + child, buf + child + childSize, buf + p);
        used = p + childSize;
        stack[depth - 1] = static_cast<uint32_t>(childSize);
        return 0;
    }
    // Appends a character to the top node, in front of its children.
    int appendCharToTop(uint32_t c) {
        // Shifts the children one word to the right, writes the character after the existing ones
        // and grows both the count and the sizes.
        if (capacity - used < 1) return kTexNoRoom;
        const int32_t p = topPos();
        const int32_t at = p + kHeader + static_cast<int32_t>(countAt(p));
        std::copy_backward(buf + at, buf + used, buf + used + 1);
        buf[at] = c;
        buf[p + 4] += 1;
        ++used;
        stack[depth - 1] += 1;
        return 0;
    }

    // ---- input ----
    bool raw(uint32_t* c) { return reader(text, length, &position, c); }
    // The position is restored unless the next character is `want`, so a mismatch consumes
    // nothing.
    bool peekRaw(uint32_t want) {
        const int32_t saved = position;
        uint32_t c;
        if (raw(&c) && c == want) return true;
        position = saved;
        return false;
    }
    // 0 with a token, 2 at the end, or an error.
    int token(uint32_t* code) {
        // Blanks between tokens are skipped; returns 2 at the end of input.
        uint32_t c;
        do {
            if (!raw(&c)) return 2;
        } while (isBlank(c));
        if (c != '\\') {
            if (isPrivate(c)) return 8;
            *code = c;
            return 0;
        }
        uint32_t name[31];
        int32_t n = 0;
        // A backslash at the end of input is error 3 ("Trailing backslash").
        if (!raw(&c)) return 3;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            name[n++] = c;
            for (;;) {
                // The first non-letter after a letter name is not consumed.
                const int32_t saved = position;
                if (!raw(&c)) break;
                if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) {
                    position = saved;
                    break;
                }
                // A 31st letter is error 4 ("Token too large").
                if (n == 30) return 4;
                name[n++] = c;
            }
        } else {
            // A non-letter after a backslash forms a one-character control sequence.
            name[n++] = c;
        }
        return lookupControlSequence(name, n, code);
    }

    // ---- reductions ----
    int reduce(int level) {
        // An operand still missing is filled with a "none" placeholder first; "a+" at the end thus
        // gets an empty right operand.
        if (depth > 0 && operandExpected) {
            if (int e = push1(kScriptT, kTexNone)) return e;
            close();
            operandExpected = false;
        }
        // Closes the top node into the node below while the node below binds at least as tightly
        // as `level`.
        while (depth > 1) {
            if (topIsSlot()) break;
            const int lt = levelOf(topType());
            const int32_t b = belowPos();
            // An empty slot below stops the reduction.
            if (buf[b] == 1 && stack[depth - 2] == 1) break;
            const int lp = levelOf(buf[b + 1]);
            // A group (level 0) or an open root (level 3) on top stops the reduction.
            if (lt == 0 || lt == 3) break;
            if (lp < level) break;
            // A closing parenthesis (level 5) stops at the parenthesis group itself.
            if (level == 5 && lt <= 5) break;
            // A second \over met inside the same group is error 10 ("Multiple \over").
            if (level == 4 && lp == 4) return 10;
            // Reducing past an open \root below level 3 is error 13 ("\root without \of").
            if (lp == 3 && level < 3) return 13;
            close();
        }
        return 0;
    }
    // Two adjacent operands are joined by an invisible times node, or by an application node when
    // the left one is a script whose base is kind 5 or kind 3.
    int juxtapose() {
        if (operandExpected) return 0;
        if (int e = reduce(kTimesLevel)) return e;
        operandExpected = true;
        if (depth == 0) return 0;
        const int32_t t = topPos();
        const uint32_t c = topChar();
        if (c == kTexSup || c == kTexSub || c == kTexSubSup) {
            const int32_t first = t + kHeader + 1;
            if (first < used && buf[first] > 1) {
                const uint32_t ft = buf[first + 1];
                if ((ft & 0x1F) == 5) {
                    // The base is retyped to kind 6 at level 14, keeping its n-ary and limits
                    // bits.
                    buf[first + 1] = 0x1C6 | (ft & (kNaryBit | kLimitsBit));
                    return wrap(kApplyT, kTexApply);
                }
                if ((ft & 0x1F) == 3) return wrap(kApplyT, kTexApply);
            }
        } else if (c == kTexTimes || c == kTexApply) {
            return 0;
        }
        return wrap(kTimesT, kTexTimes);
    }

    // ---- arguments ----
    // Reads one argument. A single token leaves its node pushed (*group
    // false); "{" leaves a slot pushed (*group true) and expects an operand.
    int argument(bool* group) {
        // A "}" or the end of input where an argument is due is error 11 ("Missing argument").
        uint32_t c;
        int e = token(&c);
        if (e == 2 || (e == 0 && c == '}')) return 11;
        if (e) return e;
        *group = false;
        if (c >= kTexFirstSpace && c <= kTexLastSpace) {
            e = push1(kSpaceBeforeT, c);
        } else if (isPrivate(c)) {
            // token already refuses typed characters in this range, so this only catches codes
            // from lookupControlSequence.
            return 12;
        } else if (c == '$') {
            // A dollar ends the math when dollars are enabled, so it counts as a missing argument;
            // otherwise it is error 24.
            return (options & kTexDollars) ? 11 : 24;
        } else if ((c >= '0' && c <= '9') || c == '.') {
            e = push1(kNumberT, c);
        } else if (c == '{') {
            *group = true;
            operandExpected = true;
            // A braced argument leaves a slot, which closeGroup fills with the group's content.
            return pushSlot();
        } else {
            e = push1(kIdentT, c);
        }
        if (e) return e;
        operandExpected = false;
        return 0;
    }
    int pushArgGroup() {
        operandExpected = true;
        return push1(kGroupT, kTexArgGroup);
    }
    // Reads one argument and closes it into the top node; a group argument
    // leaves an argument group open.
    int argumentInto() {
        // A single-token argument is closed into the parent at once; a braced one leaves its slot
        // in the parent and opens an argument group.
        bool group;
        if (int e = argument(&group)) return e;
        close();
        return group ? pushArgGroup() : 0;
    }
    // For "\frac{a}{b}", the first argument closes a slot into the fraction, and a second slot is
    // added before the argument group opens. When "a}" closes, the content fills the first slot,
    // and closeGroup's slot loop then reads "{b}" into the second.
    int fracArguments() {
        for (int i = 0; i < 2; ++i) {
            bool group;
            if (int e = argument(&group)) return e;
            close();
            if (group) {
                if (i == 0) {
                    if (int e = pushSlot()) return e;
                    close();
                }
                return pushArgGroup();
            }
        }
        operandExpected = false;
        return 0;
    }
    // At most 31 characters are read, and reaching 31 returns without reading the closing brace.
    int bracedName(uint32_t* name, int32_t* n) {
        uint32_t c;
        int e = token(&c);
        if (e) return e;
        if (c != '{') return 11;
        *n = 0;
        for (;;) {
            e = token(&c);
            if (e == 2) return 11;
            if (e) return e;
            if (c == '}') return 0;
            if (c >= 0x80) return 12;
            name[(*n)++] = c;
            if (*n == 31) return 0;
        }
    }
    // "array" is the only known environment, with id 0; any other name is error 6.
    int environment(uint32_t* id) {
        uint32_t name[31];
        int32_t n;
        if (int e = bracedName(name, &n)) return e;
        static constexpr char kArray[] = "array";
        if (n != 5) return 6;
        for (int i = 0; i < 5; ++i)
            if (name[i] != static_cast<uint32_t>(kArray[i])) return 6;
        *id = 0;
        return 0;
    }
    // Reads "{" then raw text up to "}" into a new node of `type`.
    int rawTextNode(uint32_t type) {
        uint32_t c;
        int e = token(&c);
        if (e) return e;
        if (c != '{') return 11;
        if ((e = juxtapose())) return e;
        if ((e = push(type, nullptr, 0))) return e;
        for (;;) {
            if (!raw(&c)) return 17;
            if (c == '}') return 0;
            if ((e = appendCharToTop(c))) return e;
        }
    }

    // ---- token rules ----
    int closeGroup() {
        // The group's record holds the font and colour in effect at its "{", and they become
        // current again.
        if (int e = reduce(0)) return e;
        operandExpected = false;
        if (!topIsGroup()) return 18;
        const bool argGroup = topChar() == kTexArgGroup;
        font = buf[topPos() + 2];
        colour = buf[topPos() + 3];
        if (int e = replaceByOnlyChild()) return e;
        if (argGroup) {
            if (depth < 2) return 34;
            // The content fills the parent's first slot. When the parent is a script,
            // scriptPending lets a following '^' or '_' join it.
            placeTop();
            const uint32_t pc = topChar();
            if (pc == kTexSup || pc == kTexSub || pc == kTexSubSup) scriptPending = true;
            // Read further arguments while the parent holds a slot.
            while (depth >= 1) {
                int32_t slot = -1;
                forChildren(topPos(), static_cast<int32_t>(stack[depth - 1]), [&](int32_t c, int32_t s) {
                    if (s == 1) {
                        slot = c;
                        return false;
                    }
                    return true;
                });
                if (slot < 0) break;
                bool group;
                if (int e = argument(&group)) return e;
                if (group) {
                    pop();
                    return pushArgGroup();
                }
                placeTop();
            }
        } else if (depth >= 2 && buf[belowPos()] != 1 && buf[belowPos() + 1] == kLeftGroupT &&
                   childCount(belowPos(), static_cast<int32_t>(stack[depth - 2])) < 3) {
            return 18;
        }
        return 0;
    }
    int newRow() {
        // reduce(1) closes the cell into the row, so the top must be a row; otherwise \cr is error
        // 23.
        if (int e = reduce(1)) return e;
        if (depth < 3 || topIsSlot() || topChar() != kTexRow) return 23;
        // The argument group under the row is dropped and the row is placed into the array's slot
        // or appended to it. A new slot, argument group, row and cell then take the next row.
        swapTop();
        pop();
        placeTop();
        if (int e = pushSlot()) return e;
        close();
        if (int e = pushArgGroup()) return e;
        if (int e = push1(kRowT, kTexRow)) return e;
        return push1(kCellT, kTexCell);
    }
    int newCell() {
        // reduce(2) closes the cell's content; a "&" outside a cell is error 22.
        if (int e = reduce(2)) return e;
        if (depth < 2 || topIsSlot() || topChar() != kTexCell) return 22;
        close();
        operandExpected = true;
        return push1(kCellT, kTexCell);
    }
    int delimiterToken(uint32_t* c) {
        int e = token(c);
        if (e == 2) return 11;
        if (e) return e;
        // Bare braces are not delimiters (error 9); "\{", "\}" and "\\" stand for the characters
        // themselves.
        if (*c == '{' || *c == '}') return 9;
        if (*c == kTexLbrace) *c = '{';
        else if (*c == kTexRbrace) *c = '}';
        else if (*c == kTexBackslash) *c = '\\';
        return isTexDelimiter(*c) ? 0 : 9;
    }
    // "." is the empty delimiter and becomes a "none" placeholder.
    int pushDelimiter(uint32_t c) { return c == '.' ? push1(kScriptT, kTexNone) : push1(kDelimiterT, c); }
    int left() {
        uint32_t c;
        if (int e = delimiterToken(&c)) return e;
        if (!operandExpected) {
            // After an identifier (kind 12) the \left group is applied to it, and after any other
            // operand it is multiplied.
            const bool ident = depth > 0 && !topIsSlot() && (topType() & 0x1F) == 12;
            if (int e = ident ? wrap(kApplyT, kTexApply) : wrap(kTimesT, kTexTimes)) return e;
            operandExpected = true;
        }
        // The \left group (level 5) gets the opening delimiter as its first child, and an ordinary
        // group then collects the body.
        if (int e = push(kLeftGroupT, nullptr, 0)) return e;
        if (int e = pushDelimiter(c)) return e;
        close();
        return push1(kGroupT, kTexGroup);
    }
    int right() {
        uint32_t c;
        if (int e = delimiterToken(&c)) return e;
        if (int e = reduce(0)) return e;
        // Only the body group directly inside a \left group can end at \right; anything else is
        // error 25.
        if (depth < 2 || !topIsGroup() || topChar() != kTexGroup || buf[belowPos()] == 1 ||
            buf[belowPos() + 1] != kLeftGroupT)
            return 25;
        font = buf[topPos() + 2];
        colour = buf[topPos() + 3];
        // The body collapses to its only child and closes into the \left group, followed by the
        // closing delimiter, which gives that group three children.
        if (int e = replaceByOnlyChild()) return e;
        close();
        if (int e = pushDelimiter(c)) return e;
        close();
        operandExpected = false;
        return 0;
    }
    int begin() {
        uint32_t id;
        if (int e = environment(&id)) return e;
        if (int e = juxtapose()) return e;
        uint32_t spec[31];
        int32_t n;
        if (int e = bracedName(spec, &n)) return e == 2 ? 2 : e;
        uint32_t chars[3] = {id, 0, 0};
        // Column j sets bit j of chars[1] for 'l' and of chars[2] for 'r'; any other letter sets
        // neither. "{lcr}" gives 1 and 4.
        for (int32_t j = 0; j < n; ++j) {
            if (spec[j] == 'l') chars[1] |= 1u << j;
            else if (spec[j] == 'r') chars[2] |= 1u << j;
        }
        if (int e = push(kArrayT, chars, 3)) return e;
        if (int e = pushArgGroup()) return e;
        if (int e = push1(kRowT, kTexRow)) return e;
        return push1(kCellT, kTexCell);
    }
    int end() {
        uint32_t id;
        if (int e = environment(&id)) return e;
        if (int e = reduce(0)) return e;
        // After reduce(0) the argument group must lie directly in an array record (kind 17);
        // otherwise \end is error 26.
        if (depth < 2 || buf[belowPos()] == 1 || (buf[belowPos() + 1] & 0x1F) != 17) return 26;
        if (int e = replaceByOnlyChild()) return e;
        placeTop();
        // The first character of the array record is the environment id, which must match, or the
        // result is error 27.
        if (buf[topPos() + kHeader] != id) return 27;
        operandExpected = false;
        return 0;
    }
    int script(uint32_t c) {
        // A script with no base, or right after "{", gets a "none" base.
        if (depth == 0 || topIsGroup()) {
            if (int e = push1(kScriptT, kTexNone)) return e;
            operandExpected = false;
        }
        bool group;
        const uint32_t top = topIsSlot() ? 0 : topChar();
        if (scriptPending && (top == kTexSup || top == kTexSub || top == kTexSubSup)) {
            // A second script of the same kind, or any third script, is error 19 for '^' and 20
            // for '_'.
            if (top == kTexSubSup || (top == kTexSup) == (c == '^')) return c == '^' ? 19 : 20;
            buf[topPos() + kHeader] = kTexSubSup;
            if (int e = argument(&group)) return e;
            // A combined script keeps its children as base, superscript, subscript: a subscript
            // joining a superscript is appended, and a superscript joining a subscript goes in at
            // index 1. "x_1^2" ends as x, 2, 1.
            if (top == kTexSup) close();
            else insertTopAsChild(1);
        } else {
            if (int e = wrap(kScriptT, c == '^' ? kTexSup : kTexSub)) return e;
            if (int e = argument(&group)) return e;
            close();
        }
        if (group) return pushArgGroup();
        scriptPending = true;
        return 0;
    }
    int primes() {
        if (depth == 0 || topIsGroup()) {
            if (int e = push1(kScriptT, kTexNone)) return e;
            operandExpected = false;
        }
        const uint32_t top = topIsSlot() ? 0 : topChar();
        // A prime after a superscript is error 19.
        if (scriptPending && (top == kTexSup || top == kTexSubSup)) return 19;
        // A prime after a subscript turns it into a combined script and fills the superscript
        // position at index 1 through a slot.
        if (scriptPending && top == kTexSub) {
            buf[topPos() + kHeader] = kTexSubSup;
            if (int e = pushSlot()) return e;
            insertTopAsChild(1);
        } else if (int e = wrap(kScriptT, kTexSup)) {
            return e;
        }
        int32_t n = 1;
        while (peekRaw('\'')) ++n;
        static constexpr uint32_t kPrimes[] = {0x2032, 0x2033, 0x2034, 0x2057};
        // One to four apostrophes become one character from the table; more become n copies of the
        // first.
        if (n <= 4) {
            if (int e = push1(kIdentT, kPrimes[n - 1])) return e;
        } else {
            if (int e = push(kIdentT, nullptr, 0)) return e;
            for (int32_t i = 0; i < n; ++i)
                if (int e = appendCharToTop(0x2032)) return e;
        }
        placeTop();
        operandExpected = false;
        scriptPending = false;
        return 0;
    }
    // Returns the type word for operator-like codes and 0 for ordinary ones. Symbol kinds 2, 3 and
    // 4 become infix operators after an operand (levels 141 and 138) and prefix operators (level
    // 12) where an operand is expected.
    uint32_t classify(uint32_t code) const {
        const bool infix = !operandExpected;
        if (code >= kTexFirstFunction && code <= kTexLastFunction)
            return (isLimitOperator(code) && !(options & kTexTextStyle)) ? 0x21C5 : kFunctionT;
        if (code >= kTexFirstAccent && code <= kTexLastAccent) return kAccentT;
        if (code == kTexAtop || code == kTexOver) return kOverT;
        if (code == kTexMatrix || code == kTexPmatrix || code == kTexBmatrix || code == kTexBigBmatrix ||
            code == kTexVmatrix || code == kTexBigVmatrix)
            return kMatrixT;
        switch (texSymbolKind(code)) {
            case 1: return isLimitOperator(code) ? 0x2123 : 0x123;
            case 2:
            case 4: return infix ? 0x11A0 : kPrefixT;
            case 3: return infix ? 0x1140 : kPrefixT;
            case 5: return 0x1101;
            case 8: return 0x10E0;
            default: return 0;
        }
    }
    // Walks the open nodes from the top down: true when a level-5 node (a parenthesis or \left
    // group) comes before any node at level 4 or below.
    bool insideParenthesis() const {
        int32_t end = used;
        for (int32_t d = depth - 1; d >= 0; --d) {
            const int32_t p = end - static_cast<int32_t>(stack[d]);
            end = p;
            if (stack[d] == 1) continue;
            const int lv = levelOf(buf[p + 1]);
            if (lv == 5) return true;
            if (lv <= 4) return false;
        }
        return false;
    }
    int symbol(uint32_t code) {
        if (code == kTexLbrace) code = '{';
        else if (code == kTexRbrace) code = '}';
        else if (code == kTexBackslash) code = '\\';
        else if (code == kTexNot) {
            // \not reads the next token and turns it into its negated relation; the end of input
            // is error 11.
            int e = token(&code);
            if (e == 2) return 11;
            if (e) return e;
            if ((e = negateRelation(&code))) return e;
        }
        // An opening delimiter starts a parenthesis group with the delimiter as child 0. It is
        // applied to a preceding identifier or multiplied with another preceding operand.
        if (isOpeningDelimiter(code)) {
            if (!operandExpected) {
                const bool ident = depth > 0 && !topIsSlot() && (topType() & 0x1F) == 12;
                if (int e = ident ? wrap(kApplyT, kTexApply) : wrap(kTimesT, kTexTimes)) return e;
                operandExpected = true;
            }
            if (int e = push(kParenGroupT, nullptr, 0)) return e;
            if (int e = push1(kParenT, code)) return e;
            close();
            return 0;
        }
        if (isClosingDelimiter(code)) {
            if (insideParenthesis())
                if (int e = reduce(5)) return e;
            // Inside an open parenthesis group the closing delimiter completes it, and an
            // application node directly enclosing the group, as in "f(x)", is closed as well.
            if (depth > 0 && !topIsSlot() && (topType() & 0x1F) == 7) {
                if (operandExpected) {
                    if (int e = push1(kScriptT, kTexNone)) return e;
                    close();
                    operandExpected = false;
                }
                if (int e = push1(kParenT, code)) return e;
                close();
                if (depth >= 2 && buf[belowPos()] != 1 && onlyChar(belowPos()) == kTexApply) close();
            } else if (operandExpected) {
                if (int e = push(kParenGroupT, nullptr, 0)) return e;
                for (int i = 0; i < 2; ++i) {
                    if (int e = push1(kScriptT, kTexNone)) return e;
                    close();
                }
                if (int e = push1(kParenT, code)) return e;
                close();
                operandExpected = false;
            } else {
                // Otherwise the preceding operand is moved into a new group behind a "none"
                // opening, giving "none, operand, delimiter".
                if (int e = push(kParenGroupT, nullptr, 0)) return e;
                if (int e = push1(kScriptT, kTexNone)) return e;
                close();
                swapTop();
                close();
                if (int e = push1(kParenT, code)) return e;
                close();
            }
            return 0;
        }
        const uint32_t w = classify(code);
        // Consecutive kind-1 operators of word 0x1101 merge into one record as extra characters.
        if (operandExpected && depth > 0 && !topIsSlot() && (topType() & 0x1F) == 1 && (w & 0x1F) == 1 &&
            w == 0x1101) {
            return appendCharToTop(code);
        }
        if (w != 0) {
            const uint32_t k = w & 0x1F;
            // Operators of kind 0 or 1 need a left operand and get a "none" one when it is
            // missing; other kinds after an operand are juxtaposed first.
            if (operandExpected && (k == 0 || k == 1)) {
                if (int e = push1(kScriptT, kTexNone)) return e;
                operandExpected = false;
            } else if (!operandExpected && k != 0 && k != 1) {
                if (int e = juxtapose()) return e;
            }
            if (operandExpected) {
                // Level-16 words without the n-ary or limits bits, which here are accents and
                // matrices, read their argument immediately.
                if ((w & 0x3FE0) == 0x200) {
                    if (int e = push1(w, code)) return e;
                    bool group;
                    if (int e = argument(&group)) return e;
                    if (w == kMatrixT) {
                        if (group) {
                            close();
                            if (int e = pushArgGroup()) return e;
                            if (int e = push1(kRowT, kTexRow)) return e;
                            return push1(kCellT, kTexCell);
                        }
                        // Wrap the single token in a cell and a row.
                        if (int e = wrap(kCellT, kTexCell)) return e;
                        if (int e = wrap(kRowT, kTexRow)) return e;
                        close();
                        return 0;
                    }
                    close();
                    return group ? pushArgGroup() : 0;
                }
                if (k == 5) {
                    const char* t = texFunctionText(code);
                    uint32_t chars[16];
                    int32_t n = 0;
                    // A function's name text is copied as its characters, at most 16 of them.
                    while (t && t[n] && n < 16) {
                        chars[n] = static_cast<unsigned char>(t[n]);
                        ++n;
                    }
                    return push(w, chars, n);
                }
                return push1(w, code);
            }
            if (int e = reduce(levelOf(w))) return e;
            // Repeating the same n-ary operator adds one more operand to the node already open, so
            // "a+b+c" gives one node with three children.
            if ((w & kNaryBit) && depth > 0 && !topIsSlot() && topType() == w && topChar() == code) {
                operandExpected = true;
                return 0;
            }
            // An infix operator with nothing on the stack is error 34.
            if (depth == 0) return 34;
            if (int e = wrap(w, code)) return e;
            operandExpected = true;
            return 0;
        }
        if ((code >= '0' && code <= '9') || code == '.') {
            // A digit or '.' right after a number (kind 13) extends it.
            if (!operandExpected && depth > 0 && !topIsSlot() && (topType() & 0x1F) == 13)
                return appendCharToTop(code);
            if (int e = juxtapose()) return e;
            if (int e = push1(kNumberT, code)) return e;
            operandExpected = false;
            return 0;
        }
        if (code >= kTexFirstSpace && code <= kTexLastSpace) {
            // A space before an operand stands alone; after one it becomes a binary space node at
            // level 6.
            if (operandExpected) return push1(kSpaceBeforeT, code);
            if (int e = reduce(17)) return e;
            if (int e = wrap(kSpaceBetweenT, code)) return e;
            operandExpected = true;
            return 0;
        }
        if (isPrivate(code)) return 8;
        if (int e = juxtapose()) return e;
        if (int e = push1(kIdentT, code)) return e;
        operandExpected = false;
        return 0;
    }
    int dollar() {
        // Without the dollars option a "$" is error 24.
        if (!(options & kTexDollars)) return 24;
        // "$$" is taken as one delimiter. An opening one (nothing parsed yet) is skipped; a
        // closing one may be followed only by blanks, anything else being error 31.
        peekRaw('$');
        if (depth == 0) return 0;
        uint32_t c;
        while (raw(&c))
            if (!isBlank(c)) return 31;
        return 0;
    }
    // One token; *done set when the input ends.
    int step(bool* done) {
        uint32_t c;
        int e = token(&c);
        if (e == 2) {
            *done = true;
            return 0;
        }
        if (e) return e;
        // Any token other than a script or a prime ends the chance to join a pending script.
        if (c != '^' && c != '_' && c != '\'') scriptPending = false;
        switch (c) {
            case '{':
                if ((e = juxtapose())) return e;
                return push1(kGroupT, kTexGroup);
            case '}': return closeGroup();
            // A font switch holds until the enclosing group closes and restores the previous one.
            case kTexBf: font = 2; return 0;
            case kTexRm: font = 1; return 0;
            case kTexMit: font = 3; return 0;
            case kTexColor: {
                if ((e = token(&c))) return e;
                if (c != '{') return 11;
                uint32_t name[16];
                int32_t n = 0;
                for (;;) {
                    if (!raw(&c)) return 17;
                    if (c == '}') break;
                    // Only the first 16 characters of a colour name are kept for the lookup.
                    if (n < 16) name[n] = c;
                    ++n;
                }
                return lookupTexColor(name, std::min<int32_t>(n, 16), &colour);
            }
            case kTexCr:
            case kTexNewline: return newRow();
            case '&': return newCell();
            case kTexFrac:
                if ((e = juxtapose())) return e;
                if ((e = push1(kFracT, kTexOver))) return e;
                return fracArguments();
            case kTexHbox:
                if ((e = rawTextNode(kTextT))) return e;
                operandExpected = false;
                return 0;
            case kTexOperatorname:
                if ((e = rawTextNode(kOperatorNameT))) return e;
                operandExpected = true;
                return 0;
            case kTexLeft: return left();
            case kTexRight: return right();
            case kTexRoot:
                if ((e = juxtapose())) return e;
                return push1(kRootOpenT, kTexRoot);
            case kTexOf:
                // reduce(3) closes the index into the open root, which becomes kRootT (level 16)
                // and takes one more argument. An \of without an open \root is error 28.
                if ((e = reduce(3))) return e;
                if (depth == 0 || topIsSlot() || topChar() != kTexRoot) return 28;
                buf[topPos() + 1] = kRootT;
                return argumentInto();
            case kTexLimits:
            case kTexNolimits: {
                // \limits and \nolimits apply only to a node of kind 5 or 3 on top; anything else
                // is error 15.
                if (depth == 0 || topIsSlot()) return 15;
                const uint32_t k = topType() & 0x1F;
                if (k != 5 && k != 3) return 15;
                if (c == kTexLimits) buf[topPos() + 1] |= kLimitsBit;
                else buf[topPos() + 1] &= ~kLimitsBit;
                return 0;
            }
            case kTexBegin: return begin();
            case kTexEnd: return end();
            case '#': {
                // "#" must be followed by a digit, or the result is error 21.
                if (!raw(&c) || c < '0' || c > '9') return 21;
                if ((e = juxtapose())) return e;
                if ((e = push1(kParamT, c))) return e;
                operandExpected = false;
                return 0;
            }
            case '$':
                if ((e = dollar())) return e;
                // A closing "$" ends the input loop.
                if (depth > 0) *done = true;
                return 0;
            case '^':
            case '_': return script(c);
            case '\'': return primes();
            default: return symbol(c);
        }
    }

    // ---- writing ----
    int writeTree(int32_t p, int32_t size, uint32_t parentColour) {
        int32_t written = 0;
        const int32_t room = capacity - used - outputCount;
        // A slot writes as kind 19 in phase 5. The writer appends its code words after the used
        // records, and `room` is what is left of the buffer.
        if (size == 1) {
            int e = writer(19, 5, 0, -1, nullptr, 0, 0, true, parentColour, buf + used + outputCount, room,
                           &written, writerData);
            if (e) return e;
            outputCount += written;
            return 0;
        }
        // More than 2000 nested nodes is error 7.
        if (++writeDepth > kMaxWriteDepth) return 7;
        const int32_t n = childCount(p, size);
        int32_t children[3] = {0, 0, 0}, sizes[3] = {0, 0, 0};
        // A record whose child sizes do not add up is error 34.
        if (!forChildren(p, size, [&](int32_t, int32_t) { return true; })) return 34;
        uint32_t chars1 = 0;
        const uint32_t count = countAt(p);
        const uint32_t* chars = buf + p + kHeader;
        if (count == 1) chars1 = chars[0];
        uint32_t substitute = chars1;
        if (chars1 == kTexSup || chars1 == kTexSub || chars1 == kTexSubSup) {
            const int32_t first = p + kHeader + 1;
            // A script whose base carries the limits bit passes its character plus 4 to the
            // writer.
            if (n > 0 && buf[first] > 1 && (buf[first + 1] & kLimitsBit)) substitute = chars1 + 4;
        }
        const int kind = static_cast<int>(buf[p + 1] & 0x1F);
        const int font = static_cast<int>(buf[p + 2]);
        const uint32_t col = buf[p + 3];
        // The writer is called in phase 0 before the children, phases 1 and 2 around each child,
        // and phase 3 after them. The flag tells whether the colour equals the parent's.
        auto call = [&](int phase, int index) {
            int32_t w = 0;
            const int32_t r = capacity - used - outputCount;
            int e = writer(kind, phase, n, index, count == 1 ? &substitute : chars, static_cast<int32_t>(count),
                           font, col == parentColour, col, buf + used + outputCount, r, &w, writerData);
            if (e) return e;
            outputCount += w;
            return 0;
        };
        if (int e = call(0, -1)) return e;
        int order[3] = {0, 1, 2};
        bool reorder = false;
        // With kTexRootOrder a two-child root writes its children in reverse order.
        if ((options & kTexRootOrder) && chars1 == kTexRoot && n == 2) {
            order[0] = 1;
            order[1] = 0;
            reorder = true;
        }
        // With kTexSubSupOrder the last two of three children swap, so they are written as base,
        // subscript, superscript.
        if ((options & kTexSubSupOrder) && (substitute == kTexSubSup || substitute == kTexUnderOver) && n == 3) {
            order[1] = 2;
            order[2] = 1;
            reorder = true;
        }
        if (reorder) {
            int32_t i = 0;
            forChildren(p, size, [&](int32_t c, int32_t s) {
                children[i] = c;
                sizes[i] = s;
                return ++i < 3;
            });
            for (int32_t j = 0; j < n; ++j) {
                if (int e = call(1, j)) return e;
                if (int e = writeTree(children[order[j]], sizes[order[j]], col)) return e;
                if (int e = call(2, j)) return e;
            }
        } else {
            int32_t j = 0;
            int err = 0;
            forChildren(p, size, [&](int32_t c, int32_t s) {
                if ((err = call(1, j))) return false;
                if ((err = writeTree(c, s, col))) return false;
                if ((err = call(2, j))) return false;
                ++j;
                return true;
            });
            if (err) return err;
        }
        if (int e = call(3, -1)) return e;
        --writeDepth;
        return 0;
    }

    int run() {
        bool done = false;
        while (!done)
            if (int e = step(&done)) return e;
        // reduce(0) closes every open node into the outermost one. Nothing parsed is error 16
        // ("Empty math"), and a group still open is error 17.
        if (int e = reduce(0)) return e;
        if (depth == 0) return 16;
        if (topIsGroup()) return 17;
        outputCount = 0;
        const int32_t p = topPos();
        // The root is still open, so its size word is written before the walk reads it.
        buf[p] = stack[depth - 1];
        return writeTree(p, static_cast<int32_t>(stack[depth - 1]), 0x000000FF);
    }
};

// Fields of the state words that finishing reads.
enum StateWord { kStateBuffer, kStateCapacity, kStateUsed, kStateOutput };

}  // namespace

bool nextUtf8CodePoint(const void* text, int32_t length, int32_t* position, uint32_t* codePoint) {
    const auto* s = static_cast<const uint8_t*>(text);
    const int32_t at = *position;
    // A negative length means the text ends at a zero byte.
    if (length >= 0 && at >= length) return false;
    const uint8_t lead = s[at];
    if (length < 0 && lead == 0) return false;
    int32_t n;
    uint32_t c;
    // C3 A9 decodes as n = 2 and c = (0x03 << 6) | 0x29 = 0xE9.
    if (lead < 0x80) n = 1, c = lead;
    else if ((lead & 0xE0) == 0xC0) n = 2, c = lead & 0x1F;
    else if ((lead & 0xF0) == 0xE0) n = 3, c = lead & 0x0F;
    else if ((lead & 0xF8) == 0xF0) n = 4, c = lead & 0x07;
    else {
        *position = at + 1;
        return false;
    }
    for (int32_t i = 1; i < n; ++i) {
        if (length >= 0 && at + i >= length) {
            *position = at + 1;
            return false;
        }
        const uint8_t b = s[at + i];
        if ((b & 0xC0) != 0x80) {
            *position = at + 1;
            return false;
        }
        c = (c << 6) | (b & 0x3F);
    }
    *position = at + n;
    *codePoint = c;
    return true;
}

bool nextUtf16CodePoint(const void* text, int32_t length, int32_t* position, uint32_t* codePoint) {
    const auto* s = static_cast<const char16_t*>(text);
    const int32_t at = *position;
    if (length >= 0 && at >= length) return false;
    const uint32_t u = s[at];
    if (length < 0 && u == 0) return false;
    *position = at + 1;
    // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A high surrogate without a low one
    // yields U+FFFD and consumes one unit; a lone low surrogate is passed through.
    if (u >= 0xD800 && u <= 0xDBFF) {
        const bool more = length >= 0 ? at + 1 < length : s[at + 1] != 0;
        if (more && s[at + 1] >= 0xDC00 && s[at + 1] <= 0xDFFF) {
            *codePoint = 0x10000 + ((u - 0xD800) << 10) + (s[at + 1] - 0xDC00u);
            *position = at + 2;
        } else {
            *codePoint = 0xFFFD;
        }
        return true;
    }
    *codePoint = u;
    return true;
}

int convertTexToMathml(uint32_t* workspace, const void* text, int32_t length, TexReader reader, TexWriter writer,
                       void* writerData, uint32_t options, int32_t words) {
    // A null workspace, reader or writer, or a workspace under kTexMinWorkspace, is error 1.
    if (!workspace || words < kTexMinWorkspace || !reader || !writer) return 1;
    // After the state words, an eighth of the remaining words is the node stack and the rest is
    // the record buffer: 8000 remaining words give 1000 and 7000.
    const int32_t s = (words - kTexStateWords) / 8;
    Parser p{text, length, 0, reader, writer, writerData, options, workspace + kTexStateWords, s,
             0, workspace + kTexStateWords + s, words - kTexStateWords - s};
    std::fill(workspace, workspace + kTexStateWords, 0u);
    if (const int e = p.run()) return e;
    // The state words record where the buffer, the records and the output lie, for
    // finishMathmlAsUtf8.
    workspace[kStateBuffer] = static_cast<uint32_t>(kTexStateWords + s);
    workspace[kStateCapacity] = static_cast<uint32_t>(p.capacity);
    workspace[kStateUsed] = static_cast<uint32_t>(p.used);
    workspace[kStateOutput] = static_cast<uint32_t>(p.outputCount);
    return 0;
}

int finishMathmlAsUtf8(uint32_t* workspace, const char** text, int32_t* length) {
    const uint32_t* points = workspace + workspace[kStateBuffer] + workspace[kStateUsed];
    const uint32_t count = workspace[kStateOutput];
    const int64_t freeWords =
        int64_t{workspace[kStateCapacity]} - int64_t{workspace[kStateUsed]} - int64_t{count};
    if (freeWords < 0) return kTexNoRoom;
    // The UTF-8 bytes go into the free words right after the output code words, and the returned
    // text points there.
    auto* out = reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(points + count));
    const int64_t room = freeWords * 4;
    int64_t n = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // Each code point needs more than 4 free bytes before it is encoded, and one more byte is
        // kept for the terminator.
        if (room - n <= 4) return kTexNoRoom;
        const uint32_t c = points[i];
        if (c < 0x80) {
            out[n++] = static_cast<unsigned char>(c);
        } else if (c < 0x800) {
            out[n++] = static_cast<unsigned char>(0xC0 | (c >> 6));
            out[n++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out[n++] = static_cast<unsigned char>(0xE0 | (c >> 12));
            out[n++] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            out[n++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        } else {
            out[n++] = static_cast<unsigned char>(0xF0 | ((c >> 18) & 0x07));
            out[n++] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
            out[n++] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            out[n++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        }
    }
    if (room - n < 1) return kTexNoRoom;
    out[n] = 0;
    *text = reinterpret_cast<const char*>(out);
    if (length) *length = static_cast<int32_t>(n);
    return 0;
}

const char* texErrorMessage(int error) {
    static constexpr const char* kMessages[] = {
        "OK", "Initialization error", "End", "Trailing backslash", "Token too large", "Unknown control sequence",
        "Unknown environment name", "Stack overflow", "Invalid token", "Invalid parenthesis token",
        "Multiple \\over", "Missing argument", "Invalid argument", "\\root without \\of",
        "Invalid argument of \\not", "Invalid limit control", "Empty math", "Unclosed group", "Unexpected }",
        "Multiple superscripts", "Multiple subscripts", "Illegal parameter number", "Unexpected &",
        "Unexpected \\cr", "Unexpected $", "Unexpected \\right", "Unexpected \\end", "Mismatched \\end",
        "Unexpected \\of", "Unknown color", "Missing \\right", "Garbage after final $",
        "Write out-of-memory error", "Conversion error", "Internal error", "Not implemented"};
    if (error < 0 || error >= static_cast<int>(sizeof kMessages / sizeof kMessages[0])) return "???";
    return kMessages[error];
}

}  // namespace kvx
