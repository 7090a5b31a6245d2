// The kit demonstration's slider section: its value slider, range control, slide value button
// and factory toggles drive their parameters through the synth host and follow changes made
// elsewhere.
#include <gtest/gtest.h>

#include "app/KitDemoScreen.h"
#include "host/EventNotifier.h"
#include "host/SynthHost.h"
#include "platform/foundation/RunLoop.h"
#include "platform/gfx/Image.h"
#include "platform/ui/Application.h"
#include "platform/ui/HeadlessWindow.h"
#include "ui/controls/SlideValueButton.h"
#include "ui/controls/ToggleButton.h"
#include "ui/controls/Traveler.h"
#include "ui/controls/ValueSlider.h"

#include <memory>

namespace {

using namespace platform::ui;
using window::KitDemoScreen;

constexpr int kPan = 73;
constexpr int kUnisonNumber = 67;
constexpr int kEq = 80;
constexpr int kDelayTimeLeft = 256;
constexpr int kDelayTimeRight = 257;

class KitDemoSlidersTest : public ::testing::Test {
protected:
    void SetUp() override {
        Screen::setMain(Screen::tablet(1));
        platform::gfx::setPreferredImageScale(1);
        host.setMessageQueue(notifier.getEventQueue());
        // 64 / 127 puts pan at the middle: the slider's value 0 in a range starting at -64, shown
        // as "+0".
        host.setParameter(kPan, 64.0f / 127.0f);
        // Delay times of 0.2 and 0.7 show as range ends 200 and 700, in thousandths.
        host.setParameter(kDelayTimeLeft, 0.2f);
        host.setParameter(kDelayTimeRight, 0.7f);
        screen = std::make_shared<KitDemoScreen>(&host);
        headless.setRootViewController(screen);
        headless.render(true);
    }
    // The section's plate: the one holding the range control.
    View& plate() {
        auto* range = findView<Traveler>(headless.window());
        EXPECT_NE(range, nullptr);
        return *range->superview();
    }
    template <typename T>
    T& first() {
        auto* v = findView<T>(plate());
        EXPECT_NE(v, nullptr);
        return *v;
    }
    // A quick swipe from a point of the view, `by` in window points.
    void swipe(View& v, Point at, Point by) {
        const Point p = v.convertPointToView(at, nullptr);
        TouchScript s;
        s.down(0, p, 0).up(0, {p.x + by.x, p.y + by.y}, 0.08);
        headless.play(s);
    }

    platform::RunLoop loop{{true}};
    platform::ScopedMainRunLoop scope{loop};
    QZEventNotifier notifier{loop};
    SynthHost host{44100.0f};
    HeadlessWindow headless{Screen::tablet(1).size, 1};
    std::shared_ptr<KitDemoScreen> screen;
};

TEST_F(KitDemoSlidersTest, ControlsDriveTheirParameters) {
    ValueSlider& pan = first<ValueSlider>();
    EXPECT_EQ(pan.minValue(), -64);
    EXPECT_EQ(pan.value(), 0) << "pan in the middle";
    EXPECT_EQ(pan.valueLabel()->text(), "+0");
    swipe(pan, pan.bounds().centre(), {30, 0});
    // Here a 30-point swipe right moves pan up by one, from 0 to 1, which is parameter (1 + 64) /
    // 127.
    EXPECT_EQ(pan.value(), 1);
    EXPECT_FLOAT_EQ(host.getParameter(kPan), 65.0f / 127.0f);

    SlideValueButton& unison = first<SlideValueButton>();
    const int before = unison.value();
    swipe(unison, unison.bounds().centre(), {0, -30});
    EXPECT_EQ(unison.value(), before + 1);
    // The count is shown from 1, so the parameter is (shown - 1) / 7: a shown 2 is 1/7.
    EXPECT_FLOAT_EQ(host.getParameter(kUnisonNumber), float(before + 1 - 1) / 7.0f) << "shown from 1";

    auto toggles = findViews(plate(), [](const View& v) { return v.isKindOf("ToggleButton"); });
    // The plate holds four toggles, and the first is the EQ switch.
    ASSERT_EQ(toggles.size(), 4u);
    auto& eq = static_cast<ToggleButton&>(*toggles[0]);
    EXPECT_FALSE(eq.isOn());
    headless.tap(eq.convertPointToView(eq.bounds().centre(), nullptr));
    EXPECT_EQ(host.getParameter(kEq), 1.0f);
}

TEST_F(KitDemoSlidersTest, RangeEndsFollowTheirParametersBothWays) {
    Traveler& range = first<Traveler>();
    EXPECT_EQ(range.lowerValue(), 200);
    EXPECT_EQ(range.upperValue(), 700);
    EXPECT_EQ(range.lowerLabel()->text(), "2.00");
    // A swipe right of the middle moves the upper end: the right delay time.
    swipe(range, {range.bounds().width() - 4, range.bounds().height() - 4}, {30, 0});
    EXPECT_EQ(range.upperValue(), 701);
    EXPECT_FLOAT_EQ(host.getParameter(kDelayTimeRight), 701.0f / 1000.0f);
    // The left delay time keeps its 0.2, so only the touched end changed.
    EXPECT_FLOAT_EQ(host.getParameter(kDelayTimeLeft), 0.2f);
    // Changed elsewhere: the ends follow.
    host.setParameter(kDelayTimeLeft, 0.5f);
    // Advancing the loop carries the outside change back to the range control: 0.5 becomes a lower
    // end of 500.
    headless.advance(0.05);
    EXPECT_EQ(range.lowerValue(), 500);
}

}  // namespace
