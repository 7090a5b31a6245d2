#pragma once
// The kit's on/off switch: a picture that shows the off image normally and the on image while
// on, with an optional text over it whose colour also follows the state. The state flips the
// moment a finger lands on the button; sliding off afterwards does not undo it.
//
// Events: TouchDown then ValueChanged when a touch lands inside and flips the state;
// TouchUpInside or TouchUpOutside when it lifts inside or outside; TouchUpOutside also when the
// touch is cancelled.

#include "platform/ui/Control.h"
#include "platform/ui/Label.h"

#include <memory>
#include <string>

class ToggleButton : public platform::ui::Control {
public:
    explicit ToggleButton(const platform::ui::Rect& frame);
    ~ToggleButton() override;
    PLATFORM_UI_CLASS(ToggleButton, Control)

    bool isOn() const { return mIsButtonOn; }
    // Changes the state and the shown pictures and text; no event.
    void setIsOn(bool on);
    bool isButtonOn() const { return mIsButtonOn; }
    // Stores the state only: the pictures keep showing the old one until the next setIsOn.
    void setIsButtonOn(bool on) { mIsButtonOn = on; }

    // The pictures, by image name; they live in the image view.
    const std::string& onImage() const { return mImageView->highlightedImageName(); }
    void setOnImage(const std::string& name) { mImageView->setHighlightedImage(name); }
    const std::string& offImage() const { return mImageView->imageName(); }
    void setOffImage(const std::string& name) { mImageView->setImage(name); }

    const std::shared_ptr<platform::ui::ImageView>& imageView() const { return mImageView; }
    // The text, made on first request.
    const std::shared_ptr<platform::ui::Label>& label();
    const std::shared_ptr<platform::ui::Label>& textLabel() const { return mTextLabel; }

    const platform::ui::EdgeInsets& contentEdgeInsets() const { return mContentInsets; }
    void setContentEdgeInsets(const platform::ui::EdgeInsets& insets) { mContentInsets = insets; }
    const platform::ui::EdgeInsets& imageEdgeInsets() const { return mImageInsets; }
    void setImageEdgeInsets(const platform::ui::EdgeInsets& insets);
    const platform::ui::EdgeInsets& textEdgeInsets() const { return mTextInsets; }
    // Makes the text when there is none yet.
    void setTextEdgeInsets(const platform::ui::EdgeInsets& insets);

    void layoutSubviews() override;
    void touchesBegan(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;
    void touchesMoved(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;
    void touchesEnded(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;
    void touchesCancelled(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;

protected:
    void prepareLabel();

private:
    bool mIsButtonOn = false;
    std::shared_ptr<platform::ui::ImageView> mImageView;
    std::shared_ptr<platform::ui::Label> mTextLabel;
    platform::ui::EdgeInsets mContentInsets{};
    platform::ui::EdgeInsets mImageInsets{};
    platform::ui::EdgeInsets mTextInsets{};
};
