// MathML layout pass, element ends (rows, fences, fractions, scripts,
// radicals, padding, tables), and the entry points.
#include <algorithm>
#include <cmath>

#include "graphics/render/mathml/mathml.h"

namespace kvx {

namespace {

// mpadded's absolute sizes arrive in rightSpace, extraTop and extraBottom offset by this amount;
// take reads any field at or above it as such a size.
constexpr double kAbsolute = 1e9;

// child walks nextSibling links from firstChild. The callers' indexes are in range because
// mathmlLayoutEndElement checks the child count first.
struct Pass {
    MathmlContext* ctx;
    MathmlNode* nodes;
    MathmlNode& at(int32_t i) { return nodes[i]; }
    MathmlNode& child(const MathmlNode& n, int32_t index) {
        int32_t c = n.firstChild;
        while (index-- > 0) c = nodes[c].nextSibling;
        return nodes[c];
    }
};

// Lays children left to right with a gap of 0.05 em and makes the row's top and bottom the
// extremes of its own and its children's. Example: widths 10 and 20 at em 20 give a gap of 1, a
// width of 31 and offsets 0 and 11, added to any x the children already hold. A row with no
// children takes the extent of a measured M. scriptKern ends up as the last child's.
bool layoutRow(Pass& pass, MathmlNode& n) {
    MathmlContext* ctx = pass.ctx;
    const double em = mathmlEm(ctx, n.scriptLevel);
    const double k = n.scriptLevel == 0 ? 0.5 : 0.3;
    const double gap = 0.05 * em;
    MathmlBox& box = n.box;
    if (n.childCount == 0) {
        MathmlBox m;
        if (!mathmlMeasure(ctx, u"M", 1, n.scriptLevel, false, false, &m)) return false;
        box.top = std::max(box.top, m.top);
        box.bottom = std::min(box.bottom, m.bottom);
        return true;
    }
    for (int32_t c = n.firstChild; c >= 0; c = pass.at(c).nextSibling) {
        box.top = std::max(box.top, pass.at(c).box.top);
        box.bottom = std::min(box.bottom, pass.at(c).box.bottom);
    }
    const double start = box.width;
    int32_t i = 0;
    for (int32_t c = n.firstChild; c >= 0; c = pass.at(c).nextSibling, ++i) {
        MathmlNode& ch = pass.at(c);
        // Stretchy fences (stretchy not "false") are resized only after the extent is known, so
        // they take the row's full height without enlarging it. Their width follows from that
        // height plus their own spacing.
        if ((ch.flags & kMmlFenceFlag) && ch.stretchy != 1) {
            ch.box.bottom = box.bottom;
            ch.box.top = box.top;
            ch.box.width = mathmlFenceWidth(em, box.top - box.bottom) + ch.leftSpace + ch.rightSpace;
        }
        // A relation that is first or last in the row loses k em of space on each side (0.5 at
        // level 0, 0.3 deeper). It also moves half an em left and narrows by one em, before the
        // row width is summed.
        if (ch.kind == kMmlO && ch.operatorClass == kMmlRelation && (i == 0 || i == n.childCount - 1)) {
            ch.leftSpace -= k * em;
            ch.rightSpace -= k * em;
            ch.box.x -= 0.5 * em;
            ch.box.width -= em;
        }
        box.width += ch.box.width + (i > 0 ? gap : 0);
        n.scriptKern = ch.scriptKern;
    }
    double offset = start;
    for (int32_t c = n.firstChild; c >= 0; c = pass.at(c).nextSibling) {
        pass.at(c).box.x += offset;
        offset += pass.at(c).box.width + gap;
    }
    return true;
}

// Stacks mtr rows and aligns their mtd cells in columns; other children are skipped. A row's
// extent is that of its cells, and the column count is the largest number of cells in any row.
void layoutTable(Pass& pass, MathmlNode& n) {
    MathmlContext* ctx = pass.ctx;
    const double em = mathmlEm(ctx, n.scriptLevel);
    int32_t columns = 0, rows = 0;
    double widest = 0;
    for (int32_t r = n.firstChild; r >= 0; r = pass.at(r).nextSibling) {
        MathmlNode& row = pass.at(r);
        if (row.kind != kMmlTr) continue;
        ++rows;
        int32_t cells = 0;
        for (int32_t c = row.firstChild; c >= 0; c = pass.at(c).nextSibling) {
            const MathmlNode& cell = pass.at(c);
            if (cell.kind != kMmlTd) continue;
            row.box.top = std::max(row.box.top, cell.box.top);
            row.box.bottom = std::min(row.box.bottom, cell.box.bottom);
            widest = std::max(widest, cell.box.width);
            ++cells;
        }
        columns = std::max(columns, cells);
    }
    // Per-column widths come from the caller's allocator; if the allocation fails, every column
    // takes the widest cell's width.
    double* widths = columns > 0 ? static_cast<double*>(ctx->allocate(sizeof(double) * static_cast<size_t>(columns),
                                                                      ctx->allocatorData))
                                 : nullptr;
    auto width = [&](int32_t j) { return widths ? widths[j] : widest; };
    if (widths) {
        std::fill(widths, widths + columns, 0.0);
        for (int32_t r = n.firstChild; r >= 0; r = pass.at(r).nextSibling) {
            const MathmlNode& row = pass.at(r);
            if (row.kind != kMmlTr) continue;
            int32_t j = 0;
            for (int32_t c = row.firstChild; c >= 0; c = pass.at(c).nextSibling) {
                if (pass.at(c).kind != kMmlTd) continue;
                widths[j] = std::max(widths[j], pass.at(c).box.width);
                ++j;
            }
        }
    }
    // The height is the rows' heights plus 0.3 em between rows, centred on the baseline. Example:
    // two rows with top 8 and bottom -2 at em 10 give a height of 23. The first baseline is 11.5 -
    // 8 = 3.5, the next top is 3.5 - 2 - 3 = -1.5, the second baseline is -9.5 and the last bottom
    // is -11.5.
    double height = 0.3 * em * std::max(rows - 1, 0);
    for (int32_t r = n.firstChild; r >= 0; r = pass.at(r).nextSibling) {
        if (pass.at(r).kind == kMmlTr) height += pass.at(r).box.top - pass.at(r).box.bottom;
    }
    double t = height / 2;
    for (int32_t r = n.firstChild; r >= 0; r = pass.at(r).nextSibling) {
        const MathmlNode& row = pass.at(r);
        if (row.kind != kMmlTr) continue;
        const double b = t - row.box.top;
        double x = 0;
        int32_t j = 0;
        // Cell offsets are measured from the table's origin and columns are one em apart; the
        // row's own x and y are left unchanged.
        for (int32_t c = row.firstChild; c >= 0; c = pass.at(c).nextSibling) {
            MathmlNode& cell = pass.at(c);
            if (cell.kind != kMmlTd) continue;
            const double w = width(j);
            double offset = (w - cell.box.width) / 2;
            // A cell is centred in its column unless bit j of alignLeft or alignRight is set, with
            // left winning over right. Only the first 31 columns can be aligned this way.
            if (j < 31 && (n.alignLeft >> j) & 1) {
                offset = 0;
            } else if (j < 31 && (n.alignRight >> j) & 1) {
                offset = w - cell.box.width;
            }
            cell.box.x += x + offset;
            cell.box.y += b;
            x += em + w;
            ++j;
        }
        t = b + row.box.bottom - 0.3 * em;
    }
    double total = 0;
    for (int32_t j = 0; j < columns; ++j) total += width(j);
    n.box.width += total + em * std::max(columns - 1, 0);
    n.box.bottom = -height / 2;
    n.box.top = height / 2;
}

// Under- and overscripts.
void layoutUnderOver(Pass& pass, MathmlNode& n, const MathmlContext* ctx) {
    // The width is the largest of the base and each script widened by the base's kern, and the
    // base is centred in it. Example: a base of 10 and an overscript of 4 with kern 0 give a width
    // of 10 and shift the script right by 3.
    const double em = mathmlEm(ctx, n.scriptLevel);
    MathmlNode& b = pass.child(n, 0);
    MathmlNode& second = pass.child(n, 1);
    MathmlNode* third = n.kind == kMmlUnderover ? &pass.child(n, 2) : nullptr;
    const double k = b.scriptKern;
    double w = std::max(b.box.width, std::fabs(k) + second.box.width);
    if (third) w = std::max(w, std::fabs(k) + third->box.width);
    n.box.width = w;
    b.box.x += (w - b.box.width) / 2;
    // A script at least w wide stays put. A narrower accent script first widens to the base's
    // width and is then centred; every centred script is then moved by the kern, -k for the
    // overscript and +k for the underscript.
    auto centre = [&](MathmlNode& s, double kern) {
        if (w <= s.box.width) return;
        if ((s.flags & kMmlAccentFlag) && s.box.width < b.box.width) s.box.width = b.box.width;
        s.box.x += (w - s.box.width) / 2 + kern;
    };
    centre(second, n.kind == kMmlOver ? -k : k);
    if (third) centre(*third, -k);
    n.box.bottom = b.box.bottom;
    n.box.top = b.box.top;
    // Scripts stay q clear of the base, where q is 0.1 em but at least 2 units. An underscript's
    // top sits q below the base's bottom and an overscript's bottom q above the base's top; the
    // extent grows by the script's height plus q.
    const double q = std::max(0.1 * em, 2.0);
    MathmlNode* under = n.kind == kMmlOver ? nullptr : &second;
    MathmlNode* over = n.kind == kMmlOver ? &second : third;
    if (under) {
        n.box.bottom += under->box.bottom - under->box.top - q;
        under->box.y += b.box.bottom - under->box.top - q;
    }
    if (over) {
        n.box.top = q + b.box.top + over->box.top - over->box.bottom;
        over->box.y += q + b.box.top - over->box.bottom;
    }
    // An accent base narrower than the whole takes the full width and is moved back to the left
    // edge.
    if ((b.flags & kMmlAccentFlag) && b.box.width < w) {
        b.box.x -= (w - b.box.width) / 2;
        b.box.width = w;
    }
}

// Sub- and superscripts.
void layoutScripts(Pass& pass, MathmlNode& n) {
    // A subscript starts after the base plus its kern, a superscript right after the base, and the
    // width grows by the wider of the two.
    MathmlNode& b = pass.child(n, 0);
    MathmlNode* sub = n.kind == kMmlSup ? nullptr : &pass.child(n, 1);
    MathmlNode* sup = n.kind == kMmlSub ? nullptr : &pass.child(n, n.kind == kMmlSup ? 1 : 2);
    n.box.width = b.box.width;
    n.box.bottom = b.box.bottom;
    n.box.top = b.box.top;
    const double k = b.scriptKern;
    if (n.kind == kMmlSub) n.box.width += sub->box.width + k;
    if (n.kind == kMmlSup) n.box.width += sup->box.width;
    if (n.kind == kMmlSubsup) n.box.width += std::max(sub->box.width + k, sup->box.width);
    if (sub) {
        MathmlBox& s = sub->box;
        s.x += b.box.width + k;
        // A subscript shorter than the base's depth hangs with its bottom level with the base's; a
        // taller one hangs from the baseline. Example: a base bottom of -5 and a subscript with
        // top 6 and bottom -2 (height 8) take the second case, which puts the subscript between 0
        // and -8 and the whole bottom at -8.
        if (s.bottom - s.top > n.box.bottom) {
            s.y += n.box.bottom - s.bottom;
        } else {
            s.y -= s.top;
        }
        n.box.bottom = std::min(n.box.bottom, s.bottom - s.top);
    }
    if (sup) {
        MathmlBox& p = sup->box;
        p.x += b.box.width;
        // A prime is raised only as far as needed for its top to meet a taller base's top. Any
        // other superscript has its baseline at the base's top unless its descent would then reach
        // below the baseline; in that case its bottom rests on the baseline. p.y is assigned, not
        // added to.
        if (sup->kind == kMmlO && sup->operatorClass == kMmlPrime) {
            if (n.box.top > p.top) p.y += n.box.top - p.top;
            n.box.top = std::max(n.box.top, p.top + p.y);
        } else {
            p.y = b.box.top + p.bottom < 0 ? -p.bottom : b.box.top;
            n.box.top = p.top + p.y;
        }
    }
}

// True when the element being closed (the stack top) sits directly inside one of the given kind.
bool parentKind(const MathmlParseState* st, int32_t kind) {
    return st->depth >= 2 && st->nodes[st->stack[st->depth - 2]].kind == kind;
}

}  // namespace

// Closes the innermost open node. The closing name must match its kind, and the child counts, td
// inside tr and tr inside table are checked before any layout; a failure returns false and stops
// the parse. The children were closed earlier, so their boxes are final here apart from the
// offsets this parent adds.
bool mathmlLayoutEndElement(const char16_t* name, int32_t length, bool, void* data) {
    auto* st = static_cast<MathmlParseState*>(data);
    MathmlContext* ctx = st->context;
    if (st->depth == 0) return false;
    MathmlNode& n = st->nodes[st->stack[st->depth - 1]];
    if (mathmlElementKind(name, length) != n.kind) return false;
    Pass pass{ctx, st->nodes};
    const double em = mathmlEm(ctx, n.scriptLevel);
    switch (n.kind) {
        case kMmlFrac: case kMmlRoot: case kMmlSub: case kMmlSup: case kMmlOver: case kMmlUnder:
            if (n.childCount != 2) return false;
            break;
        case kMmlSubsup: case kMmlUnderover:
            if (n.childCount != 3) return false;
            break;
        case kMmlMath: case kMmlSqrt:
            if (n.childCount < 1) return false;
            break;
        case kMmlTd:
            if (!parentKind(st, kMmlTr)) return false;
            break;
        case kMmlTr:
            if (!parentKind(st, kMmlTable)) return false;
            break;
        default:
            break;
    }
    switch (n.kind) {
        case kMmlMath: case kMmlRow: case kMmlPhantom: case kMmlError: case kMmlTd:
            if (!layoutRow(pass, n)) return false;
            break;
        case kMmlFenced: {
            if (!layoutRow(pass, n)) return false;
            // Each fence takes its width for the padded height plus 0.4 em, 0.2 em on either side.
            // The content moves right only when there is an opening fence.
            const double f =
                mathmlFenceWidth(em, n.box.top - n.box.bottom + n.extraTop + n.extraBottom) + 0.4 * em;
            if (n.openFence) {
                for (int32_t c = n.firstChild; c >= 0; c = pass.at(c).nextSibling) pass.at(c).box.x += f;
                n.box.width += f;
            }
            if (n.closeFence) n.box.width += f;
            break;
        }
        case kMmlFrac: {
            MathmlNode& u = pass.child(n, 0);
            MathmlNode& d = pass.child(n, 1);
            // The numerator's bottom sits 0.2 em above the baseline and the denominator's top 0.2
            // em below it. The narrower one is centred: widths 6 and 10 move the numerator right
            // by 2.
            const double g = 0.2 * em;
            n.box.top = g + u.box.top - u.box.bottom;
            n.box.bottom = d.box.bottom - d.box.top - g;
            n.box.width = std::max(u.box.width, d.box.width);
            if (u.box.width < d.box.width) {
                u.box.x += (d.box.width - u.box.width) / 2;
            } else {
                d.box.x += (u.box.width - d.box.width) / 2;
            }
            u.box.y += g - u.box.bottom;
            d.box.y -= g + d.box.top;
            break;
        }
        case kMmlOver: case kMmlUnder: case kMmlUnderover:
            layoutUnderOver(pass, n, ctx);
            break;
        case kMmlSub: case kMmlSup: case kMmlSubsup:
            layoutScripts(pass, n);
            break;
        case kMmlRoot: {
            MathmlNode& b = pass.child(n, 0);
            MathmlNode& i = pass.child(n, 1);
            // Child 0 is the base and child 1 the index. When the index is at least 0.3 h wide the
            // base starts 0.2 h after it; otherwise the base starts at h/2 and the index ends at
            // 0.3 h. Example: h 20 and an index width of 4 give base x +10 and index x 2. The
            // index's bottom is placed 0.65 h above the base's bottom.
            const double h = b.box.top - b.box.bottom;
            if (0.3 * h <= i.box.width) {
                b.box.x += i.box.width + 0.2 * h;
                i.box.x = 0;
            } else {
                b.box.x += 0.5 * h;
                i.box.x = 0.3 * h - i.box.width;
            }
            n.box.width = b.box.width + b.box.x;
            n.box.bottom = b.box.bottom;
            i.box.y = b.box.bottom + 0.65 * h - i.box.bottom;
            n.box.top = std::max(0.2 * em + b.box.top, i.box.top + i.box.y);
            break;
        }
        case kMmlSqrt: {
            if (!layoutRow(pass, n)) return false;
            // The content moves right by half its height to leave room for the radical, and 0.2 em
            // is added on top, which drawEnd removes again for the radical's box.
            const double f = (n.box.top - n.box.bottom) / 2;
            for (int32_t c = n.firstChild; c >= 0; c = pass.at(c).nextSibling) pass.at(c).box.x += f;
            n.box.width += f;
            n.box.top += 0.2 * em;
            break;
        }
        case kMmlPadded: {
            // Absolute sizes are taken out and their fields zeroed before the common spacing at
            // the end, so they replace the row's extent instead of adding space. A zero result
            // keeps the row's own extent.
            auto take = [](double& field) {
                if (field < kAbsolute) return 0.0;
                const double v = field - kAbsolute;
                field = 0;
                return v;
            };
            const double width = take(n.rightSpace);
            const double height = take(n.extraTop);
            const double depth = take(n.extraBottom);
            if (!layoutRow(pass, n)) return false;
            if (width != 0) n.box.width = width;
            if (height != 0) n.box.top = height;
            if (depth != 0) n.box.bottom = -depth;
            break;
        }
        case kMmlTable:
            layoutTable(pass, n);
            break;
        default:
            break;
    }
    // Spacing common to all kinds: only a positive left space moves the node, both spaces widen
    // it, and the extra top and bottom stretch its extent.
    if (n.leftSpace > 0) n.box.x += n.leftSpace;
    n.box.width += n.leftSpace + n.rightSpace;
    n.box.bottom -= n.extraBottom;
    n.box.top += n.extraTop;
    --st->depth;
    return true;
}

// Resets every field, then sets defaults: the parser reads the UTF-8 text through ctx->reader with
// the MathML entities, callbacks are UTF-8 and the units are 1 and 0.72. Callbacks and the
// allocator must be set after this call.
void mathmlInitContext(MathmlContext* ctx) {
    *ctx = MathmlContext{};
    initXmlParser(&ctx->parser);
    ctx->parser.trimWhitespace = true;
    ctx->parser.htmlMode = false;
    ctx->parser.entityTable = kMathmlEntities;
    ctx->parser.readCallback = readUtf8Memory;
    ctx->parser.readContext = &ctx->reader;
    ctx->utf8Callbacks = true;
    ctx->pointUnit = 1.0;
    ctx->pixelUnit = 0.72;
}

namespace {

// One allocation holds both parser buffers: 4096 bytes are 2048 UTF-16 units, split into 1024
// units for text and 1024 for attributes.
constexpr int32_t kParserBufferBytes = 4096;
constexpr int32_t kHalfUnits = kParserBufferBytes / 4;

}  // namespace

// Frees any earlier state, then allocates the parse state with 16 stack entries, 16 nodes and the
// parser buffer. After an allocation failure or a parse error the partial state stays in the
// context until a later release frees it. em0 and em1 are measured once, before parsing.
int mathmlLayout(MathmlContext* ctx, const char* text, int32_t length, MathmlBox** out) {
    if (out) *out = nullptr;
    if (!ctx->allocate || !ctx->release || !ctx->measureMathText) return kXmlAllocationError;
    mathmlRelease(ctx);
    auto* st = static_cast<MathmlParseState*>(ctx->allocate(sizeof(MathmlParseState), ctx->allocatorData));
    if (!st) return kXmlAllocationError;
    *st = MathmlParseState{ctx, nullptr, 0, 0, nullptr, 0, 0, 0};
    ctx->state = st;
    st->stack = static_cast<int32_t*>(ctx->allocate(sizeof(int32_t) * 16, ctx->allocatorData));
    if (!st->stack) return kXmlAllocationError;
    st->stackCapacity = 16;
    st->nodes = static_cast<MathmlNode*>(ctx->allocate(sizeof(MathmlNode) * 16, ctx->allocatorData));
    if (!st->nodes) return kXmlAllocationError;
    st->nodeCapacity = 16;

    ctx->reader = MemoryReader{text, length, 0};
    ctx->parserBuffer = static_cast<char16_t*>(ctx->allocate(kParserBufferBytes, ctx->allocatorData));
    if (!ctx->parserBuffer) return kXmlAllocationError;
    ctx->parser.buffer = ctx->parserBuffer;
    ctx->parser.bufferCapacity = kHalfUnits;
    ctx->parser.attributeBuffer = ctx->parserBuffer + kHalfUnits;
    ctx->parser.attributeCapacity = kHalfUnits;
    ctx->em0 = mathmlMeasureEm(ctx, 0);
    ctx->em1 = mathmlMeasureEm(ctx, 1);

    ctx->parser.onDocumentBegin = nullptr;
    ctx->parser.onDocumentEnd = nullptr;
    ctx->parser.onElementBegin = mathmlLayoutStartElement;
    ctx->parser.onElementEnd = mathmlLayoutEndElement;
    ctx->parser.onText = mathmlLayoutText;
    ctx->parser.callbackContext = st;

    // Plain text becomes a single node, measured whole at level 0, placed at the origin and grown
    // by rootMargin times em0 above and below; the XML parser is not run.
    if (ctx->plainText) {
        MathmlNode& root = st->nodes[0];
        root = MathmlNode{};
        root.firstChild = root.nextSibling = -1;
        st->count = 1;
        const char* t = text ? text : "";
        int32_t n = length;
        if (n < 0) {
            n = 0;
            while (t[n]) ++n;
        }
        if (ctx->utf8Callbacks) {
            ctx->measureMathText(t, n, 0, false, false, &root.box, ctx->callbackData);
        } else {
            // UTF-16 callbacks get the text decoded.
            auto* wide = static_cast<char16_t*>(ctx->allocate(sizeof(char16_t) * (static_cast<size_t>(n) + 1),
                                                              ctx->allocatorData));
            if (!wide) return kXmlAllocationError;
            int32_t units = 0, position = 0;
            char16_t pair[2];
            while (position < n) {
                const int32_t before = position;
                const int32_t got = decodeUtf8Sequence(n, reinterpret_cast<const uint8_t*>(t), &position, pair);
                for (int32_t i = 0; i < got && units < n; ++i) wide[units++] = pair[i];
                if (position == before) break;
            }
            ctx->measureMathText(wide, units, 0, false, false, &root.box, ctx->callbackData);
            ctx->release(wide, ctx->allocatorData);
        }
        root.box.x = root.box.y = 0;
        root.box.top += ctx->em0 * ctx->rootMargin;
        root.box.bottom -= ctx->em0 * ctx->rootMargin;
        if (out) *out = &root.box;
        return 0;
    }
    // Parsing builds and lays out the nodes. A document without elements returns kXmlNoData, and
    // any parser status is returned unchanged.
    resetXmlParser(&ctx->parser);
    const int status = runXmlParser(&ctx->parser);
    if (status != 0) return status;
    if (st->count == 0) return kXmlNoData;
    if (out) *out = &st->nodes[0].box;
    return 0;
}

// Does nothing when no release callback is set. Pointers are cleared after freeing, so a second
// call frees nothing.
void mathmlRelease(MathmlContext* ctx) {
    if (!ctx->release) return;
    if (MathmlParseState* st = ctx->state) {
        if (st->stack) ctx->release(st->stack, ctx->allocatorData);
        if (st->nodes) ctx->release(st->nodes, ctx->allocatorData);
        ctx->release(st, ctx->allocatorData);
    }
    if (ctx->parserBuffer) ctx->release(ctx->parserBuffer, ctx->allocatorData);
    ctx->state = nullptr;
    ctx->parserBuffer = nullptr;
    ctx->parser.buffer = nullptr;
    ctx->parser.attributeBuffer = nullptr;
}

}  // namespace kvx
