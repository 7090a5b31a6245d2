/*
 * Implements the vertical fader: the constructor sizes the control from the thumb picture and
 * reads the flick step, calcSwitchImageRect turns a value into a thumb frame that layout and
 * layoutTemporary apply, and the touch handlers turn gestures into values. Touch-down records the
 * start point, value and time. Moves inside the flick time are held back by a check timer so that
 * a flick can be told apart from a drag; later moves are applied as relative or absolute
 * placement. touchesEnded then chooses between spring-back, a step up, a tap placement and a flick
 * step. Every value a gesture makes goes through changeValue.
 */
#include "ui/controls/JRVFader.h"

#include "platform/gfx/Image.h"
#include "platform/ui/Touch.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace ControlEvent = platform::ui::ControlEvent;
using platform::ui::Event;
using platform::ui::ImageView;
using platform::ui::TouchSet;

namespace {

// A gesture's value in double precision, truncated towards zero and brought into int range
// before the conversion (a wild point never overflows).
int64_t truncated(double v) {
    // std::clamp hands NaN back unchanged, and converting NaN to int64_t is undefined, so it
    // becomes 0 here first.
    if (std::isnan(v))
        return 0;
    // ±4e15 lies well inside int64_t, so a huge or infinite value such as 1e20 becomes 4e15 and
    // converts without overflow.
    return int64_t(std::trunc(std::clamp(v, -4.0e15, 4.0e15)));
}

// The std::max keeps std::clamp's rule that lo ≤ hi when the maximum is below the minimum; every
// value then lands on lo (lo 5, hi 3 gives 5).
int clampToInt(int64_t v, int lo, int hi) { return int(std::clamp<int64_t>(v, lo, std::max(lo, hi))); }

// The travel of a fader: the height the thumb moves over.
constexpr const char* kAddValue = "addValue";

}  // namespace

// Makes no thumb; layout and layoutTemporary do nothing while mThumbView is null.
JRVFader::JRVFader(const Rect& frame) : partsBase(frame) {}

JRVFader::JRVFader(const Rect& travel, std::vector<std::string> names) : partsBase(travel) {
    // With no names, or an empty first name, the thumb size is zero and the frame is just the
    // travel.
    std::string thumb = names.empty() ? std::string() : names[0];
    const Size s = thumb.empty() ? Size{} : platform::gfx::imageNamed(thumb).size();
    // The frame grows by the thumb's height: a travel 100 tall with a thumb 20 tall gives a frame
    // 120 tall.
    setFrame(Rect{travel.x(), travel.y(), travel.width(), travel.height() + s.height});
    setBackgroundColor(platform::ui::Color::clear());
    mImageAr = std::move(names);
    mSliderSize = s;
    mGearRatio = 1.0f;
    mBaseBounds = bounds();
    mTappableInsets = EdgeInsets::all(-5);
    // Taking the thumb's height back off the grown bounds leaves mBaseBounds with the travel
    // height again (120 − 20 = 100).
    mBaseBounds.size.height = bounds().height() - s.height;
    setValue(0);
    mValueAddByMove = true;
    mValueUpByTouchUp = false;
    mValueAddByRLFlick = 0;
    // Default flick step 1; a second name "addValue10" gives 10. The size test needs at least one
    // character after the prefix, and atoi of a non-number gives 0, which touchesEnded treats as
    // 1.
    mFlickX10 = 1;
    if (mImageAr.size() > 1) {
        const std::string& second = mImageAr[1];
        const std::size_t n = std::char_traits<char>::length(kAddValue);
        if (second.size() > n && second.compare(0, n, kAddValue) == 0)
            mFlickX10 = std::atoi(second.c_str() + n);
    }
    // Makes the first layout place the thumb without animation.
    mFirstValue = true;
    makeThumb(Rect{0, 0, s.width, s.height}, thumb);
}

// The check timer's callback captures this, so it must not fire after destruction.
JRVFader::~JRVFader() { cancelCheck(); }

void JRVFader::makeThumb(const Rect& frame, const std::string& imageName) {
    mThumbView = std::make_shared<ImageView>(frame);
    if (!imageName.empty())
        mThumbView->setImage(imageName);
    // The thumb ignores touches so that they reach the fader itself.
    mThumbView->setUserInteractionEnabled(false);
    addSubview(mThumbView);
    setUserInteractionEnabled(true);
}

void JRVFader::setInverted(bool inverted) {
    mInverted = inverted;
    // Flipping the direction moves the thumb, so the next layout pass must place it again.
    setNeedsLayout();
}

JRVFader::Rect JRVFader::getTappableRect() const { return bounds().inset(mTappableInsets); }

JRVFader::Rect JRVFader::imageRect() const { return mBaseBounds.inset(mImageEdgeInsets); }

