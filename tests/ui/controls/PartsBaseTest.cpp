// The control base: range, value text with and without a formatter, the pop-up label link, and
// the temporary value that leaves everything stored alone.
#include "tests/support/UiTestSupport.h"

#include "ui/controls/KnobValueFormatter.h"
#include "ui/controls/partsBase.h"

#include <string>
#include <vector>

namespace {

using namespace ui_test;

// A control that records what it was asked to show.
class ShownControl : public partsBase {
public:
    using partsBase::partsBase;
    // Each layout pass records value() here. The tests read it to see which calls redraw the
    // picture.
    std::vector<int> shown;
    // Only values passed to layoutTemporary land here, so a temporary display can be checked apart
    // from what value() holds.
    std::vector<int> shownTemporarily;
    // Opens the protected clamped path to the tests. The gesture test shows it returns true only
    // when the stored value really changed.
    bool change(int v) { return changeValueClamped(v); }

protected:
    void layout() override { shown.push_back(value()); }
    void layoutTemporary(int v) override { shownTemporarily.push_back(v); }
};

class PartsBaseTest : public UiTest {};

TEST_F(PartsBaseTest, RangeEndsFollowMinimumAndResolution) {
    ShownControl c(Rect{0, 40, 30, 100});
    c.setKnobResolution(128);
    // The range ends at minimum + resolution - 1. Here that is 0 + 128 - 1 = 127; with minimum -64
    // it is 63; with resolution 0 it is -64 + 0 - 1 = -65.
    EXPECT_EQ(c.maxValue(), 127);
    c.setMinValue(-64);
    EXPECT_EQ(c.maxValue(), 63);
    c.setKnobResolution(0);
    EXPECT_EQ(c.maxValue(), -65) << "an empty range ends below its minimum";
}

TEST_F(PartsBaseTest, TextIsSignedOnlyWhenTheRangeGoesBelowZero) {
    struct Case {
        int minValue;
        int value;
        const char* text;
    } cases[] = {{-64, -64, "-64"}, {-64, 0, "+0"}, {-64, 63, "+63"}, {0, 0, "0"}, {0, 127, "127"}};
    for (const Case& k : cases) {
        ShownControl c(Rect{0, 40, 30, 100});
        c.setKnobResolution(128);
        c.setMinValue(k.minValue);
        // The label is asked for before setValue because text only flows into a label that already
        // exists. Without this call every case would read "".
        c.valueLabel();
        c.setValue(k.value);
        EXPECT_EQ(c.valueLabel()->text(), k.text) << k.minValue << " " << k.value;
    }
}

TEST_F(PartsBaseTest, LabelSitsAboveAndTextFlowsOnlyOnceItExists) {
    ShownControl c(Rect{10, 40, 30, 100});
    c.setKnobResolution(10);
    c.setValue(3);
    EXPECT_EQ(c.shown, std::vector<int>{3}) << "the picture follows at once";
    EXPECT_EQ(c.label(), nullptr) << "no label before it is asked for";
    auto label = c.valueLabel();
    // The expected x is 0 although the control sits at x 10, so the frame is in the control's own
    // coordinates. A y of -20 with height 20 puts the label right above it.
    EXPECT_EQ(label->frame(), (Rect{0, -20, 30, 20}));
    EXPECT_EQ(label->text(), "") << "made empty; the next change fills it";
    auto pop = std::make_shared<Label>(Rect{0, 0, 50, 20});
    // After pop.reset() below, the control must go on updating its own label once the caller drops
    // its handle to the pop-up.
    c.setPopValueLabel(pop);
    c.setValue(4);
    EXPECT_EQ(label->text(), "4");
    EXPECT_EQ(pop->text(), "4");
    pop.reset();  // the pop-up's owner let it go: it is no longer updated, nothing breaks
    c.setValue(5);
    EXPECT_EQ(label->text(), "5");
}

TEST_F(PartsBaseTest, TemporaryValueTouchesNothingStored) {
    ShownControl c(Rect{0, 40, 30, 100});
    c.setKnobResolution(10);
    c.valueLabel();
    c.setValue(2);
    int events = 0;
    // The listener is added after setValue(2), so any count here could only come from
    // setValueTemporary.
    c.addAction([&](Control&, const Event*) { ++events; }, ControlEvent::AllEvents);
    c.setValueTemporary(7);
    EXPECT_EQ(c.shownTemporarily, std::vector<int>{7});
    EXPECT_EQ(c.value(), 2);
    EXPECT_EQ(c.valueLabel()->text(), "2");
    EXPECT_EQ(events, 0);
}

TEST_F(PartsBaseTest, GestureChangesAreClampedAndSendOnlyRealChanges) {
    ShownControl c(Rect{0, 40, 30, 100});
    c.setKnobResolution(10);
    int events = 0;
    c.addAction([&](Control&, const Event*) { ++events; }, ControlEvent::ValueChanged);
    // Resolution 10 from minimum 0 gives a range of 0..9. The value 42 is clamped to 9, which is a
    // real change, so it returns true and sends one event.
    EXPECT_TRUE(c.change(42));
    EXPECT_EQ(c.value(), 9);
    // An unchanged value returns false and sends nothing, so the two events are from 42 and -3.
    EXPECT_FALSE(c.change(9));
    EXPECT_TRUE(c.change(-3));
    EXPECT_EQ(c.value(), 0);
    EXPECT_EQ(events, 2);
    c.setKnobResolution(0);  // nothing to choose from: the value stays at the minimum
    EXPECT_FALSE(c.change(5));
    EXPECT_EQ(c.value(), 0);
}

TEST_F(PartsBaseTest, FormatterTextReplacesTheNumber) {
    struct Names : KnobValueFormatter {
        std::string getValueDisplay(int v) const override { return v == 1 ? "Saw" : ""; }
    };
    ShownControl c(Rect{0, 40, 30, 100});
    // A resolution of 3 gives the range 0..2, so value 1 is inside it and reaches the formatter
    // unclamped.
    c.setKnobResolution(3);
    c.setFormatter(std::make_shared<Names>());
    c.valueLabel();
    c.setValue(1);
    EXPECT_EQ(c.valueLabel()->text(), "Saw");
}

}  // namespace
