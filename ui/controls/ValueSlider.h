#pragma once
// The value slider: a horizontal integer slider made of plain views - a track, a thin marker at
// the value zero, a lit bar from that marker to the value, and a right-aligned value text on top.
//
// The finger grabs no thumb. After a short hold (0.12 s) a horizontal drag anywhere on the
// control moves the value by the square of the drag's speed (160 points per second is one step
// per move event at 128 values); a quick swipe (released within 0.12 s, more than 10 points)
// steps the value by one. Events: TouchDown (1) at a tracked touch-down, ValueChanged (4096)
// after each change by touch, TouchUpInside (64) at every tracked lift wherever the finger is,
// TouchCancel (256) on a tracked cancel. setValue is the programmatic path and sends nothing.

#include "platform/ui/Label.h"
#include "ui/controls/SpeedDragControl.h"

#include <cstdint>
#include <memory>

class KnobValueFormatter;

class ValueSlider : public SpeedDragControl {
public:
    using Color = platform::ui::Color;
    using EdgeInsets = platform::ui::EdgeInsets;

    explicit ValueSlider(const Rect& frame);
    PLATFORM_UI_CLASS(ValueSlider, SpeedDragControl)

    // Stores and moves the zero marker; the lit bar takes the new range at the next setValue.
    void setMinValue(int minValue);
    void setResolution(int resolution);

    int value() const { return mValue; }
    // Stores the value as given (no clamping), moves the lit bar and refreshes the text. No event.
    void setValue(int value);
    void setFValue(float f) { mFValue = f; }

    float hintWidth() const { return mHintWidth; }
    void setHintWidth(float width) { mHintWidth = width; }
    const EdgeInsets& sliderInsets() const { return mSliderInsets; }
    // Stores and re-frames the track, the marker and the lit bar.
    void setSliderInsets(const EdgeInsets& insets);
    const EdgeInsets& valueInsets() const { return mValueInsets; }
    // Read when the value text is made.
    void setValueInsets(const EdgeInsets& insets) { mValueInsets = insets; }

    const std::shared_ptr<KnobValueFormatter>& formatter() const { return mFormatter; }
    void setFormatter(std::shared_ptr<KnobValueFormatter> formatter) { mFormatter = std::move(formatter); }

    Color sliderBackgroundColor() const { return mBackgroundView->backgroundColor(); }
    void setSliderBackgroundColor(const Color& c) { mBackgroundView->setBackgroundColor(c); }
    Color sliderTipColor() const { return mTipView->backgroundColor(); }
    void setSliderTipColor(const Color& c) { mTipView->setBackgroundColor(c); }
    Color sliderColor() const { return mLightView->backgroundColor(); }
    void setSliderColor(const Color& c) { mLightView->setBackgroundColor(c); }

    const std::shared_ptr<platform::ui::View>& backgroundView() const { return mBackgroundView; }
    const std::shared_ptr<platform::ui::View>& tipView() const { return mTipView; }
    const std::shared_ptr<platform::ui::View>& lightView() const { return mLightView; }
    // The value text, made on first request.
    const std::shared_ptr<platform::ui::Label>& valueLabel();
    const std::shared_ptr<platform::ui::Label>& label() const { return mLabel; }

    // 2 on or above the centre line; below it 1 right of the centre (or on it), else 0.
    int fingerPosition(Point p) const;

    // Frames of the track, the zero marker and the lit bar for a value (empty for 0).
    Rect backgroundFrame() const;
    Rect tipFrame() const;
    Rect valueFrame(int value) const;

    // Touch state (the gesture paths, applyValue and changeValueByFlick, hold the value within
    // the range).
    bool isFirstMoveTracking() const { return mTrack.isFirstMoveTracking; }
    int previousFingerPosition() const { return mPreviousFingerPosition; }
    bool rotaryModeFirstValueChangeInterpolationFlag() const { return mRotaryFlag; }

protected:
    int draggedValue() const override { return mValue; }
    int clampDragged(int64_t value) const override;
    void storeDragged(int value) override { setValue(value); }
    void touchDown(Point p) override;

private:
    void prepareLabel();
    void updateValueText();

    int mValue = 96;
    float mHintWidth = 2.0f;
    EdgeInsets mSliderInsets{};
    EdgeInsets mValueInsets{};
    std::shared_ptr<KnobValueFormatter> mFormatter;
    std::shared_ptr<platform::ui::View> mBackgroundView;
    std::shared_ptr<platform::ui::View> mTipView;
    std::shared_ptr<platform::ui::View> mLightView;
    std::shared_ptr<platform::ui::Label> mLabel;
    int mPreviousFingerPosition = 0;
    bool mRotaryFlag = false;
};
