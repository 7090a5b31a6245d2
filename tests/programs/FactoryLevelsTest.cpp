// Output levels of the shipped sounds on the demo phrase (`veldrin --demo`): every factory program
// peaks in a usable window below full scale and their loudness lies close together, so switching
// programs never leaves the player with a whisper or a blast.
//
// To see every program's levels (while setting a sound's level, for example), run
//     VELDRIN_PRINT_LEVELS=1 build/asan/tests/test_programs --gtest_filter='FactoryLevels*'
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "engine/HeadlessPlayer.h"
#include "engine/ParameterCatalogue.h"
#include "engine/voice/VoiceEngine.h"
#include "programs/factory/FactoryPrograms.h"

namespace {

constexpr double kRate = 44100.0;

int64_t FrameAt(double seconds) { return static_cast<int64_t>(std::llround(seconds * kRate)); }

// The demo phrase as the program plays it: an arpeggiated minor seventh chord up and down, each
// note 0.18 s apart and held for 90% of that, then the chord held for 2 s.
struct DemoPhrase {
    std::vector<vex::PlayerEvent> events;
    int64_t firstNote = 0;
    int64_t lastNoteOff = 0;
};

double EnvNumber(const char* name, double fallback) {
    const char* text = std::getenv(name);
    return text ? std::atof(text) : fallback;
}

// A setting of the level tool that also changes the render: read only while the tool prints, so
// the test itself always renders the same way.
double ToolNumber(const char* name, double fallback) {
    return std::getenv("VELDRIN_PRINT_LEVELS") ? EnvNumber(name, fallback) : fallback;
}

// The phrase starts after a short silence, once the program's settings have settled.
DemoPhrase MakeDemoPhrase() {
    DemoPhrase phrase;
    const uint8_t notes[] = {57, 60, 64, 67, 69, 72, 76, 79, 76, 72, 69, 67, 64, 60};
    const double step = 0.18;
    double t = ToolNumber("VELDRIN_LEVELS_LEAD_IN", 0.3);
    phrase.firstNote = FrameAt(t);
    for (uint8_t n : notes) {
        phrase.events.push_back(vex::PlayerEvent::NoteOn(FrameAt(t), n, 100));
        phrase.events.push_back(vex::PlayerEvent::NoteOff(FrameAt(t + step * 0.9), n));
        t += step;
    }
    for (uint8_t n : {57, 64, 67, 72}) phrase.events.push_back(vex::PlayerEvent::NoteOn(FrameAt(t), n, 90));
    for (uint8_t n : {57, 64, 67, 72}) phrase.events.push_back(vex::PlayerEvent::NoteOff(FrameAt(t + 2.0), n));
    phrase.lastNoteOff = FrameAt(t + 2.0);
    return phrase;
}

struct Levels {
    double peakDb = -200.0;  // largest sample magnitude of either channel, dBFS
    double rmsDb = -200.0;   // both channels from the first note-on to the last note-off, dBFS
    double peakSeconds = 0.0;
    bool finite = true;
};

double ToDb(double x) { return x > 0.0 ? 20.0 * std::log10(x) : -200.0; }

vex::StereoRecording Render(const ProgramParameters& record, double tailSeconds) {
    static const DemoPhrase phrase = MakeDemoPhrase();
    vex::HeadlessPlayer player(static_cast<float>(kRate), 512);
    player.Synth().GetVoiceEngine().SeedRandomForTest(static_cast<uint32_t>(ToolNumber("VELDRIN_LEVELS_SEED", 12345)));
    for (int id = 0; id < vex::kNumParameters; ++id) {
        player.Synth().SetParameter(static_cast<uint32_t>(id), record.params[static_cast<size_t>(id)]);
    }
    return player.Play(phrase.events, phrase.lastNoteOff + FrameAt(tailSeconds));
}

Levels Analyse(const vex::StereoRecording& out) {
    static const DemoPhrase phrase = MakeDemoPhrase();
    Levels levels;
    double peak = 0.0, energy = 0.0;
    for (size_t i = 0; i < out.Frames(); ++i) {
        for (float s : {out.left[i], out.right[i]}) {
            levels.finite = levels.finite && std::isfinite(s);
            if (std::fabs(s) > peak) {
                peak = std::fabs(s);
                levels.peakSeconds = double(i) / kRate;
            }
        }
        if (int64_t(i) >= phrase.firstNote && int64_t(i) < phrase.lastNoteOff)
            energy += double(out.left[i]) * out.left[i] + double(out.right[i]) * out.right[i];
    }
    levels.peakDb = ToDb(peak);
    levels.rmsDb = ToDb(std::sqrt(energy / (2.0 * double(phrase.lastNoteOff - phrase.firstNote))));
    return levels;
}

ProgramParameters Record(const FactoryBank& bank, const FactoryProgram& p, const std::vector<FactoryValue>& extra) {
    FactoryProgram edited = p;
    for (const FactoryValue& v : extra) edited.values.push_back(v);
    ProgramParameters record;
    std::string error;
    EXPECT_TRUE(makeFactoryRecord(edited, bank.bank, record, &error)) << error;
    return record;
}

std::vector<FactoryValue> ParseValues(const char* text) {
    std::vector<FactoryValue> values;
    int id = 0, used = 0;
    float value = 0;
    while (text && std::sscanf(text, " %d = %f %n", &id, &value, &used) == 2) {
        values.push_back({id, value});
        text += used;
        if (*text == ',') ++text;
    }
    return values;
}

// How far a changed sound differs from the original beyond a change of level: the residual after
// the best-fitting gain, relative to the changed sound, in dB.
double Residual(const vex::StereoRecording& a, const vex::StereoRecording& b, double* gainDb) {
    double ab = 0, bb = 0, aa = 0;
    for (size_t i = 0; i < a.Frames(); ++i) {
        ab += double(a.left[i]) * b.left[i] + double(a.right[i]) * b.right[i];
        bb += double(b.left[i]) * b.left[i] + double(b.right[i]) * b.right[i];
        aa += double(a.left[i]) * a.left[i] + double(a.right[i]) * a.right[i];
    }
    const double g = bb > 0 ? ab / bb : 0;
    *gainDb = ToDb(g);
    double rr = 0;
    for (size_t i = 0; i < a.Frames(); ++i) {
        const double l = a.left[i] - g * b.left[i], r = a.right[i] - g * b.right[i];
        rr += l * l + r * r;
    }
    return 10.0 * std::log10(std::max(rr, 1e-30) / std::max(aa, 1e-30));
}

// Tool: VELDRIN_LEVELS_ONLY=<a program name>, VELDRIN_LEVELS_SET="id=value,..." (parameter units)
// on top of each program; VELDRIN_LEVELS_SOLVE=<id> searches that parameter for the peak
// VELDRIN_LEVELS_TARGET (dBFS; the average level with VELDRIN_LEVELS_ON_RMS=1) between
// VELDRIN_LEVELS_LO and VELDRIN_LEVELS_HI; VELDRIN_LEVELS_COMPARE=1 prints how far the set values move the
// sound beyond a level change. VELDRIN_LEVELS_SEED=<n> starts the voices' random character from
// another seed (the level of some sounds moves by a dB or so with it), VELDRIN_LEVELS_LEAD_IN=<s>
// moves the phrase's first note.
TEST(FactoryLevels, Report) {
    if (std::getenv("VELDRIN_PRINT_LEVELS") == nullptr) GTEST_SKIP() << "set VELDRIN_PRINT_LEVELS=1 to print";
    const double tail = EnvNumber("VELDRIN_LEVELS_TAIL", 1.0);
    const char* only = std::getenv("VELDRIN_LEVELS_ONLY");
    const std::vector<FactoryValue> overrides = ParseValues(std::getenv("VELDRIN_LEVELS_SET"));
    const int solve = static_cast<int>(EnvNumber("VELDRIN_LEVELS_SOLVE", -1));
    const double target = EnvNumber("VELDRIN_LEVELS_TARGET", -8.0);
    const bool compare = std::getenv("VELDRIN_LEVELS_COMPARE") != nullptr;
    const bool onRms = std::getenv("VELDRIN_LEVELS_ON_RMS") != nullptr;  // the target is the average level
    std::printf("%-20s %8s %8s %8s %8s\n", "program", "peak", "rms", "crest", "at s");
    for (const FactoryBank& bank : factoryBanks()) {
        for (const FactoryProgram& p : bank.programs) {
            if (only && p.name != only) continue;
            std::vector<FactoryValue> values = overrides;
            std::string note;
            if (solve >= 0) {
                const ParameterDescription& d = *vex::GetParameterDescription(solve);
                double lo = EnvNumber("VELDRIN_LEVELS_LO", d.minValue), hi = EnvNumber("VELDRIN_LEVELS_HI", d.maxValue);
                for (int i = 0; i < 10; ++i) {
                    const double mid = 0.5 * (lo + hi);
                    std::vector<FactoryValue> trial = overrides;
                    trial.push_back({solve, float(mid)});
                    const Levels l = Analyse(Render(Record(bank, p, trial), tail));
                    ((onRms ? l.rmsDb : l.peakDb) < target ? lo : hi) = mid;
                }
                values.push_back({solve, float(0.5 * (lo + hi))});
                char text[64];
                std::snprintf(text, sizeof text, "  %d=%.3f", solve, 0.5 * (lo + hi));
                note = text;
            }
            const vex::StereoRecording out = Render(Record(bank, p, values), tail);
            const Levels l = Analyse(out);
            if (compare) {
                double gainDb = 0;
                const double residual = Residual(out, Render(Record(bank, p, {}), tail), &gainDb);
                char text[64];
                std::snprintf(text, sizeof text, "  gain %+.1f dB, residual %.1f dB", gainDb, residual);
                note += text;
            }
            std::printf("%-20s %8.2f %8.2f %8.2f %8.2f%s\n", p.name.c_str(), l.peakDb, l.rmsDb, l.peakDb - l.rmsDb,
                        l.peakSeconds, note.c_str());
        }
    }
    if (only) return;
    ProgramParameters defaults = ProgramParameters::empty();
    for (int id = 0; id < vex::kNumParameters; ++id)
        defaults.params[static_cast<size_t>(id)] = vex::DefaultNormalizedValue(*vex::GetParameterDescription(id));
    const Levels l = Analyse(Render(defaults, tail));
    std::printf("%-20s %8.2f %8.2f %8.2f %8.2f\n", "(catalogue defaults)", l.peakDb, l.rmsDb, l.peakDb - l.rmsDb,
                l.peakSeconds);
}


struct ProgramCase {
    const FactoryBank* bank;
    const FactoryProgram* program;
};

std::vector<ProgramCase> AllPrograms() {
    std::vector<ProgramCase> cases;
    for (const FactoryBank& bank : factoryBanks())
        for (const FactoryProgram& p : bank.programs) cases.push_back({&bank, &p});
    return cases;
}

void PrintTo(const ProgramCase& c, std::ostream* os) { *os << c.bank->directory << '/' << c.program->name; }

class FactoryLevelsOfEach : public ::testing::TestWithParam<ProgramCase> {};

// Every program on the demo phrase: its peak lies between -12 and -3 dBFS, nothing reaches full
// scale, and its average level lies in one 8 dB band shared by all programs, so no two programs
// differ in loudness by more than 8 dB. The band sits where both kinds of sound fit: a held
// single-voice lead is loud for its peak, a pluck or a gated sequence quiet for its peak.
constexpr double kLoudnessFloorDb = -27.5;
constexpr double kLoudnessCeilingDb = kLoudnessFloorDb + 8.0;

TEST_P(FactoryLevelsOfEach, PeakAndLoudnessInTheWindow) {
    const FactoryBank& bank = *GetParam().bank;
    const FactoryProgram& p = *GetParam().program;
    const Levels l = Analyse(Render(Record(bank, p, {}), 0.25));
    ASSERT_TRUE(l.finite);
    EXPECT_LT(l.peakDb, 0.0) << "clips";
    EXPECT_LE(l.peakDb, -3.0);
    EXPECT_GE(l.peakDb, -12.0);
    EXPECT_LE(l.rmsDb, kLoudnessCeilingDb);
    EXPECT_GE(l.rmsDb, kLoudnessFloorDb);
}

INSTANTIATE_TEST_SUITE_P(Banks, FactoryLevelsOfEach, ::testing::ValuesIn(AllPrograms()),
                         [](const ::testing::TestParamInfo<ProgramCase>& info) {
                             std::string name = info.param.bank->directory;
                             name += '_';
                             for (char c : info.param.program->name)
                                 if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                             return name;
                         });

}  // namespace
