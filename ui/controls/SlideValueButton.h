#pragma once
// The slide value button: a compact number field - a rounded plate showing an integer as centred
// text. After a short hold (0.12 s) the value rises while the finger slides up and falls while it
// slides down, by the square of the slide's speed (140 points per second is one step per move
// event at 128 values); a quick swipe in any direction steps it by one (right or up adds).
// Events: TouchDown (1), ValueChanged (4096) after each change by touch, TouchUpInside (64) at
// every tracked lift, TouchCancel (256) on a tracked cancel. While a touch is tracked, values
// set from outside are dropped, so the owner cannot move the number under the finger.

#include "platform/ui/Label.h"
#include "ui/controls/SpeedDragControl.h"

#include <memory>

class KnobValueFormatter;

class SlideValueButton : public SpeedDragControl {
public:
    using Color = platform::ui::Color;
    using EdgeInsets = platform::ui::EdgeInsets;

    explicit SlideValueButton(const Rect& frame);
    PLATFORM_UI_CLASS(SlideValueButton, SpeedDragControl)

    // Stores only: the stored value is not clamped again until the next store.
    void setMinValue(int minValue) { mMinValue = minValue; }
    void setResolution(int resolution) { mResolution = resolution; }
    int hintValue() const { return mHintValue; }
    void setHintValue(int value) { mHintValue = value; }

    int value() const { return mValue; }
    // Ignored while a touch is tracked; otherwise setValueInternal.
    void setValue(int value);
    // Clamps to the range and stores; refreshes the text. No event.
    void setValueInternal(int value);
    bool renderRequest() const { return mRenderRequest; }

    const EdgeInsets& buttonInsets() const { return mButtonInsets; }
    // Stores only: the plate keeps the frame it got when the button was made.
    void setButtonInsets(const EdgeInsets& insets) { mButtonInsets = insets; }
    const EdgeInsets& valueInsets() const { return mValueInsets; }
    // Read when the text is made.
    void setValueInsets(const EdgeInsets& insets) { mValueInsets = insets; }

    const std::shared_ptr<KnobValueFormatter>& formatter() const { return mFormatter; }
    void setFormatter(std::shared_ptr<KnobValueFormatter> formatter) { mFormatter = std::move(formatter); }

    Color buttonBackgroundColor() const { return mBackgroundView->backgroundColor(); }
    void setButtonBackgroundColor(const Color& c) { mBackgroundView->setBackgroundColor(c); }
    const std::shared_ptr<platform::ui::View>& backgroundView() const { return mBackgroundView; }
    // The value text, made on first request; it stays empty until the value is next stored.
    const std::shared_ptr<platform::ui::Label>& valueLabel();
    const std::shared_ptr<platform::ui::Label>& label() const { return mLabel; }

    // The bounds less the button insets.
    Rect backgroundFrame() const { return bounds().inset(mButtonInsets); }

    // The gesture paths, applyValue and changeValueByFlick, hold the value within the range.

protected:
    int draggedValue() const override { return mValue; }
    int clampDragged(int64_t value) const override;
    void storeDragged(int value) override { setValueInternal(value); }

private:
    void prepareLabel();
    void updateText();

    int mValue = 64;
    int mHintValue = 0;
    bool mRenderRequest = true;
    EdgeInsets mButtonInsets{};
    EdgeInsets mValueInsets{};
    std::shared_ptr<KnobValueFormatter> mFormatter;
    std::shared_ptr<platform::ui::View> mBackgroundView;
    std::shared_ptr<platform::ui::Label> mLabel;
};
