/*
 * Follows each finger over the step row in its own record, from touchesBegan through touchesMoved
 * to touchesEnded or a cancel, and turns its positions into values on the JRVFader of the KnobCell
 * under it. Every applied point goes through apply, which picks the absolute or relative rule;
 * both rules go through takeOver, which releases the old fader and sends TouchDown to the new one
 * when a finger crosses into another cell. A one-shot main-queue timer per record applies a
 * resting finger's position after kCheckDelay, and every move, end or drop cancels it first.
 * dropTouches clears records on cancel, on leaving the superview, on cell removal and on
 * destruction.
 */
#include "ui/controls/arpParametersBaseView.h"

#include "platform/ui/Touch.h"
#include "ui/controls/JRVFader.h"
#include "ui/controls/KnobCell.h"

#include <algorithm>
#include <cmath>
#include <limits>

using platform::ui::Point;
using platform::ui::Rect;
namespace ControlEvent = platform::ui::ControlEvent;

namespace {

// Horizontal plus vertical distance, e.g. (0,0) to (20,15) gives 35, which passes kDragDistance 30
// although the straight distance is only 25.
float manhattan(Point a, Point b) {
    return std::fabs(static_cast<float>(a.x - b.x)) + std::fabs(static_cast<float>(a.y - b.y));
}

// A null cell or a cell whose knob is not a JRVFader both give null, which callers treat as no
// fader under the finger.
std::shared_ptr<JRVFader> faderOf(KnobCell* cell) {
    return cell ? std::dynamic_pointer_cast<JRVFader>(cell->knob()) : nullptr;
}

// Clamps in 64 bits before narrowing so a huge computed value cannot wrap; the upper bound is
// raised to the minimum because std::clamp needs lo not above hi, e.g. min 0 with max -1 clamps
// everything to 0.
int clampToRange(int64_t v, const JRVFader& fader) {
    const int64_t lo = fader.minValue();
    const int64_t hi = std::max(fader.minValue(), fader.maxValue());
    return static_cast<int>(std::clamp(v, lo, hi));
}

// NaN, the one value unequal to itself, gives 0; values past ±9e18 are clamped so the cast stays
// inside int64_t; the cast drops the fraction toward zero, 2.9 to 2 and -2.9 to -2.
int64_t truncatedToInt64(double v) {
    if (!(v == v))
        return 0;
    constexpr double kLimit = 9.0e18;
    return static_cast<int64_t>(std::clamp(v, -kLimit, kLimit));
}

}  // namespace

arpParametersBaseView::arpParametersBaseView(const Rect& frame) : View(frame) {
    setBackgroundColor(platform::ui::Color::clear());
    setMultipleTouchEnabled(true);
    setClipsToBounds(true);
    setUserInteractionEnabled(true);
}

// Cancels every pending timer and ends every fader's tracking, but sends no TouchCancel.
arpParametersBaseView::~arpParametersBaseView() { dropTouches(false); }

// Matched by pointer identity only; the touch is never dereferenced here.
std::shared_ptr<oneTouchSt> arpParametersBaseView::getTouch(const platform::ui::Touch* touch) const {
    for (const auto& r : mTrackingTouches)
        if (r->touchCl == touch)
            return r;
    return nullptr;
}

// Removes by record identity and leaves its timer and fader alone, so callers cancel and release
// before this.
void arpParametersBaseView::removeTouch(const std::shared_ptr<oneTouchSt>& record) {
    mTrackingTouches.erase(std::remove(mTrackingTouches.begin(), mTrackingTouches.end(), record),
                           mTrackingTouches.end());
}

void arpParametersBaseView::removeTouchAll() { dropTouches(true); }

void arpParametersBaseView::dropTouches(bool sendCancel, const platform::ui::View* cell) {
    // A dropped finger leaves nothing behind: no pending check fires later, no fader keeps
    // following a finger that is gone, and a fader that heard its touch-down hears the cancel,
    // so whatever it opened at touch-down (the panel's value pop-up) closes.
    std::vector<std::shared_ptr<oneTouchSt>> records;
    if (cell == nullptr) {
        records = std::move(mTrackingTouches);
        mTrackingTouches.clear();
    } else {
        // Only records whose fader still lives and is a direct subview of that cell are taken;
        // records with an expired fader stay.
        std::erase_if(mTrackingTouches, [&](const std::shared_ptr<oneTouchSt>& r) {
            auto fader = r->fader.lock();
            if (!fader || fader->superview() != cell)
                return false;
            records.push_back(r);
            return true;
        });
    }
    // Every taken record has its timer cancelled, even one with no fader, so no scheduled apply
    // can run for a forgotten finger.
    for (const auto& r : records) {
        cancelCheck(*r);
        auto fader = r->fader.lock();
        r->fader.reset();
        if (!fader)
            continue;
        fader->setIsTtracking(false);
        if (sendCancel)
            fader->sendActionsForControlEvents(ControlEvent::TouchCancel);
    }
}

void arpParametersBaseView::willRemoveSubview(platform::ui::View* subview) {
    // A cell taken out from under a finger: its fader hears the cancel while it still exists.
    dropTouches(true, subview);
    View::willRemoveSubview(subview);
}

