#pragma once
// Records the target-action events a control sends, in order, as their numeric codes.

#include "platform/ui/Control.h"

#include <cstdint>
#include <vector>

namespace ui_test {

struct ControlEventLog {
    std::vector<uint32_t> codes;

    void attach(platform::ui::Control& control) {
        using namespace platform::ui::ControlEvent;
        for (uint32_t code : {TouchDown, TouchUpInside, TouchUpOutside, TouchCancel, ValueChanged})
            control.addAction([this, code](platform::ui::Control&, const platform::ui::Event*) { codes.push_back(code); },
                              code);
    }
    void clear() { codes.clear(); }
};

}  // namespace ui_test
