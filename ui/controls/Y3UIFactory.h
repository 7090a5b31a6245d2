#pragma once
// The kit's house style: one shared object holding the kit's colours, two fonts and the two
// default toggle images, and class methods that build ready-styled views and controls - group
// frames and titles, function labels, titled buttons, toggle buttons, the arc knob, the value
// slider, the range control and the slide value button - at a frame in the future superview's
// coordinates. The generators only create and configure: they add nothing to any view and
// register no targets.
//
// The shared instance is made on the first use of any style accessor and lives to the end of the
// process. Its properties may be replaced through the instance setters; later generator calls use
// the replaced value wherever they read a style accessor. The colours the generators make inline
// (black at 0.2, white at 0.6, black, clear) and the generators' fonts do not follow such changes.
// Main thread only.

#include "platform/gfx/Context.h"
#include "platform/gfx/Image.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

#include <memory>
#include <optional>
#include <string>

class RotaryKnob;
class SlideValueButton;
class ToggleButton;
class Traveler;
class ValueSlider;

class Y3UIFactory {
public:
    using Color = platform::ui::Color;
    using Font = platform::ui::Font;
    using Image = platform::gfx::Image;
    using Rect = platform::ui::Rect;
    using Size = platform::ui::Size;

    // ---- the shared instance ----
    // Makes the shared instance and fills its properties when there is none yet.
    static void ensureSingleton();
    // The shared instance (made first when needed), for replacing a property.
    static Y3UIFactory& shared();

    // ---- style accessors (each makes sure the shared instance exists) ----
    static Color backgroundColor();
    static Color transparentBackgroundColor();
    static Color knobBackgroundColor();
    static Color knobTipColor();
    static Color knobColor();
    static Color envelopeBackgroundColor();
    static Color titleLabelColor();
    static Color subgroupHeaderColor();
    static Color subgroupBackgroundColor();
    static Color subgroupDisableBackgroundColor();
    static Color toggleButtonBackgroundColor();
    static Color toggleButtonHighlightedTextColor();
    static Color toggleButtonTextColor();
    static Font functionLabelFont();
    static Font menuHeaderFont();
    static Image toggleButtonDefaultOnImage();
    static Image toggleButtonDefaultOffImage();

