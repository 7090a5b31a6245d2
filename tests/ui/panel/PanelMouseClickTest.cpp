// The panel under a mouse: on every page of both layouts, every cell whose control a quick finger
// tap moves (switch faders, buttons, text cells that open a chooser, the step faders) reacts to a
// mouse click held 150 ms exactly as to that tap; a finger held as long keeps the finger's rules
// (a switch fader does not step); a mouse drag on a switch drags as a finger does. The cells come
// from the layout table as each page builds them. Each way of touching plays on a panel of its
// own, every cell in the same order, so two ways that act alike leave their panels alike.
#include "PanelTestSupport.h"

#include "ui/panel/ArpStepPanel.h"

#include "ui/controls/AnimeButton.h"
#include "ui/controls/JRVFader.h"
#include "ui/controls/StringView.h"

#include <algorithm>
#include <functional>
#include <map>
#include <tuple>

namespace {

using namespace panel_test;

struct Outcome {
    int value = 0;
    std::vector<uint32_t> events;  // control events the control sent, in order
    bool presented = false;        // something was presented over the panel (a chooser)
    int before = 0;                // the value before the touch
    bool operator==(const Outcome& o) const {
        return value == o.value && events == o.events && presented == o.presented && before == o.before;
    }
};

std::string describe(const Outcome& o) {
    std::string s = "value " + std::to_string(o.before) + " -> " + std::to_string(o.value) + " events";
    for (uint32_t e : o.events) s += " " + std::to_string(e);
    return s + (o.presented ? " presented" : "");
}

bool inStepPanel(const ParameterDisplay& cell) {
    return cell.superview() && cell.superview()->isKindOf("arpParametersBaseView");
}

// The kind of control a cell holds, as far as taps go; "" for the ones a tap never moves
// (faders, wheels, the pitch pads). Whether a text cell or a button reacts to a tap is seen by
// tapping it.
std::string tapKind(ParameterDisplay& cell) {
    partsBase& k = *cell.knob();
    if (auto* f = dynamic_cast<JRVFader*>(&k)) {
        if (inStepPanel(cell)) return "step fader";
        return f->valueUpByTouchUp() ? "switch fader" : "";
    }
    if (dynamic_cast<AnimeButton*>(&k)) return "button";
    if (dynamic_cast<StringView*>(&k)) return "text cell";
    return "";
}

// Where a touch goes on a cell's control (window coordinates): its middle; on a step fader, the
// top of its travel, so a tap there sets the step (its middle is where the thumb already stands).
Point aim(ParameterDisplay& cell) {
    const partsBase& knob = *cell.knob();
    if (inStepPanel(cell)) {
        const auto& f = static_cast<const JRVFader&>(knob);
        return f.convertPointToView({f.bounds().midX(), f.sliderSize().height / 2 + 1}, nullptr);
    }
    return knob.convertPointToView(knob.bounds().centre(), nullptr);
}

using Script = std::function<TouchScript(Point aim, ParameterDisplay& cell)>;

// One page of a freshly started panel (the step panel's row choice, the one setting a tap
// leaves behind, forgotten first).
class Page {
public:
    Page(bool pad, int tag) : h((platform::UserDefaults::standard().removeObjectForKey(ArpStepPanel::kRowKey), pad)) {
        h.showPage(tag);
    }

    // The cells that take touches, as (id, which of the cells with that id), with their kind;
    // step faders first, buttons last (a row button changes the step faders).
    std::vector<std::tuple<int, int, std::string>> cells() {
        std::vector<std::tuple<int, int, std::string>> out;
        std::map<int, int> occurrences;
        for (const auto& cell : h.page().paramDisplays()) {
            const int id = int(cell->tag());
            const int occurrence = occurrences[id]++;
            if (!cell->knob() || cell->isHidden() || !cell->knob()->isUserInteractionEnabled()) continue;
            out.emplace_back(id, occurrence, tapKind(*cell));
        }
        const auto rank = [](const std::string& kind) { return kind == "step fader" ? 0 : kind == "button" ? 2 : 1; };
        std::stable_sort(out.begin(), out.end(),
                         [&](const auto& a, const auto& b) { return rank(std::get<2>(a)) < rank(std::get<2>(b)); });
        return out;
    }

