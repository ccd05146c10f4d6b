// The figure fixture with what control-design tests read besides the list:
// the text written to streams 1 and 2, and the engine context for direct
// calls of the kernels that work on the value stacks.
#pragma once
#include <string>

#include "figures/figure_fixture.h"

namespace kvx::testing {

class ControlTest : public FigureTest {
protected:
    EngineContext* ctx() { return host.engine(); }
    std::string& standardOutput() { return host.standardOutput; }
    std::string& errorOutput() { return host.errorOutput; }
};

}  // namespace kvx::testing
