// A walk over every screen and pop-over of the interface, built headless in both layouts (the
// phone at its canvas size and at 667 x 375), as a player would open them: the panel's pages, the
// value pop-up, the top bar's pop-overs (settings, information, the program browser in each of its
// banks, Save As), the parameter chooser, the step panel's row menu, the scale chooser, the XY-pad
// screen, the big keyboard and the control-kit demonstration. On each, every label, button title,
// table cell and header shows its whole text in its box at its font, except in the few views that
// are meant to cut a text too long for them.
//
// Every pop-over lies inside the screen, and its arrow's tip touches the frame of the control it
// was opened from.
//
// The program starts as a real start does: its name and version, the program manager with the
// build's preset banks and the last (here: the first start's) program. The browser shows those
// banks, and a User program the tour saves itself under a name as long as a program name can be.
//
// With VELDRIN_SCREENS_DIR set, every screen is also written there as a PNG file, at the scale
// VELDRIN_SCREENS_SCALE (1 unless set; name@2x.png at 2, name@3x.png at 3): the build's
// `veldrin_screens` target writes them all at 1x, 2x and 3x into one folder for review.
#include "app/KitDemoScreen.h"
#include "host/AppEnvironment.h"
#include "host/EventNotifier.h"
#include "host/SynthHost.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/gfx/Image.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/HeadlessWindow.h"
#include "platform/ui/Label.h"
#include "ui/controls/PopUpWithDirection.h"
#include "ui/controls/StringView.h"
#include "ui/controls/partsBase.h"
#include "ui/panel/PanelLayout.h"
#include "ui/panel/ParameterDisplay.h"
#include "ui/panel/ViewController.h"
#include "ui/panel/bodyInnerView.h"
#include "ui/panel/bodyViewController.h"
#include "programs/ProgramListViewModel.h"
#include "programs/ProgramProcessor.h"
#include "programs/Y3EditBuffer.h"
#include "ui/panel/headerViewController.h"
#include "ui/programs/QZProgramTabViewController.h"
#include "ui/performance/PerformanceSurfaceInstall.h"
#include "ui/performance/Y3KeyboardViewController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <regex>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using namespace platform::ui;
namespace fs = std::filesystem;

// Settings and programs go to a private folder for the run.
void usePrivateFolders() {
    static const fs::path dir = fs::temp_directory_path() / ("veldrin-tour-" + std::to_string(::getpid()));
    static bool done = false;
    if (done) return;
    done = true;
    fs::create_directories(dir);
    ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    ::unsetenv("VELDRIN_CONFIG_HOME");
    std::atexit([] {
        std::error_code ec;
        fs::remove_all(dir, ec);
    });
}

double shotScale() {
    const char* s = std::getenv("VELDRIN_SCREENS_SCALE");
    const double v = s ? std::atof(s) : 1.0;
    return v >= 1.0 && v <= 4.0 ? v : 1.0;
}

// The views that are meant to cut a text too long for them: the program browser's rows and the
// top bar's program name (program names of up to 47 bytes end in an ellipsis there).
bool mayCut(const View& label, const headerViewController* bar) {
    if (bar && bar->programNameLabel().get() == &label) return true;
    for (const View* v = &label; v; v = v->superview())
        if (v->className() == "QZProgramListViewCell") return true;
    return false;
}

struct Fault {
    std::string text;
    double need, room;
};

bool visible(const View& v) {
    for (const View* p = &v; p; p = p->superview())
        if (p->isHidden() || p->alpha() < 0.01) return false;
    return true;
}

// Every visible label of the tree whose text does not fit its box at its font; `checked` counts
// the labels measured.
void walk(View& v, std::vector<Fault>& faults, int& checked, const headerViewController* bar) {
    if (v.isHidden() || v.alpha() < 0.01) return;
    if (auto* label = dynamic_cast<Label*>(&v)) {
        if (!label->text().empty() && visible(*label) && !mayCut(*label, bar)) {
            ++checked;
            TextStyle style = label->effectiveStyle();
            style.truncation = Truncation::None;
            const Rect b = label->bounds();
            if (label->numberOfLines() == 1) {
                style.maxLines = 1;
                const double need = measureText(label->text(), style).width;
                if (need > b.width() + 0.5) faults.push_back({label->text(), need, b.width()});
            } else {
                const double need = measureText(label->text(), style, b.width()).height;
                if (need > b.height() + 0.5) faults.push_back({label->text() + " (lines)", need, b.height()});
            }
        }
    }
    for (auto& child : std::vector<std::shared_ptr<View>>(v.subviews())) walk(*child, faults, checked, bar);
}

