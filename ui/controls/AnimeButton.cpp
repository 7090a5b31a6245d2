/*
 * Touch handling and picture selection for two picture-swapping buttons. Each keeps a child image
 * view, mThumbView, that ignores touches. layout() sizes it with calcSwitchImageRect and fills it
 * with setImageByValue, so a new value or picture list shows up through that pair. AnimeButton
 * shows a whole image per value and toggles when the finger lifts inside its tappable rect.
 * PushAnimeButton crops one frame out of a single vertical strip and sets its value from the
 * vertical drag while tracking. The end and cancel handlers act only after a touchesBegan that set
 * mIsTracking.
 */
#include "ui/controls/AnimeButton.h"

#include "platform/gfx/Image.h"
#include "platform/ui/Touch.h"

#include <algorithm>
#include <cmath>

namespace ControlEvent = platform::ui::ControlEvent;
using platform::ui::Event;
using platform::ui::ImageView;
using platform::ui::TouchSet;

// ---- AnimeButton ----------------------------------------------------------------------------

AnimeButton::AnimeButton(const Rect& frame, std::vector<std::string> names) : partsBase(frame) {
    // The first non-empty name sets the picture size; with none, the size stays zero and the view
    // starts blank.
    std::string first;
    for (const std::string& n : names)
        if (!n.empty()) {
            first = n;
            break;
        }
    const Size s = first.empty() ? Size{} : platform::gfx::imageNamed(first).size();
    setBackgroundColor(platform::ui::Color::clear());
    mImageAr = std::move(names);
    mSliderSize = s;
    mBaseBounds = bounds();
    mBaseBounds.size.height -= s.height;
    setValue(0);
    mOnOnly = false;
    mThumbView = std::make_shared<ImageView>(Rect{0, 0, s.width, s.height});
    if (!first.empty())
        mThumbView->setImage(first);
    mThumbView->setUserInteractionEnabled(false);
    addSubview(mThumbView);
    setUserInteractionEnabled(true);
    // layout() runs last, once mThumbView exists, since it and setImageByValue do nothing while
    // the view is null.
    layout();
}

AnimeButton::Rect AnimeButton::getTappableRect() const { return bounds().inset(mTappableInsets); }

AnimeButton::Rect AnimeButton::imageRect() const { return mBaseBounds.inset(mImageEdgeInsets); }

bool AnimeButton::pointInside(Point p, const Event*) const { return getTappableRect().contains(p); }

AnimeButton::Rect AnimeButton::calcSwitchImageRect(int) const { return Rect{0, 0, mSliderSize.width, mSliderSize.height}; }

const std::string& AnimeButton::imageNameForValue(int value) const {
    static const std::string none;
    if (mImageAr.empty())
        return none;
    // The subtraction is done in 64 bits so that a value far from minValue cannot overflow int.
    // Example: minValue 0 and names {off, on}: value 1 gives on, and value 5, outside the list,
    // gives off.
    const int64_t i = int64_t(value) - minValue();
    return i >= 0 && i < int64_t(mImageAr.size()) ? mImageAr[std::size_t(i)] : mImageAr[0];
}

void AnimeButton::setImageByValue(int value) {
    if (!mThumbView)
        return;
    // An empty name shows no picture.
    mThumbView->setImage(imageNameForValue(value));
}

void AnimeButton::layout() {
    if (!mThumbView)
        return;
    mThumbView->setFrame(calcSwitchImageRect(value()));
    setImageByValue(value());
}

void AnimeButton::touchesBegan(const TouchSet& touches, const Event& event) {
    if (touches.empty())
        return;
    // Only the first touch counts, and a touch-down outside the tappable rect starts no tracking,
    // so no later end or cancel sends events for it.
    const Point p = touches.front()->locationInView(this);
    if (!getTappableRect().contains(p))
        return;
    mIsTracking = true;
    mInitialPosition = p;
    mInitialValue = value();
    mInitialTime = event.timestamp();
    sendActionsForControlEvents(ControlEvent::TouchDown, &event);
}

void AnimeButton::touchesEnded(const TouchSet& touches, const Event& event) {
    if (!mIsTracking)
        return;
    // With no touch to locate, a far-off point makes the lift count as outside, so the value
    // stays.
    const Point p = touches.empty() ? Point{-1e9, -1e9} : touches.front()->locationInView(this);
    // On-only mode sets 1 every time; otherwise 0 becomes 1 and any other value becomes 0.
    if (getTappableRect().contains(p))
        changeValue(mOnOnly ? 1 : (value() == 0 ? 1 : 0));
    // Sent after any value change, so handlers see the new value; tracking is cleared only after
    // sending.
    sendActionsForControlEvents(ControlEvent::TouchUpInside, &event);
    mIsTracking = false;
}

void AnimeButton::touchesCancelled(const TouchSet&, const Event& event) {
    if (!mIsTracking)
        return;
    sendActionsForControlEvents(ControlEvent::TouchCancel, &event);
    mIsTracking = false;
}

// ---- PushAnimeButton ------------------------------------------------------------------------

