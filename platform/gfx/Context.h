#pragma once
// A drawing context over a Cairo surface: the 2-D model the interface draws with (paths, fills,
// strokes, clipping, transforms, gradients, blend modes, images).
//
// Coordinates are points; the context starts with the identity transform, so a caller drawing
// into a surface of scale 2 either scales the context by 2 first or uses ImageContext, which
// does it. Fill and stroke colours, the global alpha and the blend mode are part of the saved
// state. Path operations build the current path; fillPath, strokePath, fillAndStrokePath and
// clipToPath consume it. A context is used on one thread at a time.

#include "platform/gfx/Color.h"
#include "platform/gfx/Geometry.h"

#include <vector>

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace platform::gfx {

class Image;

enum class LineCap { Butt, Round, Square };
enum class LineJoin { Miter, Round, Bevel };
enum class FillRule { Winding, EvenOdd };

// Porter-Duff operators and the separable/non-separable blend modes Cairo offers.
enum class BlendMode {
    Normal,  // source over
    Multiply,
    Screen,
    Overlay,
    Darken,
    Lighten,
    ColorDodge,
    ColorBurn,
    SoftLight,
    HardLight,
    Difference,
    Exclusion,
    Hue,
    Saturation,
    Color,
    Luminosity,
    Clear,
    Copy,
    SourceIn,
    SourceOut,
    SourceAtop,
    DestinationOver,
    DestinationIn,
    DestinationOut,
    DestinationAtop,
    Xor,
    PlusLighter,  // additive
};

struct GradientStop {
    double location = 0.0;  // 0..1 along the gradient
    Color color;
};

// Two or more colour stops; stops are kept in the order given (locations should not decrease).
struct Gradient {
    std::vector<GradientStop> stops;

    Gradient() = default;
    Gradient(std::vector<GradientStop> s) : stops(std::move(s)) {}
    // The common two-stop case: `from` at 0, `to` at 1.
    Gradient(Color from, Color to) : stops{{0.0, from}, {1.0, to}} {}
};

// Whether a gradient paints beyond its start and end with the end colours.
enum GradientExtend : unsigned {
    ExtendNone = 0,
    ExtendBeforeStart = 1,
    ExtendAfterEnd = 2,
    ExtendBoth = 3,
};

class Context {
public:
    // Draws on `target` (any Cairo surface: a window's, an image's); keeps a reference to it.
    explicit Context(cairo_surface_t* target);
    // Draws through an existing Cairo context (keeps a reference; its state is used as is).
    explicit Context(cairo_t* cr);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    Context(Context&& other) noexcept;
    Context& operator=(Context&& other) noexcept;

    cairo_t* cairo() const { return cr_; }
    cairo_surface_t* targetSurface() const;

    // --- State (saved and restored together with Cairo's own state)
    void save();
    void restore();
    // Depth of save() calls not yet restored.
    int saveDepth() const { return static_cast<int>(stack_.size()) - 1; }

    void setFillColor(const Color& c);
    void setStrokeColor(const Color& c);
    Color fillColor() const { return state().fill; }
    Color strokeColor() const { return state().stroke; }
    // Multiplies every later fill, stroke, gradient and image (0..1).
    void setAlpha(double alpha);
    double alpha() const { return state().alpha; }
    void setBlendMode(BlendMode mode);
    BlendMode blendMode() const { return state().blend; }
    void setLineWidth(double width);
    double lineWidth() const;
    void setLineCap(LineCap cap);
    void setLineJoin(LineJoin join);
    void setMiterLimit(double limit);
    // Dash lengths alternate on and off; an empty list draws solid lines.
    void setLineDash(const std::vector<double>& lengths, double phase = 0.0);
    void setFillRule(FillRule rule);
    // Antialiasing on (default) or off (crisp one-pixel rules).
    void setAntialias(bool on);

    // --- Transform (the current transform maps user points to surface pixels)
    void translate(double dx, double dy);
    void scale(double sx, double sy);
    void rotate(double radians);
    void concat(const AffineTransform& t);
    AffineTransform transform() const;
    void setTransform(const AffineTransform& t);

    // --- Path
    void beginPath();
    void moveTo(Point p);
    void lineTo(Point p);
    void curveTo(Point control1, Point control2, Point end);
    void quadCurveTo(Point control, Point end);
    // An arc around `centre`; angles in radians from the +x axis, growing clockwise on screen
    // (y down). `clockwise` false draws the other way round.
    void arc(Point centre, double radius, double startAngle, double endAngle, bool clockwise = true);
    void closePath();
    void addRect(const Rect& r);
    void addRoundedRect(const Rect& r, double radius);
    void addEllipse(const Rect& r);
    bool hasCurrentPoint() const;
    Rect pathBounds() const;

    void fillPath();
    void strokePath();
    void fillAndStrokePath();  // fill, then stroke the same path

    // --- Shortcuts that leave the current path untouched
    void fillRect(const Rect& r);
    void strokeRect(const Rect& r);
    // Makes the rectangle fully transparent, whatever the blend mode.
    void clearRect(const Rect& r);
    void fillEllipse(const Rect& r);
    void strokeEllipse(const Rect& r);
    void fillRoundedRect(const Rect& r, double radius);
    void strokeRoundedRect(const Rect& r, double radius);
    void strokeLine(Point from, Point to);
    // Fills the whole clip region.
    void fillAll();

    // --- Clipping (intersects with the current clip; restore() widens it again)
    void clipToRect(const Rect& r);
    void clipToPath();
    void clipToRoundedRect(const Rect& r, double radius);
    // The current clip in user points (the whole plane reads as a very large rectangle).
    Rect clipBounds() const;

    // --- Gradients fill the current clip
    void drawLinearGradient(const Gradient& g, Point start, Point end, unsigned extend = ExtendBoth);
    void drawRadialGradient(const Gradient& g, Point startCentre, double startRadius, Point endCentre,
                            double endRadius, unsigned extend = ExtendBoth);
    // Gradient fills of a rectangle (clip, fill, restore).
    void fillRectWithLinearGradient(const Rect& r, const Gradient& g, Point start, Point end);

    // --- Images (an empty image draws nothing)
    // The whole image stretched into `dest`.
    void drawImage(const Image& image, const Rect& dest, double alpha = 1.0);
    // The image at its own size with its top-left corner at `at`.
    void drawImage(const Image& image, Point at, double alpha = 1.0);
    // The part `source` (in the image's points) stretched into `dest`.
    void drawImage(const Image& image, const Rect& source, const Rect& dest, double alpha = 1.0);
    // Fills `dest` with `color` where the image is opaque (a template image tinted).
    void drawImageTinted(const Image& image, const Rect& dest, const Color& color);

    // --- Shadows
    // A soft shadow of the rounded rectangle `r` moved by `offset`, fading out over `blur` points
    // (0 gives a hard-edged shadow). Drawn with the current alpha; the shape itself is not drawn.
    void fillShadow(const Rect& r, double cornerRadius, double blur, Point offset, const Color& color);

    // --- Groups: everything drawn between begin and end is composited at once with `alpha`
    // (how a translucent view with subviews is drawn).
    void beginTransparencyLayer();
    void endTransparencyLayer(double alpha = 1.0);
    // Ends the layer as endTransparencyLayer does, after casting the shadow of what it holds: the
    // shape of everything drawn in it, moved by `offset`, softened over `blur` points, in `color`.
    void endTransparencyLayerCastingShadow(double alpha, Point offset, double blur, const Color& color);

private:
    struct State {
        Color fill{0, 0, 0, 1};
        Color stroke{0, 0, 0, 1};
        double alpha = 1.0;
        BlendMode blend = BlendMode::Normal;
    };
    const State& state() const { return stack_.back(); }
    State& state() { return stack_.back(); }
    void setSource(const Color& c);
    void applyOperator();

    cairo_t* cr_ = nullptr;
    std::vector<State> stack_{State{}};
};

}  // namespace platform::gfx
