/*
 * Picture selection for two faders built on JRVFader. AnimeFader shows a whole image per value,
 * indexed from minValue. AnimeFaderOnePic crops one frame out of a single vertical strip, choosing
 * it from the value scaled by knobResolution.
 */
#include "ui/controls/AnimeFader.h"

#include "platform/gfx/Image.h"

#include <cmath>

JRVFader::Rect AnimeFader::calcSwitchImageRect(int) const { return Rect{0, 0, sliderSize().width, sliderSize().height}; }

void AnimeFader::setImageByValue(int value) {
    if (!thumbView() || imageAr().empty())
        return;
    // An empty name shows no picture.
    const int64_t i = int64_t(value) - minValue();
    // Example: minValue 0 with three names, value 7 shows the first name.
    const std::string& name = i >= 0 && i < int64_t(imageAr().size()) ? imageAr()[std::size_t(i)] : imageAr()[0];
    thumbView()->setImage(name);
}

void AnimeFader::layout() {
    if (!thumbView())
        return;
    thumbView()->setFrame(calcSwitchImageRect(value()));
    setImageByValue(value());
}

AnimeFaderOnePic::AnimeFaderOnePic(const Rect& frame, Size frameSize, const std::string& imageName)
    : JRVFader(frame) {
    setBackgroundColor(platform::ui::Color::clear());
    setImageEdgeInsets({});
    setIsTtracking(false);
    setSliderSize(frameSize);
    mBaseImage = imageName;
    setBaseBounds(bounds());
    setValue(0);
    setValueUpByTouchUp(false);
    setValueAddByMove(true);
    setGearRatio(1.0f);
    const double stripHeight = imageName.empty() ? 0.0 : platform::gfx::imageNamed(imageName).size().height;
    // The strip holds as many whole frames as fit: 300 high with 30-point frames gives 10. A zero
    // frame height gives none.
    mImageDivNum = frameSize.height > 0 ? int(std::trunc(stripHeight / frameSize.height)) : 0;
    // makeThumb comes before setImageByValue, which does nothing while thumbView() is null.
    makeThumb(baseBounds(), std::string());
    setImageByValue(value());
}

JRVFader::Rect AnimeFaderOnePic::calcSwitchImageRect(int) const { return Rect{0, 0, sliderSize().width, sliderSize().height}; }

int AnimeFaderOnePic::frameIndexForValue(int value) const {
    if (knobResolution() <= 0 || mImageDivNum <= 0)
        return -1;
    const float scaled = float(int64_t(mImageDivNum) * (int64_t(value) - minValue()));
    // Example: 10 frames, minValue 0, knobResolution 100 and value 35 give 350/100 = 3.5, so c =
    // 3. When not inverted that is frame 10-1-3 = 6. A c below 0 or at 10 or more gives -1.
    const double c = std::trunc(double(scaled / float(knobResolution())));
    if (c < 0 || c >= mImageDivNum)
        return -1;
    return inverted() ? int(c) : mImageDivNum - 1 - int(c);
}

void AnimeFaderOnePic::setImageByValue(int value) {
    if (!thumbView())
        return;
    const int c = frameIndexForValue(value);
    // With no frame for the value, the current picture stays.
    if (c < 0)
        return;
    const Size z = sliderSize();
    thumbView()->setImage(mBaseImage, Rect{0, c * z.height, z.width, z.height});
}
