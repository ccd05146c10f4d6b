// The impulse of a continuous transfer function divides its denominator by
// s only for a pole at s = 0 itself, whatever the model's scale: a small
// constant coefficient of a model with small coefficients, or of a slow
// pole, is kept. Each KVX case fails with error() when a value is off.
#include <string>

#include "control_fixture.h"

namespace kvx::testing {
namespace {

class ImpulsePoleAtZero : public ControlTest {};

const char* const kNear = "near = @(a, b, tol) isequal(size(a), size(b)) && max(abs(a(:) - b(:))) <= tol;";

TEST_F(ImpulsePoleAtZero, AgainstClosedForms) {
    const char* const cases[] = {
        // 2/(s^2 + 3s + 2) at three scales of its coefficients: 2 e^-t - 2 e^-2t
        // (the hold of a numerator far below its denominator costs digits).
        "for c = [1e-9 1 1e9]; [y, t] = impulse(2 * c, c * [1 3 2], Range=[0 15]);"
        "assert(near(y(3:end), 2 * exp(-t(3:end)) - 2 * exp(-2 * t(3:end)), 1e-6)); end",
        // A slow pole at -5e-6 (and one at -1e-3): (e^(at) - e^(bt))/(a - b).
        "r = roots([1 1e-3 5e-9]); [y, t] = impulse(1, [1 1e-3 5e-9], Range=[0 2.35e5]);"
        "e = (exp(r(1) * t) - exp(r(2) * t)) / (r(1) - r(2)); assert(near(y(3:end) / 310.1, e(3:end) / 310.1, 1e-6));"
        "assert(abs(y(end) - 310.1) < 0.05);",
        // The same model with its time scaled by 1000.
        "r = roots([1 1 5e-3]); [y, t] = impulse(1, [1 1 5e-3], Range=[0 235]);"
        "e = (exp(r(1) * t) - exp(r(2) * t)) / (r(1) - r(2)); assert(near(y(3:end), e(3:end), 1e-9));",
        // A pole at 0 stays an integrator: 1/(s (s + 1)).
        "[y, t] = impulse(1, [1 1 0], Range=[0 5]); assert(near(y(3:end), 1 - exp(-t(3:end)), 1e-12));",
    };
    for (const char* c : cases) {
        fresh();
        EXPECT_EQ(run(std::string(kNear) + c), 0) << c << "\n" << errorOutput();
    }
}

}  // namespace
}  // namespace kvx::testing