    ParameterDisplay* find(int id, int occurrence) {
        int seen = 0;
        for (const auto& cell : h.page().paramDisplays())
            if (int(cell->tag()) == id && seen++ == occurrence) return cell.get();
        return nullptr;
    }

    // Plays a touch on a cell and reports what its control did; closes what it opened.
    Outcome play(int id, int occurrence, const Script& script) {
        ParameterDisplay* cell = find(id, occurrence);
        if (!cell) {
            ADD_FAILURE() << "no cell " << id;
            return {};
        }
        partsBase& knob = *cell->knob();
        Outcome o;
        o.before = knob.value();
        auto log = std::make_shared<std::vector<uint32_t>>();
        for (uint32_t e : {ControlEvent::TouchDown, ControlEvent::ValueChanged, ControlEvent::TouchUpInside,
                           ControlEvent::TouchCancel})
            knob.addTarget(std::weak_ptr<void>(log), [log, e](Control&, const Event*) { log->push_back(e); }, e);
        h.headless->play(script(aim(*cell), *cell));
        h.headless->advance(0.5);
        o.value = knob.value();
        o.events = *log;
        o.presented = h.root->presentedViewController() != nullptr;
        if (o.presented) h.root->dismiss(false);
        h.headless->advance(0.5);
        return o;
    }

    PanelHarness h;
};

// A press and release where the touch aims.
Script press(TouchSource source, double hold) {
    return [source, hold](Point p, ParameterDisplay&) {
        TouchScript s(source);
        s.down(0, p, 0).up(0, p, hold);
        return s;
    };
}

using Cell = std::tuple<int, int, std::string>;  // id, which of the cells with that id, kind

// Plays a touch on each of the cells in turn on one page of a fresh panel; what each did.
std::vector<Outcome> playAll(bool pad, int tag, const std::vector<Cell>& cells,
                             const std::function<Script(const std::string& kind)>& script) {
    Page page(pad, tag);
    std::vector<Outcome> out;
    for (const auto& [id, occurrence, kind] : cells) out.push_back(page.play(id, occurrence, script(kind)));
    return out;
}

// The cells of a page whose kind passes the filter.
std::vector<Cell> cellsOf(bool pad, int tag, const std::function<bool(const std::string&)>& keep) {
    std::vector<Cell> out;
    for (auto& c : Page(pad, tag).cells())
        if (keep(std::get<2>(c))) out.push_back(c);
    return out;
}

TEST(PanelMouseClickTest, AMouseClickIsATapOnEveryTappableCellOfEveryPage) {
    const std::pair<bool, int> pages[] = {{true, 8}, {true, 11}, {false, 8}, {false, 9}, {false, 10}, {false, 11}};
    std::map<std::string, int> covered;
    for (const auto& [pad, tag] : pages) {
        const auto cells = cellsOf(pad, tag, [](const std::string& kind) { return !kind.empty(); });
        ASSERT_FALSE(cells.empty());
        // What a quick fingertip tap does, a mouse click held 150 ms does; a finger held as long
        // keeps the finger's rule.
        const auto taps = playAll(pad, tag, cells, [](const std::string&) { return press(TouchSource::Finger, 0.03); });
        const auto clicks = playAll(pad, tag, cells, [](const std::string&) { return press(TouchSource::Mouse, 0.15); });
        const auto slow = playAll(pad, tag, cells, [](const std::string&) { return press(TouchSource::Finger, 0.15); });
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const auto& [id, occurrence, kind] = cells[i];
            SCOPED_TRACE((pad ? "tablet page " : "phone page ") + std::to_string(tag) + ", cell " + std::to_string(id) +
                         " (" + kind + ")");
            const Outcome& tap = taps[i];
            EXPECT_EQ(clicks[i], tap) << "click: " << describe(clicks[i]) << "; tap: " << describe(tap);
            const bool reacts = tap.value != tap.before || tap.presented;
            // Switches and step faders always react; a button already on in on-only mode and a
            // text cell that only drags do not.
            if (kind == "switch fader" || kind == "step fader") {
                EXPECT_TRUE(reacts) << describe(tap);
            }
            if (reacts) ++covered[kind];
            if (kind == "switch fader") {
                EXPECT_EQ(slow[i].value, slow[i].before) << "a finger held 150 ms does not step a switch";
            }
        }
    }
    // Every sort of tappable control was met.
    for (const char* kind : {"switch fader", "button", "text cell", "step fader"})
        EXPECT_GT(covered[kind], 0) << kind;
    std::printf("cells clicked:");
    for (auto& [kind, n] : covered) std::printf(" %d %s,", n, kind.c_str());
    std::printf("\n");
}

