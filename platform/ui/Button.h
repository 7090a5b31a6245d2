#pragma once
// Buttons: a title label and an image view over an optional background image, each chosen by the
// control state. A value set for the exact state (Selected | Highlighted included) wins; a state
// without its own value takes the one of Normal. A system button draws its title in the tint
// colour and dims it while highlighted; a custom button darkens its image while highlighted
// unless it has a highlighted image.

#include "platform/ui/Control.h"
#include "platform/ui/Label.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace platform::ui {

class Button : public Control {
public:
    enum class Type { Custom, System };

    explicit Button(Type type = Type::Custom);
    Button(Type type, const Rect& frame);
    PLATFORM_UI_CLASS(Button, Control)

    Type buttonType() const { return mType; }

    void setTitle(const std::string& title, uint32_t state = ControlState::Normal);
    void setTitleColor(const Color& color, uint32_t state = ControlState::Normal);
    void setImage(const std::string& name, uint32_t state = ControlState::Normal);
    void setBackgroundImage(const std::string& name, uint32_t state = ControlState::Normal);
    std::optional<std::string> titleForState(uint32_t state) const;
    std::optional<std::string> imageForState(uint32_t state) const;

    std::string currentTitle() const;
    Color currentTitleColor() const;
    std::string currentImage() const;
    std::string currentBackgroundImage() const;

    Label& titleLabel() { return *mTitle; }
    ImageView& imageView() { return *mImage; }
    void setContentEdgeInsets(const EdgeInsets& e);
    void setTitleEdgeInsets(const EdgeInsets& e);
    void setImageEdgeInsets(const EdgeInsets& e);
    void setAdjustsImageWhenHighlighted(bool adjusts) { mAdjustImage = adjusts; }

    // Touch area differs from the bounds by these insets (negative widens it).
    void setTappableInsets(const EdgeInsets& e) { mTappable = e; }
    bool pointInside(Point p, const Event* event) const override;

    Size sizeThatFits(Size size) const override;
    void layoutSubviews() override;
    void draw(Canvas& canvas, const Rect& dirty) override;
    // A system button's title takes the tint it inherits where it is shown.
    void didMoveToWindow() override;

protected:
    void stateChanged() override;

private:
    template <typename T>
    static std::optional<T> lookup(const std::map<uint32_t, T>& m, uint32_t state) {
        auto it = m.find(state);
        if (it != m.end()) return it->second;
        it = m.find(ControlState::Normal);
        if (it != m.end()) return it->second;
        return std::nullopt;
    }
    void refresh();

    Type mType;
    std::map<uint32_t, std::string> mTitles;
    std::map<uint32_t, Color> mTitleColors;
    std::map<uint32_t, std::string> mImages;
    std::map<uint32_t, std::string> mBackgrounds;
    std::shared_ptr<Label> mTitle;
    std::shared_ptr<ImageView> mImage;
    EdgeInsets mContentInsets, mTitleInsets, mImageInsets, mTappable;
    bool mAdjustImage = true;
};

}  // namespace platform::ui
