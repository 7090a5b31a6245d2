// Pages: which page each request builds, the slide of a page rebuilt for a new skin, the cell
// list's queries, the value pop-up, the LFO lamp's timer.
#include "PanelTestSupport.h"

#include "ui/panel/PanelLegends.h"
#include "ui/panel/ValuePopUp.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/gfx/AssetManifest.h"
#include "platform/gfx/Image.h"
#include "ui/controls/KnobValueFormatter.h"

namespace {

using namespace panel_test;

void postSkin(int skin) {
    platform::UserInfo info;
    info.set("skin", skin);
    platform::NotificationCenter::defaultCenter().post("NotificationOfChangedSkinNo", nullptr, info);
}

TEST(PanelPagesTest, PageRequestsBuildTheirScreen) {
    struct Case {
        bool pad;
        int tag, screen;
        const char* background;
    };
    const Case cases[] = {{true, 8, 0, "Veldrin_Main_Body_Background"}, {true, 11, 1, "Veldrin_Arp_Body_Background"},
                          {false, 8, 4, "Veldrin_Background_iPhone"},   {false, 9, 7, "Veldrin_Background_iPhone"},
                          {false, 10, 6, "Veldrin_Background_iPhone"},  {false, 11, 5, "Veldrin_Background_iPhone"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.tag) + (c.pad ? " tablet" : " phone"));
        PanelHarness h(c.pad);
        EXPECT_EQ(h.body().currentPage(), 8);
        h.showPage(c.tag);
        EXPECT_EQ(h.body().currentPage(), c.tag);
        ASSERT_EQ(h.body().pageViews().size(), 1u);
        EXPECT_EQ(h.page().screenNo(), c.screen);
        EXPECT_EQ(h.body().baseView()->subviews().size(), 1u) << "the old page went at once";
        auto* bg = dynamic_cast<ImageView*>(h.page().subviews().at(0).get());
        ASSERT_NE(bg, nullptr);
        EXPECT_EQ(bg->imageName(), c.background);
        EXPECT_FALSE(h.page().paramDisplays().empty());
    }
}

TEST(PanelPagesTest, SkinChangeSlidesTheRebuiltPageInOverTheOldOne) {
    PanelHarness h(true);
    auto old = h.body().pageViews().at(0);
    postSkin(h.body().skinNo());
    EXPECT_EQ(h.body().pageViews().at(0), old) << "the skin already shown rebuilds nothing";

    postSkin(2);
    auto fresh = h.body().pageViews().at(0);
    ASSERT_NE(fresh, old);
    EXPECT_EQ(h.body().skinNo(), 2);
    EXPECT_EQ(h.body().baseView()->subviews().size(), 2u) << "both pages while the new one slides";
    const double start = fresh->presentationCenter().x;
    h.headless->advance(0.1);
    const double middle = fresh->presentationCenter().x;
    EXPECT_LT(middle, start);
    EXPECT_GT(middle, 512.0);
    EXPECT_NE(old->superview(), nullptr);
    h.headless->advance(0.15);
    EXPECT_DOUBLE_EQ(fresh->presentationCenter().x, 512.0);
    EXPECT_EQ(old->superview(), nullptr) << "the old page leaves when the slide ends";
    EXPECT_EQ(h.body().baseView()->subviews().size(), 1u);
}

TEST(PanelPagesTest, TheSamePageAskedAgainIsRebuiltWithoutSliding) {
    PanelHarness h(true);
    auto old = h.body().pageViews().at(0);
    h.showPage(8);
    EXPECT_NE(h.body().pageViews().at(0), old);
    EXPECT_EQ(old->superview(), nullptr);
    EXPECT_FALSE(h.page().isAnimating());
}

TEST(PanelPagesTest, CellQueries) {
    PanelHarness h(true);
    h.showPage(11);
    bodyInnerView& page = h.page();
    // Three row-name cells share id 1009: none has a control the lookup could find, so it finds
    // none; a cell with a control is found by its control's tag.
    ParameterDisplay* first = nullptr;
    int names = 0;
    for (const auto& c : page.paramDisplays())
        if (c->tag() == 1009) {
            if (!first) first = c.get();
            ++names;
        }
    EXPECT_EQ(names, 3);
    EXPECT_EQ(page.getParts(1009), first) << "the first of the three";
    EXPECT_EQ(page.getParts(12345), nullptr);
    const std::size_t count = page.paramDisplays().size();
    page.deleteOneParts(12345);
    EXPECT_EQ(page.paramDisplays().size(), count);

    // The step panel goes; the row buttons, row names and everything else stay.
    ASSERT_NE(page.arpParamsView(), nullptr);
    page.deleteStepPanel();
    EXPECT_EQ(page.arpParamsView(), nullptr);
    for (const auto& c : page.paramDisplays()) {
        const int t = c->tag();
        EXPECT_FALSE((t >= 94 && t <= 205) || (t >= 226 && t <= 229)) << t;
    }
    for (int id = 1003; id <= 1008; ++id) EXPECT_NE(page.getParts(id), nullptr);
    page.deleteStepPanel();  // nothing left to remove
    EXPECT_EQ(page.arpParamsView(), nullptr);
}

