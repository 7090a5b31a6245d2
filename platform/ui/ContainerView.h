#pragma once
// A container controller's view: it tells its owner whenever it is laid out (its size changed),
// so the owner can place its parts again.

#include "platform/ui/View.h"

#include <functional>

namespace platform::ui {

class ContainerView : public View {
public:
    using View::View;
    std::function<void()> onLayout;
    void layoutSubviews() override {
        if (onLayout) onLayout();
    }
};

}  // namespace platform::ui
