#pragma once
// The retained view tree.
//
// A view has a frame in its superview's coordinates, derived from its centre, the size of its
// bounds and its transform (applied about the centre); its bounds origin shifts its content (a
// scroll view scrolls by moving it). A parent owns its subviews (shared_ptr); the superview link
// is a plain back pointer cleared when the view leaves. Later subviews draw above earlier ones.
//
// Hit-testing: a parent asks its subviews in reverse order (topmost first), each with the point in
// the subview's own coordinates, even when the point is outside the subview's bounds, so a child
// may answer for points outside itself by overriding hitTest or pointInside. Hidden views, views
// with alpha below 0.01 and views that take no interaction answer nothing. A view answers itself
// when pointInside holds and no subview answered.
//
// Drawing: setNeedsDisplay marks a rectangle of the view dirty; the window collects the dirty
// rectangles in window coordinates and redraws them at its next frame. Geometry, alpha, colour and
// tree changes mark the old and new area dirty by themselves.
//
// Animations: View::animate records the changes made to centre, bounds, frame, transform, alpha
// and background colour inside its block. The model values take the new values at once (hit-tests
// and getters see them); what is drawn moves from the old values to the new ones on the main run
// loop's clock.

#include "platform/ui/Geometry.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {

class Canvas;
class Event;
class GestureRecognizer;
class Touch;
class ViewController;
class Window;

using TouchSet = std::vector<Touch*>;

