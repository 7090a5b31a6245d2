#pragma once
// The range control: a horizontal track with a lit bar over the values from a lower to an upper
// end, the two numbers shown at the left and the right.
//
// A touch edits the end on its side of the range's middle (the middle of the cell of
// (lower + upper) / 2; a touch exactly on it edits the upper end); that end follows a horizontal
// drag by speed or steps by one on a quick swipe, as the value slider's do, and is held between
// the other end and its own limit of the range: the ends never pass each other. The drag's
// running value is held only within the whole range, so pushing one end against the other keeps
// counting and the finger must come back that far before the end moves again.
// Events: TouchDown (1), ValueChanged (4096) for every change of either end by touch (isLowerEdit
// tells which), TouchUpInside (64) at every tracked lift, TouchCancel (256) on a tracked cancel.

#include "platform/ui/Label.h"
#include "ui/controls/SpeedDragControl.h"

#include <memory>

class KnobValueFormatter;

class Traveler : public SpeedDragControl {
public:
    using Color = platform::ui::Color;
    using EdgeInsets = platform::ui::EdgeInsets;

    explicit Traveler(const Rect& frame);
    PLATFORM_UI_CLASS(Traveler, SpeedDragControl)

    void setMinValue(int minValue);
    void setResolution(int resolution);

    int lowerValue() const { return mLowerValue; }
    int upperValue() const { return mUpperValue; }
    // Store as given (no clamping, no check against the other end), move the lit bar and refresh
    // the texts. No event.
    void setLowerValue(int value);
    void setUpperValue(int value);
    bool isLowerEdit() const { return mIsLowerEdit; }

    const EdgeInsets& sliderInsets() const { return mSliderInsets; }
    void setSliderInsets(const EdgeInsets& insets);
    const EdgeInsets& valueInsets() const { return mValueInsets; }
    // Read when the texts are made.
    void setValueInsets(const EdgeInsets& insets) { mValueInsets = insets; }

    const std::shared_ptr<KnobValueFormatter>& formatter() const { return mFormatter; }
    // Stores and refreshes the texts.
    void setFormatter(std::shared_ptr<KnobValueFormatter> formatter);

    Color sliderBackgroundColor() const { return mBackgroundView->backgroundColor(); }
    void setSliderBackgroundColor(const Color& c) { mBackgroundView->setBackgroundColor(c); }
    Color sliderColor() const { return mLightView->backgroundColor(); }
    void setSliderColor(const Color& c) { mLightView->setBackgroundColor(c); }

    const std::shared_ptr<platform::ui::View>& backgroundView() const { return mBackgroundView; }
    const std::shared_ptr<platform::ui::View>& lightView() const { return mLightView; }
    // The two texts, made together on the first request of either.
    const std::shared_ptr<platform::ui::Label>& lowerValueLabel();
    const std::shared_ptr<platform::ui::Label>& upperValueLabel();
    const std::shared_ptr<platform::ui::Label>& lowerLabel() const { return mLowerLabel; }
    const std::shared_ptr<platform::ui::Label>& upperLabel() const { return mUpperLabel; }

    int fingerPosition(Point p) const;

    Rect backgroundFrame() const;
    // The lit bar over the cells of a..b, at least 2 points wide.
    Rect valueFrame(int a, int b) const;
    // x of the middle of a value's cell, on the track narrowed by 2 points at each side.
    float valuePoint(int value) const;

    // The gesture paths, applyValue and changeValueByFlick, act on the edited end: the lower end
    // is held within minValue..upperValue, the upper within lowerValue..maxValue.
    int previousFingerPosition() const { return mPreviousFingerPosition; }
    bool rotaryModeFirstValueChangeInterpolationFlag() const { return mRotaryFlag; }

protected:
    // The edited end, its bounds and its store.
    int draggedValue() const override { return mIsLowerEdit ? mLowerValue : mUpperValue; }
    int clampDragged(int64_t value) const override;
    void storeDragged(int value) override;
    // Chooses the end to edit.
    void touchDown(Point p) override;

private:
    void prepareLabel();
    void updateValueText();
    void reframeLight();

    int mLowerValue = 32;
    int mUpperValue = 96;
    bool mIsLowerEdit = false;
    EdgeInsets mSliderInsets{};
    EdgeInsets mValueInsets{};
    std::shared_ptr<KnobValueFormatter> mFormatter;
    std::shared_ptr<platform::ui::View> mBackgroundView;
    std::shared_ptr<platform::ui::View> mLightView;
    std::shared_ptr<platform::ui::Label> mLowerLabel;
    std::shared_ptr<platform::ui::Label> mUpperLabel;
    int mPreviousFingerPosition = 0;
    bool mRotaryFlag = false;
};