// Relative luminance of a colour and the contrast ratio of two (1:1 to 21:1).
double luminance(const Color& c) {
    const auto lin = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * lin(c.red) + 0.7152 * lin(c.green) + 0.0722 * lin(c.blue);
}
double contrastRatio(const Color& a, const Color& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The part of a view the window shows, in window points: its frame cut by every ancestor that
// clips to its bounds.
Rect shownPart(const View& v) {
    Rect r = v.convertRectToView(v.bounds(), nullptr);
    for (const View* p = v.superview(); p; p = p->superview())
        if (p->clipsToBounds() || !p->superview()) r = r.intersection(p->convertRectToView(p->bounds(), nullptr));
    return r;
}

// A text against its ground, in the drawn pixels of its box `r` (window points; `shot` has
// `scale` pixels a point): the ground is the box's median brightness (most of a box of text is ground), the ink
// the pixel farthest from it (the core of a stroke).
double drawnContrast(const platform::gfx::Image& shot, double scale, const Rect& r) {
    std::vector<std::pair<double, Color>> pixels;
    for (int y = int(std::ceil(r.minY() * scale)); y < int(r.maxY() * scale); ++y)
        for (int x = int(std::ceil(r.minX() * scale)); x < int(r.maxX() * scale); ++x) {
            const Color c = shot.pixel(x, y);
            pixels.emplace_back(luminance(c), c);
        }
    if (pixels.empty()) return 1.0;
    std::nth_element(pixels.begin(), pixels.begin() + pixels.size() / 2, pixels.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    const double groundLum = pixels[pixels.size() / 2].first;
    const Color ground = pixels[pixels.size() / 2].second;
    const auto ink = std::max_element(pixels.begin(), pixels.end(), [groundLum](const auto& a, const auto& b) {
        return std::abs(a.first - groundLum) < std::abs(b.first - groundLum);
    });
    return contrastRatio(ink->second, ground);
}

// A label's text against its own ground, in the window drawn at `scale` pixels a point, not
// against the average of the view it stands on. The letters are the pixels that change when the
// label is left out (joined at an edge or a corner); a letter's ink is the core of its strokes,
// its ground the pixels within two points of it, as drawn without the text. A letter reads as well
// as its ink stands out from the weakest tenth of that ground (a shade under one side of it
// counts), the text as its weakest letter.
double glyphContrast(HeadlessWindow& w, Label& label) {
    const double scale = w.scale();
    // Copies: the window's snapshot shares the pixels it draws next.
    const Rect all = w.window().bounds();
    w.render(true);
    const platform::gfx::Image with = w.snapshot().cropped(all);
    label.setHidden(true);
    w.render(true);
    const platform::gfx::Image without = w.snapshot().cropped(all);
    label.setHidden(false);
    w.render(true);
    const Rect box = shownPart(label);
    const int x0 = int(std::floor(box.minX() * scale)), x1 = int(std::ceil(box.maxX() * scale));
    const int y0 = int(std::floor(box.minY() * scale)), y1 = int(std::ceil(box.maxY() * scale));
    const int width = x1 - x0, height = y1 - y0;
    if (width <= 0 || height <= 0) return 1.0;
    // Each letter pixel's contrast with the pixel drawn without the text; 0 where the text draws
    // nothing.
    std::vector<double> contrast(size_t(width) * size_t(height), 0.0);
    const auto index = [&](int x, int y) { return size_t(y - y0) * size_t(width) + size_t(x - x0); };
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const Color a = with.pixel(x, y), b = without.pixel(x, y);
            if (std::abs(a.red - b.red) + std::abs(a.green - b.green) + std::abs(a.blue - b.blue) > 0.03)
                contrast[index(x, y)] = contrastRatio(a, b);
        }
    // The letters: glyph pixels joined at an edge or a corner.
    std::vector<bool> seen(contrast.size(), false);
    double weakest = 0;
    for (int sy = y0; sy < y1; ++sy)
        for (int sx = x0; sx < x1; ++sx) {
            if (contrast[index(sx, sy)] == 0 || seen[index(sx, sy)]) continue;
            std::vector<std::pair<int, int>> letter{{sx, sy}};
            seen[index(sx, sy)] = true;
            for (size_t i = 0; i < letter.size(); ++i)
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int x = letter[i].first + dx, y = letter[i].second + dy;
                        if (x < x0 || x >= x1 || y < y0 || y >= y1 || seen[index(x, y)] || contrast[index(x, y)] == 0)
                            continue;
                        seen[index(x, y)] = true;
                        letter.emplace_back(x, y);
                    }
            if (letter.size() < 4) continue;  // a stray pixel of a neighbour's edge
            int left = x1, right = x0;
            for (const auto& p : letter) {
                left = std::min(left, p.first);
                right = std::max(right, p.first);
            }
            // The ground right around the letter: the pixels within two points of it that no
            // letter touches, as drawn without the text.
            const int ring = int(std::ceil(2 * scale));
            std::set<std::pair<int, int>> around;
            for (const auto& p : letter)
                for (int dy = -ring; dy <= ring; ++dy)
                    for (int dx = -ring; dx <= ring; ++dx) {
                        const int x = p.first + dx, y = p.second + dy;
                        const bool inBox = x >= x0 && x < x1 && y >= y0 && y < y1;
                        if (dx * dx + dy * dy <= ring * ring && !(inBox && contrast[index(x, y)] > 0))
                            around.emplace(x, y);
                    }
            std::vector<std::pair<double, Color>> ink;
            for (const auto& p : letter) ink.emplace_back(contrast[index(p.first, p.second)], with.pixel(p.first, p.second));
            std::sort(ink.begin(), ink.end(), [](const auto& l, const auto& r) { return l.first < r.first; });
            // The letter's ink: the middle of its better half (the cores of its strokes, not their
            // anti-aliased edges), against the weakest tenth of the ground around it.
            const Color core = ink[ink.size() * 3 / 4].second;
            std::vector<double> against;
            for (const auto& g : around) against.push_back(contrastRatio(core, without.pixel(g.first, g.second)));
            std::nth_element(against.begin(), against.begin() + against.size() / 10, against.end());
            const double letterContrast = against[against.size() / 10];
            weakest = weakest == 0 ? letterContrast : std::min(weakest, letterContrast);
        }
    return weakest == 0 ? 1.0 : weakest;
}