TEST(PanelPagesTest, ValuePopUpShowsNameAndValueWhileTouched) {
    PanelHarness h(true);
    h.host().setParameter(41, 1.0f);
    partsBase* k = h.knob(41);
    ASSERT_NE(k, nullptr);
    k->sendActionsForControlEvents(ControlEvent::TouchDown);
    const auto& pops = h.page().descPopDic();
    ASSERT_EQ(pops.count("41"), 1u);
    auto pop = pops.at("41");
    EXPECT_NE(h.headless->labelWithText(vex::GetParameterDescription(41)->name), nullptr);
    const std::string text = k->formatter()->getValueDisplay(k->value());
    EXPECT_NE(h.headless->labelWithText(text), nullptr);
    // The value text follows the control while it moves.
    h.move(*k, 0);
    EXPECT_NE(h.headless->labelWithText(k->formatter()->getValueDisplay(0)), nullptr);
    // A second touch-down while keyed shows no second pop-up.
    k->sendActionsForControlEvents(ControlEvent::TouchDown);
    EXPECT_EQ(pops.size(), 1u);
    k->sendActionsForControlEvents(ControlEvent::TouchUpInside);
    EXPECT_TRUE(pops.empty());
    EXPECT_NE(pop->superview(), nullptr) << "it fades first";
    // Touching again within 0.4 s shows a new one while the old one fades.
    h.headless->advance(0.1);
    k->sendActionsForControlEvents(ControlEvent::TouchDown);
    EXPECT_EQ(pops.size(), 1u);
    EXPECT_NE(pops.at("41"), pop);
    h.headless->advance(0.35);
    EXPECT_EQ(pop->superview(), nullptr);
    // Panel-only controls (the bend buttons) show none.
    h.knob(1010)->sendActionsForControlEvents(ControlEvent::TouchDown);
    EXPECT_EQ(pops.count("1010"), 0u);
}

// The value pop-up's tail stops at the edge of the names printed for its control, below or above
// it: it never covers them.
TEST(PanelPagesTest, ValuePopUpTailStopsClearOfTheControlsNames) {
    platform::gfx::setImageFolder(VELDRIN_IMAGE_DIR);
    PanelHarness h(true);
    const auto manifest = platform::gfx::AssetManifest::load(std::string(VELDRIN_IMAGE_DIR) + "/manifest.tsv");
    const panel_layout::ImageSizeLookup size = [&](const std::string& n) {
        auto e = manifest.find(n);
        return e ? e->size : Size{0, 0};
    };
    const panel_layout::PagePrint print = panel_layout::pagePrint(0, size);
    for (int id : {5, 11, 41, 53}) {  // a fader high and low on the page, two-position switches
        partsBase* k = h.knob(id);
        ASSERT_NE(k, nullptr) << id;
        const Rect cell = k->superview()->frame();
        k->sendActionsForControlEvents(ControlEvent::TouchDown);
        ASSERT_EQ(h.page().descPopDic().count(std::to_string(id)), 1u);
        const Rect f = h.page().descPopDic().at(std::to_string(id))->frame();
        const bool below = f.minY() >= cell.maxY() - 0.5;
        const double tipY = below ? f.minY() : f.maxY();
        int named = 0;
        for (const panel_layout::PrintedText& t : print.texts) {
            if (t.owner.isEmpty() || std::abs(t.owner.x() - cell.x()) > 1 || std::abs(t.owner.y() - cell.y()) > 1)
                continue;
            const Rect ink = platform::gfx::inkBox(t.text, t.box, t.style());
            if (!(ink.x() < cell.maxX() && cell.x() < ink.maxX())) continue;  // a name beside the control
            ++named;
            if (below) EXPECT_GE(tipY, ink.maxY()) << id << " \"" << t.text << "\"";
            else EXPECT_LE(tipY, ink.minY()) << id << " \"" << t.text << "\"";
        }
        EXPECT_GT(named, 0) << id;
        k->sendActionsForControlEvents(ControlEvent::TouchUpInside);
    }
}

