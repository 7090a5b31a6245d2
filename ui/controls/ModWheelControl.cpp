/*
 * A performance wheel drawn as one frame of a picture strip and dragged vertically, measured from
 * where the touch began. changeValue is the one path that stores a value and sends ValueChanged;
 * it compares whole numbers, so a drag that stays inside one unit sends nothing. calcImageValue
 * maps the value to a frame index, which drawWheel crops from the strip and draws into the image
 * rectangle. Touch-down records the start point and value, moves inside a wide zone drive the
 * value, and the end and the cancel share finishTouch, which may return the wheel to 0 before
 * sending its event.
 */
#include "ui/controls/ModWheelControl.h"

#include "platform/gfx/Image.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Touch.h"

#include <algorithm>
#include <cmath>

using platform::ui::Point;
using platform::ui::Rect;
namespace ControlEvent = platform::ui::ControlEvent;

namespace {
// Truncates toward zero, saturating at the ends of int32 (NaN gives 0).
int truncateSaturating(float v) {
    // Only NaN compares unequal to itself.
    if (!(v == v))
        return 0;
    // The largest float below 2^31; anything larger would overflow int.
    if (v >= 2147483520.0f)
        return 2147483520;
    // −2^31 is exact in float, so it can be returned as is.
    if (v <= -2147483648.0f)
        return -2147483647 - 1;
    return static_cast<int>(v);
}
}  // namespace

ModWheelControl::ModWheelControl(const Rect& frame) : ZOControl(frame) {
    setBackgroundColor(platform::ui::Color::clear());
    setValue(0.0f);
}

// At least one frame keeps the divisions by the frame count away from zero.
void ModWheelControl::setImageResolution(int frames) { mImageResolution = std::max(1, frames); }

Rect ModWheelControl::imageRect() const { return bounds().inset(mImageInsets); }

void ModWheelControl::changeValue(int v) {
    const float f = static_cast<float>(v);
    // The value is clamped first, so a request of 500 on a 0–127 wheel stores 127.
    const float clamped = f < minimum() ? minimum() : std::min(f, maximum());
    const int whole = truncateSaturating(clamped);
    if (whole == truncateSaturating(value()))
        return;
    setValue(static_cast<float>(whole));
    sendActionsForControlEvents(ControlEvent::ValueChanged);
}

int ModWheelControl::calcImageValue() const {
    const int d = truncateSaturating(maximum() - minimum());
    if (d == 0)
        return 0;
    const int n = std::max(1, mImageResolution);
    // Range 0–127 with 128 frames: the value 127 gives k = 127 and frame 0, the top; the value 0
    // gives frame 127.
    const int k = truncateSaturating((value() - minimum()) * static_cast<float>(n - 1) / static_cast<float>(d));
    return std::clamp((n - 1) - k, 0, n - 1);
}

void ModWheelControl::draw(platform::ui::Canvas& canvas, const Rect& /*dirty*/) { drawWheel(canvas); }

void ModWheelControl::drawWheel(platform::ui::Canvas& canvas) {
    const platform::gfx::Image strip = platform::gfx::imageNamed(kImageName);
    if (strip.isEmpty())
        return;
    // A strip with fewer pixel rows than frames gives a frame height of 0, and nothing is drawn.
    const int frameHeight = strip.pixelHeight() / std::max(1, mImageResolution);
    if (frameHeight <= 0)
        return;
    const double scale = strip.scale();
    // The crop rectangle is in points: pixel offsets divided by the image scale.
    const Rect source{0, frameHeight * calcImageValue() / scale, strip.pixelWidth() / scale, frameHeight / scale};
    const platform::gfx::Image frame = strip.cropped(source);
    if (frame.isEmpty())
        return;
    canvas.save();
    frame.draw(canvas.gfx(), imageRect());
    canvas.restore();
}

void ModWheelControl::touchesBegan(const platform::ui::TouchSet& touches, const platform::ui::Event& event) {
    if (touches.empty())
        return;
    const Point p = touches.front()->locationInView(this);
    // A touch outside the bounds is not followed and sends no TouchDown.
    if (!bounds().contains(p))
        return;
    mTracking = true;
    mInitialPosition = p;
    mInitialValue = truncateSaturating(value());
    sendActionsForControlEvents(ControlEvent::TouchDown, &event);
}

void ModWheelControl::touchesMoved(const platform::ui::TouchSet& touches, const platform::ui::Event& /*event*/) {
    if (!mTracking || touches.empty())
        return;
    const Point p = touches.front()->locationInView(this);
    const Rect r = imageRect();
    // The zone is the image rectangle widened by kSideZone on each side and extended by one height
    // above and below; a move outside it is ignored, but the touch stays followed.
    const Rect zone{r.x() - kSideZone, r.y() - r.height(), r.width() + 2 * kSideZone, r.height() * 3};
    // An empty wheel has no travel to measure a drag against.
    if (!(r.height() > 0) || !zone.contains(p))
        return;
    // Range 0–127 with a height of 100: a finger 50 points higher adds 63.5, which truncates to 63
    // above the starting value.
    const float travel = static_cast<float>(mInitialPosition.y - p.y);
    const float target = static_cast<float>(mInitialValue) +
                         (maximum() - minimum()) * travel / static_cast<float>(r.height());
    changeValue(truncateSaturating(target));
}

void ModWheelControl::finishTouch(uint32_t code, const platform::ui::Event& event) {
    if (!mTracking)
        return;
    mTracking = false;
    // The spring-back's ValueChanged comes before the end or cancel event; 0 outside the range is
    // clamped to the nearer end.
    if (mRevert)
        changeValue(0);
    sendActionsForControlEvents(code, &event);
}

void ModWheelControl::touchesEnded(const platform::ui::TouchSet&, const platform::ui::Event& event) {
    finishTouch(ControlEvent::TouchUpInside, event);
}

void ModWheelControl::touchesCancelled(const platform::ui::TouchSet&, const platform::ui::Event& event) {
    finishTouch(ControlEvent::TouchCancel, event);
}