// The visible labels with text of a tree that `match` picks, shown whole.
void findLabels(View& v, const std::function<bool(Label&)>& match, std::vector<Label*>& out) {
    if (v.isHidden() || v.alpha() < 0.01) return;
    if (auto* label = dynamic_cast<Label*>(&v); label && !label->text().empty() && match(*label)) {
        const Rect whole = label->convertRectToView(label->bounds(), nullptr), shown = shownPart(*label);
        if (shown.width() * shown.height() > 0.9 * whole.width() * whole.height()) out.push_back(label);
    }
    for (auto& child : v.subviews()) findLabels(*child, match, out);
}

// One synth host for the whole run, as the program has: the program manager made over it lives
// for the run too.
AppEnvironment& tourEnvironment() {
    static MessageQueue* notices = new MessageQueue;
    static AppEnvironment* env = new AppEnvironment(44100.0f, notices);
    return *env;
}

class ScreenTour : public ::testing::Test {
protected:
    // The tablet at its canvas size, the phone at the canvas size unless `size` says otherwise;
    // `scale` pixels per point (the shot scale unless given).
    void open(bool pad, Size size = {}, double scale = 0) {
        usePrivateFolders();
        platform::gfx::setImageFolder(VELDRIN_IMAGE_DIR);
        // The program's own texts, name and version, as the program sets them at start: the walk
        // measures what a player reads, not the keys of the table.
        ASSERT_TRUE(LocalizedStrings::shared().loadStringsFile(VELDRIN_STRINGS_FILE));
        Application::shared().setInfoValue("CFBundleDisplayName", "Veldrin");
        Application::shared().setInfoValue("CFBundleShortVersionString", VELDRIN_VERSION);
        saved = gAppEnvironment;
        gAppEnvironment = &env;
        env.host()->resetParameters();
        // The sound a first start plays, and its name in the top bar. The edit buffer comes first,
        // as at a real start: made later (by the panel) it would set every parameter back to its
        // default under the program's name.
        Y3EditBuffer::prepareInstance();
        ProgramProcessor::prepareInstance();
        ProgramProcessor::sharedInstance().restoreState();
        Screen s = pad ? Screen::tablet(1) : Screen::phone(1);
        if (!pad) s.size = {736, 414};
        if (size.width > 0) s.size = size;
        Screen::setMain(s);
        headless = std::make_unique<HeadlessWindow>(s.size, scale > 0 ? scale : shotScale());
        // The images for the pixels a design point gets, as the program takes them.
        const Size canvas = pad ? Size{1024, 768} : Size{736, 414};
        platform::gfx::setPreferredImageScale(headless->scale() *
                                              std::min(s.size.width / canvas.width, s.size.height / canvas.height));
        performance::installPerformanceSurface();
        root = std::make_shared<::ViewController>();
        headless->setRootViewController(root);
        settle();
        // What the panel shows is the program the top bar names.
        const ProgramParameters& program = ProgramProcessor::sharedInstance().currentRecord();
        int differ = 0;
        for (int32_t id = 0; id < int32_t(program.params.size()); ++id)
            differ += std::abs(env.host()->getParameter(id) - program.params[size_t(id)]) > 1e-6f;
        EXPECT_EQ(differ, 0) << "parameters that are not the program's";
    }
    void TearDown() override {
        if (headless) headless->window().setRootViewController(nullptr);
        root.reset();
        headless.reset();
        LocalizedStrings::shared().clear();
        Animator::reset();
        platform::gfx::setPreferredImageScale(1.0);
        if (saved || gAppEnvironment == &env) gAppEnvironment = saved;
        Screen::setMain(Screen::tablet(1));
    }
    void settle(double seconds = 0.6) {
        loop.runUntilIdle();
        headless->advance(seconds);
        loop.runUntilIdle();
    }
    void post(const std::string& name, const std::string& key, int value) {
        platform::UserInfo info;
        info.set(key, value);
        platform::NotificationCenter::defaultCenter().post(name, nullptr, info);
        settle();
    }
    // Renders, writes the picture when asked (and `write`), and checks every text of the window.
    void look(const std::string& name, const View* source = nullptr, bool write = true) {
        headless->render(true);
        if (const char* dir = std::getenv("VELDRIN_SCREENS_DIR"); dir && write) {
            fs::create_directories(dir);
            const std::string suffix = shotScale() == 1.0 ? "" : "@" + std::to_string(int(shotScale())) + "x";
            EXPECT_TRUE(headless->writePng(std::string(dir) + "/" + name + suffix + ".png")) << name;
        }
        std::vector<Fault> faults;
        walk(headless->window(), faults, labels,
             root ? dynamic_cast<headerViewController*>(root->headerViewController().get()) : nullptr);
        for (const Fault& f : faults)
            ADD_FAILURE() << name << ": \"" << f.text << "\" needs " << f.need << " points, has " << f.room;
        checkPopovers(name, source);
        ++screens;
    }
    static std::string str(const Rect& r) {
        return "(" + std::to_string(r.x()) + ", " + std::to_string(r.y()) + ", " + std::to_string(r.width()) + " x " +
               std::to_string(r.height()) + ")";
    }
    // Every pop-over inside the window, its arrow's tip on its source's frame; `source`, when
    // given, is the control the (one) pop-over was opened from.
    void checkPopovers(const std::string& name, const View* source) {
        const Rect screen = headless->window().bounds();
        const auto popovers = PopoverPresentationController::presentedIn(headless->window());
        if (source && popovers.empty()) ADD_FAILURE() << name << ": no pop-over";
        for (PopoverPresentationController* pc : popovers) {
            ++popoversChecked;
            const Rect f = pc->frameInWindow();
            if (f.x() < screen.x() - 0.01 || f.y() < screen.y() - 0.01 || f.maxX() > screen.maxX() + 0.01 ||
                f.maxY() > screen.maxY() + 0.01)
                ADD_FAILURE() << name << ": the pop-over " << str(f) << " leaves the screen " << str(screen);
            const Rect src = source ? source->convertRectToView(source->bounds(), nullptr) : pc->sourceInWindow();
            const Point tip = pc->arrowTipInWindow();
            const bool onEdge = std::abs(tip.y - src.minY()) < 1 || std::abs(tip.y - src.maxY()) < 1 ||
                                std::abs(tip.x - src.minX()) < 1 || std::abs(tip.x - src.maxX()) < 1;
            if (!src.inset(-1, -1).contains(tip) || !onEdge)
                ADD_FAILURE() << name << ": the arrow's tip (" << tip.x << ", " << tip.y << ") misses its control "
                              << str(src);
        }
    }
    headerViewController* bar() { return dynamic_cast<headerViewController*>(root->headerViewController().get()); }
    // Presses a top-bar button; the button.
    const View* press(int tag) {
        UIButtonTapChange* b = bar() ? bar()->getButton(tag) : nullptr;
        if (!b) {
            ADD_FAILURE() << "top bar button " << tag;
            return nullptr;
        }
        headless->tap(headless->centreOf(*b));
        settle();
        return b;
    }
    void dismiss() {
        // A touch outside every pop-over closes it: the window's top-left corner, on the top bar's
        // bare edge (the keyboard strip at the bottom lets touches through to its keys while the
        // program browser is open, so a touch there would leave the browser on later screens).
        headless->tap(Point{2, 2});
        settle();
    }
    bodyInnerView& page() { return *root->synthViewController()->pageViews().at(0); }
    View* control(int id) {
        ParameterDisplay* cell = page().getParts(id);
        return cell ? cell->knob().get() : nullptr;
    }
    // The panel's pages of the layout, with the value pop-up of one fader. (The pages take their
    // skin from the current program, of which this run has none: the panel's own layout test
    // composes the pages in every skin.)
    void panelPages(const std::string& prefix, const std::vector<std::pair<int, std::string>>& pages) {
        for (const auto& [tag, name] : pages) {
            post("NotificationOfChangePage", "page", tag);
            look(prefix + "-" + name);
        }
        post("NotificationOfChangePage", "page", 8);
        if (View* fader = control(5)) {  // the first oscillator's tuning
            const Point p = headless->centreOf(*fader);
            headless->touch(7, TouchPhase::Began, p);
            settle(0.1);
            look(prefix + "-value-popup");
            headless->touch(7, TouchPhase::Ended, p);
            settle();
        } else {
            ADD_FAILURE() << prefix << ": no cutoff fader";
        }
    }
    // What lies over the panel, in window points: the top bar and the performance surface in
    // front of it and, on the phone, the keyboard bar across the page above the keys, in which
    // the bar's buttons stand.
    std::vector<std::pair<std::string, Rect>> coversOfPanel() {
        const auto inWindow = [](const View& v) { return v.convertRectToView(v.bounds(), nullptr); };
        std::vector<std::pair<std::string, Rect>> covers{
            {"top bar", inWindow(*root->headerViewController()->view())},
            {"keyboard", inWindow(*root->keyboardViewController()->view())}};
        if (!isPadIdiom()) {
            namespace pl = panel_layout;
            const Rect bar = page().convertRectToView(
                Rect{0, pl::kPhoneKeyboardBarY, pl::kPhonePageWidth, pl::kPhonePageHeight - pl::kPhoneKeyboardBarY},
                nullptr);
            int buttons = 0;
            for (int id : {1013, 1014, 1015})
                if (View* b = control(id)) {
                    ++buttons;
                    EXPECT_TRUE(bar.inset(-0.01, -0.01).contains(inWindow(*b))) << "keyboard bar button " << id;
                }
            EXPECT_EQ(buttons, 3);
            covers.emplace_back("keyboard bar", bar);
        }
        return covers;
    }
    // Touches every control of the page that shows a value pop-up, one after the other: each
    // pop-up's box lies inside the screen, clear of what covers the panel, and its tail's tip
    // stands on the control's middle, just below or above it. The number of pop-ups seen.
    int valuePopUps(const std::string& name) {
        const Rect screen = headless->window().bounds();
        const auto covers = coversOfPanel();
        int seen = 0;
        const auto cells = page().paramDisplays();
        for (const auto& cell : cells) {
            partsBase* k = cell->knob().get();
            if (!k || k->tag() > 999 || !visible(*cell)) continue;
            const std::string key = std::to_string(k->tag());
            k->sendActionsForControlEvents(ControlEvent::TouchDown);
            auto it = page().descPopDic().find(key);
            if (it == page().descPopDic().end()) continue;  // a cell that is only shown (greyed)
            ++seen;
            auto* pop = dynamic_cast<PopUpWithDirection*>(it->second.get());
            if (!pop || !pop->boxview()) {
                ADD_FAILURE() << name << ": control " << key << " shows no pop-up box";
                continue;
            }
            const Rect box = pop->boxview()->convertRectToView(pop->boxview()->bounds(), nullptr);
            const Rect control = k->convertRectToView(k->bounds(), nullptr);
            const Point tip = pop->convertPointToView(pop->tail().tip, nullptr);
            const std::string what = name + ": the pop-up of control " + key + " " + str(control);
            EXPECT_TRUE(box.x() > screen.x() - 0.01 && box.y() > screen.y() - 0.01 &&
                        box.maxX() < screen.maxX() + 0.01 && box.maxY() < screen.maxY() + 0.01)
                << what << " has its box " << str(box) << " off the screen " << str(screen);
            for (const auto& [over, cover] : covers) {
                const Rect hidden = box.intersection(cover);
                EXPECT_FALSE(hidden.width() > 0.01 && hidden.height() > 0.01)
                    << what << " has its box " << str(box) << " under the " << over << " " << str(cover);
            }
            EXPECT_NEAR(tip.x, control.midX(), 0.5) << what << ": the tail points at x " << tip.x;
            const bool below = pop->taildirection() == 0;
            EXPECT_TRUE(below ? tip.y >= control.maxY() - 0.5 : tip.y <= control.minY() + 0.5)
                << what << ": the tail's tip at y " << tip.y << " is not " << (below ? "below" : "above") << " it";
            // Cancelled, not lifted: a lifted touch on a lane's display opens its chooser.
            k->sendActionsForControlEvents(ControlEvent::TouchCancel);
            settle(0.5);
        }
        return seen;
    }
    // The rows the program browser shows whole ("%03d : name"), in order, each checked against
    // the bank's program of that row: numbered from 000, in the User bank from 001.
    std::vector<std::string> browserRows(int bank) {
        std::vector<Label*> rows;
        findLabels(headless->window(), [](Label& l) {
            for (const View* v = &l; v; v = v->superview())
                if (v->className() == "QZProgramListViewCell") return true;
            return false;
        }, rows);
        std::vector<std::string> texts;
        const ProgramProcessor& programs = ProgramProcessor::sharedInstance();
        for (Label* l : rows) {
            texts.push_back(l->text());
            const std::string& t = l->text();
            const int row = std::atoi(t.c_str()) - (bank == 3 ? 1 : 0);
            EXPECT_TRUE(t.size() > 6 && t.compare(3, 3, " : ") == 0 && t.substr(6) == programs.programName(bank, row))
                << "bank " << bank << " row " << row << ": \"" << t << "\"";
        }
        std::sort(texts.begin(), texts.end());
        return texts;
    }
    // A User program under a name as long as a program name can be, saved as the browser's Save As
    // saves one; then the first start's program again.
    void saveUserProgramWithLongName() {
        ProgramProcessor& programs = ProgramProcessor::sharedInstance();
        const OneProgram first = programs.currentProgram();
        GeneralProgramListViewModel(&programs).saveProgramAs("Slow Evening Strings Through A Long Filter Sweep");
        programs.selectProgram(first.bank, first.index);
        settle();
    }
    void topBarPopovers(const std::string& prefix) {
        saveUserProgramWithLongName();
        const View* b = press(headerViewController::kTagSettings);
        look(prefix + "-settings", b);
        dismiss();
        b = press(headerViewController::kTagInformation);
        look(prefix + "-information", b);
        dismiss();
        // The program browser as the program box opens it, over the banks of the build's presets:
        // the current program's tab, then every other bank's.
        ASSERT_NE(bar(), nullptr);
        auto box = bar()->programBox();
        ASSERT_NE(box, nullptr);
        headless->tap(headless->centreOf(*box));
        settle();
        look(prefix + "-programs", box.get());
        const std::vector<std::string> factory = browserRows(0);
        ASSERT_GE(factory.size(), 2u) << prefix;
        EXPECT_EQ(factory[0], "000 : Warm Init");
        EXPECT_EQ(factory[1], "001 : Velvet Poly");
        for (const auto& [tab, bank] : std::vector<std::pair<std::string, int>>{{"Rev1", 1}, {"Rev2", 2}, {"User", 3}}) {
            View* title = headless->labelWithText(tab);
            if (!title) {
                ADD_FAILURE() << prefix << ": no " << tab << " tab";
                continue;
            }
            headless->tap(headless->centreOf(*title));
            settle();
            look(prefix + "-programs-" + tab, box.get());
            EXPECT_FALSE(browserRows(bank).empty()) << prefix << " " << tab;
        }
        dismiss();
        b = press(headerViewController::kTagSave);
        look(prefix + "-save-as", b);
        dismiss();
    }
    // The scale chooser opens upwards from the surface and leaves the top bar in view.
    void checkClearOfTopBar(const std::string& name) {
        const View& top = *root->headerViewController()->view();
        const double barBottom = top.convertRectToView(top.bounds(), nullptr).maxY();
        for (PopoverPresentationController* pc : PopoverPresentationController::presentedIn(headless->window()))
            EXPECT_GE(pc->frameInWindow().minY(), barBottom) << name << ": the pop-over covers the top bar";
    }
    void arpPopovers(const std::string& prefix, int arpPage) {
        post("NotificationOfChangePage", "page", arpPage);
        if (View* cell = control(90)) {
            headless->tap(headless->centreOf(*cell));
            settle();
            look(prefix + "-parameter-chooser", cell);
            dismiss();
        } else {
            ADD_FAILURE() << prefix << ": no Parameter 1 cell";
        }
        if (View* row = control(1006)) {
            const Point p = headless->centreOf(*row);
            headless->touch(8, TouchPhase::Began, p);
            settle(1.0);
            headless->touch(8, TouchPhase::Ended, p);
            settle();
            look(prefix + "-row-menu", row);
            dismiss();
        } else {
            ADD_FAILURE() << prefix << ": no row button";
        }
    }
    void surfaces(const std::string& prefix, bool pad) {
        for (int skin : {0, 1, 2}) {
            post("NotificationOfChangedSkinNo", "skin", skin);
            post("NotificationOfChangeKeyOrPadMode", "mode", 1);
            look(prefix + "-xy-skin" + std::to_string(skin));
            if (pad) {
                post("NotificationOfChangeKeyOrPadMode", "mode", 2);
                look(prefix + "-big-keyboard-skin" + std::to_string(skin));
            }
            post("NotificationOfChangeKeyOrPadMode", "mode", 0);
        }
        post("NotificationOfChangedSkinNo", "skin", 0);
        // The scale chooser, from the pad screen's scale display.
        post("NotificationOfChangeKeyOrPadMode", "mode", 1);
        auto* surface = dynamic_cast<Y3KeyboardViewController*>(root->keyboardViewController().get());
        ASSERT_NE(surface, nullptr);
        surface->scaleLabelPushed();
        settle();
        look(prefix + "-scale-chooser");
        checkClearOfTopBar(prefix + "-scale-chooser");
        dismiss();
        post("NotificationOfChangeKeyOrPadMode", "mode", 0);
    }

