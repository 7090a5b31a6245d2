#pragma once
// Shared pieces of the control-kit tests: the generated images, and a recorder of the control
// events a control sends, each with the value it held at that moment.

#include "tests/support/UiTestSupport.h"

#include "platform/gfx/Image.h"
#include "ui/controls/partsBase.h"

#include <string>
#include <utility>
#include <vector>

namespace kit_test {

using namespace ui_test;

// One event: its code (1, 64, 256, 4096) and the control's value when it was sent.
struct Sent {
    uint32_t code;
    int value;
    friend bool operator==(const Sent&, const Sent&) = default;
};

inline std::ostream& operator<<(std::ostream& os, const Sent& s) { return os << "{" << s.code << "@" << s.value << "}"; }

class EventLog {
public:
    explicit EventLog(partsBase& control) {
        for (uint32_t code : {ControlEvent::TouchDown, ControlEvent::TouchUpInside, ControlEvent::TouchUpOutside,
                              ControlEvent::TouchCancel, ControlEvent::ValueChanged})
            control.addAction([this, code](Control& c, const Event*) {
                sent.push_back({code, static_cast<partsBase&>(c).value()});
            }, code);
    }
    std::vector<uint32_t> codes() const {
        std::vector<uint32_t> out;
        for (const Sent& s : sent) out.push_back(s.code);
        return out;
    }
    std::vector<Sent> sent;
};

// A headless window whose images come from the build's generated folder.
class KitTest : public UiTest {
protected:
    KitTest() : previousFolder(platform::gfx::imageFolder()) {
        platform::gfx::setImageFolder(VELDRIN_IMAGE_DIR);
        platform::gfx::clearImageCache();
    }
    ~KitTest() override {
        platform::gfx::setImageFolder(previousFolder);
        platform::gfx::clearImageCache();
    }
    std::string previousFolder;
};

}  // namespace kit_test
