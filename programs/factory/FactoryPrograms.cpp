/*
 * Defines three banks of factory sounds as lists of parameter id and value pairs, and turns them
 * into stored program files. buildBanks assembles each sound from shared starting lists and its
 * own values through join and lane; factoryBanks builds that table once and keeps it.
 * makeFactoryRecord fills a record with the catalogue default for every parameter, then checks
 * each listed value against the catalogue's range and stores it normalized to 0..1.
 * writeFactoryBanks makes one folder per bank, clears its old program files and writes each sound
 * under a numbered name, stopping at the first failure.
 */
#include "programs/factory/FactoryPrograms.h"

#include <cmath>
#include <initializer_list>

#include "engine/ParameterCatalogue.h"
#include "programs/ProgramIndex.h"

namespace {

// Parameter ids used by the table.
enum : int32_t {
    // The ids index the parameter catalogue that makeFactoryRecord looks them up in. Ids absent
    // here, such as 14 or 74 to 76, are never set by the table and keep their catalogue defaults
    // in every record.
    NoiseColor = 0, PortaTime = 1, PortaMode = 2, Transpose = 3, Vibrato = 4,
    Vco1Coarse = 5, Vco1Fine = 6, Vco1FmDepth1 = 7, Vco1FmDepth2 = 8, Vco1Pw = 9, Vco1PwmDepth = 10,
    Vco1FmSource1 = 11, Vco1FmSource2 = 12, Vco1PwmSource = 13,
    Vco2Coarse = 15, Vco2Fine = 16, Vco2FmDepth1 = 17, Vco2FmDepth2 = 18, Vco2Pw = 19, Vco2PwmDepth = 20,
    Vco2FmSource1 = 21, Vco2FmSource2 = 22, Vco2PwmSource = 23, Vco2Sync = 24,
    LfoFreq = 25, LfoTempoSync = 26, LfoSyncTime = 27, LfoKeySync = 28,
    ShSrc1Level = 29, ShSrc2Level = 30, ShLag = 31, ShSrc1 = 32, ShSrc2 = 33, ShTrigger = 34,
    NoiseRingLevel = 35, Vco1Level = 36, Vco2Level = 37, NoiseRingSwitch = 38, Vco1Wave = 39, Vco2Wave = 40,
    VcfFreq = 41, VcfReso = 42, VcfType = 43, FilterMod1 = 44, FilterMod2 = 45, FilterMod3 = 46,
    FilterMod1Src = 47, FilterMod2Src = 48, FilterMod3Src = 49, HpfCutoff = 50, Drive = 51, DriveGain = 52,
    VcaEgAmount = 53, VcaEgSource = 54, Eg1Attack = 55, Eg1Decay = 56, Eg1Sustain = 57, Eg1Release = 58,
    Eg2Attack = 59, Eg2Release = 60, Eg1TrigMode = 61, Eg1RepeatMode = 62, Eg2TrigMode = 63,
    VoiceMode = 64, UnisonDetune = 65, UnisonSpread = 66, UnisonNumber = 67, MaxVoices = 68,
    VelocityDest = 69, VelocityAmount = 70, DriftDepth = 71, DriftSpeed = 72, Pan = 73,
    DistortionOn = 77, PhaserOn = 78, ChorusOn = 79, EqOn = 80, DelayOn = 81, ReverbOn = 82,
    Arp = 84, ArpMode = 85, ArpSteps = 86, ArpFreq = 87, ArpSync = 88, ArpSyncFreq = 89,
    // The arpeggiator lanes are 16 ids wide: ArpNote spans 94 to 109, ArpOctave 110 to 125,
    // ArpGate 126 to 141 and ArpVelocity 142 to 157. This matches what lane writes for sixteen
    // steps.
    ArpNote = 94, ArpOctave = 110, ArpGate = 126, ArpVelocity = 142, ArpType = 222, ArpScale = 225,
    DistType = 231, DistDrive = 232, DistTone = 233, DistMix = 234,
    PhaserReso = 237, PhaserFreq = 238, PhaserDepth = 239, PhaserManual = 240,
    ChorusType = 243, ChorusFreq = 244, ChorusDepth = 245, ChorusMix = 246,
    EqLow = 248, EqMidFreq = 249, EqMidGain = 250, EqHigh = 251,
    DelaySync = 254, DelayFeedback = 255, DelayTimeL = 256, DelayTimeR = 257, DelaySyncL = 258,
    DelaySyncR = 259, DelayLevel = 260,
    ReverbType = 263, ReverbTime = 264, ReverbTone = 265, ReverbMix = 266,
    MasterLevel = 271,
};

// Value positions.
constexpr float Off = 0, On = 1;
// These are values in each parameter's own units or step positions, not normalized ones;
// makeFactoryRecord range-checks and normalizes them.
constexpr float Saw = 0, Pulse = 1;
constexpr float Mono = 0, Legato = 1;
constexpr float EgAdsr = 1;  // VCA EG Source (0 is the AR envelope)
constexpr float ModAdsr = 0;  // Filter Mod3 Src (1 is the AR envelope)
constexpr float LpfI = 0, LpfII = 1, LpfIII = 2;
// Positions of the Arp parameter. Sounds that do not list Arp keep its catalogue default.
constexpr float ArpOn = 1, ArpLatch = 2;
constexpr float Hall = 0, Room = 1, Plate = 2, Shimmer = 3;
constexpr float ChorusMode = 0, Flanger = 1, Ensemble = 2;
constexpr float Sixteenth = 2, Eighth = 4;      // Arp Sync Freq positions
constexpr float Delay8th = 5, Delay8thDotted = 10, Delay4th = 8, Delay16th = 3;  // Delay SyncTime positions
// Gate lanes also take Off (position 0), one position below Gate25, as Gated Pad Seq does.
constexpr float Gate25 = 1, Gate50 = 2, Gate75 = 3, Gate100 = 4, Tie = 5;
// EQ Mid Freq positions (120 Hz to 4 kHz): a bass's fundamental, the body of a low sequence or a
// lead, and a lead's presence.
constexpr float BassHz = 0, LowMidHz = 0.4f, BodyHz = 1, PresenceHz = 2.3f;

using Values = std::vector<FactoryValue>;

// Values of one 16-step lane, from its first id.
Values lane(int32_t firstId, std::initializer_list<float> steps) {
    Values v;
    int32_t id = firstId;
    // Ids are consecutive from firstId, one per listed step. lane(ArpOctave, eight values) sets
    // 110 to 117 and leaves 118 to 125 at their defaults.
    for (float s : steps) v.push_back({id++, s});
    return v;
}

Values join(std::initializer_list<Values> parts) {
    Values all;
    // Parts keep their order, and makeFactoryRecord writes values in that order. When an id
    // repeats, the last value wins, so a sound's own list can override a shared start.
    for (const Values& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Shared starting points.
const Values kAdsrAmp = {{VcaEgSource, EgAdsr}};
// Sync Lead and Fifth Lead set Legato with MaxVoices 1 themselves instead of using this. Unison
// Saw Lead uses Mono with MaxVoices 4 for its four unison voices.
const Values kMonoVoice = {{VoiceMode, Mono}, {MaxVoices, 1}};
// Every sound leaves the output at full level; each sets its loudness with Drive Gain (the
// amplifier's input gain, which saturates gently only when driven hard), its mixer levels and its
// cutoff, so the banks play at one even level. A single voice at full level still peaks lower than
// a chord of the polyphonic sounds: the mono leads, basses and sequences add a gentle lift of the
// EQ's middle band (their presence, body or fundamental) to reach the same window.
const Values kFullLevel = {{MasterLevel, 10}};

// Each bank pairs its bank number with the folder name that writeFactoryBanks joins to the root.
// Its sounds are listed in the order that becomes their file numbers.
std::vector<FactoryBank> buildBanks() {
    std::vector<FactoryBank> banks;

    // Eighteen sounds, written as "#1#" (Warm Init) through "#18#" (Unison Saw Lead). Pulse Run
    // and Octave Sequence each set ArpSteps to the length of their lanes, 16 and 8.
    banks.push_back({kBankFactory, "factory", {
        {"Warm Init", join({kAdsrAmp, kFullLevel, {
            {DriveGain, 7.8f}, {Vco1Wave, Saw}, {VcfFreq, 7.5f}, {VcfReso, 1}, {Eg1Attack, 0.2f}, {Eg1Decay, 3},
            {Eg1Sustain, 8}, {Eg1Release, 2.5f}}})},
        {"Velvet Poly", join({kAdsrAmp, kFullLevel, {
            {DriveGain, 8.4f}, {Vco2Level, 8}, {Vco2Fine, 9}, {Vco1Fine, -7}, {VcfFreq, 5.5f}, {VcfReso, 1.5f},
            {FilterMod3, 3}, {FilterMod3Src, ModAdsr}, {Eg1Attack, 0.8f}, {Eg1Decay, 4.5f}, {Eg1Sustain, 6},
            {Eg1Release, 4}, {VelocityAmount, 3}, {ChorusOn, On}, {ChorusType, ChorusMode}, {ChorusMix, 4},
            {ReverbOn, On}, {ReverbType, Hall}, {ReverbMix, 2.5f}}})},
        {"Analog Brass", join({kAdsrAmp, kFullLevel, {
            {DriveGain, 6.9f}, {Vco2Level, 9}, {Vco2Fine, 6}, {VcfFreq, 3.5f}, {VcfReso, 1}, {FilterMod3, 5.5f},
            {Eg1Attack, 1.6f}, {Eg1Decay, 3.5f}, {Eg1Sustain, 7}, {Eg1Release, 2.2f}, {VelocityDest, 1},
            {VelocityAmount, 4}, {Vibrato, 6}, {LfoFreq, 5.5f}, {ReverbOn, On}, {ReverbMix, 2}}})},
        {"Deep Sub Bass", join({kAdsrAmp, kFullLevel, kMonoVoice, {
            {DriveGain, 9.4f}, {Transpose, -24}, {Vco1Wave, Pulse}, {Vco1Pw, 5}, {Vco2Level, 6}, {Vco2Coarse, -12},
            {VcfFreq, 2.6f}, {VcfReso, 0.8f}, {VcfType, LpfI}, {FilterMod3, 2}, {Eg1Attack, 0},
            {Eg1Decay, 3}, {Eg1Sustain, 7}, {Eg1Release, 0.8f}}})},
        {"Rubber Bass", join({kAdsrAmp, kFullLevel, kMonoVoice, {
            {DriveGain, 10}, {Transpose, -24}, {Vco2Level, 7}, {Vco2Wave, Pulse}, {Vco2Pw, 3}, {Vco2Fine, 5},
            {VcfFreq, 2.3f}, {VcfReso, 5.5f}, {VcfType, LpfII}, {FilterMod3, 6}, {FilterMod1, 3},
            {Eg1Decay, 2.2f}, {Eg1Sustain, 3}, {Eg1Release, 1}, {VelocityDest, 1}, {VelocityAmount, 5}}})},
        {"Sync Lead", join({kAdsrAmp, kFullLevel, {
            {DriveGain, 10}, {VoiceMode, Legato}, {MaxVoices, 1}, {PortaMode, On}, {PortaTime, 1.5f},
            {Vco1Level, 0},
            {Vco2Level, 10}, {Vco2Sync, On}, {Vco2Coarse, 7}, {Vco2FmDepth2, 3}, {Vco2FmSource2, 1},
            {VcfFreq, 8.5f}, {VcfReso, 2}, {Eg1Decay, 4}, {Eg1Sustain, 6}, {Eg1Release, 2}, {DelayOn, On},
            {DelaySync, On}, {DelaySyncL, Delay8thDotted}, {DelaySyncR, Delay8th}, {DelayFeedback, 3},
            {DelayLevel, 3}, {EqOn, On}, {EqMidFreq, PresenceHz}, {EqMidGain, 6.2f}}})},
        {"Square Lead", join({kAdsrAmp, kFullLevel, kMonoVoice, {
            {DriveGain, 10}, {Vco1Wave, Pulse}, {Vco1Pw, 4.5f}, {Vibrato, 12}, {LfoFreq, 6}, {VcfFreq, 8},
            {VcfReso, 1.5f}, {Eg1Attack, 0.3f}, {Eg1Decay, 4}, {Eg1Sustain, 7}, {Eg1Release, 1.8f}, {PortaMode, On},
            {PortaTime, 0.8f}, {DelayOn, On}, {DelayFeedback, 3.5f}, {DelayLevel, 3.5f}, {ReverbOn, On},
            {ReverbMix, 2}, {EqOn, On}, {EqMidFreq, PresenceHz}, {EqMidGain, 6}}})},
        {"Glass Pad", join({kAdsrAmp, kFullLevel, {
            {DriveGain, 10}, {Vco1Wave, Pulse}, {Vco1Pw, 2}, {Vco2Level, 7}, {Vco2Coarse, 12}, {Vco2Fine, 4},
            {VcfFreq, 6.55f}, {VcfReso, 3}, {HpfCutoff, 2}, {Eg1Attack, 6}, {Eg1Decay, 6}, {Eg1Sustain, 8},
            {Eg1Release, 7}, {ReverbOn, On}, {ReverbType, Hall}, {ReverbTime, 8}, {ReverbMix, 5},
            {ChorusOn, On}, {ChorusMix, 3}}})},
        {"Ensemble Strings", join({kAdsrAmp, kFullLevel, {
            {DriveGain, 10}, {Vco2Level, 9}, {Vco2Fine, -8}, {UnisonNumber, 2}, {MaxVoices, 8}, {UnisonDetune, 3},
            {UnisonSpread, 6}, {VcfFreq, 6.1f}, {VcfReso, 0.5f}, {Eg1Attack, 4}, {Eg1Decay, 5},
            {Eg1Sustain, 8.5f}, {Eg1Release, 5}, {ChorusOn, On}, {ChorusType, Ensemble}, {ChorusMix, 6},
            {ReverbOn, On}, {ReverbMix, 3}}})},
        {"PWM Choir", join({kAdsrAmp, kFullLevel, {
            {DriveGain, 10}, {Vco1Wave, Pulse}, {Vco1Pw, 5}, {Vco1PwmDepth, 4}, {Vco2Wave, Pulse}, {Vco2Level, 8},
            {Vco2PwmDepth, 3.5f}, {Vco2Fine, 7}, {LfoFreq, 3}, {VcfFreq, 6.7f}, {VcfReso, 2},
            {Eg1Attack, 3}, {Eg1Sustain, 9}, {Eg1Release, 5}, {ReverbOn, On}, {ReverbType, Hall},
            {ReverbMix, 4}}})},
        {"Bell Tones", join({kAdsrAmp, kFullLevel, {
            {DriveGain, 8}, {NoiseRingSwitch, 1}, {NoiseRingLevel, 10}, {Vco1Level, 4.3f}, {Vco2Coarse, 19},
            {Vco2Level, 0},
            {VcfFreq, 8}, {Eg1Attack, 0}, {Eg1Decay, 6.5f}, {Eg1Sustain, 0}, {Eg1Release, 6},
            {ReverbOn, On}, {ReverbType, Plate}, {ReverbMix, 4}}})},
        {"Pluck Keys", join({kAdsrAmp, kFullLevel, {
            {DriveGain, 9}, {Vco1Wave, Pulse}, {Vco1Pw, 3}, {Vco2Level, 6}, {Vco2Coarse, 12}, {VcfFreq, 3},
            {VcfReso, 2.5f}, {FilterMod3, 6}, {Eg1Decay, 3}, {Eg1Sustain, 0}, {Eg1Release, 3},
            {VelocityDest, 1}, {VelocityAmount, 6}, {DelayOn, On}, {DelayFeedback, 2}, {DelayLevel, 2.5f}}})},
        {"Pulse Run", join({kAdsrAmp, kFullLevel, {
            {DriveGain, 10}, {Vco1Wave, Pulse}, {Vco1Pw, 4}, {VcfFreq, 4}, {VcfReso, 4}, {FilterMod3, 4},
            {Eg1Decay, 2.5f},
            {Eg1Sustain, 2}, {Eg1Release, 1}, {Arp, ArpOn}, {ArpSync, On}, {ArpSyncFreq, Sixteenth},
            {ArpSteps, 16}, {DelayOn, On}, {DelaySyncL, Delay8thDotted}, {DelaySyncR, Delay8th},
            {DelayFeedback, 3}, {DelayLevel, 3}, {EqOn, On}, {EqMidFreq, BodyHz}, {EqMidGain, 6.6f}},
            lane(ArpNote, {0, 0, 12, 0, 7, 0, 10, 12, 0, 0, 12, 0, 5, 7, 10, 12}),
            lane(ArpGate, {Gate50, Gate25, Gate50, Gate25, Gate75, Gate25, Gate50, Gate50,
                           Gate50, Gate25, Gate50, Gate25, Gate75, Gate25, Gate50, Gate100})})},
        {"Octave Sequence", join({kAdsrAmp, kFullLevel, kMonoVoice, {
            {DriveGain, 10}, {Transpose, -24}, {Vco2Level, 6}, {Vco2Fine, 10}, {VcfFreq, 3}, {VcfReso, 6},
            {FilterMod3, 5},
            {Eg1Decay, 2}, {Eg1Sustain, 1}, {Eg1Release, 0.5f}, {Arp, ArpLatch}, {ArpSync, On},
            {ArpSyncFreq, Sixteenth}, {ArpSteps, 8}, {EqOn, On}, {EqMidFreq, LowMidHz}, {EqMidGain, 7.5f}},
            lane(ArpOctave, {0, 1, 0, 1, 0, 2, 1, 0}),
            lane(ArpGate, {Gate75, Gate25, Gate50, Gate25, Gate75, Gate50, Gate25, Tie})})},
        {"Noise Sweep", join({kAdsrAmp, kFullLevel, {
            {DriveGain, 10}, {Vco1Level, 0}, {NoiseRingLevel, 10}, {NoiseColor, 1}, {VcfFreq, 7.8f}, {VcfReso, 7},
            {FilterMod2, 5}, {FilterMod2Src, 1}, {LfoFreq, 1.5f}, {Eg1Attack, 3}, {Eg1Sustain, 10},
            {Eg1Release, 6}, {PhaserOn, On}, {PhaserDepth, 7}, {ReverbOn, On}, {ReverbTime, 9},
            {ReverbMix, 6}}})},
        {"Overdrive Lead", join({kAdsrAmp, kFullLevel, kMonoVoice, {
            {Vco2Level, 8}, {Vco2Coarse, -12}, {Drive, On}, {DriveGain, 10}, {VcfFreq, 6.5f}, {VcfReso, 3},
            {Eg1Sustain, 9}, {Eg1Release, 1.5f}, {DistortionOn, On}, {DistType, 1}, {DistDrive, 6},
            {DistMix, 6}, {DelayOn, On}, {DelayFeedback, 3}, {DelayLevel, 2.5f}, {EqOn, On}, {EqMidFreq, PresenceHz},
            {EqMidGain, 6.2f}}})},
        {"Phased Pad", join({kAdsrAmp, kFullLevel, {
            {DriveGain, 10}, {Vco2Level, 8}, {Vco2Fine, 12}, {VcfFreq, 6.5f}, {VcfReso, 2}, {Eg1Attack, 5},
            {Eg1Sustain, 9},
            {Eg1Release, 6}, {PhaserOn, On}, {PhaserReso, 6}, {PhaserFreq, 2}, {PhaserDepth, 8},
            {ReverbOn, On}, {ReverbMix, 4}}})},
        {"Unison Saw Lead", join({kAdsrAmp, kFullLevel, {
            {DriveGain, 9.3f}, {VoiceMode, Mono}, {UnisonNumber, 4}, {MaxVoices, 4}, {UnisonDetune, 4},
            {UnisonSpread, 8},
            {VcfFreq, 7}, {VcfReso, 1.5f}, {Eg1Sustain, 9}, {Eg1Release, 2}, {PortaMode, On},
            {PortaTime, 1}, {ReverbOn, On}, {ReverbMix, 2.5f}}})},
    }});

    // Eight sounds. Acid Line is the only one in this bank that sets note, gate and velocity
    // lanes, each 16 steps long for its ArpSteps of 16; Stepping Chords sets an 8-step gate lane
    // for ArpSteps 8.
    banks.push_back({kBankRev1, "rev1", {
        {"Round Mono Bass", join({kAdsrAmp, kFullLevel, kMonoVoice, {
            {DriveGain, 10}, {Transpose, -24}, {Vco1Wave, Pulse}, {Vco1Pw, 3.5f}, {Vco2Level, 5}, {Vco2Coarse, -12},
            {VcfFreq, 3.2f}, {VcfReso, 2}, {FilterMod3, 4}, {Eg1Decay, 3.5f}, {Eg1Sustain, 3},
            {Eg1Release, 1}, {EqOn, On}, {EqMidFreq, BassHz}, {EqMidGain, 6.85f}}})},
        {"Acid Line", join({kAdsrAmp, kFullLevel, kMonoVoice, {
            {Transpose, -24}, {VcfFreq, 1.8f}, {VcfReso, 7.5f}, {VcfType, LpfII}, {FilterMod3, 6.5f},
            {Eg1Decay, 1.8f}, {Eg1Sustain, 0}, {Eg1Release, 0.6f}, {Drive, On}, {DriveGain, 10},
            {Arp, ArpLatch}, {ArpSync, On}, {ArpSyncFreq, Sixteenth}, {ArpSteps, 16}, {DelayOn, On},
            {DelaySyncL, Delay8thDotted}, {DelaySyncR, Delay8thDotted}, {DelayFeedback, 2.5f}, {DelayLevel, 2},
            {EqOn, On}, {EqMidFreq, LowMidHz}, {EqMidGain, 5.9f}},
            lane(ArpNote, {0, 0, 12, 0, 3, 0, 0, 10, 0, 12, 0, 7, 0, 3, 5, 0}),
            lane(ArpGate, {Gate50, Gate25, Tie, Gate50, Gate50, Gate25, Gate50, Tie,
                           Gate50, Gate25, Gate50, Gate50, Gate25, Gate50, Tie, Gate50}),
            lane(ArpVelocity, {6, 3, 4, 3, 6, 3, 4, 5, 6, 3, 4, 3, 6, 3, 4, 5})})},
        {"Hollow Lead", join({kAdsrAmp, kFullLevel, kMonoVoice, {
            {DriveGain, 10}, {Vco1Wave, Pulse}, {Vco1Pw, 1.5f}, {Vco1PwmDepth, 2}, {VcfFreq, 6.75f}, {VcfReso, 2},
            {FilterMod3, 2}, {Vibrato, 8}, {LfoFreq, 5}, {Eg1Attack, 0.5f}, {Eg1Decay, 3.5f}, {Eg1Sustain, 5},
            {Eg1Release, 2}, {ReverbOn, On}, {ReverbType, Room}, {ReverbMix, 3}, {EqOn, On},
            {EqMidFreq, PresenceHz}, {EqMidGain, 7.3f}}})},
        {"Soft Organ", join({kAdsrAmp, kFullLevel, {
            {DriveGain, 10}, {Vco1Wave, Pulse}, {Vco1Pw, 5}, {Vco2Wave, Pulse}, {Vco2Pw, 5}, {Vco2Coarse, 12},
            {Vco2Level, 6}, {VcfFreq, 6.45f}, {Eg1Attack, 0.1f}, {Eg1Sustain, 10}, {Eg1Release, 0.8f},
            {ChorusOn, On}, {ChorusType, ChorusMode}, {ChorusFreq, 4}, {ChorusMix, 5}}})},
        {"Shimmer Pad", join({kAdsrAmp, kFullLevel, {
            {DriveGain, 10}, {Vco2Level, 8}, {Vco2Coarse, 7}, {VcfFreq, 6.9f}, {VcfReso, 1}, {Eg1Attack, 7},
            {Eg1Sustain, 9},
            {Eg1Release, 8}, {ReverbOn, On}, {ReverbType, Shimmer}, {ReverbTime, 7}, {ReverbMix, 6}}})},
        {"Flanged Clav", join({kAdsrAmp, kFullLevel, {
            {DriveGain, 10}, {Vco1Wave, Pulse}, {Vco1Pw, 1}, {HpfCutoff, 3}, {VcfFreq, 5}, {VcfReso, 3},
            {FilterMod3, 4},
            {Eg1Decay, 3}, {Eg1Sustain, 1}, {Eg1Release, 1}, {VelocityDest, 1}, {VelocityAmount, 5},
            {ChorusOn, On}, {ChorusType, Flanger}, {ChorusFreq, 2}, {ChorusDepth, 6}, {ChorusMix, 5}}})},
        {"Random Bleeps", join({kAdsrAmp, kFullLevel, {
            {DriveGain, 10}, {ShSrc2Level, 8}, {ShTrigger, 0}, {LfoFreq, 6}, {Vco1FmDepth2, 4}, {Vco1FmSource2, 0},
            {VcfFreq, 6.15f}, {VcfReso, 5}, {FilterMod2, 4}, {FilterMod2Src, 0}, {Eg1Sustain, 10},
            {Eg1Release, 3}, {DelayOn, On}, {DelayFeedback, 5}, {DelayLevel, 4}}})},
        {"Stepping Chords", join({kAdsrAmp, kFullLevel, {
            {DriveGain, 9.6f}, {Vco2Level, 7}, {Vco2Fine, 8}, {VcfFreq, 4.5f}, {VcfReso, 2}, {FilterMod3, 3},
            {Eg1Decay, 3},
            {Eg1Sustain, 3}, {Eg1Release, 2}, {Arp, ArpOn}, {ArpType, 1}, {ArpSync, On},
            {ArpSyncFreq, Eighth}, {ArpSteps, 8}, {ReverbOn, On}, {ReverbMix, 3}},
            lane(ArpGate, {Gate75, Gate25, Gate50, Gate25, Gate75, Gate50, Gate25, Gate50})})},
    }});

    // Eight sounds. Sweep Sequence is the only sound in the table that sets LfoTempoSync and
    // ArpScale; Gated Pad Seq's gate lane mixes Off steps among its gate lengths.
    banks.push_back({kBankRev2, "rev2", {
        {"Grit Bass", join({kAdsrAmp, kFullLevel, kMonoVoice, {
            {DriveGain, 7.6f}, {Transpose, -24}, {Vco2Level, 8}, {Vco2Wave, Pulse}, {Vco2Coarse, -12}, {VcfFreq, 3},
            {VcfReso, 3}, {VcfType, LpfIII}, {FilterMod3, 4}, {Eg1Decay, 3}, {Eg1Sustain, 5},
            {Eg1Release, 0.8f}, {DistortionOn, On}, {DistType, 0}, {DistDrive, 6}, {DistMix, 5}}})},
        {"Fifth Lead", join({kAdsrAmp, kFullLevel, {
            {DriveGain, 10}, {VoiceMode, Legato}, {MaxVoices, 1}, {Vco2Level, 9}, {Vco2Coarse, 7}, {VcfFreq, 8.5f},
            {VcfReso, 2.5f}, {Eg1Sustain, 8}, {Eg1Release, 2}, {PortaMode, On}, {PortaTime, 1.2f},
            {DelayOn, On}, {DelayFeedback, 3}, {DelayLevel, 3}, {EqOn, On}, {EqMidFreq, PresenceHz}, {EqMidGain, 6}}})},
        {"Wide Poly", join({kAdsrAmp, kFullLevel, {
            {DriveGain, 7.6f}, {MaxVoices, 8}, {UnisonNumber, 2}, {UnisonDetune, 2.5f}, {UnisonSpread, 10},
            {Vco2Level, 6},
            {Vco2Coarse, 12}, {VcfFreq, 5.5f}, {VcfReso, 1}, {FilterMod3, 2.5f}, {Eg1Attack, 0.5f},
            {Eg1Decay, 4}, {Eg1Sustain, 7}, {Eg1Release, 3}, {ReverbOn, On}, {ReverbMix, 3}}})},
        {"Dark Drone", join({kAdsrAmp, kFullLevel, {
            {DriveGain, 10}, {Transpose, -24}, {Vco2Level, 9}, {Vco2Fine, 15}, {NoiseRingLevel, 2}, {NoiseColor, 1},
            {VcfFreq, 4.6f}, {VcfReso, 5}, {FilterMod2, 3}, {FilterMod2Src, 1}, {LfoFreq, 0.8f},
            {Eg1Attack, 6}, {Eg1Sustain, 10}, {Eg1Release, 8}, {PhaserOn, On}, {PhaserFreq, 1},
            {ReverbOn, On}, {ReverbType, Hall}, {ReverbTime, 9}, {ReverbMix, 5}}})},
        {"Gated Pad Seq", join({kAdsrAmp, kFullLevel, {
            {DriveGain, 10}, {Vco2Level, 8}, {Vco2Fine, 10}, {VcfFreq, 7.2f}, {VcfReso, 2}, {Eg1Attack, 0.4f},
            {Eg1Sustain, 9},
            {Eg1Release, 0.6f}, {Arp, ArpLatch}, {ArpType, 1}, {ArpSync, On}, {ArpSyncFreq, Sixteenth},
            {ArpSteps, 16}, {ChorusOn, On}, {ChorusMix, 4}, {ReverbOn, On}, {ReverbMix, 4}},
            lane(ArpGate, {Gate75, Off, Gate50, Gate50, Off, Gate75, Gate25, Off,
                           Gate75, Off, Gate50, Gate50, Off, Gate75, Gate50, Gate50})})},
        {"Plate Pluck", join({kAdsrAmp, kFullLevel, {
            {DriveGain, 10}, {Vco1Wave, Pulse}, {Vco1Pw, 2.5f}, {VcfFreq, 3.5f}, {VcfReso, 3}, {FilterMod3, 5},
            {Eg1Decay, 4}, {Eg1Sustain, 0}, {Eg1Release, 2.5f}, {ReverbOn, On}, {ReverbType, Plate},
            {ReverbTime, 6}, {ReverbMix, 5}}})},
        {"Ring Metal", join({kAdsrAmp, kFullLevel, {
            {DriveGain, 10}, {NoiseRingSwitch, 1}, {NoiseRingLevel, 9}, {Vco1Level, 2}, {Vco2Coarse, 13},
            {Vco2Fine, 30},
            {VcfFreq, 7}, {VcfReso, 2}, {Eg1Decay, 5}, {Eg1Sustain, 2}, {Eg1Release, 4}, {DelayOn, On},
            {DelayFeedback, 4}, {DelayLevel, 3}, {ReverbOn, On}, {ReverbMix, 3}}})},
        {"Sweep Sequence", join({kAdsrAmp, kFullLevel, kMonoVoice, {
            {DriveGain, 10}, {Vco2Level, 7}, {Vco2Coarse, -12}, {VcfFreq, 2.5f}, {VcfReso, 6.5f}, {FilterMod3, 4},
            {Eg1Decay, 2}, {Eg1Sustain, 1}, {Eg1Release, 0.5f}, {LfoTempoSync, On}, {LfoSyncTime, 10},
            {FilterMod2, 5}, {FilterMod2Src, 1}, {Arp, ArpLatch}, {ArpSync, On}, {ArpSyncFreq, Sixteenth},
            {ArpSteps, 16}, {ArpScale, 2}, {DelayOn, On}, {DelaySyncL, Delay4th}, {DelaySyncR, Delay16th},
            {DelayFeedback, 3.5f}, {DelayLevel, 3}, {EqOn, On}, {EqMidFreq, LowMidHz}, {EqMidGain, 7.2f}},
            lane(ArpNote, {0, 3, 7, 10, 12, 10, 7, 3, 0, 5, 8, 12, 8, 5, 0, -2})})},
    }});
    // The bank numbers kBankFactory, kBankRev1 and kBankRev2 end up in each record's skin field.
    return banks;
}

}  // namespace

const std::vector<FactoryBank>& factoryBanks() {
    // A function-local static: built on the first call, initialized once even if threads race to
    // call it, and returned by reference for the rest of the run.
    static const std::vector<FactoryBank> banks = buildBanks();
    return banks;
}

bool makeFactoryRecord(const FactoryProgram& program, int64_t bank, ProgramParameters& record, std::string* error) {
    // Starting from the empty record drops whatever the caller's record held, so nothing from an
    // earlier program carries over.
    record = ProgramParameters::empty();
    record.skin = static_cast<uint16_t>(bank);
    record.setName(program.name);
    for (int32_t id = 0; id < vex::kNumParameters; ++id) {
        // Every parameter starts at its catalogue default, so a sound lists only what differs.
        // Warm Init sets ten ids and all others stay at their defaults.
        record.params[static_cast<size_t>(id)] = vex::DefaultNormalizedValue(*vex::GetParameterDescription(id));
    }
    for (const FactoryValue& v : program.values) {
        const ParameterDescription* d =
            (v.id >= 0 && v.id < vex::kNumParameters) ? vex::GetParameterDescription(v.id) : nullptr;
        // Written as a negated range test, so a NaN value, which fails both comparisons, is also
        // rejected. On failure the record holds the defaults plus any values stored before this
        // one.
        if (d == nullptr || d->type == kParameterTypeNone || !(v.value >= d->minValue && v.value <= d->maxValue)) {
            // error may be null. The message names the sound and the id, as in "Sync Lead:
            // parameter 300 value out of range".
            if (error) *error = program.name + ": parameter " + std::to_string(v.id) + " value out of range";
            return false;
        }
        // Positions of stepped parameters must land on themselves after the catalogue's rounding.
        record.params[static_cast<size_t>(v.id)] = (v.value - d->minValue) / (d->maxValue - d->minValue);
    }
    return true;
}

bool writeFactoryBanks(const std::string& root, platform::FileSystem& files, std::string* error) {
    for (const FactoryBank& bank : factoryBanks()) {
        const std::string directory = platform::joinPath(root, bank.directory);
        // A folder that cannot be created stops the whole write, with the path and status message
        // placed in error.
        if (auto status = files.createDirectories(directory); !status.ok()) {
            if (error) *error = directory + ": " + status.message();
            return false;
        }
        for (const platform::DirectoryEntry& entry : files.listDirectory(directory).entries) {
            // The bank's old .program files are cleared first, so a sound no longer in the table
            // leaves no file behind. Folders and other files stay, and failed removals are
            // ignored.
            if (!entry.isDirectory && entry.name.ends_with(".program"))
                (void)files.removeItem(platform::joinPath(directory, entry.name));
        }
        // Numbers restart at 1 in each bank and follow the table order, so the third sound of rev1
        // is written with the "#3#" prefix.
        int32_t number = 1;
        for (const FactoryProgram& program : bank.programs) {
            ProgramParameters record;
            // An invalid table value stops the whole write with error set by makeFactoryRecord;
            // files already written remain.
            if (!makeFactoryRecord(program, bank.bank, record, error)) return false;
            std::string name = "#";
            name += std::to_string(number++);
            name += '#';
            // Only the sound's name with its extension is percent-encoded; the "#<n>#" prefix is
            // written as is.
            name += ProgramIndex::encodePercent(program.name + "." + ProgramIndex::getFileExtention());
            const auto bytes = record.encodeForWriting();
            // Each file is written atomically, so no half-written program file is left. The first
            // failure returns false, and earlier banks plus this bank's earlier files stay
            // written.
            if (auto status = files.writeFileAtomically(platform::joinPath(directory, name), bytes.data(), bytes.size());
                !status.ok()) {
                if (error) *error = name + ": " + status.message();
                return false;
            }
        }
    }
    return true;
}
