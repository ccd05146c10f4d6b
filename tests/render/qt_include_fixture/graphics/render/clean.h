// A renderer header that must pass: no toolkit header.
#include <queue>
#include "graphics/figures/drawing_driver.h"
#include "graphics/render/quad_tree.h"