// Names a view class for the tree queries: className() and isKindOf() through its base.
#define PLATFORM_UI_CLASS(Name, Base)                                                   \
    std::string className() const override { return #Name; }                          \
    bool isKindOf(const std::string& n) const override { return n == #Name || Base::isKindOf(n); }

// The look of a view's layer: rounded corners, border, drop shadow and a two-stop linear
// gradient drawn over the background colour.
struct LayerStyle {
    double cornerRadius = 0;
    double borderWidth = 0;
    Color borderColor = Color::black();
    Color shadowColor = Color::black();
    double shadowOpacity = 0;  // 0: no shadow
    Size shadowOffset{0, -3};
    double shadowRadius = 3;
    bool gradient = false;
    Color gradientStart;
    Color gradientEnd;
    Point gradientStartPoint{0.5, 0};  // unit coordinates of the bounds
    Point gradientEndPoint{0.5, 1};
};

enum class Key { Backspace, Delete, Return, Escape, Left, Right, Home, End, Tab };

class View : public std::enable_shared_from_this<View> {
public:
    View();
    explicit View(const Rect& frame);
    virtual ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    template <typename T = View, typename... Args>
    static std::shared_ptr<T> make(Args&&... args) {
        return std::make_shared<T>(std::forward<Args>(args)...);
    }

    // The class name the view-tree queries match ("View", "Label", "Button", ...).
    virtual std::string className() const { return "View"; }
    // True when this view's class is `name` or derives from a class of that name.
    virtual bool isKindOf(const std::string& name) const { return name == "View"; }

    // ---- geometry ----
    Rect frame() const;
    void setFrame(const Rect& frame);
    const Rect& bounds() const { return mBounds; }
    void setBounds(const Rect& bounds);
    Point center() const { return mCenter; }
    void setCenter(Point center);
    const AffineTransform& transform() const { return mTransform; }
    void setTransform(const AffineTransform& transform);

    // ---- look ----
    double alpha() const { return mAlpha; }
    void setAlpha(double alpha);
    bool isHidden() const { return mHidden; }
    void setHidden(bool hidden);
    const Color& backgroundColor() const { return mBackgroundColor; }
    void setBackgroundColor(const Color& color);
    bool clipsToBounds() const { return mClipsToBounds; }
    void setClipsToBounds(bool clips);
    bool isOpaque() const { return mOpaque; }
    void setOpaque(bool opaque) { mOpaque = opaque; }
    const LayerStyle& layer() const { return mLayer; }
    void setLayer(const LayerStyle& layer);
    // Edits the layer style in place and redraws.
    void updateLayer(const std::function<void(LayerStyle&)>& edit);
    const Color& tintColor() const;
    void setTintColor(const std::optional<Color>& color);

    // ---- interaction ----
    bool isUserInteractionEnabled() const { return mUserInteraction; }
    void setUserInteractionEnabled(bool enabled) { mUserInteraction = enabled; }
    bool isMultipleTouchEnabled() const { return mMultipleTouch; }
    void setMultipleTouchEnabled(bool enabled) { mMultipleTouch = enabled; }
    int tag() const { return mTag; }
    void setTag(int tag) { mTag = tag; }

    // ---- the tree ----
    View* superview() const { return mSuperview; }
    const std::vector<std::shared_ptr<View>>& subviews() const { return mSubviews; }
    // Moves the view from its old superview (if any) to the top of this one.
    void addSubview(std::shared_ptr<View> view);
    void insertSubview(std::shared_ptr<View> view, std::size_t index);
    void insertSubviewAbove(std::shared_ptr<View> view, const View* sibling);
    void insertSubviewBelow(std::shared_ptr<View> view, const View* sibling);
    void bringSubviewToFront(const View* view);
    void sendSubviewToBack(const View* view);
    void exchangeSubviews(std::size_t a, std::size_t b);
    void removeFromSuperview();
    bool isDescendantOf(const View* view) const;
    // The window the view is in, or null.
    virtual Window* window() const;
    // This view or the first descendant (depth first, in subview order) with the tag.
    View* viewWithTag(int tag);
    std::shared_ptr<View> sharedFromThis() { return shared_from_this(); }

    virtual void willMoveToSuperview(View* /*newSuperview*/) {}
    virtual void didMoveToSuperview() {}
    virtual void willMoveToWindow(Window* /*newWindow*/) {}
    virtual void didMoveToWindow() {}
    virtual void didAddSubview(View* /*subview*/) {}
    virtual void willRemoveSubview(View* /*subview*/) {}

    // ---- layout ----
    virtual void layoutSubviews() {}
    void setNeedsLayout();
    bool needsLayout() const { return mNeedsLayout; }
    // Lays out this view (when marked) and then its subviews.
    void layoutIfNeeded();
    virtual Size sizeThatFits(Size size) const { return bounds().size.width > 0 ? bounds().size : size; }
    void sizeToFit();

    // ---- drawing ----
    void setNeedsDisplay();
    void setNeedsDisplayInRect(const Rect& rect);
    // Draws the view's own content (after background and layer look, before the subviews) in
    // bounds coordinates; `dirty` is the part that needs drawing.
    virtual void draw(Canvas& canvas, const Rect& dirty);
    // Draws over the subviews (a scroll view's indicator), in bounds coordinates.
    virtual void drawOverSubviews(Canvas& /*canvas*/, const Rect& /*dirty*/) {}
    // The part of the bounds a subview is drawn in, within this view's own clip; none: all of
    // it. A list keeps its rows out from under the headers that stay over them.
    virtual std::optional<Rect> clipRectForSubview(const View& /*subview*/) const { return std::nullopt; }

    // ---- conversions (null: the window) ----
    Point convertPointToView(Point p, const View* to) const;
    Point convertPointFromView(Point p, const View* from) const;
    Rect convertRectToView(const Rect& r, const View* to) const;
    Rect convertRectFromView(const Rect& r, const View* from) const;
    // This view's coordinates to its superview's.
    AffineTransform transformToSuperview() const;
    // This view's coordinates to the root of its tree (the window when it is in one).
    AffineTransform transformToRoot() const;

    // ---- hit-testing ----
    virtual View* hitTest(Point p, const Event* event);
    virtual bool pointInside(Point p, const Event* event) const;

    // ---- touches (the default passes them to the next responder) ----
    virtual void touchesBegan(const TouchSet& touches, const Event& event);
    virtual void touchesMoved(const TouchSet& touches, const Event& event);
    virtual void touchesEnded(const TouchSet& touches, const Event& event);
    virtual void touchesCancelled(const TouchSet& touches, const Event& event);
    // The superview, or the controller whose view this is (its own next responder is the
    // superview of its view). Touches that reach no handler end here.
    View* nextResponderView() const { return mSuperview; }
    ViewController* viewController() const { return mController; }

    // ---- gesture recognisers ----
    void addGestureRecognizer(std::shared_ptr<GestureRecognizer> recognizer);
    void removeGestureRecognizer(const GestureRecognizer* recognizer);
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return mGestures; }

    // ---- keyboard focus (text fields) ----
    virtual bool canBecomeFirstResponder() const { return false; }
    bool becomeFirstResponder();
    bool resignFirstResponder();
    bool isFirstResponder() const;
    virtual void insertText(const std::string& /*utf8*/) {}
    virtual void handleKey(Key /*key*/) {}
    virtual void didBecomeFirstResponder() {}
    virtual void didResignFirstResponder() {}

    // ---- animations ----
    static void animate(double duration, double delay, const std::function<void()>& animations,
                        std::function<void(bool finished)> completion = {});
    static void animate(double duration, const std::function<void()>& animations,
                        std::function<void(bool finished)> completion = {}) {
        animate(duration, 0.0, animations, std::move(completion));
    }
    static void performWithoutAnimation(const std::function<void()>& changes);
    // Stops the view's running animations at their final values (completions get false).
    void removeAllAnimations();
    bool isAnimating() const;

    // What is drawn now: the model values, or their in-flight values while animating.
    Point presentationCenter() const { return mPresentation.center.value_or(mCenter); }
    Rect presentationBounds() const { return mPresentation.bounds.value_or(mBounds); }
    AffineTransform presentationTransform() const { return mPresentation.transform.value_or(mTransform); }
    double presentationAlpha() const { return mPresentation.alpha.value_or(mAlpha); }
    Color presentationBackground() const { return mPresentation.background.value_or(mBackgroundColor); }
    // Transform from this view's coordinates to its superview's, with presentation values.
    AffineTransform presentationTransformToSuperview() const;

protected:
    // Marks the view's current area in the window dirty (its frame with its layer shadow).
    void invalidateFrame();

private:
    friend class Window;
    friend class ViewController;
    friend class Animator;
    friend class Renderer;

    struct Presentation {
        std::optional<Point> center;
        std::optional<Rect> bounds;
        std::optional<AffineTransform> transform;
        std::optional<double> alpha;
        std::optional<Color> background;
    };

    void attach(std::shared_ptr<View> view, std::size_t index);
    void detachChild(std::size_t index);
    void notifyWindowChange(Window* from, Window* to);
    void geometryChanged();

    View* mSuperview = nullptr;
    std::vector<std::shared_ptr<View>> mSubviews;
    Window* mWindow = nullptr;  // the window the view is in (kept up to date on moves)
    ViewController* mController = nullptr;

    Point mCenter;
    Rect mBounds;
    AffineTransform mTransform;
    double mAlpha = 1;
    bool mHidden = false;
    Color mBackgroundColor = Color::clear();
    bool mClipsToBounds = false;
    bool mOpaque = false;
    LayerStyle mLayer;
    std::optional<Color> mTintColor;
    bool mUserInteraction = true;
    bool mMultipleTouch = false;
    int mTag = 0;
    bool mNeedsLayout = true;
    std::vector<std::shared_ptr<GestureRecognizer>> mGestures;
    Presentation mPresentation;
};

// Depth-first queries over a tree (the root included).
void forEachView(View& root, const std::function<void(View&)>& fn);
std::vector<View*> findViews(View& root, const std::function<bool(const View&)>& match);
std::vector<View*> findViewsOfClass(View& root, const std::string& className);
View* findViewWithTag(View& root, int tag);

template <typename T>
T* findView(View& root, const std::function<bool(const T&)>& match = {}) {
    T* found = nullptr;
    forEachView(root, [&](View& v) {
        if (found) return;
        if (auto* t = dynamic_cast<T*>(&v); t && (!match || match(*t))) found = t;
    });
    return found;
}

}  // namespace platform::ui
