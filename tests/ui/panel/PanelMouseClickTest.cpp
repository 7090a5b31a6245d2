// The panel under a mouse: on every page of both layouts, every cell whose control a quick finger
// tap moves (switch faders, buttons, text cells that open a chooser, the step faders) reacts to a
// mouse click held 150 ms exactly as to that tap; a finger held as long keeps the finger's rules
// (a switch fader does not step); a mouse drag on a switch drags as a finger does. The cells come
// from the layout table as each page builds them; every touch plays on a freshly built panel.
#include "PanelTestSupport.h"

#include "ui/panel/ArpStepPanel.h"

#include "ui/controls/AnimeButton.h"
#include "ui/controls/JRVFader.h"
#include "ui/controls/StringView.h"

#include <functional>
#include <map>

namespace {

using namespace panel_test;

struct Outcome {
    int value = 0;
    std::vector<uint32_t> events;  // control events the control sent, in order
    bool presented = false;        // something was presented over the panel (a chooser)
    bool operator==(const Outcome& o) const {
        return value == o.value && events == o.events && presented == o.presented;
    }
};

std::string describe(const Outcome& o) {
    std::string s = "value " + std::to_string(o.value) + " events";
    for (uint32_t e : o.events) s += " " + std::to_string(e);
    return s + (o.presented ? " presented" : "");
}

// One cell of a page: its record's id, and which of the cells with that id it is.
struct CellRef {
    bool pad;
    int page;
    int id;
    int occurrence;
};

ParameterDisplay* findCell(PanelHarness& h, const CellRef& c) {
    int seen = 0;
    for (const auto& cell : h.page().paramDisplays())
        if (int(cell->tag()) == c.id && seen++ == c.occurrence) return cell.get();
    return nullptr;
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

// A panel as a fresh start builds it: the step panel's row choice is the one setting a tap
// leaves behind.
void forgetTaps() { platform::UserDefaults::standard().removeObjectForKey(ArpStepPanel::kRowKey); }

// The page's cells whose control takes touches, each with its tap kind.
std::vector<std::pair<CellRef, std::string>> touchableCells(bool pad, int page) {
    forgetTaps();
    PanelHarness h(pad);
    h.showPage(page);
    std::vector<std::pair<CellRef, std::string>> out;
    std::map<int, int> occurrences;
    for (const auto& cell : h.page().paramDisplays()) {
        const int id = int(cell->tag());
        const int occurrence = occurrences[id]++;
        if (!cell->knob() || cell->isHidden() || !cell->knob()->isUserInteractionEnabled()) continue;
        out.push_back({{pad, page, id, occurrence}, tapKind(*cell)});
    }
    return out;
}

using Script = std::function<TouchScript(Point aim, ParameterDisplay& cell)>;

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

// Plays a touch on a cell of a freshly built panel and reports what the control did.
Outcome play(const CellRef& c, const Script& script) {
    forgetTaps();
    PanelHarness h(c.pad);
    h.showPage(c.page);
    ParameterDisplay* cell = findCell(h, c);
    if (!cell) {
        ADD_FAILURE() << "no cell " << c.id;
        return {};
    }
    partsBase& knob = *cell->knob();
    auto log = std::make_shared<std::vector<uint32_t>>();
    for (uint32_t e : {ControlEvent::TouchDown, ControlEvent::ValueChanged, ControlEvent::TouchUpInside,
                       ControlEvent::TouchCancel})
        knob.addTarget(std::weak_ptr<void>(log), [log, e](Control&, const Event*) { log->push_back(e); }, e);
    h.headless->play(script(aim(*cell), *cell));
    h.headless->advance(0.5);
    Outcome o;
    o.value = knob.value();
    o.events = *log;
    o.presented = h.root->presentedViewController() != nullptr;
    if (o.presented) h.root->dismiss(false);
    return o;
}

// A press and release where the touch aims.
Script press(TouchSource source, double hold) {
    return [source, hold](Point p, ParameterDisplay&) {
        TouchScript s(source);
        s.down(0, p, 0).up(0, p, hold);
        return s;
    };
}

const Script untouched = [](Point, ParameterDisplay&) { return TouchScript(); };

TEST(PanelMouseClickTest, AMouseClickIsATapOnEveryTappableCellOfEveryPage) {
    struct Page {
        bool pad;
        int tag;
    };
    const Page pages[] = {{true, 8}, {true, 11}, {false, 8}, {false, 9}, {false, 10}, {false, 11}};
    std::map<std::string, int> covered;
    for (const Page& page : pages) {
        const auto cells = touchableCells(page.pad, page.tag);
        ASSERT_FALSE(cells.empty());
        for (const auto& [cell, kind] : cells) {
            if (kind.empty()) continue;
            SCOPED_TRACE((page.pad ? "tablet page " : "phone page ") + std::to_string(page.tag) + ", cell " +
                         std::to_string(cell.id) + " (" + kind + ")");
            const Outcome none = play(cell, untouched);
            const Outcome tap = play(cell, press(TouchSource::Finger, 0.03));
            const bool reacts = tap.value != none.value || tap.presented;
            // Switches and step faders always react; a button already on in on-only mode, a
            // text cell that only drags do not.
            if (kind == "switch fader" || kind == "step fader") {
                EXPECT_TRUE(reacts) << describe(tap);
            }
            if (!reacts) continue;
            ++covered[kind];
            // What a quick fingertip tap does, a mouse click held 150 ms does.
            const Outcome click = play(cell, press(TouchSource::Mouse, 0.15));
            EXPECT_EQ(click, tap) << "click: " << describe(click) << "; tap: " << describe(tap);
            if (kind == "switch fader") {
                // A finger that rests as long keeps the finger's rule: no step.
                const Outcome slow = play(cell, press(TouchSource::Finger, 0.15));
                EXPECT_EQ(slow.value, none.value) << "a finger held 150 ms does not step a switch";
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
        int dragged = 0;
        for (const auto& [cell, kind] : touchableCells(pad, tag)) {
            if (kind != "switch fader") continue;
            SCOPED_TRACE("cell " + std::to_string(cell.id));
            const Outcome none = play(cell, untouched);
            bool moved = false;
            for (double direction : {-1.0, 1.0}) {
                const auto drag = [direction](TouchSource source) -> Script {
                    return [source, direction](Point p, ParameterDisplay& c) {
                        const auto& f = static_cast<JRVFader&>(*c.knob());
                        const double travel = f.convertRectToView(f.baseBounds(), nullptr).height() + 8;
                        const Point end{p.x, p.y + direction * travel};
                        TouchScript s(source);
                        s.down(0, p, 0).drag(0, p, end, 0.1, 0.3, 10).up(0, end, 0.5);
                        return s;
                    };
                };
                const Outcome byFinger = play(cell, drag(TouchSource::Finger));
                const Outcome byMouse = play(cell, drag(TouchSource::Mouse));
                EXPECT_EQ(byMouse, byFinger) << describe(byMouse) << " / " << describe(byFinger);
                moved = moved || byMouse.value != none.value;
            }
            EXPECT_TRUE(moved) << "the drag moves the switch one way or the other";
            ++dragged;
        }
        EXPECT_GT(dragged, 0);
    }
}

}  // namespace
