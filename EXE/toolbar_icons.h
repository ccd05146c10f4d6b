// The tool bar's button pictures, drawn with QPainter on a 16 x 15 grid
// (no image files): Undo and Redo arrows and one picture for each mouse
// mode. Each icon holds the picture at 1x and at 2x device pixel ratio.
#pragma once
#include <QIcon>
#include <QPixmap>
#include <QSize>

namespace kvx {

enum class ToolIcon { Undo, Redo, Manipulate, Zoom, ZoomX, Drag, Select };

// The button picture's size in device-independent pixels.
constexpr QSize kToolIconSize(16, 15);

// One picture at a device pixel ratio (1 or 2), transparent around it.
QPixmap drawToolIcon(ToolIcon which, qreal devicePixelRatio);
// The icon with the 1x and 2x pictures.
QIcon toolIcon(ToolIcon which);

}  // namespace kvx
