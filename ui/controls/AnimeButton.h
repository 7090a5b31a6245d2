#pragma once
// Picture-swapping buttons.
//
// AnimeButton: an on/off button drawn from a list of images, one per value (names[v - minValue]).
// A tap toggles it between 0 and 1 or, in on-only mode, switches it on (the panel clears the
// other buttons of a row itself). Sliding off before lifting cancels the toggle; touch-up inside
// (64) is sent either way.
//
// PushAnimeButton: a spring-loaded pad drawn from one vertical film strip of numPattern frames
// (frame 0, the top one, shows the minimum). While the finger is down the distance dragged up
// sets the value (100 points sweep the range); touch-down, lift and cancel all return it to 0.

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Label.h"
#include "ui/controls/partsBase.h"

#include <cstdint>
#include <string>
#include <vector>

class AnimeButton : public partsBase {
public:
    using Rect = platform::ui::Rect;
    using Point = platform::ui::Point;
    using Size = platform::ui::Size;
    using EdgeInsets = platform::ui::EdgeInsets;

    // A button of exactly `frame`; an empty name in the list gives a blank state.
    AnimeButton(const Rect& frame, std::vector<std::string> names);
    PLATFORM_UI_CLASS(AnimeButton, partsBase)

    bool onOnly() const { return mOnOnly; }
    void setOnOnly(bool onOnly) { mOnOnly = onOnly; }
    const EdgeInsets& tappableInsets() const { return mTappableInsets; }
    void setTappableInsets(const EdgeInsets& insets) { mTappableInsets = insets; }
    const EdgeInsets& imageEdgeInsets() const { return mImageEdgeInsets; }
    void setImageEdgeInsets(const EdgeInsets& insets) { mImageEdgeInsets = insets; }
    bool isTtracking() const { return mIsTracking; }
    void setIsTtracking(bool tracking) { mIsTracking = tracking; }
    int64_t initialValue() const { return mInitialValue; }
    void setInitialValue(int64_t v) { mInitialValue = v; }
    double initialTime() const { return mInitialTime; }
    void setInitialTime(double t) { mInitialTime = t; }
    Point initialPosition() const { return mInitialPosition; }
    void setInitialPosition(Point p) { mInitialPosition = p; }
    Point touchPos() const { return mTouchPos; }
    void setTouchPos(Point p) { mTouchPos = p; }
    const std::vector<std::string>& imageAr() const { return mImageAr; }
    void setImageAr(std::vector<std::string> names) { mImageAr = std::move(names); }
    Size sliderSize() const { return mSliderSize; }
    void setSliderSize(Size s) { mSliderSize = s; }
    const Rect& baseBounds() const { return mBaseBounds; }
    void setBaseBounds(const Rect& r) { mBaseBounds = r; }
    const std::shared_ptr<platform::ui::ImageView>& thumbView() const { return mThumbView; }

    Rect getTappableRect() const;
    Rect imageRect() const;
    Rect calcSwitchImageRect(int value) const;
    // The image name value v shows (the first name for a value outside the list).
    const std::string& imageNameForValue(int value) const;
    void setImageByValue(int value);
    // Clamped; stores, redraws and sends 4096 only on a change.
    void changeValue(int value) { changeValueClamped(value); }
    void layout() override;
    void layoutTemporary(int value) override { setImageByValue(value); }

    bool pointInside(Point p, const platform::ui::Event* event) const override;
    void layoutSubviews() override { layout(); }
    void touchesBegan(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;
    void touchesMoved(const platform::ui::TouchSet&, const platform::ui::Event&) override {}
    void touchesEnded(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;
    void touchesCancelled(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;

private:
    bool mIsTracking = false;
    bool mOnOnly = false;
    std::vector<std::string> mImageAr;
    int64_t mInitialValue = 0;
    double mInitialTime = 0;
    std::shared_ptr<platform::ui::ImageView> mThumbView;
    Point mTouchPos;
    Point mInitialPosition;
    Size mSliderSize;
    EdgeInsets mImageEdgeInsets{};
    EdgeInsets mTappableInsets{};
    Rect mBaseBounds;
};

class PushAnimeButton : public partsBase {
public:
    using Rect = platform::ui::Rect;
    using Point = platform::ui::Point;
    using Size = platform::ui::Size;
    using EdgeInsets = platform::ui::EdgeInsets;

    // A pad at `rect`'s origin and width, one pattern high; names[0] is the strip.
    PushAnimeButton(const Rect& rect, std::vector<std::string> names, int numOfPat);
    PLATFORM_UI_CLASS(PushAnimeButton, partsBase)

    bool noMinus() const { return mNoMinus; }
    // A downward drag counts like an upward one.
    void setNoMinus(bool on) { mNoMinus = on; }
    float numPattern() const { return mNumPattern; }
    void setNumPattern(float n) { mNumPattern = n; }
    bool inverted() const { return mInverted; }
    void setInverted(bool inverted) { mInverted = inverted; }
    bool isTtracking() const { return mIsTracking; }
    void setIsTtracking(bool tracking) { mIsTracking = tracking; }
    int64_t initialValue() const { return mInitialValue; }
    void setInitialValue(int64_t v) { mInitialValue = v; }
    double initialTime() const { return mInitialTime; }
    void setInitialTime(double t) { mInitialTime = t; }
    Point initialPosition() const { return mInitialPosition; }
    void setInitialPosition(Point p) { mInitialPosition = p; }
    Point touchPos() const { return mTouchPos; }
    void setTouchPos(Point p) { mTouchPos = p; }
    const std::vector<std::string>& imageAr() const { return mImageAr; }
    void setImageAr(std::vector<std::string> names) { mImageAr = std::move(names); }
    Size sliderSize() const { return mSliderSize; }
    void setSliderSize(Size s) { mSliderSize = s; }
    const EdgeInsets& imageEdgeInsets() const { return mImageEdgeInsets; }
    void setImageEdgeInsets(const EdgeInsets& insets) { mImageEdgeInsets = insets; }
    const Rect& baseBounds() const { return mBaseBounds; }
    void setBaseBounds(const Rect& r) { mBaseBounds = r; }
    const std::shared_ptr<platform::ui::ImageView>& thumbView() const { return mThumbView; }

    Rect imageRect() const;
    // One pattern's size, for every value.
    Rect calcSwitchImageRect(int value) const;
    // The strip frame value v shows: 0 (top) for the minimum, the last for the maximum. A range
    // of one step shows the top frame; a value outside the range the nearer end frame.
    int patternForValue(int value) const;
    void setImageByValue(int value);
    // dy: how far the finger is above its touch-down point.
    void updateTouch(double dy);
    void changeValue(int value) { changeValueClamped(value); }
    void layout() override;
    void layoutTemporary(int value) override { setImageByValue(value); }

    void layoutSubviews() override { layout(); }
    void touchesBegan(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;
    void touchesMoved(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;
    void touchesEnded(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;
    void touchesCancelled(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;

private:
    bool mInverted = false;
    bool mIsTracking = false;
    bool mNoMinus = false;
    float mNumPattern = 1;
    std::vector<std::string> mImageAr;
    int64_t mInitialValue = 0;
    double mInitialTime = 0;
    std::shared_ptr<platform::ui::ImageView> mThumbView;
    Point mTouchPos;
    Point mInitialPosition;
    Size mSliderSize;
    EdgeInsets mImageEdgeInsets{};
    Rect mBaseBounds;
};
