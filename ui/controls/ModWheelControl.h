#pragma once
// A performance wheel beside the keyboard: one frame of the "Wheel" picture strip (frame 0 at
// the top shows the maximum, the last frame the minimum), moved by vertical drags measured from
// where the touch began. When revertValueWhenTouchEnded is set the wheel springs back to 0 as
// the finger lifts or the touch is cancelled; otherwise it stays where it was left.
//
// Events: TouchDown when a touch lands on the wheel; ValueChanged when a drag or the spring-back
// changes the whole-number value; TouchUpInside when a followed touch ends, wherever it ends;
// TouchCancel when it is cancelled. The owner sets the range before the wheel can move.

#include "ui/controls/ZOControl.h"

#include <string>

class ModWheelControl : public ZOControl {
public:
    static constexpr const char* kImageName = "Wheel";
    // How far beside the wheel a finger still moves it.
    static constexpr double kSideZone = 200.0;

    explicit ModWheelControl(const platform::ui::Rect& frame);
    PLATFORM_UI_CLASS(ModWheelControl, ZOControl)

    bool tracking() const { return mTracking; }
    void setTracking(bool tracking) { mTracking = tracking; }
    bool revertValueWhenTouchEnded() const { return mRevert; }
    void setRevertValueWhenTouchEnded(bool revert) { mRevert = revert; }
    int imageResolution() const { return mImageResolution; }
    // At least 1.
    void setImageResolution(int frames);
    int initialValue() const { return mInitialValue; }
    void setInitialValue(int value) { mInitialValue = value; }
    platform::ui::Point initialPosition() const { return mInitialPosition; }
    void setInitialPosition(platform::ui::Point p) { mInitialPosition = p; }
    const platform::ui::EdgeInsets& imageEdgeInsets() const { return mImageInsets; }
    void setImageEdgeInsets(const platform::ui::EdgeInsets& insets) { mImageInsets = insets; }

    // The bounds less the image insets.
    platform::ui::Rect imageRect() const;
    // Clamped to the range; stores the whole number and sends ValueChanged when the whole-number
    // part changes.
    void changeValue(int value);
    // The strip frame that shows the current value.
    int calcImageValue() const;

    void draw(platform::ui::Canvas& canvas, const platform::ui::Rect& dirty) override;
    void touchesBegan(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;
    void touchesMoved(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;
    void touchesEnded(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;
    void touchesCancelled(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;

private:
    void drawWheel(platform::ui::Canvas& canvas);
    void finishTouch(uint32_t event, const platform::ui::Event& ev);

    bool mTracking = false;
    bool mRevert = false;
    int mImageResolution = 128;
    int mInitialValue = 0;
    platform::ui::Point mInitialPosition;
    platform::ui::EdgeInsets mImageInsets{};
};
