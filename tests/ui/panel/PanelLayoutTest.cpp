// The panel's layout as a player meets it: on every page no two controls overlap, every control
// lies inside its page and clear of the bars laid over the page, and the printed sections hold
// their controls. Sizes come from the generated images, as the cells take them.
//
// With VELDRIN_PANEL_PAGES set to a folder, the test also writes a picture of every page in
// every skin there (background, layer and every control's picture at its place) to look at.
#include "platform/gfx/AssetManifest.h"
#include "platform/gfx/Image.h"
#include "ui/panel/PanelLayout.h"
#include "ui/panel/PanelLegends.h"
#include "ui/panel/PartsPoss.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

namespace gfx = platform::gfx;
namespace pl = panel_layout;
using gfx::Rect;
using gfx::Size;

class PanelLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        gfx::setImageFolder(VELDRIN_IMAGE_DIR);
        manifest_ = gfx::AssetManifest::load(std::string(VELDRIN_IMAGE_DIR) + "/manifest.tsv");
        ASSERT_FALSE(manifest_.empty());
    }
    pl::ImageSizeLookup lookup() const {
        return [this](const std::string& name) {
            auto e = manifest_.find(name);
            return e ? e->size : Size{0, 0};
        };
    }
    gfx::AssetManifest manifest_;
};

struct Placed {
    const PartsPoss* record;
    Rect frame;
};

// What a page shows: its own records, the keyboard bar on iPhone, and on the Arp pages one row
// of the step panel, the glide control and the step LEDs.
std::vector<const PartsPoss*> pageRecords(int screen) {
    std::vector<const PartsPoss*> out;
    for (const PartsPoss* p : PartsPoss::getScreenParts(screen))
        if (p->partsType() != 0) out.push_back(p);
    if (pl::isPhoneScreen(screen))
        for (const PartsPoss* p : PartsPoss::getScreenParts(10)) out.push_back(p);
    if (screen == 1 || screen == 5) {
        int steps = screen == 1 ? 2 : 8, leds = screen == 1 ? 3 : 9;
        for (const PartsPoss* p : PartsPoss::getScreenPartsInRange(steps, 94, 16)) out.push_back(p);
        out.push_back(PartsPoss::getScreenParts(steps, 226).at(0));
        for (const PartsPoss* p : PartsPoss::getScreenParts(leds)) out.push_back(p);
    }
    return out;
}

const int kPages[] = {0, 1, 4, 5, 6, 7};

std::string describe(const Placed& p) {
    return "screen " + std::to_string(p.record->screenno()) + " id " + std::to_string(p.record->index()) + " at (" +
           std::to_string(p.frame.x()) + ", " + std::to_string(p.frame.y()) + ", " + std::to_string(p.frame.width()) +
           " x " + std::to_string(p.frame.height()) + ")";
}

TEST_F(PanelLayoutTest, NoTwoControlsOfAPageOverlapAndEveryOneIsReachable) {
    for (int screen : kPages) {
        const bool phone = pl::isPhoneScreen(screen);
        // The iPhone page lies under the 33-point top bar and above the 75-point keyboard.
        const Rect usable = phone ? Rect{0, 33, pl::kPhonePageWidth, 414 - 75 - 33}
                                  : Rect{0, 0, pl::kPadPageWidth, pl::kPadPageHeight};
        std::vector<Placed> placed;
        for (const PartsPoss* r : pageRecords(screen)) {
            Rect f = pl::controlFrame(*r, lookup());
            EXPECT_FALSE(f.size.isEmpty()) << "no size: screen " << r->screenno() << " id " << r->index();
            placed.push_back({r, f});
        }
        for (size_t i = 0; i < placed.size(); ++i) {
            const Rect& f = placed[i].frame;
            EXPECT_TRUE(f.x() >= usable.x() && f.y() >= usable.y() && f.maxX() <= usable.maxX() &&
                        f.maxY() <= usable.maxY())
                << "outside the page: " << describe(placed[i]);
            for (size_t j = i + 1; j < placed.size(); ++j) {
                const Rect& g = placed[j].frame;
                bool overlap = f.x() < g.maxX() && g.x() < f.maxX() && f.y() < g.maxY() && g.y() < f.maxY();
                EXPECT_FALSE(overlap) << describe(placed[i]) << " overlaps " << describe(placed[j]);
            }
        }
    }
}