TEST(PanelMouseClickTest, AMouseDragOnASwitchDragsAsAFingerDoes) {
    // Every switch fader of the tablet's Synth page and the phone's filter page: a drag up and
    // one down over the whole travel, the same with the mouse as with a finger.
    for (const auto& [pad, tag] : {std::pair{true, 8}, std::pair{false, 9}}) {
        std::vector<Cell> cells;
        for (const Cell& c : cellsOf(pad, tag, [](const std::string& kind) { return kind == "switch fader"; })) {
            cells.push_back(c);
            cells.push_back(c);  // up, then down
        }
        ASSERT_FALSE(cells.empty());
        const auto drags = [&](TouchSource source) {
            int n = 0;
            return playAll(pad, tag, cells, [source, &n](const std::string&) -> Script {
                const double direction = n++ % 2 == 0 ? -1.0 : 1.0;
                return [source, direction](Point p, ParameterDisplay& c) {
                    const auto& f = static_cast<JRVFader&>(*c.knob());
                    const double travel = f.convertRectToView(f.baseBounds(), nullptr).height() + 8;
                    const Point end{p.x, p.y + direction * travel};
                    TouchScript s(source);
                    s.down(0, p, 0).drag(0, p, end, 0.1, 0.3, 10).up(0, end, 0.5);
                    return s;
                };
            });
        };
        const auto byFinger = drags(TouchSource::Finger);
        const auto byMouse = drags(TouchSource::Mouse);
        for (std::size_t i = 0; i < cells.size(); i += 2) {
            SCOPED_TRACE("cell " + std::to_string(std::get<0>(cells[i])));
            for (std::size_t k : {i, i + 1})
                EXPECT_EQ(byMouse[k], byFinger[k]) << describe(byMouse[k]) << " / " << describe(byFinger[k]);
            EXPECT_TRUE(byMouse[i].value != byMouse[i].before || byMouse[i + 1].value != byMouse[i + 1].before)
                << "the drag moves the switch one way or the other";
        }
    }
}

// The mouse wheel scrolls what a drag scrolls, and the panel's pages do not scroll: a turn over any
// control of any page (faders, knobs, wheels, switches, buttons) is taken by nothing and moves
// nothing.
TEST(PanelMouseClickTest, TheWheelMovesNoControl) {
    const std::pair<bool, int> pages[] = {{true, 8}, {true, 11}, {false, 8}, {false, 9}, {false, 10}, {false, 11}};
    for (const auto& [pad, tag] : pages) {
        Page page(pad, tag);
        const auto cells = page.cells();
        ASSERT_FALSE(cells.empty());
        for (const auto& [id, occurrence, kind] : cells) {
            SCOPED_TRACE((pad ? "tablet page " : "phone page ") + std::to_string(tag) + ", cell " + std::to_string(id));
            ParameterDisplay* cell = page.find(id, occurrence);
            ASSERT_NE(cell, nullptr);
            partsBase& knob = *cell->knob();
            auto events = std::make_shared<int>(0);
            for (uint32_t e : {ControlEvent::TouchDown, ControlEvent::ValueChanged, ControlEvent::TouchUpInside})
                knob.addTarget(std::weak_ptr<void>(events), [events](Control&, const Event*) { ++*events; }, e);
            const int before = knob.value();
            for (double notches : {3.0, -3.0, 0.5}) EXPECT_FALSE(page.h.headless->wheel(aim(*cell), notches));
            page.h.headless->advance(0.5);
            EXPECT_EQ(knob.value(), before);
            EXPECT_EQ(*events, 0);
            EXPECT_EQ(page.h.root->presentedViewController(), nullptr);
        }
    }
}

