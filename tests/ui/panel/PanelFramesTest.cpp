// What the panel costs at rest: the LFO lamp repaints and sends to the screen only its own
// rectangle, and only when its brightness step changes; a minimised window draws nothing while
// the engine goes on; the indicator timers of a page that cannot be seen do not run. The real
// window backend runs on SDL's display-less video driver, at scale 2.
#include "PanelTestSupport.h"

#include "platform/ui/sdl/SdlWindow.h"

#include <SDL.h>

#include <set>
#include <string>
#include <vector>

namespace {

using namespace panel_test;
using PixelRect = platform::ui::sdl::SdlWindow::PixelRect;

// SDL's display-less video driver for the scope.
class DummyVideo {
public:
    DummyVideo() {
        if (const char* v = std::getenv("SDL_VIDEODRIVER")) mSaved = v;
        ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    }
    ~DummyVideo() {
        if (mSaved.empty())
            ::unsetenv("SDL_VIDEODRIVER");
        else
            ::setenv("SDL_VIDEODRIVER", mSaved.c_str(), 1);
    }

private:
    std::string mSaved;
};

// The panel in a real (display-less) 2048 x 1536 window, with the engine rendered by hand one
// 1/60 s slice per tick.
class PanelFramesTest : public ::testing::Test {
protected:
    void SetUp() override {
        h = std::make_unique<PanelHarness>(true);
        std::string error;
        // A 2048 x 1536 window: the design canvas is fitted to it at twice its points.
        platform::ui::sdl::SdlWindow::Options options;
        options.title = "panel";
        options.width = 2048;
        options.height = 1536;
        ASSERT_TRUE(window.open(h->headless->sharedWindow(), options, &error)) << error;
        window.attach(h->loop);
        h->headless->advance(0.1);
    }
    void TearDown() override {
        window.close();
        h.reset();
    }
    // One 1/60 s of audio, then 1/60 s of the main loop.
    void tick() {
        host().render(hostTime, &buffer, 735);
        hostTime += 16'666'667;
        h->headless->advance(1.0 / 60.0);
    }
    SynthHost& host() { return h->host(); }
    // Where a view lies in the window's pixels.
    PixelRect pixelsOf(const View& v) const {
        const Rect r = v.convertRectToView(v.bounds(), nullptr);
        return {int(std::floor(r.minX())), int(std::floor(r.minY())), int(std::ceil(r.maxX()) - std::floor(r.minX())),
                int(std::ceil(r.maxY()) - std::floor(r.minY()))};
    }
    void sendWindowEvent(SDL_WindowEventID id) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = Uint8(id);
        SDL_PushEvent(&e);
        window.pumpEvents();
    }

    DummyVideo video;
    std::unique_ptr<PanelHarness> h;
    platform::ui::sdl::SdlWindow window;
    std::vector<float> left = std::vector<float>(735), right = std::vector<float>(735);
    vex::StereoBuffer buffer{left.data(), right.data()};
    uint64_t hostTime = 0;
};

