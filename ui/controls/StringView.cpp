/*
 * Shows a parameter's value as text and edits it by touch. The control's tag picks a catalogue
 * description, textForValue turns a position into a number or a name, and updateText writes it to
 * the centred label; layout and layoutTemporary both come here. A touch-down inside records the
 * start point, value and time. Moves and lifts then measure from that start: by the drag rule, or
 * on lift by the flick rule when flicks are on. The tracking flag set in touchesBegan gates every
 * later handler.
 */
#include "ui/controls/StringView.h"

#include "engine/ParameterCatalogue.h"
#include "platform/ui/Touch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ControlEvent = platform::ui::ControlEvent;
using platform::ui::Event;
using platform::ui::Label;
using platform::ui::TouchSet;
using platform::ui::View;

StringView::StringView(const Rect& frame, const std::string& fontName, float fontSize, const platform::ui::Color& color)
    : partsBase(frame) {
    setBackgroundColor(platform::ui::Color::clear());
    mTrackingControl = false;
    // Both subviews ignore touches, so every touch reaches the control itself. The background is
    // added first so the text draws over it.
    mBackground = std::make_shared<View>(bounds());
    mBackground->setUserInteractionEnabled(false);
    addSubview(mBackground);
    mSpacing = 0;
    mUpdownEdit = false;
    mValueAddByRLFlick = false;
    mTextLabel = std::make_shared<Label>(bounds());
    mTextLabel->setUserInteractionEnabled(false);
    mTextLabel->setFont(platform::ui::Font(fontName, fontSize));
    mTextLabel->setTextColor(color);
    mTextLabel->setHighlightedTextColor(color);
    mTextLabel->setTextAlignment(platform::ui::TextAlignment::Centre);
    addSubview(mTextLabel);
}

void StringView::layoutSubviews() {
    mBackground->setFrame(bounds());
    mTextLabel->setFrame(bounds());
}

std::optional<std::string> StringView::textForValue(int value) const {
    if (tag() > kLastParameterId)
        return std::nullopt;
    const ParameterDescription* d = vex::GetParameterDescription(tag());
    // Positions count from 0, so the truncated minimum is added to show the real number: with a
    // minimum of -64, position 0 prints as -64 and position 64 as "  0" (width 3).
    const long long base = static_cast<long long>(std::trunc(d->minValue));
    char text[32];
    if (d->type == kParameterTypeInteger) {
        std::snprintf(text, sizeof text, "%3lld", value + base);
        return std::string(text);
    }
    if (d->type == kParameterTypeEnumerated) {
        // The name table starts at the parameter's minimum, and the panel's controls start at 0,
        // so a position is a table index as it stands. A parameter whose minimum is not 0 is
        // looked up by the control's own step instead (its minimum maps to the first name), and
        // a position outside the table, or a parameter without names, shows its number.
        const long long index = base == 0 ? value : (long long)value - minValue();
        if (d->valueNames && index >= 0 && index < d->numSteps && d->valueNames[index])
            return std::string(d->valueNames[index]);
        std::snprintf(text, sizeof text, "%3lld", index + base);
        return std::string(text);
    }
    return std::nullopt;
}

void StringView::updateText(int value) {
    if (!mTextLabel || tag() > kLastParameterId)
        return;
    const ParameterDescription* d = vex::GetParameterDescription(tag());
    // With no text, the label keeps what it shows but still takes the current spacing below.
    // Integer parameters switch the label to left alignment, and nothing in this class sets it
    // back to centre.
    if (auto text = textForValue(value)) {
        if (d->type == kParameterTypeInteger)
            mTextLabel->setTextAlignment(platform::ui::TextAlignment::Left);
        mTextLabel->setText(*text);
    }
    mTextLabel->setFontSpacing(mSpacing);
}

void StringView::updateTouchPos(Point p) {
    // k is -0.2 so that moving toward smaller y raises the value, 5 points per step. Example:
    // start value 10, finger 12 points toward smaller y: 10 + (-12 × -0.2) = 12.4, truncated to
    // 12, then held within minValue..max(minValue, maxValue). A NaN result falls to minValue.
    const double k = mInverted ? 0.2 : -0.2;
    const double v = std::trunc(std::fma(p.y - mInitialPosition.y, k, double(mInitialValue)));
    const double hi = double(std::max(minValue(), maxValue()));
    changeValue(int(std::clamp(std::isnan(v) ? double(minValue()) : v, double(minValue()), hi)));
}

void StringView::touchesBegan(const TouchSet& touches, const Event& event) {
    if (touches.empty())
        return;
    const Point p = touches.front()->locationInView(this);
    if (!bounds().contains(p))
        return;
    // A touch that lands outside leaves the tracking flag as it was.
    mIsTracking = true;
    mInitialPosition = p;
    mInitialValue = value();
    mInitialTime = event.timestamp();
}

void StringView::touchesMoved(const TouchSet& touches, const Event&) {
    if (!mIsTracking || touches.empty())
        return;
    updateTouchPos(touches.front()->locationInView(this));
}

void StringView::touchesEnded(const TouchSet& touches, const Event& event) {
    if (!mIsTracking)
        return;
    const Point p = touches.empty() ? mInitialPosition : touches.front()->locationInView(this);
    // Flicks off: the final point goes through the drag rule and TouchUpInside follows. Flicks on:
    // only a lift within kFlickTime of the touch-down changes anything, and it sends no event of
    // its own; a slower lift just ends tracking.
    if (!mValueAddByRLFlick) {
        updateTouchPos(p);
        sendActionsForControlEvents(ControlEvent::TouchUpInside, &event);
    } else if (event.timestamp() - mInitialTime <= kFlickTime) {
        // dx and dy run from the lift point back to the start, so dx > 0 means the finger went
        // toward smaller x and dy >= 0 means toward smaller y or not at all.
        const double dx = mInitialPosition.x - p.x;
        const double dy = mInitialPosition.y - p.y;
        const int64_t f = mInverted ? -1 : 1;
        const int64_t m = mInitialValue;
        auto step = [this](int64_t v) {
            changeValue(int(std::clamp<int64_t>(v, minValue(), std::max(minValue(), maxValue()))));
        };
        // The longer axis wins if it passed 10 points, and a tie goes to the vertical test. Toward
        // smaller x or larger y lowers by one from the start value; the other ways raise it; both
        // are reversed when inverted. A shorter stroke falls back to the drag rule. Example: start
        // 5, dx 30, dy 4 gives 4.
        if (std::fabs(dx) > std::fabs(dy) && std::fabs(dx) > 10)
            step(dx > 0 ? m - f : m + f);
        else if (std::fabs(dy) >= std::fabs(dx) && std::fabs(dy) > 10)
            step(dy >= 0 ? m + f : m - f);
        else
            updateTouchPos(p);
    }
    // Cleared on every tracked lift, whichever path ran.
    mIsTracking = false;
}

void StringView::touchesCancelled(const TouchSet&, const Event& event) {
    if (!mIsTracking)
        return;
    // Sends TouchCancel without restoring the start value.
    sendActionsForControlEvents(ControlEvent::TouchCancel, &event);
    mIsTracking = false;
}
