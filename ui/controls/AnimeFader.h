#pragma once
// Faders that swap pictures instead of moving a thumb.
//
// AnimeFader shows one image of a list, chosen by the value (a transpose wheel); AnimeFaderOnePic
// shows one frame of a tall film strip, stretched over the whole control (a pitch-bend wheel).
// Both take every touch rule of JRVFader.

#include "ui/controls/JRVFader.h"

class AnimeFader : public JRVFader {
public:
    // names[v - minValue] is the picture of value v; names[0] also sizes the control.
    AnimeFader(const Rect& travel, std::vector<std::string> names) : JRVFader(travel, std::move(names)) {}
    PLATFORM_UI_CLASS(AnimeFader, JRVFader)

    // The picture never moves.
    Rect calcSwitchImageRect(int value) const override;
    // The value's image; a value outside the list shows the first image.
    void setImageByValue(int value);
    void layout() override;
    void layoutTemporary(int value) override { setImageByValue(value); }
};

class AnimeFaderOnePic : public JRVFader {
public:
    // A fader of frame `frame` whose pictures are frames of `frameSize` stacked in the image
    // `imageName`, the top frame showing the highest value (lowest when inverted). It starts
    // with no enlarged touch area, no flick step and flicks off.
    AnimeFaderOnePic(const Rect& frame, Size frameSize, const std::string& imageName);
    PLATFORM_UI_CLASS(AnimeFaderOnePic, JRVFader)

    int imageDivNum() const { return mImageDivNum; }
    void setImageDivNum(int n) { mImageDivNum = n; }
    const std::string& baseImage() const { return mBaseImage; }
    // The strip frame that value v shows (0 = top), or -1 when v lies outside the strip.
    int frameIndexForValue(int value) const;

    Rect calcSwitchImageRect(int value) const override;
    // Shows the value's frame; a frame outside the strip keeps the current picture.
    void setImageByValue(int value);
    void layout() override { setImageByValue(value()); }
    void layoutTemporary(int value) override { setImageByValue(value); }

private:
    int mImageDivNum = 0;
    std::string mBaseImage;
};