    void phoneTour(const std::string& prefix, Size size) {
        open(false, size);
        panelPages(prefix, {{8, "synth"}, {9, "vcf"}, {10, "effect"}, {11, "arp"}});
        topBarPopovers(prefix);
        arpPopovers(prefix, 11);
        surfaces(prefix, false);
        // The keyboard bar's scale button opens the chooser over the keyboard.
        post("NotificationOfChangePage", "page", 8);
        if (View* scale = control(1015)) {
            headless->tap(headless->centreOf(*scale));
            settle();
            look(prefix + "-scale-chooser-from-bar", scale);
            checkClearOfTopBar(prefix + "-scale-chooser-from-bar");
            dismiss();
        } else {
            ADD_FAILURE() << prefix << ": no scale button";
        }
        EXPECT_GE(screens, 19);
        EXPECT_GT(labels, 200);
        EXPECT_GE(popoversChecked, 11);
    }

    platform::RunLoop loop{{true}};
    platform::ScopedMainRunLoop scope{loop};
    AppEnvironment& env = tourEnvironment();
    AppEnvironment* saved = nullptr;
    std::unique_ptr<HeadlessWindow> headless;
    std::shared_ptr<::ViewController> root;
    int screens = 0;
    int labels = 0;
    int popoversChecked = 0;
};