// Only leaving the superview drops the fingers; moving to another superview keeps them.
void arpParametersBaseView::willMoveToSuperview(platform::ui::View* newSuperview) {
    if (newSuperview == nullptr)
        removeTouchAll();
    View::willMoveToSuperview(newSuperview);
}

// Frames are in this view's coordinates, like p; a subview that is not a KnobCell is skipped even
// when it holds the point, and overlapping cells resolve to the earlier subview.
KnobCell* arpParametersBaseView::getParts(Point p) const {
    for (const auto& sub : subviews()) {
        if (!sub->frame().contains(p))
            continue;
        if (auto* cell = dynamic_cast<KnobCell*>(sub.get()))
            return cell;
    }
    return nullptr;
}

// Id 0 means none pending, so it is reset after cancelling and a second call does nothing.
void arpParametersBaseView::cancelCheck(oneTouchSt& record) {
    if (record.touchCheckTimer != 0) {
        platform::mainQueue().cancelTimer(record.touchCheckTimer);
        record.touchCheckTimer = 0;
    }
}

// Replaces any pending check; weak captures make the timer do nothing once the view or the record
// is gone, and the id is cleared before applying so a later cancelCheck does not touch a timer
// that already fired.
void arpParametersBaseView::scheduleCheck(const std::shared_ptr<oneTouchSt>& record, Point p) {
    cancelCheck(*record);
    std::weak_ptr<View> weakSelf = weak_from_this();
    std::weak_ptr<oneTouchSt> weakRecord = record;
    record->touchCheckTimer = platform::mainQueue().addTimer(kCheckDelay, false, [weakSelf, weakRecord, p] {
        auto self = std::static_pointer_cast<arpParametersBaseView>(weakSelf.lock());
        auto r = weakRecord.lock();
        if (!self || !r)
            return;
        r->touchCheckTimer = 0;
        self->apply(p, *r);
    });
}

// A finger landing on a fader stores the fader's value and its own position in fader coordinates
// as the base for the relative rule and for a flick, sends TouchDown with the event, and arms the
// check; a finger landing elsewhere is still recorded so later moves can take a fader over.
void arpParametersBaseView::makeNewTouch(platform::ui::Touch& touch, const platform::ui::Event& event) {
    auto record = std::make_shared<oneTouchSt>();
    record->touchCl = &touch;
    record->isTtracking = true;
    const Point p = touch.locationInView(this);
    record->initialPosition = record->prePosition = p;
    record->initialTime = event.timestamp();
    record->click.begin(&touch, p);
    if (auto fader = faderOf(getParts(p))) {
        scheduleCheck(record, p);
        record->initialValue = fader->value();
        fader->setInitialValue(fader->value());
        fader->setInitialPosition(fader->convertPointFromView(p, this));
        record->fader = fader;
        fader->sendActionsForControlEvents(ControlEvent::TouchDown, &event);
    }
    mTrackingTouches.push_back(std::move(record));
}

void arpParametersBaseView::release(oneTouchSt& record) {
    if (auto fader = record.fader.lock()) {
        fader->setIsTtracking(false);
        fader->sendActionsForControlEvents(ControlEvent::TouchUpInside);
    }
    record.fader.reset();
}

// Leaving all faders releases the current one and returns null; entering a different fader
// releases the old one, rebases the new one on its present value and the finger's present position
// so relative travel starts from zero there, and sends TouchDown without the event.
std::shared_ptr<JRVFader> arpParametersBaseView::takeOver(Point p, oneTouchSt& record) {
    auto fader = faderOf(getParts(p));
    if (!fader) {
        release(record);
        return nullptr;
    }
    if (fader != record.fader.lock()) {
        release(record);
        fader->setInitialValue(fader->value());
        fader->setInitialPosition(fader->convertPointFromView(p, this));
        fader->sendActionsForControlEvents(ControlEvent::TouchDown);
        record.fader = fader;
    }
    return fader;
}

// Top of travel, y equal to half the slider height, gives maxValue and each travel height lower
// subtracts the whole range; e.g. range 0..127, travel 200, slider 20, y 110: 127 - 100*127/200 =
// 63.5, truncated to 63.
void arpParametersBaseView::updateTouchPos(Point p, oneTouchSt& record) {
    auto fader = takeOver(p, record);
    if (!fader)
        return;
    const double travel = fader->baseBounds().height();
    // A zero, negative or NaN travel would divide by zero, so nothing is applied.
    if (!(travel > 0))
        return;
    double y = fader->convertPointFromView(p, this).y;
    if (fader->inverted())
        y = fader->bounds().height() - y;
    const double maxV = fader->maxValue(), minV = fader->minValue();
    const int64_t v = truncatedToInt64(maxV - (y - fader->sliderSize().height / 2) * (maxV - minV) / travel);
    fader->setIsTtracking(true);
    fader->changeValue(clampToRange(v, *fader));
}

