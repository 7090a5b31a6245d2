#pragma once
// The window's root view controller and the design canvas.
//
// The interface is drawn for a fixed canvas of design points, 1024 x 768 on a tablet and
// 736 x 414 on a phone. When its view loads the controller measures the main screen, derives one
// uniform scale and the offsets that centre the scaled canvas, and builds the three areas as child
// controllers: the synth panel, the top bar and the performance surface. Each child lays itself
// out in design points; its view gets the scale as its transform and a frame in screen points.
// The window is told the fit too: pop-overs, alerts and presented screens are laid out in design
// points over the same canvas.
// The space the canvas leaves free shows the root view's black background. On a desktop the
// window is the screen: when it is resized, the canvas is fitted again to the new size.

#include "platform/ui/Geometry.h"
#include "platform/ui/ViewController.h"

#include <functional>
#include <memory>
#include <vector>

class bodyViewController;

// Where the design canvas lies on a screen: one uniform scale and the centring offsets, in
// screen points. Nothing is rounded.
struct CanvasFit {
    double scale = 1;
    double offsetX = 0;
    double offsetY = 0;
};

namespace panel_canvas {
// Canvas size of a device class: 1024 x 768 (tablet) or 736 x 414 (phone).
platform::ui::Size canvasSize(bool pad);
// Top bar height above the panel: 44 (tablet) or 0 (the phone's bar lies over the panel).
double topBarHeight(bool pad);
// Height of the performance-surface strip along the bottom: 194 (tablet) or 75 (phone).
double keyboardStripHeight(bool pad);
// The fit of a canvas on a screen of `screen` points. An empty screen gives scale 1, no offsets.
CanvasFit fit(platform::ui::Size screen, platform::ui::Size canvas);
}  // namespace panel_canvas

class ViewController : public platform::ui::ViewController {
public:
    ViewController();
    ~ViewController() override;

    // The root controller once its view has loaded, else null.
    static ViewController* getInstance();
    // Its view, or null.
    static std::shared_ptr<platform::ui::View> getRootView();
    // The views of the performance surface that stays playable under popovers; empty before the
    // root view loaded.
    static std::vector<std::weak_ptr<platform::ui::View>> getKeyViews();

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    const std::shared_ptr<platform::ui::ViewController>& keyboardViewController() const { return mKeyboard; }
    const std::shared_ptr<bodyViewController>& synthViewController() const { return mSynth; }
    const std::shared_ptr<platform::ui::ViewController>& headerViewController() const { return mHeader; }
    double baseScreenScale() const { return mFit.scale; }
    double baseScreenOfsX() const { return mFit.offsetX; }
    double baseScreenOfsY() const { return mFit.offsetY; }

    // The performance surface lives in a layer above the panel's; the program installs how it is
    // made before the root view loads. Without it the strip is a placeholder.
    struct PerformanceSurface {
        std::function<std::shared_ptr<platform::ui::ViewController>()> make;
        // Places the surface's view (already scaled) from a frame in screen points.
        std::function<void(platform::ui::ViewController&, const platform::ui::Rect&)> setFrame;
        // The views of the surface that can be played now.
        std::function<std::vector<std::shared_ptr<platform::ui::View>>(platform::ui::ViewController&)> keyViews;
    };
    static void setPerformanceSurface(PerformanceSurface surface);

    // Makes the controller a child, adds its view on top of the root view and tells the child.
    void addChild(const std::shared_ptr<platform::ui::ViewController>& child);

private:
    void setupSynthPanel();
    void setupHeaderPanel();
    void setupKeyboard();
    // Each child's place on the screen from the canvas fit.
    void placeSynthPanel();
    void placeHeaderPanel();
    void placeKeyboard();
    // Fits the canvas to the root view's size again (the window was resized).
    void fitCanvas();
    // Tells the window the fit, so that what is presented over the panel lives in the same canvas.
    void fitPresentations();
    // Gives a child's view the canvas scale and places it at a frame in screen points.
    void place(platform::ui::View& view, const platform::ui::Rect& screenFrame) const;

    CanvasFit mFit;
    bool mPad = true;
    std::shared_ptr<platform::ui::ViewController> mKeyboard;
    std::shared_ptr<bodyViewController> mSynth;
    std::shared_ptr<platform::ui::ViewController> mHeader;
};
