#include "ui/panel/PanelLegends.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace panel_layout {

namespace gfx = platform::gfx;
using gfx::TextAlignment;

const char* const kLegendFont = "AvenirNextCondensed-DemiBold";
const char* const kTitleFont = "Futura-Bold";

namespace {

// The least space between the names of neighbouring controls.
constexpr double kLegendGap = 3;

double textWidth(const std::string& text, double size, const char* font, double spacing) {
    return gfx::measureText(text, gfx::Font(font, size), spacing).width;
}

int sectionAt(int screen, Point p) {
    for (size_t k = 0; k < sections().size(); ++k) {
        const Section& s = sections()[k];
        if (s.screen == screen && s.frame.contains(p)) return int(k);
    }
    return -1;
}

// A legend in the page's type. Names that stand in a row with their neighbours' (a fader's name,
// a two-position switch's names) carry the line of the row they stand on; the others -1.
struct Placed {
    PrintedText text;
    int line = -1;
};

Placed legend(std::string text, const Rect& box, int line = -1, TextAlignment align = TextAlignment::Centre,
              Ink ink = Ink::Print) {
    Placed p;
    p.text.text = std::move(text);
    p.text.box = box;
    p.text.font = kLegendFont;
    p.text.alignment = align;
    p.text.ink = ink;
    p.line = line;
    return p;
}

// The rows of a group of records: records of one section and one sort of control (faders,
// switches, others) whose frames overlap in height, joined through their neighbours.
std::vector<int> rowsOf(const std::vector<const PartsPoss*>& records, const std::vector<Rect>& frames,
                        const std::vector<int>& section) {
    std::vector<int> sort;
    for (const PartsPoss* r : records) {
        const KindGeometry g = kindGeometry(r->partsType());
        sort.push_back(g.fader ? 0 : g.switchLike ? 1 : 2);
    }
    std::vector<int> row(records.size());
    for (size_t i = 0; i < row.size(); ++i) row[i] = int(i);
    for (bool changed = true; changed;) {
        changed = false;
        for (size_t i = 0; i < row.size(); ++i)
            for (size_t j = 0; j < row.size(); ++j) {
                const Rect &a = frames[i], &b = frames[j];
                if (row[j] <= row[i] || section[j] != section[i] || sort[j] != sort[i] || a.isEmpty() ||
                    b.isEmpty() || !(b.y() < a.maxY() && a.y() < b.maxY()))
                    continue;
                row[j] = row[i];
                changed = true;
            }
    }
    return row;
}

// One size and spacing for every name on one line of one row: the largest of a few steps at
// which neighbouring names keep kLegendGap between them and every name stays inside its section
// clear of the frame line. The letters close up a little before the size falls, never so far that
// the space between two words closes.
void fitRows(std::vector<Placed>& placed, const std::vector<int>& rowOfText, int screen) {
    struct Step {
        double size, spacing;
    };
    static const Step steps[] = {{9, 0.3}, {9, 0.15}, {9, 0}, {8.75, 0}, {8.5, 0}, {8.25, 0}, {8, 0}, {8, -0.15}};
    std::map<std::pair<int, int>, std::vector<size_t>> lines;
    for (size_t k = 0; k < placed.size(); ++k)
        if (placed[k].line >= 0) lines[{rowOfText[k], placed[k].line}].push_back(k);
    for (auto& [key, members] : lines) {
        std::sort(members.begin(), members.end(),
                  [&](size_t a, size_t b) { return placed[a].text.box.midX() < placed[b].text.box.midX(); });
        const Step* chosen = &steps[std::size(steps) - 1];
        for (const Step& st : steps) {
            std::vector<double> w;
            for (size_t k : members) w.push_back(textWidth(placed[k].text.text, st.size, kLegendFont, st.spacing));
            bool fits = true;
            for (size_t m = 0; m < members.size() && fits; ++m) {
                const PrintedText& t = placed[members[m]].text;
                if (m + 1 < members.size())
                    fits = (w[m] + w[m + 1]) / 2 + kLegendGap <= placed[members[m + 1]].text.box.midX() - t.box.midX();
                const int sec = sectionAt(screen, t.box.centre());
                if (fits && sec >= 0) {
                    const Rect inside = sections()[size_t(sec)].frame.inset(2, 2);
                    fits = t.box.midX() - w[m] / 2 >= inside.x() && t.box.midX() + w[m] / 2 <= inside.maxX();
                }
            }
            if (fits) {
                chosen = &st;
                break;
            }
        }
        for (size_t k : members) {
            placed[k].text.size = chosen->size;
            placed[k].text.spacing = chosen->spacing;
        }
    }
}

// The names of a switch's positions, with the leader lines of the side legends.
void switchLegends(std::vector<Placed>& out, std::vector<Leader>& leaders, const Rect& f, const Legend& lg, int kind,
                   double thumbH, bool phone) {
    const KindGeometry g = kindGeometry(kind);
    const int n = int(lg.positions.size());
    if (n < 2) return;
    auto nameAt = [&](int fromTop) -> const std::string& {
        return g.inverted ? lg.positions[size_t(fromTop)] : lg.positions[size_t(n - 1 - fromTop)];
    };
    const double lw = std::max(f.width() + 10, 34.0);
    if (lg.side == LegendSide::Stack) {
        out.push_back(legend(nameAt(0), Rect{f.midX() - lw / 2, f.y() - 10.5, lw, 10}, 0));
        out.push_back(legend(nameAt(n - 1), Rect{f.midX() - lw / 2, f.maxY() + 0.5, lw, 10}, 1));
        if (!lg.label.empty())
            out.push_back(legend(lg.label, Rect{f.midX() - lw / 2, f.maxY() + 10.5, lw, 10}, 2, TextAlignment::Centre,
                                 Ink::Faint));
        return;
    }
    // Side legends: each name level with its position, spread to a readable pitch when the
    // positions stand closer than a line.
    const double pitch = g.travel / (n - 1);
    const double line = 10;
    const double spread = std::max(pitch, line);
    const double first = f.y() + thumbH / 2;                         // centre of the top position
    const double firstText = first + (pitch - spread) * (n - 1) / 2;  // centred on the same middle
    const bool right = lg.side == LegendSide::Right;
    const double thumbW = phone ? 22 : 30;
    const double edge = right ? f.x() + thumbW + 1 : f.x() - 1;
    for (int k = 0; k < n; ++k) {
        const double yPos = first + pitch * k, yText = firstText + spread * k;
        const double x1 = right ? edge + 3 : edge - 3;
        leaders.push_back({Point{edge, yPos}, Point{x1, yText}});
        Rect tr = right ? Rect{x1 + 1.5, yText - 5, 60, 10} : Rect{x1 - 61.5, yText - 5, 60, 10};
        Placed p = legend(nameAt(k), tr, -1, right ? TextAlignment::Left : TextAlignment::Right);
        p.text.size = lg.size;
        out.push_back(p);
    }
}

// What one record prints. `f`: the control's frame.
void recordTexts(std::vector<Placed>& out, std::vector<Leader>& leaders, const PartsPoss& r, const Rect& f,
                 int occurrence, const ImageSizeLookup& imageSize) {
    const bool phone = isPhoneScreen(r.screenno());
    const int kind = r.partsType();
    const Legend* lg = legendFor(r.screenno(), r.index(), occurrence);
    const Size pic = imageSize(pictureName(r));
    const KindGeometry g = kindGeometry(kind);
    const double lw = phone ? 36 : 40;

    if (kind == 2 || kind == 8) {
        if (lg && !lg->label.empty()) {
            const double cx = f.x() + pic.width / 2;
            out.push_back(legend(lg->label, Rect{cx - lw / 2, f.maxY() + 0.5, lw, 11}, 1));
        }
    } else if (g.switchLike) {
        if (lg) switchLegends(out, leaders, f, *lg, kind, pic.height, phone);
    } else if (kind == 14) {
        // The wheel's name over it, its ends above and below its well: the section's frame
        // stands close to its right and the mode button's name under its left.
        const double cx = f.x() + pic.width / 2;
        out.push_back(legend(phone ? "OCT" : "TRANS", Rect{cx - 20, f.y() - 23, 40, 10}));
        out.push_back(legend("+2", Rect{cx - 10, f.y() - 12.5, 20, 10}));
        out.push_back(legend("-2", Rect{cx - 10, f.y() + pic.height + 2.5, 20, 10}));
    } else if (kind == 15 || kind == 17) {
        if (r.screenno() != 10 && lg && !lg->label.empty())
            out.push_back(legend(lg->label, Rect{f.midX() - lw / 2, f.maxY() + 2, lw, 10}));
    } else if (kind == 18) {
        if (r.index() == 1009 && lg) {
            Placed p = legend(lg->label, f.inset(phone ? 3 : 1, 0), -1, TextAlignment::Left, Ink::Display);
            p.text.font = "Courier";
            p.text.size = phone ? 15.3 : 9.0;
            p.text.spacing = phone ? 0.7 : 0.2;
            p.text.inDisplay = true;
            out.push_back(p);
        } else if (lg && !lg->label.empty()) {
            // iPad: the upper cell's name above it, the lower one's below; iPhone: beside them.
            if (phone) {
                out.push_back(legend(lg->label, Rect{f.x() - 44, f.midY() - 5, 40, 10}, -1, TextAlignment::Right));
            } else {
                const bool above = r.index() == 67;
                out.push_back(legend(lg->label, above ? Rect{f.x() - 8, f.y() - 12.5, f.width() + 16, 10}
                                                      : Rect{f.x() - 8, f.maxY() + 2.5, f.width() + 16, 10}));
            }
        }
    } else if (kind == 20) {
        if (r.index() == 1002) {
            out.push_back(legend(std::to_string(occurrence + 1),
                                 Rect{f.midX() - 8, phone ? f.y() - 11.5 : f.maxY() + 1, 16, 10}));
        } else if (r.index() == 1001) {
            out.push_back(legend("POWER", Rect{f.midX() - 20, f.maxY() + 1, 40, 10}));
        }
    }
}

// The records a page shows in the groups they are printed in: the page's own (without the bare
// records), and on the Arp pages one row of step sliders, the glide control and the step LEDs (a
// group's names share their rows only within it).
std::vector<std::vector<const PartsPoss*>> recordGroups(int screen) {
    std::vector<std::vector<const PartsPoss*>> groups(1);
    for (const PartsPoss* r : PartsPoss::getScreenParts(screen))
        if (r->partsType() != 0) groups[0].push_back(r);
    if (screen == 1 || screen == 5) {
        const int steps = screen == 1 ? 2 : 8, leds = screen == 1 ? 3 : 9;
        groups.push_back(PartsPoss::getScreenPartsInRange(steps, 94, 16));
        groups.push_back(PartsPoss::getScreenParts(steps, 226));
        groups.push_back(PartsPoss::getScreenParts(leds));
    }
    return groups;
}

}  // namespace