PushAnimeButton::PushAnimeButton(const Rect& rect, std::vector<std::string> names, int numOfPat)
    : partsBase(rect) {
    // Only names[0] is used, and the full strip height is split into patterns.
    const std::string strip = names.empty() ? std::string() : names[0];
    const Size s = strip.empty() ? Size{} : platform::gfx::imageNamed(strip).size();
    // A pattern count below one would divide the strip into nothing: one pattern.
    const int n = std::max(1, numOfPat);
    // The frame keeps rect's origin and width but is one pattern tall: a 40x400 strip with 10
    // patterns gives a pad 40 points high.
    setFrame(Rect{rect.x(), rect.y(), rect.width(), s.height / n});
    setBackgroundColor(platform::ui::Color::clear());
    mImageAr = std::move(names);
    mSliderSize = s;
    mNumPattern = float(n);
    mBaseBounds = bounds();
    mBaseBounds.size.height -= s.height;
    setValue(0);
    mNoMinus = false;
    mThumbView = std::make_shared<ImageView>(Rect{0, 0, s.width, s.height});
    mThumbView->setUserInteractionEnabled(false);
    addSubview(mThumbView);
    setUserInteractionEnabled(true);
    layout();
}

PushAnimeButton::Rect PushAnimeButton::imageRect() const { return mBaseBounds.inset(mImageEdgeInsets); }

PushAnimeButton::Rect PushAnimeButton::calcSwitchImageRect(int) const {
    // At least one pattern, so a zero count set through setNumPattern cannot divide by zero.
    const float n = std::max(1.0f, mNumPattern);
    return Rect{0, 0, mSliderSize.width, mSliderSize.height / n};
}

int PushAnimeButton::patternForValue(int value) const {
    const int last = std::max(1, int(mNumPattern)) - 1;
    const int64_t range = int64_t(maxValue()) - minValue();
    if (range <= 0)
        return 0;
    // Example: 10 patterns and range 0..100. Value 50 gives k = 9*50/100 = 4.5, which is frame 4,
    // and value 100 gives frame 9. Value -20 gives k = -1.8, which truncates to -1 and then clamps
    // to frame 0. The float clamp keeps k within int range before the conversion.
    const float k = (float(mNumPattern) - 1.0f) * float(int64_t(value) - minValue()) / float(range);
    return std::clamp(int(std::trunc(std::clamp(k, -1.0f, float(last) + 1.0f))), 0, last);
}

void PushAnimeButton::setImageByValue(int value) {
    if (!mThumbView || mImageAr.empty() || mImageAr[0].empty())
        return;
    const Rect one = calcSwitchImageRect(value);
    // The crop starts p pattern heights down the strip, so frame 4 of 40-point frames starts at y
    // 160.
    mThumbView->setImage(mImageAr[0], Rect{0, patternForValue(value) * one.height(), one.width(), one.height()});
}

void PushAnimeButton::layout() {
    if (!mThumbView)
        return;
    mThumbView->setFrame(calcSwitchImageRect(value()));
    setImageByValue(value());
}

void PushAnimeButton::updateTouch(double dy) {
    const double d = (dy < 0 && mNoMinus) ? -dy : dy;
    // A 100-point drag sweeps max - min: with range 0..127, dy 50 gives trunc(63.5) = 63.
    double v = std::trunc(d * 0.01 * (double(maxValue()) - double(minValue())));
    // The upper bound is never below the lower one, which std::clamp needs. A downward drag
    // without noMinus lands at minValue.
    v = std::clamp(v, double(minValue()), double(std::max(minValue(), maxValue())));
    changeValue(int(v));
}

void PushAnimeButton::touchesBegan(const TouchSet& touches, const Event& event) {
    if (touches.empty())
        return;
    const Point p = touches.front()->locationInView(this);
    if (!bounds().contains(p))
        return;
    mIsTracking = true;
    mInitialPosition = p;
    mInitialValue = value();
    mInitialTime = event.timestamp();
    sendActionsForControlEvents(ControlEvent::TouchDown, &event);
    // A zero drag sets 0, clamped into the range.
    updateTouch(0);
}

void PushAnimeButton::touchesMoved(const TouchSet& touches, const Event&) {
    if (!mIsTracking || touches.empty())
        return;
    // Screen y grows downward, so moving the finger up gives a positive dy.
    updateTouch(mInitialPosition.y - touches.front()->locationInView(this).y);
}

void PushAnimeButton::touchesEnded(const TouchSet&, const Event& event) {
    if (!mIsTracking)
        return;
    // The value springs back before touch-up inside is sent, so handlers see the reset value.
    updateTouch(0);
    sendActionsForControlEvents(ControlEvent::TouchUpInside, &event);
    mIsTracking = false;
}

void PushAnimeButton::touchesCancelled(const TouchSet&, const Event& event) {
    if (!mIsTracking)
        return;
    updateTouch(0);
    sendActionsForControlEvents(ControlEvent::TouchCancel, &event);
    mIsTracking = false;
}