TEST_F(ScreenTour, TabletScreensShowEveryTextWhole) {
    open(true);
    panelPages("tablet", {{8, "synth"}, {11, "arp"}});
    topBarPopovers("tablet");
    arpPopovers("tablet", 11);
    surfaces("tablet", true);
    EXPECT_GE(screens, 19);
    EXPECT_GE(popoversChecked, 10);
    EXPECT_GT(labels, 200);
}

// The phone at its canvas size and at 667 x 375, where `--layout phone` first opens.
TEST_F(ScreenTour, PhoneScreensShowEveryTextWhole) { phoneTour("phone", {736, 414}); }
TEST_F(ScreenTour, Phone667x375ScreensShowEveryTextWhole) { phoneTour("phone-667x375", {667, 375}); }

// The phone at the two screen sizes the layout is fitted to and the tablet, at one and two pixels
// a point: every value pop-up of every page lies on the screen, clear of the top bar, the keyboard
// bar and the keys that lie over the panel, and points at its control, and
// the settings and Save As pop-overs show their texts whole.
TEST_F(ScreenTour, ValuePopUpsFitTheScreenAndPointAtTheirControls) {
    struct Case {
        bool pad;
        Size size;
        std::vector<int> pages;
    } cases[] = {
        {false, {667, 375}, {8, 9, 10, 11}},
        {false, {736, 414}, {8, 9, 10, 11}},
        {true, {1024, 768}, {8, 11}},
    };
    for (const Case& c : cases) {
        for (double scale : {1.0, 2.0}) {
            open(c.pad, c.size, scale);
            const std::string name = std::string(c.pad ? "tablet " : "phone ") + str(Rect{{0, 0}, c.size}) + " @" +
                                     std::to_string(int(scale)) + "x";
            int seen = 0;
            for (int tag : c.pages) {
                post("NotificationOfChangePage", "page", tag);
                seen += valuePopUps(name + " page " + std::to_string(tag));
            }
            EXPECT_GT(seen, c.pad ? 100 : 120) << name;
            if (!c.pad) {
                const View* b = press(headerViewController::kTagSettings);
                look(name + " settings", b, false);
                dismiss();
                b = press(headerViewController::kTagSave);
                look(name + " save-as", b, false);
                dismiss();
            }
            TearDown();
        }
    }
}

