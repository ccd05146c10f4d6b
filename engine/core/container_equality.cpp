// isequal of containers with an explicit stack of levels.
#include "engine/core/container_equality.h"

#include <cstring>

#include "engine/values/containers.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/values/value.h"

namespace kvx::core {
namespace {

// Sequence: x and y advance together (list and cell elements, a cell's dims
// record first). Fields: the fields of y in turn, each matched by name among
// the `fields` records from x. Elements: the elements of a struct array,
// `fields` records each, every one opening a Fields level.
enum class LevelKind : int32_t { Sequence, Fields, Elements };

struct Level {
    const ElementRecord* x;
    const ElementRecord* y;
    int32_t remaining;
    int32_t fields;
    LevelKind kind;
    int32_t unused;
};
static_assert(sizeof(Level) % 8 == 0, "levels fill whole cells");
constexpr int64_t kLevelCells = sizeof(Level) / 8;

// One container or leaf: a record, or an operand on the stack.
struct Node {
    int32_t flags;
    int32_t size;
    int32_t third;
    const ElementRecord* data;  // the first record of a container
};

Node nodeOf(const ElementRecord* r) { return {r->flags, r->size, r->third, reinterpret_cast<const ElementRecord*>(r->data())}; }

int32_t countRecords(const Node& n) {
    int32_t count = 0;
    const uint64_t* end = reinterpret_cast<const uint64_t*>(n.data) + n.size;
    for (const ElementRecord* r = n.data; reinterpret_cast<const uint64_t*>(r) < end; r = r->next()) ++count;
    return count;
}

const ElementRecord* advance(const ElementRecord* r, int32_t k) {
    while (k-- > 0) r = r->next();
    return r;
}

// The walk: levels live in a scratch value on top of the operands (depth 0
// between steps); leaf pairs are pushed above it and popped again.
class Walk {
public:
    Walk(EngineContext* ctx, LeafEquality leaves) : ctx_(ctx), leaves_(leaves) {}

    int32_t run(bool* equal) {
        *equal = false;
        const ValueDescriptor* dx = descriptorAt(ctx_, 1);
        const ValueDescriptor* dy = descriptorAt(ctx_, 0);
        const Node x{dx->flags, dx->size, dx->third, reinterpret_cast<const ElementRecord*>(valueData(ctx_, 1))};
        const Node y{dy->flags, dy->size, dy->third, reinterpret_cast<const ElementRecord*>(valueData(ctx_, 0))};
        uint64_t* scratch = nullptr;
        if (int32_t st = pushValueSlot(ctx_, 0, 16 * kLevelCells, 1, &scratch)) return st;
        bool same = false;
        int32_t st = open(x, y, &same);
        while (st == kOk && same && depth_ > 0) st = step(&same);
        popValue(ctx_);
        *equal = same;
        return st;
    }

private:
    Level* levels() { return reinterpret_cast<Level*>(valueData(ctx_, 0)); }

    int32_t push(const Level& level) {
        const int64_t cells = descriptorAt(ctx_, 0)->size;
        if ((depth_ + 1) * kLevelCells > cells) {
            if (int32_t st = resizeValue(ctx_, 0, cells * 2)) return st;
        }
        levels()[depth_++] = level;
        return kOk;
    }

    // Compares x with y when neither is a container, else opens the level
    // that walks their elements. *same false: they differ.
    int32_t open(const Node& x, const Node& y, bool* same) {
        *same = false;
        if (!isContainerFlags(y.flags)) {
            if (isContainerFlags(x.flags)) return kOk;
            return compareLeaves(x, y, same);
        }
        if (!isContainerFlags(x.flags) || x.third != y.third) return kOk;
        const int32_t n = countRecords(y);
        if (countRecords(x) != n) return kOk;
        if (y.third == kContainerStruct) {
            *same = true;
            return n > 0 ? push({x.data, y.data, n, n, LevelKind::Fields, 0}) : kOk;
        }
        if (y.third == kContainerStructArray) {
            // The dims records (dims and field count) first, then each element.
            if (n == 0) return kOk;
            if (int32_t st = open(nodeOf(x.data), nodeOf(y.data), same)) return st;
            if (!*same) return kOk;
            int32_t nd = 0, dims[kMaxDims], numel = 0, fields = 0;
            ElementRecord* first = nullptr;
            const ValueDescriptor d{y.flags, y.size, y.third};
            *same = false;
            if (getContainerShapeFromDims(ctx_, const_cast<ElementRecord*>(y.data), &fields, &d, 's', &nd, dims,
                                          &numel, &first) != kOk)
                return kOk;
            *same = true;
            return numel > 0 && fields > 0
                       ? push({x.data->next(), y.data->next(), numel, fields, LevelKind::Elements, 0})
                       : kOk;
        }
        *same = true;
        return n > 0 ? push({x.data, y.data, n, 0, LevelKind::Sequence, 0}) : kOk;
    }

    int32_t compareLeaves(const Node& x, const Node& y, bool* same) {
        const ElementRecord* rx = x.data - 1;
        const ElementRecord* ry = y.data - 1;
        if (int32_t st = pushValueFromRecord(ctx_, rx)) return st;
        if (int32_t st = pushValueFromRecord(ctx_, ry)) {
            popValue(ctx_);
            return st;
        }
        const int32_t st = leaves_(ctx_, same);
        popValue(ctx_);
        popValue(ctx_);
        return st;
    }

    // Takes the next pair of the innermost level.
    int32_t step(bool* same) {
        Level& level = levels()[depth_ - 1];
        if (level.remaining == 0) {
            --depth_;
            return kOk;
        }
        --level.remaining;
        const ElementRecord* y = level.y;
        switch (level.kind) {
            case LevelKind::Sequence: {
                const ElementRecord* x = level.x;
                level.x = x->next();
                level.y = y->next();
                return open(nodeOf(x), nodeOf(y), same);
            }
            case LevelKind::Fields: {
                level.y = y->next();
                const ElementRecord* x = level.x;
                int32_t j = 0;
                while (j < level.fields && x->nameId != y->nameId) {
                    x = x->next();
                    ++j;
                }
                if (j == level.fields) {
                    *same = false;
                    return kOk;
                }
                return open(nodeOf(x), nodeOf(y), same);
            }
            case LevelKind::Elements: {
                const Level element{level.x, y, level.fields, level.fields, LevelKind::Fields, 0};
                level.x = advance(level.x, level.fields);
                level.y = advance(y, level.fields);
                return push(element);
            }
        }
        return kIllegal;
    }

    EngineContext* ctx_;
    LeafEquality leaves_;
    int64_t depth_ = 0;
};

}  // namespace

int32_t containersEqual(EngineContext* ctx, LeafEquality leaves, bool* equal) {
    return Walk(ctx, leaves).run(equal);
}

}  // namespace kvx::core
