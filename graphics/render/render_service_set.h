// One set of the renderer's services, as the application and the tests use
// them: the axes decorations (3-D box included), the control flow, typeset
// text and the 3-D scene (no erlocus distance unless one is given).
#pragma once
#include "graphics/render/decor/axes_decorations.h"
#include "graphics/render/flow/text_flow.h"
#include "graphics/render/math_glue.h"
#include "graphics/render/render_services.h"
#include "graphics/render/scene/record_scene.h"

namespace kvx {

struct RenderServiceSet {
    AxesDecorations decorations;
    TextFlow controls;
    RecordMathText math;
    RecordScene scene{&math};
    RenderServices services{&decorations, &controls, &math, &scene, nullptr};
};

}  // namespace kvx
