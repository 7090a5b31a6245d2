/*
 * Registers three callbacks with the root ViewController. make builds a Y3KeyboardViewController
 * bound to the shared edit buffer's scale host. setFrame and keyViews downcast the generic
 * controller they are given, and for any other controller type they do nothing or return an empty
 * list.
 */
#include "ui/performance/PerformanceSurfaceInstall.h"

#include "programs/Y3EditBuffer.h"
#include "ui/panel/ViewController.h"
#include "ui/performance/Y3KeyboardViewController.h"

namespace performance {

void installPerformanceSurface() {
    ::ViewController::PerformanceSurface surface;
    surface.make = [] {
        auto controller = std::make_shared<Y3KeyboardViewController>();
        // The scale host comes from the Y3EditBuffer singleton, so it is looked up again each time
        // a surface is made.
        controller->setScale(&Y3EditBuffer::sharedInstance().scaleHost());
        return std::static_pointer_cast<platform::ui::ViewController>(controller);
    };
    surface.setFrame = [](platform::ui::ViewController& c, const platform::ui::Rect& frame) {
        // If the cast fails, the frame change is ignored.
        if (auto* k = dynamic_cast<Y3KeyboardViewController*>(&c)) k->setFrame(frame);
    };
    surface.keyViews = [](platform::ui::ViewController& c) {
        auto* k = dynamic_cast<Y3KeyboardViewController*>(&c);
        return k ? k->getKeyOrPadViews() : std::vector<std::shared_ptr<platform::ui::View>>{};
    };
    ::ViewController::setPerformanceSurface(std::move(surface));
}

}  // namespace performance