gfx::TextStyle PrintedText::style() const {
    gfx::TextStyle s;
    s.font = gfx::Font(font, size);
    s.alignment = alignment;
    s.letterSpacing = spacing;
    s.truncation = gfx::Truncation::None;
    return s;
}

double titleSize(int screen) { return isPhoneScreen(screen) ? 9.0 : 10.0; }

Rect titleGap(const Section& s) {
    const double size = titleSize(s.screen);
    const double w = textWidth(s.title, size, kTitleFont, kTitleSpacing) + 12;
    return Rect{s.frame.x() + 12, s.frame.y() - size * 0.7, w, size * 1.4};
}

std::vector<const PartsPoss*> printedRecords(int screen) {
    std::vector<const PartsPoss*> out;
    for (const auto& group : recordGroups(screen)) out.insert(out.end(), group.begin(), group.end());
    return out;
}

Rect pictureArea(const PartsPoss& record, const ImageSizeLookup& imageSize) {
    const Rect f = controlFrame(record, imageSize);
    const Size pic = imageSize(pictureName(record));
    if (record.partsType() == 14) return Rect{f.x(), f.y(), f.width(), pic.height};
    // A switch's lever can be narrower than the control (the iPhone's).
    if (kindGeometry(record.partsType()).switchLike) return Rect{f.x(), f.y(), pic.width, f.height()};
    if (record.partsType() == 18) return f.inset(-2, -1.5);
    return f;
}

