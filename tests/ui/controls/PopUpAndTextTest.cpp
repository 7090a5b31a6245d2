// The pop-up box's frame, box and tail for each direction, and the text utilities: line counts,
// measuring, and the byte-range cut of whole UTF-8 characters.
#include "tests/ui/controls/KitTestSupport.h"

#include "ui/controls/PopUpWithDirection.h"
#include "ui/controls/TextUtilities.h"

#include <memory>
#include <string>

namespace {

using namespace kit_test;

class PopUpTest : public KitTest {};

TEST_F(PopUpTest, FrameBoxAndTailForEachDirection) {
    struct Case {
        int direction;
        Rect frame;
        PopUpWithDirection::Tail tail;
    } cases[] = {
        {0, {40, 50, 120, 70}, {{50, 21}, {60, 0}, {70, 21}}},
        {1, {-20, 15, 120, 70}, {{99, 25}, {120, 35}, {99, 45}}},
        {2, {40, -20, 120, 70}, {{50, 49}, {60, 70}, {70, 49}}},
        {3, {100, 15, 120, 70}, {{21, 25}, {0, 35}, {21, 45}}},
        {-1, {100, 15, 120, 70}, {{21, 25}, {0, 35}, {21, 45}}},
    };
    for (const Case& c : cases) {
        auto p = std::make_shared<PopUpWithDirection>(Point{100, 50}, Size{80, 30}, 20.0f, c.direction);
        EXPECT_EQ(p->frame(), c.frame) << c.direction;
        EXPECT_EQ(p->boxview(), nullptr) << "the box is made when the pop-up enters a view";
        p->setFillcolor(Color::fromRgb255(30, 40, 50));
        rootView().addSubview(p);
        ASSERT_NE(p->boxview(), nullptr);
        EXPECT_EQ(p->boxview()->frame(), (Rect{20, 20, 80, 30}));
        EXPECT_EQ(p->boxview()->layer().cornerRadius, 10);
        EXPECT_EQ(p->boxview()->backgroundColor(), Color::fromRgb255(30, 40, 50));
        const auto t = p->tail();
        EXPECT_EQ(t.start, c.tail.start) << c.direction;
        EXPECT_EQ(t.tip, c.tail.tip) << c.direction;
        EXPECT_EQ(t.end, c.tail.end) << c.direction;
        // The tip lies on the anchor, in window coordinates.
        EXPECT_EQ(p->convertPointToView(t.tip, nullptr), (Point{100, 50})) << c.direction;
        p->removeFromSuperview();
    }
}

TEST_F(PopUpTest, TailIsPaintedToTheAnchor) {
    auto p = std::make_shared<PopUpWithDirection>(Point{200, 60}, Size{80, 30}, 20.0f, 0);
    p->setFillcolor(Color::fromRgb255(200, 0, 0));
    rootView().setBackgroundColor(Color::white());
    rootView().addSubview(p);
    headless.render(true);
    EXPECT_EQ(headless.pixelAt({200, 75}), Color::fromRgb255(200, 0, 0)) << "inside the tail";
    EXPECT_EQ(headless.pixelAt({185, 65}), Color::white()) << "beside the curved tail";
    EXPECT_EQ(headless.pixelAt({200, 100}), Color::fromRgb255(200, 0, 0)) << "the box";
    // A second move into a view makes a fresh box, not a second one.
    rootView().addSubview(p);
    EXPECT_EQ(p->subviews().size(), 1u);
    // The plain-frame form: 20-point margin.
    PopUpWithDirection plain(Rect{0, 0, 100, 60}, 1);
    EXPECT_EQ(plain.inset(), EdgeInsets::all(20));
    EXPECT_EQ(plain.tail().tip, (Point{100, 30}));
}

// A pop-up moved along its side keeps its tip where it is told; the base follows it but never
// leaves the box's straight edge (box 80 wide from x 20: base centres 40..80).
TEST_F(PopUpTest, MovedTailKeepsItsTipAndItsBaseOnTheBox) {
    struct Case {
        int direction;
        double offset;
        PopUpWithDirection::Tail tail;
    } cases[] = {
        {0, 15, {{65, 21}, {75, 0}, {85, 21}}},     // within reach: base under the tip
        {0, -55, {{30, 21}, {5, 0}, {50, 21}}},     // past the corner: base stops at 40
        {2, 48, {{70, 49}, {108, 70}, {90, 49}}},   // and at 80 on the right
        {1, 5, {{99, 25}, {120, 40}, {99, 45}}},    // the side tails move down; a box 30 high has
        {3, -30, {{21, 25}, {0, 5}, {21, 45}}},     // no straight edge there: base in the middle
    };
    for (const Case& c : cases) {
        auto p = std::make_shared<PopUpWithDirection>(Point{100, 50}, Size{80, 30}, 20.0f, c.direction);
        p->setTailOffset(c.offset);
        const auto t = p->tail();
        EXPECT_EQ(t.start, c.tail.start) << c.direction << " " << c.offset;
        EXPECT_EQ(t.tip, c.tail.tip) << c.direction << " " << c.offset;
        EXPECT_EQ(t.end, c.tail.end) << c.direction << " " << c.offset;
    }
    // Painted: the tail reaches its moved tip and is filled down to the box.
    auto p = std::make_shared<PopUpWithDirection>(Point{200, 60}, Size{80, 30}, 20.0f, 0);
    p->setTailOffset(-34);
    p->setFillcolor(Color::fromRgb255(200, 0, 0));
    rootView().setBackgroundColor(Color::white());
    rootView().addSubview(p);
    headless.render(true);
    EXPECT_EQ(headless.pixelAt({200, 65}), Color::white()) << "no tail at the middle";
    EXPECT_EQ(headless.pixelAt({176, 75}), Color::fromRgb255(200, 0, 0)) << "the moved tail";
}

TEST(TextUtilitiesTest, LineCounts) {
    EXPECT_EQ(line(""), 1);
    EXPECT_EQ(line("one line"), 1);
    EXPECT_EQ(line("one\ntwo\n"), 3);
}

TEST(TextUtilitiesTest, MeasuresGrowWithTextAndWrapInsideAWidth) {
    const Font font("Verdana-Bold", 12);
    const Size one = sizeWithFontEx("Cutoff", font);
    const Size two = sizeWithFontEx("Cutoff Cutoff", font);
    EXPECT_GT(one.width, 0);
    EXPECT_GT(two.width, one.width);
    EXPECT_GT(sizeWithFontEx("A\nB", font).height, one.height * 1.5);
    const Size wrapped = sizeWithFontEx("Cutoff Cutoff Cutoff Cutoff", font, Size{one.width * 2.2, 1000});
    EXPECT_LE(wrapped.width, one.width * 2.2);
    EXPECT_GT(wrapped.height, one.height * 1.5);
}

TEST(TextUtilitiesTest, ByteRangeCutsWholeCharacters) {
    const std::string ascii60(60, 'x');
    std::string threeByte;
    for (int i = 0; i < 20; ++i) threeByte += "\xE3\x81\x82";  // one three-byte character
    struct Case {
        std::string text;
        int start, cap;
        std::string result;
    } cases[] = {
        {ascii60, 0, 47, std::string(47, 'x')},
        {threeByte, 0, 47, threeByte.substr(0, 45)},  // the 16th would need 48 bytes
        {"abcdef", 2, 3, "cde"},
        {"abcdef", 6, 3, ""},                         // start beyond the text
        {"abcdef", -1, 3, ""},
        {"abcdef", 0, 0, ""},
        {"ab\xC3\xA9" "cd", 0, 3, "ab"},              // the two-byte é does not fit in one byte
        {"ab\xC3\xA9" "cd", 1, 3, "b\xC3\xA9"},
        {"ab\x80" "cd", 0, 10, "ab"},                 // a stray continuation byte ends the walk
        {"ab\xC0\xAF", 0, 10, "ab"},                  // an overlong lead too
        {"ab\xE3\x81", 0, 10, "ab"},                  // the text ends inside a character
        {std::string("ab\0cd", 5), 0, 10, "ab"},      // a zero byte ends it
        {"a\xFF" "b", 0, 10, "ab"},                   // 0xFF counts as a character but is no text
    };
    for (const Case& c : cases)
        EXPECT_EQ(getStringByByteRange(c.text, c.start, c.cap), c.result) << c.start << " " << c.cap << " " << c.text;
}

}  // namespace
