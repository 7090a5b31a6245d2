#pragma once
// The base of every front-panel control: an integer value inside a range of integer steps, an
// optional formatter that turns the value into text, a value label made on first request, and a
// weak link to a pop-up label that mirrors the text while the control moves.
//
// Subclasses decide how a value is drawn (`layout`, `layoutTemporary`) and how touches change
// it. By convention a subclass's `changeValue` is the path of a user gesture: it clamps to
// minValue..maxValue and, when the value changed, stores it, lays out and sends ValueChanged
// (4096). `setValue` is the programmatic path and never sends an event.

#include "platform/ui/Control.h"
#include "platform/ui/Label.h"

#include <memory>
#include <string>

class KnobValueFormatter;

class partsBase : public platform::ui::Control {
public:
    using platform::ui::Control::Control;
    PLATFORM_UI_CLASS(partsBase, Control)

    bool enable() const { return mEnable; }
    void setEnable(bool enable) { mEnable = enable; }

    int knobResolution() const { return mKnobResolution; }
    // Stores only; the picture follows at the next setValue.
    void setKnobResolution(int resolution) { mKnobResolution = resolution; }

    int minValue() const { return mMinValue; }
    void setMinValue(int minValue);
    // minValue + knobResolution - 1: resolution N from 0 runs 0..N-1.
    int maxValue() const { return mMinValue + mKnobResolution - 1; }

    int value() const { return mValue; }
    // Stores the value as given (no clamping), lays out and refreshes the texts. No event.
    virtual void setValue(int value);
    // Shows a value without storing it: value, text and events stay as they are.
    void setValueTemporary(int value) { layoutTemporary(value); }

    const std::shared_ptr<KnobValueFormatter>& formatter() const { return mFormatter; }
    void setFormatter(std::shared_ptr<KnobValueFormatter> formatter) { mFormatter = std::move(formatter); }

    // The value label: the control's width, 20 points high, just above it; made on first call.
    // The owner places it in a view.
    const std::shared_ptr<platform::ui::Label>& valueLabel();
    const std::shared_ptr<platform::ui::Label>& label() const { return mLabel; }
    void setLabel(std::shared_ptr<platform::ui::Label> label) { mLabel = std::move(label); }

    std::shared_ptr<platform::ui::Label> popValueLabel() const { return mPopValueLabel.lock(); }
    void setPopValueLabel(const std::shared_ptr<platform::ui::Label>& label) { mPopValueLabel = label; }

    const platform::ui::EdgeInsets& valueInsets() const { return mValueInsets; }
    void setValueInsets(const platform::ui::EdgeInsets& insets) { mValueInsets = insets; }

    // The value as text: the formatter's text, or the number ("%+d" when the range goes below 0).
    std::string valueText() const;
    // Refreshes the value label (once it exists) and the pop-up label (while it lives).
    void updateText();

protected:
    // Moves or swaps the picture to show value(); empty here.
    virtual void layout() {}
    // Shows the given value without storing it; empty here.
    virtual void layoutTemporary(int /*value*/) {}
    virtual void prepareLabel();
    // The user-gesture path: clamped to the range; stores, lays out and sends ValueChanged only
    // when the value changed. Returns whether it did.
    bool changeValueClamped(int value);

private:
    bool mEnable = false;
    int mKnobResolution = 0;
    int mValue = 0;
    int mMinValue = 0;
    std::shared_ptr<KnobValueFormatter> mFormatter;
    std::shared_ptr<platform::ui::Label> mLabel;
    std::weak_ptr<platform::ui::Label> mPopValueLabel;
    platform::ui::EdgeInsets mValueInsets{};
};
