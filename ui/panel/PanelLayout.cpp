/*
 * Holds the front panel's static layout data and the rules that turn a layout record into a frame.
 * The data are section boxes with titles per screen, printed legends per control id with phone
 * overrides, and a geometry per control kind. legendFor picks a legend by screen, id and
 * occurrence. controlFrame sizes a record from its kind and its image sizes (through the caller's
 * lookup), and offsets step controls by the step panel's origin.
 */
#include "ui/panel/PanelLayout.h"

#include <map>
#include <utility>

namespace panel_layout {

const std::vector<Section>& sections() {
    // Each entry is a screen number, a box given as x, y, width and height, and a title. Screens 0
    // and 1 are the iPad pages and 4 to 7 the iPhone pages; an empty title draws none.
    static const std::vector<Section> table = {
        // iPad Synth page: upper band y 14..230, lower band 240..430.
        {0, {16, 14, 134, 216}, "VOICE"},
        {0, {156, 14, 210, 216}, "VCO 1"},
        {0, {372, 14, 114, 216}, "S/H"},
        {0, {492, 14, 128, 216}, "LFO"},
        {0, {626, 14, 210, 216}, "VCO 2"},
        {0, {16, 240, 134, 190}, "CONTROL"},
        {0, {156, 240, 160, 190}, "MIXER"},
        {0, {324, 240, 194, 190}, "VCF"},
        {0, {526, 240, 98, 190}, "HPF DRIVE"},
        {0, {630, 240, 86, 190}, "VCA"},
        {0, {722, 240, 286, 190}, "ENVELOPES"},
        // The power lamp's box in the maker's corner, centred on the lamp and its name.
        {0, {935, 104, 60, 72}, ""},
        // iPad Arp page: upper band 14..230, effects 250..452.
        {1, {16, 14, 170, 216}, "ARPEGGIATOR"},
        {1, {192, 14, 202, 216}, "LANES"},
        {1, {402, 14, 606, 216}, "STEP SEQUENCER"},
        {1, {16, 250, 122, 202}, "DISTORTION"},
        {1, {144, 250, 158, 202}, "PHASER"},
        {1, {308, 250, 138, 202}, "CHORUS"},
        {1, {452, 250, 158, 202}, "EQ"},
        {1, {616, 250, 150, 202}, "DELAY"},
        {1, {772, 250, 122, 202}, "REVERB"},
        {1, {900, 250, 108, 202}, "MASTER"},
        // iPhone Synth page.
        {4, {6, 48, 118, 258}, ""},  // untitled: the cells' names stand where a title would
        {4, {130, 48, 198, 258}, "VCO 1"},
        {4, {332, 48, 196, 258}, "VCO 2"},
        {4, {532, 48, 100, 258}, "S/H"},
        {4, {636, 48, 96, 258}, "VOICE"},
        // iPhone Arp page.
        {5, {4, 48, 192, 258}, "ARPEGGIATOR"},
        {5, {200, 48, 434, 116}, "LANES"},
        {5, {638, 48, 94, 116}, "GLIDE"},
        {5, {200, 166, 532, 146}, "STEP SEQUENCER"},
        // iPhone Effect page.
        {6, {4, 48, 164, 122}, "DISTORTION"},
        {6, {172, 48, 124, 122}, "MASTER"},
        {6, {300, 48, 170, 122}, "DELAY"},
        {6, {4, 178, 169, 128}, "PHASER"},
        {6, {176, 178, 172, 128}, "CHORUS"},
        {6, {352, 178, 158, 128}, "EQ"},
        {6, {514, 178, 218, 128}, "REVERB"},
        // iPhone VCF page.
        {7, {4, 48, 84, 258}, "LFO"},
        {7, {90, 48, 128, 258}, "MIXER"},
        {7, {222, 48, 162, 258}, "VCF"},
        {7, {386, 48, 69, 258}, "DRIVE"},
        {7, {457, 48, 68, 258}, "VCA"},
        {7, {527, 48, 205, 258}, "ENVELOPES"},
    };
    return table;
}

namespace {

using L = Legend;
// One stacked legend shared by the plain off/on switches listed below.
const L kOffOn{"", {"OFF", "ON"}, LegendSide::Stack};

// Legends by id, the same on both devices unless a screen has its own below.
const std::map<int, Legend>& byId() {
    // Built once on the first call. An id absent here gets no legend unless a rule in legendFor
    // supplies one.
    static const std::map<int, Legend> table = {
        {0, {"", {"WHITE", "PINK"}}},
        {1, {"PORTA", {}}},
        {2, {"MODE", {}}},
        {3, {"", {}}},
        {4, {"VIB", {}}},
        {5, {"TUNE", {}}},
        {6, {"FINE", {}}},
        {7, {"FM 1", {}}},
        {8, {"FM 2", {}}},
        {9, {"PW", {}}},
        {10, {"PWM", {}}},
        {11, {"", {"SIN", "SQR"}}},
        {12, {"", {"S/H", "ADSR"}}},
        {13, {"", {"SIN", "ADSR"}}},
        {14, {"", {"AUDIO", "LOW"}}},
        {15, {"TUNE", {}}},
        {16, {"FINE", {}}},
        {17, {"FM 1", {}}},
        {18, {"FM 2", {}}},
        {19, {"PW", {}}},
        {20, {"PWM", {}}},
        {21, {"", {"SIN", "S/H M"}}},
        {22, {"", {"S/H", "ADSR"}}},
        {23, {"", {"SIN", "ADSR"}}},
        {24, {"", {"FREE", "SYNC"}}},
        {25, {"RATE", {}}},
        {26, {"", {"FREE", "TEMPO"}}},
        {28, {"", {"FREE", "KEY"}}},
        {29, {"SRC 1", {}}},
        {30, {"SRC 2", {}}},
        {31, {"LAG", {}}},
        {32, {"", {"SAW", "PULSE"}}},
        {33, {"", {"NOISE", "PULSE"}}},
        {34, {"", {"LFO", "KEY"}}},
        {35, {"NOISE", {}}},
        {36, {"VCO 1", {}}},
        {37, {"VCO 2", {}}},
        {38, {"", {"NOISE", "RING"}}},
        {39, {"", {"SAW", "PULSE"}}},
        {40, {"", {"SAW", "PULSE"}}},
        {41, {"FREQ", {}}},
        {42, {"RES", {}}},
        {43, {"", {"I", "II", "III"}, LegendSide::Right}},
        {44, {"MOD 1", {}}},
        {45, {"MOD 2", {}}},
        {46, {"ENV", {}}},
        {47, {"", {"KEY", "S/H M"}}},
        {48, {"", {"S/H", "SIN"}}},
        {49, {"", {"ADSR", "AR"}}},
        {50, {"HPF", {}}},
        {52, {"DRIVE", {}}},
        {53, {"EG AMT", {}}},
        {54, {"", {"AR", "ADSR"}}},
        {55, {"A", {}}},
        {56, {"D", {}}},
        {57, {"S", {}}},
        {58, {"R", {}}},
        {59, {"A", {}}},
        {60, {"R", {}}},
        {61, {"", {"GATE", "LFO"}}},
        {62, {"", {"KEY", "AUTO"}}},
        {63, {"", {"GATE", "LFO"}}},
        {64, {"", {"MONO", "LEGATO", "DUO", "POLY"}, LegendSide::Left}},
        {65, {"DETUNE", {}}},
        {66, {"SPREAD", {}}},
        {67, {"UNISON", {}}},
        {68, {"VOICES", {}}},
        {69, {"", {"VCA", "VCF"}}},
        {70, {"VELO", {}}},
        {77, kOffOn},
        {78, kOffOn},
        {79, kOffOn},
        {80, kOffOn},
        {81, kOffOn},
        {82, kOffOn},
        {84, {"", {"OFF", "ON", "LATCH"}, LegendSide::Right}},
        {85, {"", {"FWD", "BKWD", "ODD", "EVEN", "THREE", "RND"}, LegendSide::Right}},
        {86, {"STEPS", {}}},
        {87, {"RATE", {}}},
        {88, {"", {"FREE", "SYNC"}}},
        {90, {"", {}}},
        {222, {"", {"ARP", "CHORD"}}},
        {223, {"NOTES", {"OFF", "ON"}}},
        {224, {"PARAMS", {"OFF", "ON"}}},
        {226, {"GLIDE", {}}},
        {231, {"", {"GLOW", "SOFT", "HARD"}, LegendSide::Right}},
        {232, {"DRIVE", {}}},
        {233, {"TONE", {}}},
        {234, {"MIX", {}}},
        {237, {"RESO", {}}},
        {238, {"FREQ", {}}},
        {239, {"DEPTH", {}}},
        {240, {"MANUAL", {}}},
        {243, {"", {"CHORUS", "FLANGER", "ENSEMBLE"}, LegendSide::Right}},
        {244, {"FREQ", {}}},
        {245, {"DEPTH", {}}},
        {246, {"MIX", {}}},
        {248, {"LOW", {}}},
        {249, {"MID F", {}}},
        {250, {"MID", {}}},
        {251, {"HIGH", {}}},
        {254, {"", {"FREE", "SYNC"}}},
        {255, {"FDBK", {}}},
        {256, {"LEFT", {}}},
        {257, {"RIGHT", {}}},
        {260, {"LEVEL", {}}},
        {263, {"", {"HALL", "ROOM", "PLATE", "APOLLO"}, LegendSide::Right}},
        {264, {"TIME", {}}},
        {265, {"TONE", {}}},
        {266, {"MIX", {}}},
        {271, {"LEVEL", {}}},
        {1001, {"POWER", {}}},
        {1010, {"UP", {}}},
        {1011, {"DOWN", {}}},
    };
    return table;
}

// The iPhone pages, where columns stand closer, print a few shorter names.
const std::map<int, Legend>& phoneById() {
    // Checked before byId on phone screens, so these entries replace the shared ones on those
    // screens only.
    static const std::map<int, Legend> table = {
        {53, {"AMT", {}}},
        {64, {"", {"MONO", "LEGATO", "DUO", "POLY"}, LegendSide::Right}},
        // The chorus types stand between the type switch and the rate fader.
        {243, {"", {"CHORUS", "FLANGER", "ENSEMBLE"}, LegendSide::Right, 8}},
        // The lanes' switch stands close to the parameter rows' lamps.
        {224, {"PARAM", {"OFF", "ON"}}},
    };
    return table;
}

// Written as the parameter cells beside them write their parameters' names.
const Legend kRowNames[3] = {{"Note", {}}, {"Octave", {}}, {"Gate", {}}};
// Used for every glide id 226..229 on iPad screens.
const Legend kStepGlide{"GLIDE", {}};

}  // namespace

const Legend* legendFor(int screen, int id, int occurrence) {
    // Id 1009 appears three times, and its occurrence 0..2 picks Note, Octave or Gate; any other
    // occurrence gets no legend.
    if (id == 1009) return occurrence >= 0 && occurrence < 3 ? &kRowNames[occurrence] : nullptr;
    // On iPhone the glide control stands alone in its section, whose title names it.
    if (id >= 226 && id <= 229) return isPhoneScreen(screen) ? nullptr : &kStepGlide;
    // Ids 91 and 92 share id 90's legend.
    if (id >= 91 && id <= 92) id = 90;
    // On phone screens the phone table wins. Otherwise, or when it has no entry, the shared table
    // is used; the result is null when neither table has the id.
    if (isPhoneScreen(screen)) {
        auto phone = phoneById().find(id);
        if (phone != phoneById().end()) return &phone->second;
    }
    auto it = byId().find(id);
    return it == byId().end() ? nullptr : &it->second;
}

KindGeometry kindGeometry(int kind) {
    KindGeometry g;
    // Kinds outside 2..14 return a default-constructed geometry; controlFrame only asks for kinds
    // 2..13.
    switch (kind) {
        case 2: g = {30, 83, true, false, false}; break;
        case 3: g = {30, 11, true, true, true}; break;
        case 4: g = {30, 11, true, true, false}; break;
        case 5: g = {30, 27, true, true, true}; break;
        case 6: g = {30, 20, true, true, true}; break;
        case 7: g = {30, 82, true, true, false}; break;
        case 8: g = {30, 78, true, false, false}; break;
        case 9: g = {22, 15, true, true, true}; break;
        case 10: g = {22, 15, true, true, false}; break;
        case 11: g = {30, 38, true, true, true}; break;
        case 12: g = {30, 28, true, true, true}; break;
        case 13: g = {30, 57, true, true, false}; break;
        case 14: g = {30, 0, true, false, false}; break;
        default: break;
    }
    return g;
}

std::string pictureName(const PartsPoss& record) {
    // The first non-empty text element names the picture; a record with none gives an empty name.
    for (const PartsElement& e : record.images())
        if (e.isString() && !e.text().empty()) return e.text();
    return {};
}

Rect controlFrame(const PartsPoss& record, const ImageSizeLookup& imageSize) {
    const int kind = record.partsType();
    const bool phone = isPhoneScreen(record.screenno());
    const PartsImages& images = record.images();
    Size size{0, 0};
    if (kind >= 2 && kind <= 13) {
        KindGeometry g = kindGeometry(kind);
        Size thumb = images.empty() ? Size{0, 0} : imageSize(images[0].text());
        // Kinds 2..13 are the kind's width wide and its travel plus the thumb image's height tall;
        // for example, kind 2 with a 20-high thumb is 30 x 103.
        size = {g.width, g.travel + thumb.height};
    } else if (kind == 14) {
        Size thumb = images.empty() ? Size{0, 0} : imageSize(images[0].text());
        // Kind 14 adds a third of the thumb's height on phone and the whole height on iPad, so a
        // 30-high thumb gives 40 or 60.
        double revised = phone ? thumb.height / 3 : thumb.height;
        size = {30, revised + thumb.height};
    } else if (kind == 15 || kind == 16 || kind == 20) {
        size = imageSize(pictureName(record));
    } else if (kind == 17) {
        Size strip = imageSize(pictureName(record));
        // The strip holds 6 frames on phone and 9 on iPad, so a 270-high strip gives frames 45 or
        // 30 high.
        size = {strip.width, strip.height / (phone ? 6 : 9)};
    } else if (kind == 18) {
        // The size comes from the first two elements read as numbers, scaled to a third on phone.
        // A record with fewer than four elements gets a zero size at its position.
        if (images.size() < 4) return Rect{record.x(), record.y(), 0, 0};
        double w = images[0].doubleValue(), h = images[1].doubleValue();
        size = phone ? Size{w / 3, h / 3} : Size{w, h};
    } else if (kind == 19) {
        // Elements 1 and 2 give the size. With fewer than three elements the size stays zero, but
        // the position still gets the step offset below.
        if (images.size() >= 3) size = {double(images[1].intValue()), double(images[2].intValue())};
    } else {
        // Any other kind gets a zero-size frame at the record's position.
        return Rect{record.x(), record.y(), 0, 0};
    }
    double x = record.x(), y = record.y();
    // Step controls (ids 94..205 on step screens 2 and 8) are positioned relative to the step
    // panel, so that screen's step-panel origin is added.
    const bool stepPart = (record.screenno() == 2 || record.screenno() == 8) && record.index() >= 94 &&
                          record.index() <= 205;
    if (stepPart) {
        StepPanelOrigin o = stepPanelOrigin(record.screenno());
        x += o.x;
        y += o.y;
    }
    return Rect{x, y, size.width, size.height};
}

}  // namespace panel_layout