// The small texts on pale or dark grounds read at 3:1 at least, measured in the drawn pixels at
// one and two pixels a point: the note names on the keys, the names of the tablet's step lanes
// in their displays, the kit demonstration's hint.
TEST_F(ScreenTour, SmallTextsStandOutFromTheirGround) {
    // Drawn once, then every text found is measured in that picture.
    const auto expectLegible = [this](const std::string& where, const std::vector<std::pair<std::string, Rect>>& texts,
                                      size_t atLeast) {
        headless->render(true);
        const platform::gfx::Image shot = headless->snapshot();
        EXPECT_GE(texts.size(), atLeast) << where;
        for (const auto& [text, box] : texts) {
            const double ratio = drawnContrast(shot, headless->scale(), box);
            EXPECT_GE(ratio, 3.0) << where << " @" << headless->scale() << "x: \"" << text << "\" at " << ratio << ":1";
        }
    };
    const auto labels = [this](const std::function<bool(Label&)>& match) {
        std::vector<Label*> found;
        findLabels(headless->window(), match, found);
        std::vector<std::pair<std::string, Rect>> texts;
        for (Label* l : found) texts.emplace_back(l->text(), shownPart(*l));
        return texts;
    };
    const std::regex noteName("[A-G]#?-?[0-9]");
    const auto isNote = [&](Label& l) { return std::regex_match(l.text(), noteName); };
    for (double scale : {1.0, 2.0}) {
        for (bool pad : {true, false}) {
            open(pad, {}, scale);
            const std::string layout = pad ? "tablet" : "phone";
            // The keys of the surface the layout labels: the tablet's big keyboard, the phone's
            // strip. Each name on the ground right around its letters: the big keyboard's first
            // key lies under the shade of the keyboard's end.
            if (pad) post("NotificationOfChangeKeyOrPadMode", "mode", 2);
            // Drawn first: laying the strip out makes its keys' names anew.
            headless->render(true);
            std::vector<Label*> keys;
            findLabels(headless->window(), isNote, keys);
            EXPECT_GE(keys.size(), 2u) << layout;
            std::set<std::string> names;
            for (Label* key : keys) {
                names.insert(key->text());
                const double ratio = glyphContrast(*headless, *key);
                EXPECT_GE(ratio, 3.0) << layout << " keys @" << scale << "x: \"" << key->text() << "\" at " << ratio
                                      << ":1";
            }
            if (pad) {
                EXPECT_TRUE(names.count("C3") && names.count("C4") && names.count("C5")) << "the big keyboard's C names";
            }
            if (pad) {
                post("NotificationOfChangeKeyOrPadMode", "mode", 0);
                post("NotificationOfChangePage", "page", 11);
                // The lanes' names, printed in their displays, and the parameters shown beside them.
                std::vector<std::pair<std::string, Rect>> lanes;
                for (const auto& cell : page().paramDisplays()) {
                    auto* display = dynamic_cast<StringView*>(cell->knob().get());
                    if (!display) continue;
                    if (display->tag() == 1009)
                        lanes.emplace_back("lane " + std::to_string(lanes.size() + 1), shownPart(*display));
                    else if (display->tag() >= 90 && display->tag() <= 92 && !display->textLabel()->text().empty())
                        lanes.emplace_back(display->textLabel()->text(), shownPart(*display->textLabel()));
                }
                expectLegible("tablet lanes", lanes, 6);
            }
            TearDown();
        }
        usePrivateFolders();
        platform::gfx::setImageFolder(VELDRIN_IMAGE_DIR);
        saved = gAppEnvironment;
        gAppEnvironment = &env;
        Screen::setMain(Screen::tablet(1));
        headless = std::make_unique<HeadlessWindow>(Size{1024, 768}, scale);
        platform::gfx::setPreferredImageScale(scale);
        headless->setRootViewController(std::make_shared<window::KitDemoScreen>(env.host()));
        settle();
        expectLegible("kit demonstration", labels([](Label& l) { return l.text() == "tap to switch"; }), 1);
        TearDown();
    }
}

TEST_F(ScreenTour, KitDemonstrationShowsEveryTextWhole) {
    usePrivateFolders();
    platform::gfx::setImageFolder(VELDRIN_IMAGE_DIR);
    saved = gAppEnvironment;
    gAppEnvironment = &env;
    Screen::setMain(Screen::tablet(1));
    headless = std::make_unique<HeadlessWindow>(Size{1024, 768}, shotScale());
    auto kit = std::make_shared<window::KitDemoScreen>(env.host());
    headless->setRootViewController(kit);
    settle();
    look("kit-demo");
    EXPECT_GT(labels, 30);
    headless->window().setRootViewController(nullptr);
}

}  // namespace
