// The built-ins on the singular value decomposition and eig when the free
// data space is short: error 3, never a write past the data stack.
#include <gtest/gtest.h>

#include "lib/linalg/linalg_builtins.h"
#include "linalg/stack_values.h"

namespace kvx::testing {
namespace {

class SvdBuiltinsShortSpace : public OperatorTest {};

// Runs f on args with only `spare` free data cells left after the inputs.
int32_t runWithSpare(EngineContext* ctx, const AnyBuiltin& f, const std::vector<V>& args, int32_t nargout,
                     int32_t spare) {
    const int32_t base = ctx->descTop, baseData = ctx->dataTop, capacity = ctx->dataCapacity;
    for (const V& a : args) EXPECT_EQ(pushV(ctx, a), kOk);
    ctx->dataCapacity = ctx->dataTop + spare;
    const int32_t st = f(ctx, int32_t(args.size()), nargout);
    ctx->dataCapacity = capacity;
    ctx->descTop = base;
    ctx->dataTop = baseData;
    return st;
}

TEST_F(SvdBuiltinsShortSpace, ScratchThatDoesNotFitIsErrorThree) {
    V a = M(6, 6, {});
    a.re.resize(36);
    for (int i = 0; i < 36; ++i) a.re[i] = (i * 7919) % 23 - 11.0;
    V c = Cx(a, std::vector<double>(a.re.rbegin(), a.re.rend()));
    const struct {
        const char* name;
        AnyBuiltin f;
        V arg;
        int32_t nargout;
        int32_t enough;  // free cells with which the call succeeds
    } cases[] = {
        {"svd", table(builtinSvd), a, 1, 400},      {"svd 3", table(builtinSvd), a, 3, 600},
        {"svd complex", table(builtinSvd), c, 3, 900}, {"rank", table(builtinRank), c, 1, 400},
        {"pinv", table(builtinPinv), c, 1, 900},    {"norm", table(builtinNorm), a, 1, 400},
        {"eig", table(builtinEig), a, 2, 1600},      {"orth", table(builtinOrth), a, 1, 900},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(runWithSpare(ctx, k.f, {k.arg}, k.nargout, k.enough), kOk) << k.name;
        EXPECT_EQ(runWithSpare(ctx, k.f, {k.arg}, k.nargout, 12), kDataOverflow) << k.name;
    }
}

}  // namespace
}  // namespace kvx::testing
