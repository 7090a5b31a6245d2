#pragma once
// Fonts and text styles of the view layer: the drawing layer's.

#include "platform/gfx/Text.h"
#include "platform/ui/Geometry.h"

namespace platform::ui {

using gfx::Font;
using gfx::TextAlignment;
using gfx::TextStyle;
using gfx::Truncation;
using gfx::measureText;

}  // namespace platform::ui