bool JRVFader::pointInside(Point p, const Event*) const { return getTappableRect().contains(p); }

JRVFader::Rect JRVFader::calcSwitchImageRect(int value) const {
    const double travel = mBaseBounds.height();
    const int64_t range = int64_t(maxValue()) - minValue();
    // Worked out in int64_t so that maxValue − minValue cannot overflow. With travel 100, range
    // 0–10 and value 7: p = 3 and y = 30; inverted, p = 7 and y = 70. A value of 12 gives −20,
    // which the clamp raises to 0.
    const int64_t p = mInverted ? int64_t(value) - minValue() : int64_t(maxValue()) - value;
    double y;
    if (range <= 0)  // one step or none: the thumb rests at the minimum's end
        y = mInverted ? 0.0 : travel;
    else
        y = std::trunc(std::clamp(travel * double(p) / double(range), 0.0, std::max(0.0, travel)));
    return Rect{0, y, mSliderSize.width, mSliderSize.height};
}

void JRVFader::layout() {
    if (!mThumbView)
        return;
    const Rect r = calcSwitchImageRect(value());
    // The first placement and drags move the thumb at once; any other change slides it over 0.1 s.
    if (mFirstValue) {
        View::performWithoutAnimation([&] { mThumbView->setFrame(r); });
        mFirstValue = false;
    } else if (mIsTracking) {
        View::performWithoutAnimation([&] { mThumbView->setFrame(r); });
    } else {
        View::animate(0.1, [&] { mThumbView->setFrame(r); });
    }
}

void JRVFader::layoutSubviews() {
    // mLaidOutSize starts at −1 × −1, so the first pass always lays out.
    if (bounds().size == mLaidOutSize)
        return;
    mLaidOutSize = bounds().size;
    layout();
}

void JRVFader::layoutTemporary(int value) {
    if (!mThumbView)
        return;
    const Rect r = calcSwitchImageRect(value);
    // Moves only the thumb, for a shown value that is not stored.
    View::animate(0.075, [&] { mThumbView->setFrame(r); });
}

void JRVFader::changeValue(int value) { changeValueClamped(value); }

void JRVFader::updateTouchPos(Point p) {
    const double travel = mBaseBounds.height();
    if (travel <= 0)
        return;
    const double y = mInverted ? bounds().height() - p.y : p.y;
    const double range = double(maxValue()) - double(minValue());
    // Travel 100, thumb 20, range 0–10, touch at y 40: 10 − (40 − 10) × 10 / 100 = 7, and
    // calcSwitchImageRect(7) puts the thumb's top at 30, so its centre is at 40.
    const int64_t v = truncated(double(maxValue()) - (y - mSliderSize.height / 2) * range / travel);
    changeValue(clampToInt(v, minValue(), maxValue()));
}

void JRVFader::updateTouchMove(Point p) {
    const double travel = mBaseBounds.height();
    if (travel <= 0)
        return;
    const double range = double(maxValue()) - double(minValue());
    // A finger 25 points higher with gear 1, range 10 and travel 100 gives 2.5, which truncates to
    // 2; inverted faders subtract it.
    const int64_t d = truncated((mInitialPosition.y - p.y) * double(mGearRatio) * range / travel);
    const int64_t v = mInverted ? mInitialValue - d : mInitialValue + d;
    changeValue(clampToInt(v, minValue(), maxValue()));
}

void JRVFader::applyMove(Point p) {
    if (mValueAddByMove)
        updateTouchMove(p);
    else
        updateTouchPos(p);
}

void JRVFader::tapMove(Point p) {
    if (mValueSetByTap)
        updateTouchPos(p);
    else
        applyMove(p);
}

void JRVFader::stepUp() {
    int64_t v = int64_t(value()) + 1;
    // At the maximum the step wraps to the minimum.
    if (v > maxValue())
        v = minValue();
    changeValue(int(v));
}

void JRVFader::scheduleCheck(Point p) {
    // Only one check may wait: each new one replaces the last, so only the latest early point is
    // applied.
    cancelCheck();
    mCheckTimer = platform::mainQueue().postAfter(kCheckInterval, [this, p] { checkTimerFired(p); });
}

void JRVFader::cancelCheck() {
    // Id 0 means no timer is waiting.
    if (mCheckTimer != 0) {
        platform::mainQueue().cancelTimer(mCheckTimer);
        mCheckTimer = 0;
    }
}

void JRVFader::checkTimerFired(Point p) {
    // Cleared before applying, so hasPendingCheck is already false inside the move.
    mCheckTimer = 0;
    applyMove(p);
}

