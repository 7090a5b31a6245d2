#pragma once
// A plain stand-in for the performance surface: the empty strip the root controller places under
// the synth panel when no surface is installed (tests of the panel alone).

#include "platform/ui/ViewController.h"

#include <memory>

// The strip along the bottom of the canvas that the performance surface will fill.
class KeyboardStripPlaceholder : public platform::ui::ViewController {
public:
    KeyboardStripPlaceholder();
    void loadView() override;
    // The controller places its own view from a frame in screen points.
    void setFrame(const platform::ui::Rect& frame);
};