PagePrint pagePrint(int screen, const ImageSizeLookup& imageSize) {
    PagePrint out;
    for (size_t k = 0; k < sections().size(); ++k) {
        const Section& s = sections()[k];
        if (s.screen != screen || s.title.empty()) continue;
        const Rect gap = titleGap(s);
        PrintedText t;
        t.text = s.title;
        t.box = Rect{gap.x() + 6, gap.y() - 1, gap.width() - 12, gap.height() + 2};
        t.font = kTitleFont;
        t.size = titleSize(screen);
        t.spacing = kTitleSpacing;
        t.alignment = TextAlignment::Left;
        t.section = int(k);
        t.title = true;
        out.texts.push_back(t);
    }
    auto printGroup = [&](const std::vector<const PartsPoss*>& records) {
        std::vector<Rect> frames;
        std::vector<int> section;
        for (const PartsPoss* r : records) {
            frames.push_back(controlFrame(*r, imageSize));
            section.push_back(sectionAt(screen, frames.back().centre()));
        }
        const std::vector<int> rows = rowsOf(records, frames, section);
        std::vector<Placed> placed;
        std::vector<int> rowOfText, sectionOfText;
        std::map<int, int> seen;
        for (size_t i = 0; i < records.size(); ++i) {
            const size_t first = placed.size();
            recordTexts(placed, out.leaders, *records[i], frames[i], seen[records[i]->index()]++, imageSize);
            for (size_t k = first; k < placed.size(); ++k) placed[k].text.owner = frames[i];
            rowOfText.resize(placed.size(), rows[i]);
            sectionOfText.resize(placed.size(), section[i]);
        }
        fitRows(placed, rowOfText, screen);
        for (size_t k = 0; k < placed.size(); ++k) {
            placed[k].text.section = sectionOfText[k];
            out.texts.push_back(std::move(placed[k].text));
        }
    };
    for (const auto& group : recordGroups(screen)) printGroup(group);
    return out;
}

}  // namespace panel_layout