TEST_F(PanelFramesTest, TheLfoLampRepaintsAndUploadsOnlyItsOwnRectangle) {
    ASSERT_EQ(window.framesPresented(), 1u);
    ASSERT_EQ(window.frameCounts().lastRects.size(), 1u);
    EXPECT_EQ(window.frameCounts().lastRects[0].area(), 2048 * 1536) << "the first frame is the whole window";
    ParameterDisplay* lamp = h->page().partLfoLED();
    ASSERT_NE(lamp, nullptr);
    // The lamp's rectangle with the two pixels of margin its change marks around it.
    const PixelRect own = pixelsOf(*lamp);
    const PixelRect allowed{own.x - 4, own.y - 4, own.w + 8, own.h + 8};
    ASSERT_LT(allowed.area(), 4000) << "a lamp is a few hundred pixels";

    int steps = 0, frames = 0;
    double lastAlpha = lamp->alpha();
    std::set<float> levels;
    for (int i = 0; i < 240; ++i) {  // four seconds
        const auto before = window.frameCounts();
        tick();
        levels.insert(host().lfoLevel());
        const auto& after = window.frameCounts();
        const bool stepChanged = lamp->alpha() != lastAlpha;
        lastAlpha = lamp->alpha();
        steps += stepChanged;
        EXPECT_EQ(lamp->alpha(), bodyInnerView::lampAlpha(host().lfoLevel())) << "the lamp follows the engine";
        if (after.frames == before.frames) {
            EXPECT_FALSE(stepChanged) << "a new step is drawn in the same tick";
            continue;
        }
        ++frames;
        EXPECT_TRUE(stepChanged) << "an unchanged step marks nothing dirty (tick " << i << ")";
        EXPECT_LE(after.pixelsPainted - before.pixelsPainted, uint64_t(allowed.area()));
        EXPECT_LE(after.pixelsUploaded - before.pixelsUploaded, uint64_t(allowed.area()));
        for (const PixelRect& r : after.lastRects) {
            EXPECT_GE(r.x, allowed.x);
            EXPECT_GE(r.y, allowed.y);
            EXPECT_LE(r.x + r.w, allowed.x + allowed.w);
            EXPECT_LE(r.y + r.h, allowed.y + allowed.h);
        }
    }
    EXPECT_GT(levels.size(), 20u) << "the LFO moved";
    EXPECT_GT(frames, 0) << "the lamp pulsed";
    EXPECT_EQ(frames, steps);
    EXPECT_LT(frames, 240) << "levels within one step share a picture";
    // Levels that fall in one step give one alpha.
    EXPECT_EQ(bodyInnerView::lampAlpha(0.500f), bodyInnerView::lampAlpha(0.505f));
    EXPECT_NE(bodyInnerView::lampAlpha(0.50f), bodyInnerView::lampAlpha(0.54f));
    EXPECT_EQ(bodyInnerView::lampAlpha(1.5f), 1.0);
}

TEST_F(PanelFramesTest, AMinimisedWindowDrawsNothingWhileTheEngineGoesOn) {
    sendWindowEvent(SDL_WINDOWEVENT_MINIMIZED);
    ASSERT_FALSE(window.isShown());
    EXPECT_FALSE(h->page().lfoTimerRunning()) << "the lamp's timer stops with the window";
    const std::size_t frames = window.framesPresented();
    const double alpha = h->page().partLfoLED()->alpha();
    std::set<float> levels;
    // A change that would need a frame while the window is away.
    h->knob(41)->setValue(h->knob(41)->value() > 100 ? 10 : 200);
    for (int i = 0; i < 120; ++i) {
        tick();
        levels.insert(host().lfoLevel());
    }
    EXPECT_GT(levels.size(), 20u) << "the engine went on rendering";
    EXPECT_EQ(window.framesPresented(), frames) << "no frame while minimised";
    EXPECT_FALSE(window.framePending());
    EXPECT_EQ(h->page().partLfoLED()->alpha(), alpha);

    sendWindowEvent(SDL_WINDOWEVENT_RESTORED);
    EXPECT_TRUE(window.isShown());
    h->headless->advance(0);
    EXPECT_TRUE(h->page().lfoTimerRunning());
    EXPECT_EQ(h->page().partLfoLED()->alpha(), bodyInnerView::lampAlpha(host().lfoLevel()))
        << "the lamp is current again at once";
    tick();
    EXPECT_GT(window.framesPresented(), frames) << "what changed meanwhile is drawn";
}

TEST(PanelTimersTest, TheTimersOfAPageThatCannotBeSeenDoNotRun) {
    for (int tag : {8, 11}) {  // the Synth page's LFO lamp, the Arp page's step LEDs
        PanelHarness h(true);
        h.showPage(tag);
        auto running = [&] { return h.page().lfoTimerRunning() || h.page().pageTimersRunning(); };
        EXPECT_TRUE(running()) << tag;
        h.page().setHidden(true);
        h.headless->advance(0);
        EXPECT_FALSE(running()) << tag << ": a hidden page";
        h.page().setHidden(false);
        h.headless->advance(0);
        EXPECT_TRUE(running()) << tag;
        h.headless->window().setOnScreen(false);
        EXPECT_FALSE(running()) << tag << ": a minimised window";
        h.headless->window().setOnScreen(true);
        EXPECT_TRUE(running()) << tag;
    }
}

}  // namespace
