#pragma once
// Labels and image views.

#include "platform/ui/Font.h"
#include "platform/ui/View.h"

#include <optional>
#include <string>

namespace platform::ui {

// Text with attributes over its whole length: letter spacing (kerning), and a font and colour
// that replace the label's own.
struct AttributedText {
    std::string text;
    double kerning = 0;
    std::optional<Font> font;
    std::optional<Color> color;
    friend bool operator==(const AttributedText&, const AttributedText&) = default;
};

class Label : public View {
public:
    Label();
    explicit Label(const Rect& frame);
    PLATFORM_UI_CLASS(Label, View)

    const std::string& text() const { return mText.text; }
    // Plain text: the kerning and attribute overrides go.
    void setText(const std::string& text);
    const AttributedText& attributedText() const { return mText; }
    void setAttributedText(const AttributedText& text);
    // Sets the current text again with that letter spacing.
    void setFontSpacing(double kerning);
    const Font& font() const { return mFont; }
    void setFont(const Font& font);
    const Color& textColor() const { return mColor; }
    void setTextColor(const Color& color);
    std::optional<Color> highlightedTextColor() const { return mHighlightedColor; }
    void setHighlightedTextColor(std::optional<Color> color);
    bool isHighlighted() const { return mHighlighted; }
    void setHighlighted(bool highlighted);
    TextAlignment textAlignment() const { return mAlignment; }
    void setTextAlignment(TextAlignment alignment);
    int numberOfLines() const { return mLines; }
    void setNumberOfLines(int lines);
    // Shrinks the font (down to the minimum scale) so one line fits the width.
    void setAdjustsFontSizeToFitWidth(bool adjusts, double minimumScale = 0.5);
    bool isEnabled() const { return mEnabled; }
    void setEnabled(bool enabled);

    // The style the label draws with (after attributes and font fitting).
    TextStyle effectiveStyle() const;
    Size sizeThatFits(Size size) const override;
    void draw(Canvas& canvas, const Rect& dirty) override;

private:
    AttributedText mText;
    Font mFont = Font::systemFont(17);
    Color mColor = Color::black();
    std::optional<Color> mHighlightedColor;
    bool mHighlighted = false;
    TextAlignment mAlignment = TextAlignment::Left;
    int mLines = 1;
    bool mAdjusts = false;
    double mMinScale = 0.5;
    bool mEnabled = true;
};

enum class ContentMode { ScaleToFill, AspectFit, AspectFill, Center };

class ImageView : public View {
public:
    ImageView();
    explicit ImageView(const Rect& frame);
    // Sized to the image (its size in points) at the origin.
    explicit ImageView(const std::string& imageName);
    PLATFORM_UI_CLASS(ImageView, View)

    const std::string& imageName() const { return mImage; }
    // The image of that name; `crop` picks a part of it (points of the image).
    void setImage(const std::string& name, std::optional<Rect> crop = std::nullopt);
    const std::optional<Rect>& crop() const { return mCrop; }
    const std::string& highlightedImageName() const { return mHighlightedImage; }
    void setHighlightedImage(const std::string& name);
    bool isHighlighted() const { return mHighlighted; }
    void setHighlighted(bool highlighted);
    ContentMode contentMode() const { return mMode; }
    void setContentMode(ContentMode mode);
    // The name drawn now (the highlighted image while highlighted, when there is one).
    const std::string& currentImageName() const;
    // Size of the (cropped) image in points; zero when there is no such image.
    Size imageSize() const;

    Size sizeThatFits(Size size) const override;
    void draw(Canvas& canvas, const Rect& dirty) override;

private:
    std::string mImage;
    std::string mHighlightedImage;
    std::optional<Rect> mCrop;
    bool mHighlighted = false;
    ContentMode mMode = ContentMode::ScaleToFill;
};

}  // namespace platform::ui