TEST_F(PanelLayoutTest, EveryControlSitsInsideOneSection) {
    for (int screen : kPages) {
        for (const PartsPoss* r : pageRecords(screen)) {
            if (r->screenno() == 10) continue;  // the keyboard bar is not a section
            Rect f = pl::controlFrame(*r, lookup());
            int holders = 0;
            for (const pl::Section& s : pl::sections())
                if (s.screen == screen && f.x() >= s.frame.x() && f.maxX() <= s.frame.maxX() && f.y() >= s.frame.y() &&
                    f.maxY() <= s.frame.maxY())
                    ++holders;
            EXPECT_EQ(holders, 1) << "screen " << screen << " id " << r->index() << " at " << f.x() << ", " << f.y();
        }
        // Sections of a page never overlap one another.
        std::vector<Rect> frames;
        for (const pl::Section& s : pl::sections())
            if (s.screen == screen) frames.push_back(s.frame);
        for (size_t i = 0; i < frames.size(); ++i)
            for (size_t j = i + 1; j < frames.size(); ++j)
                EXPECT_FALSE(frames[i].intersects(frames[j])) << "screen " << screen << " sections " << i << ", " << j;
    }
}

TEST_F(PanelLayoutTest, ControlSizesFollowTheirKinds) {
    struct Case {
        int screen, id;
        double width, travel;  // the control's height less its thumb's
    } cases[] = {
        {0, 41, 30, 83}, {0, 11, 30, 11}, {0, 64, 30, 27}, {0, 43, 30, 20}, {1, 85, 30, 82}, {1, 222, 30, 11},
        {4, 5, 30, 78},  {4, 11, 22, 15}, {5, 222, 22, 15}, {4, 64, 30, 38}, {6, 263, 30, 28}, {5, 85, 30, 57},
    };
    for (const Case& c : cases) {
        const PartsPoss* r = PartsPoss::getScreenParts(c.screen, c.id).at(0);
        Rect f = pl::controlFrame(*r, lookup());
        Size thumb = lookup()(r->images()[0].text());
        ASSERT_GT(thumb.height, 0) << r->images()[0].text();
        EXPECT_DOUBLE_EQ(f.width(), c.width) << c.screen << "/" << c.id;
        EXPECT_DOUBLE_EQ(f.height(), c.travel + thumb.height) << c.screen << "/" << c.id;
    }
    // A pitch pad is one frame of its strip; a text cell on iPhone a third of its numbers.
    const PartsPoss* pad = PartsPoss::getScreenParts(0, 4).at(0);
    auto strip = manifest_.find(pad->images()[0].text());
    ASSERT_TRUE(strip);
    EXPECT_DOUBLE_EQ(pl::controlFrame(*pad, lookup()).height(), strip->size.height / 9);
    const PartsPoss* text = PartsPoss::getScreenParts(5, 90).at(0);
    EXPECT_NEAR(pl::controlFrame(*text, lookup()).width(), 400.0 / 3, 1e-9);
    // Step parts are placed on the page through the step view's origin.
    const PartsPoss* step = PartsPoss::getScreenParts(2, 94).at(0);
    EXPECT_DOUBLE_EQ(pl::controlFrame(*step, lookup()).x(), 443 + 1.5);
}

std::string describe(const pl::PrintedText& t, const Rect& ink) {
    return "\"" + t.text + "\" ink (" + std::to_string(ink.x()) + ", " + std::to_string(ink.y()) + ", " +
           std::to_string(ink.width()) + " x " + std::to_string(ink.height()) + ")";
}

// Two boxes at least `gap` apart (they may touch neither nor come nearer).
bool clear(const Rect& a, const Rect& b, double gap) {
    return a.maxX() + gap <= b.x() + 1e-6 || b.maxX() + gap <= a.x() + 1e-6 || a.maxY() + gap <= b.y() + 1e-6 ||
           b.maxY() + gap <= a.y() + 1e-6;
}

