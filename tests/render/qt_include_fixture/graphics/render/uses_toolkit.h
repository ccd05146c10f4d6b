// A renderer header that must be caught: it includes the toolkit.
#include <QPainter>
#include "graphics/figures/drawing_driver.h"
