#pragma once
// A control that shows its value as text: a number for integer parameters, the value's name
// for enumerated ones. The parameter is the control's tag (a catalogue id); tags beyond the
// catalogue keep whatever text the owner writes.
//
// Editing: a vertical drag (5 points per step, up raises unless inverted) or, with flicks on, a
// quick stroke (within 0.12 s, more than 10 points) that moves the value by one from where the
// touch began. The text carries the control's letter spacing after every change.
//
// Events: 4096 on changes; 64 on lift only with flicks off; 256 on cancel; no touch-down event.

#include "platform/ui/Label.h"
#include "ui/controls/partsBase.h"

#include <cstdint>
#include <optional>
#include <string>

class StringView : public partsBase {
public:
    using Rect = platform::ui::Rect;
    using Point = platform::ui::Point;

    StringView(const Rect& frame, const std::string& fontName, float fontSize, const platform::ui::Color& color);
    PLATFORM_UI_CLASS(StringView, partsBase)

    const std::shared_ptr<platform::ui::Label>& textLabel() const { return mTextLabel; }
    const std::shared_ptr<platform::ui::View>& background() const { return mBackground; }
    float spacing() const { return mSpacing; }
    void setSpacing(float spacing) { mSpacing = spacing; }
    bool updownEdit() const { return mUpdownEdit; }
    void setUpdownEdit(bool on) { mUpdownEdit = on; }
    bool inverted() const { return mInverted; }
    void setInverted(bool inverted) { mInverted = inverted; }
    bool valueAddByRLFlick() const { return mValueAddByRLFlick; }
    void setValueAddByRLFlick(bool on) { mValueAddByRLFlick = on; }
    bool trackingControl() const { return mTrackingControl; }
    void setTrackingControl(bool on) { mTrackingControl = on; }
    bool isTtracking() const { return mIsTracking; }
    void setIsTtracking(bool tracking) { mIsTracking = tracking; }
    int64_t initialValue() const { return mInitialValue; }
    void setInitialValue(int64_t v) { mInitialValue = v; }
    double initialTime() const { return mInitialTime; }
    void setInitialTime(double t) { mInitialTime = t; }
    Point initialPosition() const { return mInitialPosition; }
    void setInitialPosition(Point p) { mInitialPosition = p; }

    // The text of value v from the parameter's description; empty optional when the text is
    // left as it is (a tag outside the catalogue, or a parameter that is neither integer nor
    // enumerated).
    std::optional<std::string> textForValue(int value) const;
    // Writes the text of value v (when there is one) and applies the letter spacing.
    void updateText(int value);
    void changeValue(int value) { changeValueClamped(value); }
    // The drag rule: 5 points per step from the touch-down point.
    void updateTouchPos(Point p);
    void layout() override { updateText(value()); }
    void layoutTemporary(int value) override { updateText(value); }

    void layoutSubviews() override;
    void touchesBegan(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;
    void touchesMoved(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;
    void touchesEnded(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;
    void touchesCancelled(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;

    static constexpr int kLastParameterId = 275;
    static constexpr double kFlickTime = 0.12;

private:
    bool mUpdownEdit = false;
    bool mInverted = false;
    bool mValueAddByRLFlick = false;
    bool mTrackingControl = false;
    bool mIsTracking = false;
    float mSpacing = 0;
    std::shared_ptr<platform::ui::Label> mTextLabel;
    std::shared_ptr<platform::ui::View> mBackground;
    int64_t mInitialValue = 0;
    double mInitialTime = 0;
    Point mInitialPosition;
};