void JRVFader::touchesBegan(const TouchSet& touches, const Event& event) {
    if (touches.empty())
        return;
    const Point p = touches.front()->locationInView(this);
    // A touch outside the enlarged rectangle is not tracked, so later moves and the lift ignore
    // it.
    if (getTappableRect().contains(p)) {
        mIsTracking = true;
        mInitialPosition = p;
        mInitialValue = value();
        mInitialTime = event.timestamp();
        mClick.begin(touches.front(), p);
        sendActionsForControlEvents(ControlEvent::TouchDown, &event);
        scheduleCheck(p);
    }
    // Starts true unless valueUpByTouchUp is on, so a still tap can step the value up only when
    // that setting is on.
    mMovedTouchPos = !mValueUpByTouchUp;
}

void JRVFader::touchesMoved(const TouchSet& touches, const Event& event) {
    // Any move drops the waiting check; an early move schedules a fresh one below.
    cancelCheck();
    if (!mIsTracking || touches.empty())
        return;
    const Point p = touches.front()->locationInView(this);
    mClick.move(p);
    // Inside the flick time nothing is applied yet, so a quick stroke can still end as a flick.
    if (event.timestamp() - mInitialTime > kFlickTime) {
        const float distance = std::fabs(float(mInitialPosition.y - p.y)) + std::fabs(float(mInitialPosition.x - p.x));
        if (distance > kMoveDistance)
            mMovedTouchPos = true;
        applyMove(p);
    } else {
        scheduleCheck(p);
    }
}

void JRVFader::touchesEnded(const TouchSet& touches, const Event& event) {
    // Stops a waiting early move from being applied after the lift.
    cancelCheck();
    if (!mIsTracking)
        return;
    // With no touch the lift counts as being at the start point, with no movement.
    const Point p = touches.empty() ? mInitialPosition : touches.front()->locationInView(this);
    if (mValueAddByRLFlick == 0) {
        if (mMovedTouchPos) {
            // Spring-back: a fader that moved returns to its touch-down value.
            if (mInitValueByTouchUp)
                changeValue(clampToInt(mInitialValue, minValue(), maxValue()));
        } else {
            stepUp();
        }
    } else if (mClick.isClick(p, kMoveDistance)) {
        // A mouse click: the quick tap, whatever its length.
        if (mMovedTouchPos)
            tapMove(p);
        else
            stepUp();
    } else if (event.timestamp() - mInitialTime <= kFlickTime) {
        // dx is positive when the finger went left; dy is positive when it went up.
        const double dx = mInitialPosition.x - p.x;
        const double dy = mInitialPosition.y - p.y;
        // A flick step of 0 would divide by zero; it moves by single steps instead.
        const int64_t g = mFlickX10 != 0 ? std::abs(int64_t(mFlickX10)) : 1;
        // An inverted fader reverses the step's direction.
        const int64_t s = mInverted ? -g : g;
        const int64_t m = mInitialValue;
        // Truncates toward zero: with g = 10, 23 gives 20 and −23 gives −20.
        auto snap = [g](int64_t a) { return a / g * g; };
        auto clampV = [this](int64_t v) { return clampToInt(v, minValue(), maxValue()); };
        // Downwards: first to the multiple of the step below, then by whole steps.
        auto flickDown = [&] {
            // With g = 10: m = 23 gives 20, m = −23 gives −23 + 3 − 10 = −30, and m = 20 gives
            // snap(10) = 10.
            const int64_t r = m % g;
            if (r > 0)
                changeValue(clampV(m - r));
            else if (r < 0)  // below zero the multiple below lies further from zero
                changeValue(clampV(m - r - g));
            else
                changeValue(clampV(snap(m - s)));
        };
        // The longer axis decides, and only a stroke longer than 10 points counts as a flick. Left
        // and down step down; right and up give snap(m + s), so 23 becomes 30.
        if (std::fabs(dx) > std::fabs(dy)) {
            if (std::fabs(dx) > 10) {
                if (dx > 0)
                    flickDown();
                else
                    changeValue(clampV(snap(m + s)));
            } else if (mMovedTouchPos) {
                // A short stroke counts as a tap.
                tapMove(p);
            } else {
                // Unlike the vertical case, an unmoved short horizontal stroke is applied as a
                // move rather than a step up.
                applyMove(p);
            }
        } else if (std::fabs(dy) > 10) {
            if (dy >= 0)
                changeValue(clampV(snap(m + s)));
            else
                flickDown();
        } else if (mMovedTouchPos) {
            tapMove(p);
        } else {
            stepUp();
        }
    }
    // Sent after any value change, wherever the finger lifted.
    sendActionsForControlEvents(ControlEvent::TouchUpInside, &event);
    mIsTracking = false;
}

void JRVFader::touchesCancelled(const TouchSet&, const Event& event) {
    cancelCheck();
    // A cancelled touch keeps its value; there is no spring-back and no step.
    if (!mIsTracking)
        return;
    sendActionsForControlEvents(ControlEvent::TouchCancel, &event);
    mIsTracking = false;
}