// The box stays whole in the part of the page that is seen; beside an edge the tail leans out of
// it to the control's middle. A box that would reach under what covers the page (the phone's
// keyboard bar, its top bar) opens on the other side of its control.
TEST(PanelPagesTest, PopUpPlacement) {
    struct Case {
        Rect anchor;
        double pageHeight;
        Rect shown;
        double wantX;
        int wantDirection;
        double wantTailOffset;
    };
    const Size text{40, 15};  // box 100 x 60, with the tail 140 x 100
    const Rect pad{0, 0, 1024, 530}, phone = shownPartOfPage(false);
    const Case cases[] = {
        {{100, 10, 30, 90}, 530, pad, 45, 0, 0},        // below: tip at (115, 100)
        {{100, 300, 30, 90}, 530, pad, 45, 2, 0},       // lower edge past two thirds: above
        {{-10, 10, 20, 90}, 530, pad, -20, 0, -50},     // would start 70 left of the page: box at 0
        {{999, 10, 30, 90}, 530, pad, 904, 0, 40},      // would end 60 past the right edge: box ends at 1024
        {{700, 50, 30, 90}, 414, phone, 616, 0, 29},    // the phone's page
        {{300, 238, 22, 27}, 414, phone, 241, 2, 0},    // below would end at 345, under the keyboard bar
        {{300, 200, 22, 35}, 414, phone, 241, 2, 0},    // ... ending at 315, one point under it
        {{300, 170, 22, 64}, 414, phone, 241, 0, 0},    // ending at 314, on its edge: below
        {{100, 40, 30, 170}, 300, pad, 45, 0, 0},       // in the lower third, but above would leave the page
    };
    EXPECT_EQ(phone, (Rect{0, 33, 736, 281})) << "between the top bar and the keyboard bar";
    EXPECT_EQ(shownPartOfPage(true), pad);
    for (const Case& c : cases) {
        const ValuePopUpPlacement p = placeValuePopUp(c.anchor, text, c.pageHeight, c.shown);
        EXPECT_DOUBLE_EQ(p.frame.x(), c.wantX) << c.anchor.x();
        EXPECT_EQ(p.direction, c.wantDirection) << c.anchor.y();
        EXPECT_EQ(p.box, (Size{100, 60}));
        EXPECT_DOUBLE_EQ(p.tailOffset, c.wantTailOffset) << c.anchor.x();
        EXPECT_DOUBLE_EQ(p.frame.midX() + p.tailOffset, c.anchor.midX()) << "the tip on the control's middle";
        if (c.wantDirection == 2) {
            EXPECT_DOUBLE_EQ(p.frame.maxY(), c.anchor.minY());
        } else {
            EXPECT_DOUBLE_EQ(p.frame.minY(), c.anchor.maxY());
        }
        const Rect box = p.frame.inset(20, 20);
        EXPECT_TRUE(box.minX() >= c.shown.minX() && box.minY() >= c.shown.minY() && box.maxX() <= c.shown.maxX() &&
                    box.maxY() <= c.shown.maxY())
            << "the box " << box.x() << ", " << box.y() << " at " << c.anchor.y();
    }
}

TEST(PanelPagesTest, LfoLampFollowsTheEngineWhereAPageHasOne) {
    {
        PanelHarness h(true);
        EXPECT_TRUE(h.page().lfoTimerRunning());
        ASSERT_NE(h.page().partLfoLED(), nullptr);
        h.headless->advance(1.0 / 30.0);
        EXPECT_DOUBLE_EQ(h.page().partLfoLED()->alpha(), bodyInnerView::lampAlpha(h.host().lfoLevel()));
    }
    {
        PanelHarness h(false);
        EXPECT_FALSE(h.page().lfoTimerRunning()) << "the phone's Synth page has no lamp";
        h.showPage(9);
        EXPECT_TRUE(h.page().lfoTimerRunning());
    }
}

TEST(PanelPagesTest, SkinnedBackgroundsOnThePhone) {
    EXPECT_EQ(bodyInnerView::backgroundName(7, 2), "Veldrin_Background_iPhone_Rev2");
    EXPECT_EQ(bodyInnerView::layerName(7, 2), "Veldrin_Layer_VCF_iPhone_Rev2");
    EXPECT_EQ(bodyInnerView::layerName(7, 0), "Veldrin_Layer_VCF_iPhone");
    EXPECT_EQ(bodyInnerView::backgroundName(1, 1), "Veldrin_Arp_Body_Background_Rev1");
    EXPECT_EQ(bodyInnerView::backgroundName(2, 1), "");
}

TEST(PanelPagesTest, SkinSuffixOfImages) {
    const std::vector<std::string> images{"Veldrin_Slider_Switch_iPhone", "Veldrin_Blue_Slider_iPhone", "LampOn"};
    const auto rev2 = ParameterDisplay::checkSliderForImage(images, 2);
    EXPECT_EQ(rev2[0], images[0]);
    EXPECT_EQ(rev2[1], "Veldrin_Blue_Slider_iPhone_Rev2");
    EXPECT_EQ(rev2[2], "LampOn");
    EXPECT_EQ(ParameterDisplay::checkSliderForImage(images, 1)[1], "Veldrin_Blue_Slider_iPhone_Rev1");
    EXPECT_EQ(ParameterDisplay::checkSliderForImage(images, 3), images);
}

}  // namespace
