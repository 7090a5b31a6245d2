/*
 * Installs a performance-surface hook that makes a Y3KeyboardViewController bound to the harness's
 * own scale host, then builds the panel harness, whose root controller uses that hook in a
 * resizable headless window. The new surface is then taken back from the root. The order is
 * needed: the hook must be set before the panel is built, and the destructor undoes the steps in
 * reverse. Tests then switch screens with show, resize the window, write PNGs and look for the
 * first white key.
 */
#pragma once
// The root controller of the program with the real performance surface in its strip, in a
// headless window that can be resized as a desktop window is.

#include "tests/ui/panel/PanelTestSupport.h"

#include "scale/ScaleHost.h"
#include "scale/ScaleHostEventListener.h"
#include "ui/performance/Y3KeyboardViewController.h"

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

namespace perf_test {

using namespace platform::ui;
using panel_test::PanelHarness;

class CanvasHarness {
public:
    explicit CanvasHarness(Size window, bool pad = true) {
        platform::gfx::setImageFolder(VELDRIN_IMAGE_DIR);
        ::ViewController::PerformanceSurface s;
        // Captures a pointer to the member scale host, so every made controller shares it while
        // the harness lives.
        ScaleHost* scale = &mScale;
        s.make = [scale] {
            auto c = std::make_shared<Y3KeyboardViewController>();
            c->setScale(scale);
            return std::static_pointer_cast<platform::ui::ViewController>(c);
        };
        s.setFrame = [](platform::ui::ViewController& c, const Rect& frame) {
            static_cast<Y3KeyboardViewController&>(c).setFrame(frame);
        };
        s.keyViews = [](platform::ui::ViewController& c) {
            return static_cast<Y3KeyboardViewController&>(c).getKeyOrPadViews();
        };
        ::ViewController::setPerformanceSurface(std::move(s));
        // Built only after the hook is installed, so the root picks up this surface.
        panel.emplace(pad, window);
        panel->headless->render(true);
        surface = std::static_pointer_cast<Y3KeyboardViewController>(panel->root->keyboardViewController());
    }
    ~CanvasHarness() {
        // The surface goes first, then the panel, and the hook is cleared last.
        surface.reset();
        panel.reset();
        ::ViewController::setPerformanceSurface({});
    }

    // Shows a screen and lets it slide in.
    void show(int mode) {
        surface->changeKeyOrPadByMode(mode);
        panel->headless->advance(0.3);
        panel->headless->render(true);
    }
    void resize(Size window) {
        panel->headless->resize(window);
        panel->headless->render(true);
    }
    // For looking at by eye: the window as a PNG in $VELDRIN_SURFACE_PNGS, when set.
    void writePng(const std::string& name) {
        if (const char* dir = std::getenv("VELDRIN_SURFACE_PNGS")) {
            const Size w = panel->headless->window().bounds().size;
            // For example, name "pads" in a 1024 by 700 window gives "<dir>/pads-1024x700.png".
            panel->headless->writePng(std::string(dir) + "/" + name + "-" + std::to_string(int(w.width)) + "x" +
                                      std::to_string(int(w.height)) + ".png");
        }
    }
    HeadlessWindow& headless() { return *panel->headless; }
    ::ViewController& root() { return *panel->root; }
    static Rect inWindow(const View& v) { return v.convertRectToView(v.bounds(), nullptr); }

    // The first white key the big keyboard shows, in window points.
    Rect firstWhiteKey() {
        std::optional<Rect> found;
        std::function<void(View&)> walk = [&](View& v) {
            for (auto& child : v.subviews()) {
                // Once a key is found, every remaining branch stops, so the depth-first first
                // match wins.
                if (found) return;
                if (auto* key = dynamic_cast<ScaledKeyView*>(child.get()); key && !key->isHidden() && key->isWhiteKey()) {
                    const Rect r = inWindow(*key);
                    const Rect pad = inWindow(*surface->keyboardViewBigKey());
                    // Skips keys whose left edge is more than half a point left of the keyboard
                    // view; with the view at x 100, 99.6 passes and 99.4 does not.
                    if (r.minX() >= pad.minX() - 0.5) found = r;
                }
                walk(*child);
            }
        };
        walk(*surface->keyboardViewBigKey());
        // An empty Rect when no visible white key qualifies.
        return found.value_or(Rect{});
    }

    tesk::y3app::scale::ScaleHostEventListener listener;
    // Declared after listener, so the listener exists before the scale host gets its address.
    ScaleHost mScale{&listener};
    std::optional<PanelHarness> panel;
    std::shared_ptr<Y3KeyboardViewController> surface;
};

}  // namespace perf_test