// E.g. base y 150, now 100, gear 1, range 0..127, travel 200: offset 50 gives 50*127/200 = 31.75,
// so the value is the base plus 31, clamped.
void arpParametersBaseView::updateTouchMove(Point p, oneTouchSt& record) {
    auto fader = takeOver(p, record);
    if (!fader)
        return;
    const double travel = fader->baseBounds().height();
    if (!(travel > 0))
        return;
    // Upward travel since the finger took this fader over raises the value (unless inverted).
    const double offset = fader->initialPosition().y - fader->convertPointFromView(p, this).y;
    const double range = double(fader->maxValue()) - double(fader->minValue());
    // gearRatio scales the sensitivity: 2 doubles the change for the same travel.
    int64_t d = truncatedToInt64(offset * double(mGearRatio) * range / travel);
    if (fader->inverted())
        d = -d;
    fader->setIsTtracking(true);
    fader->changeValue(clampToRange(fader->initialValue() + d, *fader));
}

void arpParametersBaseView::apply(Point p, oneTouchSt& record) {
    if (mValueAddByMove)
        updateTouchMove(p, record);
    else
        updateTouchPos(p, record);
}

// A touch already followed is ignored, so a repeated began makes no second record.
void arpParametersBaseView::touchesBegan(const platform::ui::TouchSet& touches, const platform::ui::Event& event) {
    for (platform::ui::Touch* t : touches)
        if (t && !getTouch(t))
            makeNewTouch(*t, event);
}

void arpParametersBaseView::touchesMoved(const platform::ui::TouchSet& touches, const platform::ui::Event& event) {
    for (platform::ui::Touch* t : touches) {
        auto r = getTouch(t);
        if (!r)
            continue;
        // Every movement cancels the check; it is re-armed below only while the finger is still
        // held.
        cancelCheck(*r);
        if (!r->isTtracking)
            continue;
        const Point p = t->locationInView(this);
        r->click.move(p);
        const float distance = manhattan(r->initialPosition, p);
        if (!r->movedTouchPos && distance > kDragDistance)
            r->movedTouchPos = true;
        // During the hold nothing is applied; the check moves to the newest point, so a finger
        // that then rests applies only its last position, and none if it is over no cell.
        if (!r->movedTouchPos && event.timestamp() - r->initialTime <= kCheckDelay) {
            if (getParts(p))
                scheduleCheck(r, p);
            continue;
        }
        if (!r->movedTouchPos && distance > kMoveDistance)
            r->movedTouchPos = true;
        // The points in between, every 15 points from the last applied one.
        const Point q = r->prePosition;
        // E.g. from (0,0) to (40,0): length 40 gives n 2, so (0,0) and (15,0) are applied before
        // (40,0); below 15 points only the new point is applied, and n of at least 1 keeps length
        // above zero for the division.
        const double dx = p.x - q.x, dy = p.y - q.y;
        const double length = std::sqrt(dx * dx + dy * dy);
        const int64_t n = truncatedToInt64(length / kInterpolationStep);
        if (n >= 1) {
            const double sx = dx * kInterpolationStep / length, sy = dy * kInterpolationStep / length;
            for (int64_t k = 0; k < n; ++k)
                apply({q.x + sx * double(k), q.y + sy * double(k)}, *r);
        }
        apply(p, *r);
        r->prePosition = p;
    }
}

// A touch within 0.12 s or a click without travel is judged as a flick from the cell under its
// start and the value stored at touch-down: e.g. value 60 flicked 25 points up becomes 61,
// leftward or downward lowers, inverted reverses, equal travel counts as vertical, and 10 points
// or less applies the end point.
void arpParametersBaseView::touchesEnded(const platform::ui::TouchSet& touches, const platform::ui::Event& event) {
    for (platform::ui::Touch* t : touches) {
        auto r = getTouch(t);
        if (!r)
            continue;
        cancelCheck(*r);
        const Point p = t->locationInView(this);
        if (r->isTtracking && (event.timestamp() - r->initialTime <= kCheckDelay || r->click.isClick(p, kMoveDistance))) {
            if (auto fader = faderOf(getParts(r->initialPosition))) {
                const int64_t f = fader->inverted() ? -1 : 1;
                const double dx = r->initialPosition.x - p.x, dy = r->initialPosition.y - p.y;
                const int64_t m = r->initialValue;
                if (std::fabs(dx) > std::fabs(dy) && std::fabs(dx) > kFlickDistance)
                    fader->changeValue(clampToRange(dx > 0 ? m - f : m + f, *fader));
                else if (std::fabs(dy) >= std::fabs(dx) && std::fabs(dy) > kFlickDistance)
                    fader->changeValue(clampToRange(dy >= 0 ? m + f : m - f, *fader));
                else
                    apply(p, *r);
            }
        }
        // Every ended finger, flick or not, releases its fader with TouchUpInside and loses its
        // record.
        release(*r);
        removeTouch(r);
    }
}

// Any cancel drops every finger, not only those in the set, and each fader held hears TouchCancel.
void arpParametersBaseView::touchesCancelled(const platform::ui::TouchSet&, const platform::ui::Event&) {
    removeTouchAll();
}
