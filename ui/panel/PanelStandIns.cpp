/*
 * Gives the root controller a view controller whose view is a dark grey gradient strip: 1024×194
 * points on the iPad idiom, 736×75 otherwise. setFrame passes its frame straight to that view.
 */
#include "ui/panel/PanelStandIns.h"

#include "platform/ui/Application.h"

using namespace platform::ui;

KeyboardStripPlaceholder::KeyboardStripPlaceholder() {}

void KeyboardStripPlaceholder::loadView() {
    const bool pad = isPadIdiom();
    auto v = std::make_shared<View>(Rect{0, 0, pad ? 1024.0 : 736.0, pad ? 194.0 : 75.0});
    v->updateLayer([](LayerStyle& l) {
        l.gradient = true;
        l.gradientStart = Color::grey(0.12);
        l.gradientEnd = Color::grey(0.03);
    });
    setView(v);
}

void KeyboardStripPlaceholder::setFrame(const Rect& frame) { view()->setFrame(frame); }
