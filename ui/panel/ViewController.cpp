/*
 * Fits a fixed design canvas onto the screen and builds and places the root controller's three
 * children. panel_canvas::fit derives one uniform scale and centring offsets. Each place method
 * turns a canvas position into a screen frame and gives the child's view the scale as its
 * transform. When the root view lays out, fitCanvas fits again; it moves the children only if the
 * fit changed, and it tells the window every time. A file-level root pointer, set in viewDidLoad
 * and cleared in the destructor, serves the static accessors. A static PerformanceSurface,
 * installed before the view loads, decides how the keyboard strip is made, placed and asked for
 * key views.
 */
#include "ui/panel/ViewController.h"

#include "ui/panel/headerViewController.h"

#include "ui/panel/PanelStandIns.h"
#include "ui/panel/PopUpForParamSelect.h"
#include "ui/panel/bodyViewController.h"

#include "platform/ui/Application.h"
#include "platform/ui/ContainerView.h"
#include "platform/ui/Window.h"

#include <algorithm>

using platform::ui::AffineTransform;
using platform::ui::Color;
using platform::ui::Rect;
using platform::ui::Screen;
using platform::ui::Size;
using platform::ui::View;
using platform::ui::isPadIdiom;

namespace panel_canvas {

Size canvasSize(bool pad) { return pad ? Size{1024, 768} : Size{736, 414}; }
double topBarHeight(bool pad) { return pad ? 44 : 0; }
double keyboardStripHeight(bool pad) { return pad ? 194 : 75; }

CanvasFit fit(Size screen, Size canvas) {
    CanvasFit f;
    // A zero, negative or NaN size in either argument fails these tests and leaves the default
    // scale 1 with no offsets.
    if (!(screen.width > 0) || !(screen.height > 0) || !(canvas.width > 0) || !(canvas.height > 0)) return f;
    const double sx = screen.width / canvas.width;
    const double sy = screen.height / canvas.height;
    // Example: a phone screen of 812 x 375 on the 736 x 414 canvas gives sx 1.103 and sy 0.906, so
    // the scale is 0.906 and offsetX is (812 - 666.7) / 2, about 72.7.
    f.scale = std::min(sx, sy);
    // Only the axis with spare room gets an offset; equal ratios give none.
    f.offsetX = sx > sy ? (screen.width - f.scale * canvas.width) / 2 : 0;
    f.offsetY = sx < sy ? (screen.height - f.scale * canvas.height) / 2 : 0;
    return f;
}

}  // namespace panel_canvas

namespace {
// Set in viewDidLoad and cleared by the destructor only while it still points at that instance.
ViewController* gRootInstance = nullptr;
}  // namespace

ViewController::ViewController() = default;

ViewController::~ViewController() {
    if (gRootInstance == this) gRootInstance = nullptr;
}

ViewController* ViewController::getInstance() { return gRootInstance; }

std::shared_ptr<View> ViewController::getRootView() {
    // Null both with no root controller and before its view has loaded.
    return gRootInstance && gRootInstance->isViewLoaded() ? gRootInstance->view() : nullptr;
}

namespace {
ViewController::PerformanceSurface& performanceSurface() {
    // A function-local static, so it exists on first use, even when setPerformanceSurface runs
    // before anything else.
    static ViewController::PerformanceSurface surface;
    return surface;
}
}  // namespace

void ViewController::setPerformanceSurface(PerformanceSurface surface) { performanceSurface() = std::move(surface); }

std::vector<std::weak_ptr<View>> ViewController::getKeyViews() {
    std::vector<std::weak_ptr<View>> views;
    if (!gRootInstance || !gRootInstance->mKeyboard || !gRootInstance->mKeyboard->isViewLoaded()) return views;
    // The surface's own key views are used only when both make and keyViews are installed;
    // otherwise the whole keyboard view counts as the key view.
    if (const auto& surface = performanceSurface(); surface.make && surface.keyViews) {
        for (auto& v : surface.keyViews(*gRootInstance->mKeyboard)) views.push_back(v);
        return views;
    }
    views.push_back(gRootInstance->mKeyboard->view());
    return views;
}

void ViewController::loadView() {
    const Size screen = Screen::main().size;
    // The root view tells its controller when it was laid out, so the canvas follows a new size.
    auto v = std::make_shared<platform::ui::ContainerView>(Rect{0, 0, screen.width, screen.height});
    v->setBackgroundColor(Color::black());
    v->setOpaque(true);
    ViewController* self = this;  // the controller owns its view
    // Every layout of the root view runs fitCanvas, which does nothing until all three children
    // exist.
    v->onLayout = [self] { self->fitCanvas(); };
    setView(v);
}