// Every text the pages print, measured where its letters stand: inside its section and clear of
// the frame line, of every other text and of every control's picture by a point, at 8 points or
// more. The section titles stand in the frame's top line, in the gap left for them. Every lamp
// lies inside one section too, clear of its frame line.
TEST_F(PanelLayoutTest, PrintedLegendsAndLampsStandClearInsideTheirSections) {
    for (int screen : kPages) {
        const pl::PagePrint page = pl::pagePrint(screen, lookup());
        ASSERT_FALSE(page.texts.empty()) << "screen " << screen;
        std::vector<Rect> inks;
        for (const pl::PrintedText& t : page.texts) inks.push_back(gfx::inkBox(t.text, t.box, t.style()));
        std::vector<Rect> pictures;
        std::vector<const PartsPoss*> owners;
        for (const PartsPoss* r : pl::printedRecords(screen)) {
            pictures.push_back(pl::pictureArea(*r, lookup()));
            owners.push_back(r);
        }
        for (size_t k = 0; k < pictures.size(); ++k) {
            if (owners[k]->partsType() != 20 && owners[k]->partsType() != 16) continue;  // lamps, lamp buttons
            int holders = 0;
            for (const pl::Section& sec : pl::sections())
                if (sec.screen == screen && sec.frame.inset(2, 2).contains(pictures[k])) ++holders;
            EXPECT_EQ(holders, 1) << "lamp " << describe(Placed{owners[k], pictures[k]});
        }
        for (size_t i = 0; i < page.texts.size(); ++i) {
            const pl::PrintedText& t = page.texts[i];
            const Rect& ink = inks[i];
            SCOPED_TRACE("screen " + std::to_string(screen) + ": " + describe(t, ink));
            EXPECT_GE(t.size, 8.0);
            EXPECT_GE(t.section, 0) << "printed outside every section";
            if (t.title) {
                const Rect gap = pl::titleGap(pl::sections()[size_t(t.section)]);
                EXPECT_TRUE(ink.x() >= gap.x() + 1 && ink.maxX() <= gap.maxX() - 1) << "a title fills its gap";
            } else if (t.section >= 0) {
                // The frame line is a point wide along the frame's edge.
                const Rect inside = pl::sections()[size_t(t.section)].frame.inset(2, 2);
                EXPECT_TRUE(ink.x() >= inside.x() && ink.y() >= inside.y() && ink.maxX() <= inside.maxX() &&
                            ink.maxY() <= inside.maxY())
                    << "outside its section or on its frame line";
            }
            for (size_t j = i + 1; j < page.texts.size(); ++j)
                EXPECT_TRUE(clear(ink, inks[j], 1)) << "too near " << describe(page.texts[j], inks[j]);
            if (t.inDisplay) continue;  // a row name is shown in its display window
            for (size_t k = 0; k < pictures.size(); ++k)
                EXPECT_TRUE(clear(ink, pictures[k], 1))
                    << "too near the picture of " << describe(Placed{owners[k], pictures[k]});
        }
    }
}

// Background, layer and every control's picture: faders at mid travel, switches at their first
// position, the first row selected and the first step lit.
gfx::Image composePage(int screen, const std::string& suffix, const pl::ImageSizeLookup& size) {
    const bool phone = pl::isPhoneScreen(screen);
    Size page = phone ? Size{pl::kPhonePageWidth, pl::kPhonePageHeight} : Size{pl::kPadPageWidth, pl::kPadPageHeight};
    gfx::ImageContext ic(page, 2.0);
    gfx::Context& ctx = ic.context();
    static const char* backgrounds[8] = {"Veldrin_Main_Body_Background", "Veldrin_Arp_Body_Background", "", "",
                                         "Veldrin_Layer_VCO_iPhone",     "Veldrin_Layer_Arp_iPhone",
                                         "Veldrin_Layer_Effect_iPhone",  "Veldrin_Layer_VCF_iPhone"};
    if (phone) {
        ctx.drawImage(gfx::imageNamed("Veldrin_Background_iPhone" + suffix, 2.0), Rect{0, 0, page.width, page.height});
        ctx.drawImage(gfx::imageNamed(backgrounds[screen] + suffix, 2.0), Rect{0, 41, page.width, 272});
    } else {
        ctx.drawImage(gfx::imageNamed(backgrounds[screen] + suffix, 2.0), Rect{0, 0, page.width, page.height});
    }
    int led = 0;
    for (const PartsPoss* r : pageRecords(screen)) {
        Rect f = pl::controlFrame(*r, size);
        std::string name = pl::pictureName(*r);
        const int kind = r->partsType();
        if (kind == 18 || name.empty()) continue;
        if (kind == 2 || kind == 8) name += suffix;
        gfx::Image img = gfx::imageNamed(name, 2.0);
        Size s = img.size();
        double y = f.y(), alpha = 1.0;
        if (kind == 2 || kind == 8) y += (f.height() - s.height) / 2;
        if (kind == 16 && r->index() != 1003) continue;
        if (r->index() == 1002 && led++ != 0) continue;
        if (r->index() == 1000) alpha = 0.7;
        if (r->index() == 226) alpha = 0.3;
        if (kind == 17) {
            ctx.drawImage(img, Rect{0, 0, s.width, f.height()}, Rect{f.x(), f.y(), s.width, f.height()});
            continue;
        }
        if (kind == 14) {
            name = r->images()[1].text();
            img = gfx::imageNamed(name, 2.0);
            s = img.size();
        }
        ctx.drawImage(img, Rect{f.x(), y, s.width, s.height}, alpha);
    }
    return ic.finish();
}

TEST_F(PanelLayoutTest, PagesComposeFromTheirImages) {
    const char* dir = std::getenv("VELDRIN_PANEL_PAGES");
    for (int screen : kPages) {
        for (const char* suffix : {"", "_Rev1", "_Rev2"}) {
            if (!dir && suffix[0]) continue;
            gfx::Image img = composePage(screen, suffix, lookup());
            EXPECT_FALSE(img.size().isEmpty());
            if (dir) {
                EXPECT_TRUE(img.writePng(std::string(dir) + "/page" + std::to_string(screen) + suffix + ".png", false));
            }
        }
    }
}

}  // namespace
