#pragma once
// A view whose subviews fill it at every layout (the browser's containers).

#include "platform/ui/View.h"

class FillingView final : public platform::ui::View {
public:
    using View::View;
    void layoutSubviews() override {
        for (auto& v : subviews()) v->setFrame(bounds());
    }
};