void ViewController::viewDidLoad() {
    view()->setBackgroundColor(Color::black());
    gRootInstance = this;
    // Choosers opened without a controller of their own are presented from here.
    PopUpForParamSelect::setDefaultPresenter(shared_from_this());
    // mPad and mFit are set before the setup calls because each place method reads them. The first
    // fit comes from the main screen's size, and later fits come from the view's bounds.
    mPad = isPadIdiom();
    const Size canvas = panel_canvas::canvasSize(mPad);
    mFit = panel_canvas::fit(Screen::main().size, canvas);
    setupSynthPanel();
    setupHeaderPanel();
    setupKeyboard();
}

// The steps run in the container order: add as child, add its view on top, then tell the child it
// moved.
void ViewController::addChild(const std::shared_ptr<platform::ui::ViewController>& child) {
    addChildViewController(child);
    view()->addSubview(child->view());
    child->didMoveToParentViewController(this);
}

void ViewController::viewWillAppear(bool animated) {
    platform::ui::ViewController::viewWillAppear(animated);
    fitPresentations();
}

void ViewController::fitCanvas() {
    if (!mSynth || !mHeader || !mKeyboard) return;  // still being built
    const CanvasFit fit = panel_canvas::fit(view()->bounds().size, panel_canvas::canvasSize(mPad));
    // Exact comparison: any change moves all three children, while the window is told the fit even
    // when nothing changed.
    if (fit.scale != mFit.scale || fit.offsetX != mFit.offsetX || fit.offsetY != mFit.offsetY) {
        mFit = fit;
        placeSynthPanel();
        placeHeaderPanel();
        placeKeyboard();
    }
    fitPresentations();
}

void ViewController::fitPresentations() {
    if (platform::ui::Window* w = window()) w->setCanvasFit(mFit.scale, {mFit.offsetX, mFit.offsetY});
}

void ViewController::place(View& v, const Rect& screenFrame) const {
    v.setTransform(AffineTransform::scaling(mFit.scale, mFit.scale));
    v.setFrame(screenFrame);
}

void ViewController::setupSynthPanel() {
    mSynth = std::make_shared<bodyViewController>();
    addChild(mSynth);
    placeSynthPanel();
}

void ViewController::placeSynthPanel() {
    const Size pref = mSynth->preferredContentSize();
    const double s = mFit.scale;
    // The panel starts below the top bar. Tablet: offsetY + 44 * scale. Phone: bar height 0, so
    // the panel starts at offsetY.
    place(*mSynth->view(), {mFit.offsetX, mFit.offsetY + s * panel_canvas::topBarHeight(mPad), pref.width * s,
                            pref.height * s});
}

void ViewController::setupHeaderPanel() {
    auto header = std::make_shared<::headerViewController>();
    // The bar's program list keeps the performance surface playable.
    ::headerViewController::screens().keyViews = [] { return ViewController::getKeyViews(); };
    mHeader = header;
    addChild(mHeader);
    placeHeaderPanel();
}

void ViewController::placeHeaderPanel() {
    const Size pref = mHeader->preferredContentSize();
    const double s = mFit.scale;
    place(*mHeader->view(), {mFit.offsetX, mFit.offsetY, pref.width * s, pref.height * s});
}

void ViewController::setupKeyboard() {
    const auto& surface = performanceSurface();
    // A custom surface is made only when both make and setFrame are installed; otherwise a
    // placeholder fills the strip.
    if (surface.make && surface.setFrame) {
        mKeyboard = surface.make();
    } else {
        mKeyboard = std::make_shared<KeyboardStripPlaceholder>();
    }
    addChild(mKeyboard);
    placeKeyboard();
}

void ViewController::placeKeyboard() {
    const Size canvas = panel_canvas::canvasSize(mPad);
    const double strip = panel_canvas::keyboardStripHeight(mPad);
    const double s = mFit.scale;
    // The strip spans the whole canvas width at its bottom. Example on a tablet at scale 1: {0,
    // 574, 1024, 194}.
    const Rect frame{mFit.offsetX, mFit.offsetY + (canvas.height - strip) * s, canvas.width * s, strip * s};
    mKeyboard->view()->setTransform(AffineTransform::scaling(s, s));
    const auto& surface = performanceSurface();
    // The installed setFrame positions the custom surface; the placeholder is framed directly. The
    // scale transform above is applied in both cases.
    if (surface.make && surface.setFrame)
        surface.setFrame(*mKeyboard, frame);
    else if (auto* placeholder = dynamic_cast<KeyboardStripPlaceholder*>(mKeyboard.get()))
        placeholder->setFrame(frame);
}