    // ---- the instance's properties ----
#define Y3_PROPERTY(Type, name, Setter)                          \
    const Type& name() const { return m_##name; }                \
    void Setter(const Type& v) { m_##name = v; }
    Y3_PROPERTY(Color, backgroundColorObject, setBackgroundColorObject)
    Y3_PROPERTY(Color, transparentBackgroundColorObject, setTransparentBackgroundColorObject)
    Y3_PROPERTY(Color, knobBackgroundColorObject, setKnobBackgroundColorObject)
    Y3_PROPERTY(Color, knobTipColorObject, setKnobTipColorObject)
    Y3_PROPERTY(Color, knobColorObject, setKnobColorObject)
    Y3_PROPERTY(Color, envelopeBackgroundColorObject, setEnvelopeBackgroundColorObject)
    Y3_PROPERTY(Color, titleLabelColorObject, setTitleLabelColorObject)
    Y3_PROPERTY(Color, subgroupHeaderColorObject, setSubgroupHeaderColorObject)
    Y3_PROPERTY(Color, subgroupBackgroundColorObject, setSubgroupBackgroundColorObject)
    Y3_PROPERTY(Color, subgroupDisableBackgroundColorObject, setSubgroupDisableBackgroundColorObject)
    Y3_PROPERTY(Color, toggleButtonBackgroundColorObject, setToggleButtonBackgroundColorObject)
    Y3_PROPERTY(Color, toggleButtonHighlitedTextColorObject, setToggleButtonHighlitedTextColorObject)
    Y3_PROPERTY(Color, toggleButtonTextColorObject, setToggleButtonTextColorObject)
    Y3_PROPERTY(Font, functionLabelFontObject, setFunctionLabelFontObject)
    Y3_PROPERTY(Font, menuHeaderFontObject, setMenuHeaderFontObject)
    Y3_PROPERTY(Image, toggleButtonDefaultOnImageObject, setToggleButtonDefaultOnImageObject)
    Y3_PROPERTY(Image, toggleButtonDefaultOffImageObject, setToggleButtonDefaultOffImageObject)
#undef Y3_PROPERTY

    // ---- drawing ----
    // A toggle square of that size at the origin: filled with the toggle background, outlined
    // with a one-pixel black line, and filled again with the lit colour when on.
    static void drawToggleButton(platform::gfx::Context& ctx, Size size, bool isOn);
    // A rectangle of that size at the origin, filled and then stroked 2 points wide.
    static void drawTinyButton(platform::gfx::Context& ctx, Size size, const Color& stroke, const Color& fill);
    // The two drawings as images at the screen's scale. Each is given a name (made from what it
    // shows) so toggle buttons, which show images by name, can show it; the same size and
    // colours give the same name.
    static Image createToggleButtonImage(Size size, bool isOn);
    static Image createEnvelopeButtonImage(Size size, const Color& stroke, const Color& fill);

    // ---- generators ----
    // A plain view: translucent white, corners rounded 6.
    static std::shared_ptr<platform::ui::View> generateGroupFrameAt(const Rect& frame);
    // A dark strip holding the title 12 points in, "Futura" 14, letter-spaced.
    static std::shared_ptr<platform::ui::View> generateGroupTitleAt(const Rect& frame, const std::string& text);
    static std::shared_ptr<platform::ui::View> generateSubgroupFrameAt(const Rect& frame);
    static std::shared_ptr<platform::ui::Label> generateSubgroupTitleAt(const Rect& frame, const std::string& text);
    // An L-shaped marker (bottom and right bars) with a right-aligned function label.
    static std::shared_ptr<platform::ui::View> generateFootMarkerAt(const Rect& frame, const std::string& text);
    // "Futura" 10, any number of lines, letter-spaced 0.5; alignment 0 left, 1 centre, 2 right.
    static std::shared_ptr<platform::ui::Label> generateFunctionLabelAt(const Rect& frame, const std::string& text,
                                                                        int alignment = 0);
    static std::shared_ptr<platform::ui::Label> generateGrayFunctionLabelAt(const Rect& frame, const std::string& text,
                                                                            int alignment = 0);
    static std::shared_ptr<platform::ui::Label> generateGlobalLabelAt(const Rect& frame, const std::string& text,
                                                                      int alignment);
    // Four centred letters A, D, S, R side by side.
    static std::shared_ptr<platform::ui::View> generateADSRLabelAt(const Rect& frame);
    static std::shared_ptr<platform::ui::Button> generateTitledButtonAt(const Rect& frame, const std::string& text,
                                                                        float fontSize);
    static std::shared_ptr<platform::ui::Button> generateFxButtonAt(const Rect& frame, const std::string& text);
    static std::shared_ptr<ToggleButton> generateTinySwitchButtonAt(const Rect& frame, const std::string& text);
    static std::shared_ptr<ToggleButton> generateTinyEnvelopeSelectButtonAt(const Rect& frame,
                                                                            const std::string& text);
    static std::shared_ptr<ToggleButton> generateTinyEnvelopeButtonAt(const Rect& frame, const std::string& text);
    // A toggle with square check images (the shared defaults at height 20, made ones otherwise)
    // and, unless the text is absent, a label: centred over the image for alignment 1, otherwise
    // left-aligned 6 points right of a square image at the left end.
    static std::shared_ptr<ToggleButton> generateToggleButtonAt(const Rect& frame,
                                                                const std::optional<std::string>& text,
                                                                int alignment = 1);
    static std::shared_ptr<RotaryKnob> generateRotaryKnobAt(const Rect& frame);
    static std::shared_ptr<ValueSlider> generateSliderAt(const Rect& frame);
    static std::shared_ptr<Traveler> generateTravelerAt(const Rect& frame);
    static std::shared_ptr<SlideValueButton> generateSlideValueButtonAt(const Rect& frame);

    // The image names the generated default toggle images have in the image folder.
    static constexpr const char* kDefaultOnImageName = "toggleButtonDefaultOnImage";
    static constexpr const char* kDefaultOffImageName = "toggleButtonDefaultOffImage";

private:
    Y3UIFactory() = default;
    static std::unique_ptr<Y3UIFactory>& instance();

    Color m_backgroundColorObject;
    Color m_transparentBackgroundColorObject;
    Color m_knobBackgroundColorObject;
    Color m_knobTipColorObject;
    Color m_knobColorObject;
    Color m_envelopeBackgroundColorObject;
    Color m_titleLabelColorObject;
    Color m_subgroupHeaderColorObject;
    Color m_subgroupBackgroundColorObject;
    Color m_subgroupDisableBackgroundColorObject;
    Color m_toggleButtonBackgroundColorObject;
    Color m_toggleButtonHighlitedTextColorObject;
    Color m_toggleButtonTextColorObject;
    Font m_functionLabelFontObject;
    Font m_menuHeaderFontObject;
    Image m_toggleButtonDefaultOnImageObject;
    Image m_toggleButtonDefaultOffImageObject;
};