// The arpeggiator's step count is a fader of the same record kind as the step panel's faders
// (kind 2 on the tablet, 8 on the phone): a click, and a quick finger tap, put either where the
// pointer is. A drag keeps moving the step count by the finger's travel.
TEST(PanelMouseClickTest, AClickOnTheStepCountSetsItAsAClickSetsAStep) {
    constexpr int kStepCount = 86;
    for (const bool pad : {true, false}) {
        SCOPED_TRACE(pad ? "tablet" : "phone");
        Page page(pad, 11);
        ParameterDisplay* count = page.find(kStepCount, 0);
        ParameterDisplay* step = nullptr;
        for (const auto& cell : page.h.page().paramDisplays())
            if (!step && inStepPanel(*cell) && cell->knob() && !cell->isHidden()) step = cell.get();
        ASSERT_NE(count, nullptr);
        ASSERT_NE(step, nullptr);
        EXPECT_EQ(page.h.page().getParts(kStepCount)->type(), pad ? 2 : 8);
        for (ParameterDisplay* cell : {count, step}) {
            auto& fader = static_cast<JRVFader&>(*cell->knob());
            SCOPED_TRACE(cell == count ? "step count" : "step " + std::to_string(cell->tag()));
            const int lo = fader.minValue(), hi = fader.maxValue();
            // Where the thumb stands for a value, a third of a value towards the higher one.
            const auto pointOf = [&](int v) {
                const Rect thumb = fader.calcSwitchImageRect(v);
                const double third = fader.baseBounds().height() / double(hi - lo) / 3;
                return fader.convertPointToView({thumb.midX(), thumb.midY() + (fader.inverted() ? third : -third)}, nullptr);
            };
            for (const int target : {hi, lo, lo + (hi - lo) / 3, hi - 1}) {
                for (const auto& [source, hold] : {std::pair{TouchSource::Mouse, 0.15}, std::pair{TouchSource::Finger, 0.03}}) {
                    SCOPED_TRACE(std::to_string(target) + (source == TouchSource::Mouse ? " by a click" : " by a tap"));
                    const Point p = pointOf(target);
                    TouchScript s(source);
                    s.down(0, p, 0).up(0, p, hold);
                    page.h.headless->play(s);
                    page.h.headless->advance(0.5);
                    EXPECT_EQ(int(fader.value()), target);
                    if (cell == count) {
                        EXPECT_NEAR(page.h.host().getParameter(kStepCount), float(target - lo) / float(hi - lo), 1e-6);
                    }
                }
            }
        }
        // A drag on the step count still moves it by the pointer's travel: one that starts at the
        // top of the travel with the count at its lowest raises it a few values, not to the top.
        auto& fader = static_cast<JRVFader&>(*count->knob());
        const Point bottom = fader.convertPointToView(fader.calcSwitchImageRect(fader.minValue()).centre(), nullptr);
        TouchScript click(TouchSource::Mouse);
        click.down(0, bottom, 0).up(0, bottom, 0.15);
        page.h.headless->play(click);
        page.h.headless->advance(0.5);
        ASSERT_EQ(int(fader.value()), fader.minValue());
        const Point top = fader.convertPointToView(fader.calcSwitchImageRect(fader.maxValue()).centre(), nullptr);
        const Point end{top.x, top.y - 20};
        TouchScript drag(TouchSource::Mouse);
        drag.down(0, top, 0).drag(0, top, end, 0.1, 0.3, 10).up(0, end, 0.5);
        page.h.headless->play(drag);
        page.h.headless->advance(0.5);
        EXPECT_GT(int(fader.value()), fader.minValue()) << "dragged up";
        EXPECT_LT(int(fader.value()), fader.minValue() + 6) << "by the travel, not to the pointer";
    }
}

}  // namespace
