// The text value control: texts from the parameter catalogue, the vertical drag rule, quick
// flicks, the events of each path, and tags or minimums the control was not made for.
#include "tests/ui/controls/KitTestSupport.h"

#include "engine/ParameterCatalogue.h"
#include "ui/controls/StringView.h"

#include <memory>

namespace {

using namespace kit_test;

// The event codes the drag, flick and cancel tests look for in EventLog's sent list.
constexpr uint32_t kUp = ControlEvent::TouchUpInside;
constexpr uint32_t kCancel = ControlEvent::TouchCancel;
constexpr uint32_t kChanged = ControlEvent::ValueChanged;

constexpr int kUnisonNumber = 67;  // integer, 1..8
constexpr int kVoiceMode = 64;     // enumerated, four names from 0
constexpr int kNote = 94;          // enumerated, -12..12
constexpr int kArpSteps = 86;      // enumerated from 1, without names

class StringViewTest : public KitTest {
protected:
    // Every view is 80 by 30 at (40, 100) with the same font; the tag picks the catalogue entry
    // that supplies the texts, and the resolution sets how many steps there are.
    std::shared_ptr<StringView> addView(int tag, int resolution) {
        auto v = std::make_shared<StringView>(Rect{40, 100, 80, 30}, "Helvetica-Bold", 16, Color::white());
        v->setTag(tag);
        v->setKnobResolution(resolution);
        rootView().addSubview(v);
        // Storing 0 after adding to the window gives each view the text of its first step.
        v->setValue(0);
        return v;
    }
};

TEST_F(StringViewTest, TextsComeFromTheCatalogue) {
    auto unison = addView(kUnisonNumber, 8);
    // The first step of an integer parameter starting at 1 reads as 1, padded to three characters
    // and left-aligned; step 7 reads 8.
    EXPECT_EQ(unison->textLabel()->text(), "  1");
    EXPECT_EQ(unison->textLabel()->textAlignment(), TextAlignment::Left);
    unison->setValue(7);
    EXPECT_EQ(unison->textLabel()->text(), "  8");
    auto mode = addView(kVoiceMode, 4);
    const ParameterDescription* d = vex::GetParameterDescription(kVoiceMode);
    // Each of the four steps shows the catalogue's name at that index, centred.
    for (int k = 0; k < 4; ++k) {
        mode->setValue(k);
        EXPECT_EQ(mode->textLabel()->text(), d->valueNames[k]) << k;
    }
    EXPECT_EQ(mode->textLabel()->textAlignment(), TextAlignment::Centre);
    // A temporary value changes only the text: the loop last stored 3 and value() still reads 3.
    mode->setValueTemporary(1);
    EXPECT_EQ(mode->textLabel()->text(), d->valueNames[1]);
    EXPECT_EQ(mode->value(), 3);
    // Spacing is applied after every change.
    mode->setSpacing(1.5f);
    // The new spacing shows in the kerning once a value has been stored.
    mode->setValue(2);
    EXPECT_EQ(mode->textLabel()->attributedText().kerning, 1.5);
}

// Positions the name table does not hold, and minimums other than 0, still read sensibly.
TEST_F(StringViewTest, GuardsForTablesAndTags) {
    auto mode = addView(kVoiceMode, 4);
    // With four names, positions 9 and -1 fall outside the table and read as numbers padded to
    // three characters.
    mode->setValue(9);
    EXPECT_EQ(mode->textLabel()->text(), "  9") << "outside the table: the number";
    mode->setValue(-1);
    EXPECT_EQ(mode->textLabel()->text(), " -1");
    auto note = addView(kNote, 25);
    const ParameterDescription* n = vex::GetParameterDescription(kNote);
    note->setValue(0);
    // Names are indexed by the control's step from 0, though the parameter itself runs from -12.
    EXPECT_EQ(note->textLabel()->text(), n->valueNames[0]) << "the control's first step is the first name";
    note->setValue(24);
    EXPECT_EQ(note->textLabel()->text(), n->valueNames[24]);
    auto steps = addView(kArpSteps, 16);
    steps->setValue(15);
    // Step 15 of a parameter starting at 1 reads 16.
    EXPECT_EQ(steps->textLabel()->text(), " 16") << "no names: the number from the minimum";
    // A panel-only tag keeps the owner's text and its spacing.
    auto own = addView(1009, 4);
    own->textLabel()->setText("ARP");
    own->textLabel()->setFontSpacing(3);
    own->setSpacing(0);
    own->setValue(2);
    EXPECT_EQ(own->textLabel()->text(), "ARP");
    EXPECT_EQ(own->textLabel()->attributedText().kerning, 3);
}

TEST_F(StringViewTest, DragsMoveOneStepPerFivePoints) {
    struct Case {
        bool inverted;
        double dy;  // finger travel, down positive
        int value;
    } cases[] = {{false, -12, 5}, {false, 12, 0}, {false, 20, 0}, {false, -100, 7}, {true, 12, 5}, {true, -12, 0}};
    for (const Case& c : cases) {
        auto v = addView(kUnisonNumber, 8);
        // Each case makes a fresh view starting at 3; travel up raises and down lowers, inverting
        // swaps the two, and results are clamped to 0 and 7.
        v->setInverted(c.inverted);
        v->setValue(3);
        const Point a = headless.centreOf(*v);
        // EventLog records each code with the value at that moment.
        EventLog log(*v);
        TouchScript s;
        s.down(1, a, 0).drag(1, a, {a.x, a.y + c.dy}, 0.05, 0.3, 3).up(1, {a.x, a.y + c.dy}, 0.5);
        headless.play(s);
        EXPECT_EQ(v->value(), c.value) << c.inverted << " " << c.dy;
        ASSERT_FALSE(log.sent.empty());
        // The drag ends with a single TouchUpInside carrying the final value; every earlier entry
        // is ValueChanged.
        EXPECT_EQ(log.sent.back(), (Sent{kUp, c.value})) << "64 once, after the last step";
        for (std::size_t i = 0; i + 1 < log.sent.size(); ++i)
            EXPECT_EQ(log.sent[i].code, kChanged);
        v->removeFromSuperview();
    }
}

TEST_F(StringViewTest, QuickFlicksStepByOneWithoutTouchUp) {
    struct Case {
        Point stroke;
        double time;
        int value;
    } cases[] = {
        {{20, 0}, 0.1, 5},    // right
        {{-20, 0}, 0.1, 3},   // left
        {{0, -20}, 0.1, 5},   // up
        {{0, 20}, 0.1, 3},    // down
        {{0, -5}, 0.1, 5},    // a short stroke applies the drag rule: trunc(4 + 1)
        {{0, -20}, 0.2, 8},   // too slow: only the drag during the move (4 + 4)
    };
    for (const Case& c : cases) {
        auto v = addView(kUnisonNumber, 8);
        // With flicks enabled, a quick 20-point stroke steps by one from 4: right and up add, left
        // and down take.
        v->setValueAddByRLFlick(true);
        v->setValue(4);
        const Point a = headless.centreOf(*v);
        const Point b{a.x + c.stroke.x, a.y + c.stroke.y};
        EventLog log(*v);
        TouchScript s;
        // The single move lands halfway through the stroke's time, then the release follows at the
        // same point.
        s.down(1, a, 0).move(1, b, c.time / 2).up(1, b, c.time);
        headless.play(s);
        // Results are capped at 7, the top of eight steps, so the slow case's 8 reads 7.
        EXPECT_EQ(v->value(), std::min(c.value, 7)) << c.stroke.x << "," << c.stroke.y;
        // Neither the flick nor the fallback drag sends TouchUpInside.
        for (const Sent& e : log.sent)
            EXPECT_NE(e.code, kUp);
        v->removeFromSuperview();
    }
}

TEST_F(StringViewTest, CancelAndTouchesOutside) {
    auto v = addView(kUnisonNumber, 8);
    v->setValue(2);
    const Point a = headless.centreOf(*v);
    EventLog log(*v);
    TouchScript s;
    // 10 points up in 0.1 s, then cancelled.
    s.down(1, a, 0).move(1, {a.x, a.y - 10}, 0.1).cancel(1, {a.x, a.y - 10}, 0.2);
    headless.play(s);
    EXPECT_EQ(v->value(), 4) << "the drag stays";
    EXPECT_EQ(log.sent.back().code, kCancel);
    EXPECT_FALSE(v->isTtracking());
    EventLog none(*v);
    // Empty touch sets reach the handlers directly and must send nothing.
    v->touchesBegan({}, Event());
    v->touchesEnded({}, Event());
    EXPECT_TRUE(none.sent.empty());
}

}  // namespace
