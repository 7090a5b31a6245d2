/*
 * Holds the static description of every synth parameter and global setting, and converts
 * normalised 0..1 values into step indices and plain values. Parameter ids form contiguous groups.
 * GetParameterGroup finds an id's group by comparing it against the groups' first ids,
 * GetParameterSubIndex subtracts that first id, and GetParameterDescriptionInGroup picks the row
 * from the group's table. The arpeggiator group maps long runs of sub-indices onto a few shared
 * lane descriptions. Compile-time checks pin each table's length and reject any description whose
 * value-name count, range, default or flags do not fit.
 */
#include "engine/ParameterCatalogue.h"

#include <cmath>
#include <limits>

namespace vex {

// Indexed by category number; GetParameterCategoryName range-checks the index before reading, and
// IsWellFormed keeps every description's category byte below kNumParameterCategories.
constinit const char* const kParameterCategoryNames[kNumParameterCategories] = {
    "No category", "VOICES", "VCO1",  "VCO2",       "NOISE",  "AUDIO MIXER", "LFO",
    "S/H MIXER",   "VCF",    "VCA",   "EG",         "MAXIMIZER", "DISTORTION", "PHASER",
    "CHORUS",      "EQ",     "DELAY", "REVERB",     "MASTER", "ARPEGGIATOR",
};

// Fallback for unknown ids and out-of-range rows: no type, one step and a zero-width range, so
// DefaultNormalizedValue returns 0 for it and NormalizedToValue returns 0.
constexpr ParameterDescription kEmptyParameterDescription = {
    kParameterTypeNone, "", nullptr, nullptr, 1, 0.0f, 0.0f, 0.0f, 0,
};

namespace {

// Value names, shared by every description that shows the same list.
constexpr const char* kNoiseColorNames[] = {"White", "Pink"};
// Shared by every two-state switch in the tables; NameCount matches lists by pointer, so each user
// is checked against this one array's length of 2.
constexpr const char* kOffOnUpperNames[] = {"OFF", "ON"};
// Three names for Transpose's -24..24 range; the names are read by step position 0..2, not by
// value.
constexpr const char* kTransposeNames[] = {"-2 octs", "0", "+2 octs"};
constexpr const char* kVco1FmSource1Names[] = {"LFO Sine", "LFO Square"};
constexpr const char* kVco1FmSource2Names[] = {"S/H", "ADSR"};
constexpr const char* kVco1PwmSourceNames[] = {"LFO Sine", "ADSR"};
constexpr const char* kVco1SourceNames[] = {"Audio KYBD On", "LF KYBD Off"};
constexpr const char* kVco2FmSource1Names[] = {"LFO Sine", "S/H Mixer"};
// Eleven names, matching LFO Sync Time's numSteps of 11; its default 3 on a 0..10 range selects
// position 3.
constexpr const char* kLfoSyncTimeNames[] = {"1/64", "1/32", "1/16T", "1/16", "1/8T", "1/8", "1/4T", "1/4", "1/2T", "1/2", "1/1"};
constexpr const char* kSampleHoldSource1Names[] = {"VCO1 Sawtooth", "VCO1 Pulse"};
constexpr const char* kSampleHoldSource2Names[] = {"Noise Generator", "VCO2 Pulse"};
constexpr const char* kSampleHoldTriggerNames[] = {"LFO", "Keyboard"};
constexpr const char* kNoiseRingNames[] = {"Noise", "Ring"};
constexpr const char* kWaveformNames[] = {"Sawtooth", "Pulse"};
constexpr const char* kVcfTypeNames[] = {"I", "II", "III"};
constexpr const char* kFilterMod1SrcNames[] = {"KYBD Track", "S/H Mixer"};
constexpr const char* kFilterMod2SrcNames[] = {"S/H", "LFO Sine"};
constexpr const char* kFilterMod3SrcNames[] = {"ADSR", "AR"};
constexpr const char* kVcaEgSourceNames[] = {"AR", "ADSR"};
constexpr const char* kEg1TrigModeNames[] = {"KYBD Gate", "LFO Repeat"};
constexpr const char* kEg1RepeatModeNames[] = {"KYBD Repeat", "Auto Repeat"};
constexpr const char* kVoiceModeNames[] = {"Mono", "Legato", "Duo", "Poly"};
constexpr const char* kVelocityDestNames[] = {"VCA", "VCF"};
constexpr const char* kArpOnOffLatchNames[] = {"OFF", "ON", "LATCH"};
constexpr const char* kArpModeNames[] = {"FWD", "BKWD", "ODD", "EVEN", "THREE", "RND"};
constexpr const char* kArpSyncFreqNames[] = {"1/32", "1/24", "1/16", "1/12", "1/8", "1/6", "3/16", "1/4"};
// Twenty-five names for the note lane's -12..12 range, so position 0 reads "-12" and position 12
// reads "+00".
constexpr const char* kNoteLaneNames[] = {"-12", "-11", "-10", "-09", "-08", "-07", "-06", "-05", "-04", "-03", "-02", "-01", "+00", "+01", "+02", "+03", "+04", "+05", "+06", "+07", "+08", "+09", "+10", "+11", "+12"};
constexpr const char* kOctaveLaneNames[] = {"-02", "-01", "+00", "+01", "+02"};
constexpr const char* kGateLaneNames[] = {"OFF", "25%", "50%", "75%", "100%", "Tie"};
constexpr const char* kVelocityLaneNames[] = {"0%", "25%", "50%", "75%", "100%", "125%", "150%"};
constexpr const char* kArpTypeNames[] = {"ARP", "CHORD"};
constexpr const char* kArpScaleNames[] = {"Chromatic", "Major", "Minor"};
constexpr const char* kDistTypeNames[] = {"Glowcore", "Soft Clip", "Hard Clip"};
constexpr const char* kChorusTypeNames[] = {"Chorus", "Flanger", "Ensemble"};
constexpr const char* kOffOnNames[] = {"Off", "On"};
// Fourteen names, matching the two delay sync-time descriptions' numSteps of 14.
constexpr const char* kDelaySyncTimeNames[] = {"1/64", "1/32", "1/24", "1/16", "1/12", "1/8", "1/6", "3/16", "1/4", "1/3", "3/8", "1/2", "3/4", "1/1"};
constexpr const char* kReverbTypeNames[] = {"Hall", "Room", "Plate", "Apollo"};

// Sized by kNumMotionTargets and registered in kAllNameLists, so
// IsWellFormed(kMotionTargetDescription) with numSteps 75 forces the list to hold exactly 75 names
// at compile time. Index 0 is the no-target entry.
constexpr const char* kMotionTargetNames[kNumMotionTargets] = {
    "Off",  // 0
    "Portamento",  // 1
    "VCO1 Coarse",  // 2
    "VCO1 Fine",  // 3
    "VCO1 FM Depth 1",  // 4
    "VCO1 FM Depth 2",  // 5
    "VCO1 PW",  // 6
    "VCO1 PWM Depth",  // 7
    "VCO2 Coarse",  // 8
    "VCO2 Fine",  // 9
    "VCO2 FM Depth 1",  // 10
    "VCO2 FM Depth 2",  // 11
    "VCO2 PW",  // 12
    "VCO2 PWM Depth",  // 13
    "LFO Freq",  // 14
    "LFO Synced Freq",  // 15
    "S/H Source 1 Level",  // 16
    "S/H Source 2 Level",  // 17
    "Noise/Ring Level",  // 18
    "VCO1 Level",  // 19
    "VCO2 Level",  // 20
    "VCF Cutoff",  // 21
    "VCF Resonance",  // 22
    "VCF Mod 1 Level",  // 23
    "VCF Mod 2 Level",  // 24
    "VCF Mod 3 Level",  // 25
    "VCA EG Amount",  // 26
    "EG 1(ADSR) Attack",  // 27
    "EG 1(ADSR) Decay",  // 28
    "EG 1(ADSR) Sustain",  // 29
    "EG 1(ADSR) Release",  // 30
    "EG 2(AR) Attack",  // 31
    "EG 2(AR) Release",  // 32
    "Unison Detune",  // 33
    "Unison Spread",  // 34
    "Distortion Switch",  // 35
    "Phaser Switch",  // 36
    "Chorus Switch",  // 37
    "EQ Switch",  // 38
    "Delay Switch",  // 39
    "Reverb Switch",  // 40
    "VCF HPF Cutoff",  // 41
    "Arp Speed",  // 42
    "Arp Sync",  // 43
    "Arp Synced Speed",  // 44
    "Distortion Type",  // 45
    "Distortion Drive",  // 46
    "Distortion Tone",  // 47
    "Distortion Mix",  // 48
    "Phaser Resonance",  // 49
    "Phaser Speed",  // 50
    "Phaser Depth",  // 51
    "Phaser Manual",  // 52
    "Chorus Type",  // 53
    "Chorus Speed",  // 54
    "Chorus Depth",  // 55
    "Chorus Mix",  // 56
    "EQ Lo Gain",  // 57
    "EQ Mid Freq",  // 58
    "EQ Mid Gain",  // 59
    "EQ Hi Gain",  // 60
    "Delay Sync",  // 61
    "Delay Feedback",  // 62
    "Delay Time L",  // 63
    "Delay Time R",  // 64
    "Delay Synced Time L",  // 65
    "Delay Synced Time R",  // 66
    "Delay Level",  // 67
    "Reverb Time",  // 68
    "Reverb Tone",  // 69
    "Reverb Mix",  // 70
    "Master Level",  // 71
    "Velocity Dest",  // 72
    "Velocity Int",  // 73
    "Drive Gain",  // 74
};

// Parallel to kMotionTargetNames: entry i is the parameter id that motion target i drives, and
// entry 0 is -1 for no target. The ids are not ascending; for example, index 41 maps to 50 and
// indices 72 to 74 map to 69, 70 and 52. Only the shared size ties this table to the names.
constexpr int32_t kMotionTargetIds[kNumMotionTargets] = {
    -1,  // 0 Off
    1,  // 1 Portamento
    5,  // 2 VCO1 Coarse
    6,  // 3 VCO1 Fine
    7,  // 4 VCO1 FM Depth 1
    8,  // 5 VCO1 FM Depth 2
    9,  // 6 VCO1 PW
    10,  // 7 VCO1 PWM Depth
    15,  // 8 VCO2 Coarse
    16,  // 9 VCO2 Fine
    17,  // 10 VCO2 FM Depth 1
    18,  // 11 VCO2 FM Depth 2
    19,  // 12 VCO2 PW
    20,  // 13 VCO2 PWM Depth
    25,  // 14 LFO Freq
    27,  // 15 LFO Synced Freq
    29,  // 16 S/H Source 1 Level
    30,  // 17 S/H Source 2 Level
    35,  // 18 Noise/Ring Level
    36,  // 19 VCO1 Level
    37,  // 20 VCO2 Level
    41,  // 21 VCF Cutoff
    42,  // 22 VCF Resonance
    44,  // 23 VCF Mod 1 Level
    45,  // 24 VCF Mod 2 Level
    46,  // 25 VCF Mod 3 Level
    53,  // 26 VCA EG Amount
    55,  // 27 EG 1(ADSR) Attack
    56,  // 28 EG 1(ADSR) Decay
    57,  // 29 EG 1(ADSR) Sustain
    58,  // 30 EG 1(ADSR) Release
    59,  // 31 EG 2(AR) Attack
    60,  // 32 EG 2(AR) Release
    65,  // 33 Unison Detune
    66,  // 34 Unison Spread
    77,  // 35 Distortion Switch
    78,  // 36 Phaser Switch
    79,  // 37 Chorus Switch
    80,  // 38 EQ Switch
    81,  // 39 Delay Switch
    82,  // 40 Reverb Switch
    50,  // 41 VCF HPF Cutoff
    87,  // 42 Arp Speed
    88,  // 43 Arp Sync
    89,  // 44 Arp Synced Speed
    231,  // 45 Distortion Type
    232,  // 46 Distortion Drive
    233,  // 47 Distortion Tone
    234,  // 48 Distortion Mix
    237,  // 49 Phaser Resonance
    238,  // 50 Phaser Speed
    239,  // 51 Phaser Depth
    240,  // 52 Phaser Manual
    243,  // 53 Chorus Type
    244,  // 54 Chorus Speed
    245,  // 55 Chorus Depth
    246,  // 56 Chorus Mix
    248,  // 57 EQ Lo Gain
    249,  // 58 EQ Mid Freq
    250,  // 59 EQ Mid Gain
    251,  // 60 EQ Hi Gain
    254,  // 61 Delay Sync
    255,  // 62 Delay Feedback
    256,  // 63 Delay Time L
    257,  // 64 Delay Time R
    258,  // 65 Delay Synced Time L
    259,  // 66 Delay Synced Time R
    260,  // 67 Delay Level
    264,  // 68 Reverb Time
    265,  // 69 Reverb Tone
    266,  // 70 Reverb Mix
    271,  // 71 Master Level
    69,  // 72 Velocity Dest
    70,  // 73 Velocity Int
    52,  // 74 Drive Gain
};

// Rows are indexed by id minus kFirstVoiceParameter. Each row gives type, name, unit text, value
// names, numSteps, min, max, default and flags. Enumerated and integer rows are rounded to whole
// values by NormalizedToValue. Continuous rows use numSteps only where a caller steps them.
constexpr ParameterDescription kVoiceDescriptions[] = {
    {kParameterTypeEnumerated, "Noise Color", nullptr, kNoiseColorNames, 2, 0.0f, 1.0f, 0.0f, MakeParameterFlags(kCategoryNoise, 0xF)},  // 0
    {kParameterTypeContinuous, "Portamento Time", nullptr, nullptr, 1001, 0.0f, 10.0f, 0.0f, MakeParameterFlags(kCategoryVoices, 0xF)},  // 1
    {kParameterTypeEnumerated, "Portamento Mode", nullptr, kOffOnUpperNames, 2, 0.0f, 1.0f, 0.0f, MakeParameterFlags(kCategoryVoices, 0xF)},  // 2
    {kParameterTypeEnumerated, "Transpose", "oct", kTransposeNames, 3, -24.0f, 24.0f, 0.0f, MakeParameterFlags(kCategoryVoices, 0x7)},  // 3
    {kParameterTypeContinuous, "Vibrato", "%", nullptr, 1001, 0.0f, 100.0f, 0.0f, MakeParameterFlags(kCategoryNone, 0x1)},  // 4
    {kParameterTypeContinuous, "VCO1 Coarse", "semitones", nullptr, 7201, -36.0f, 36.0f, 0.0f, MakeParameterFlags(kCategoryVco1, 0xF)},  // 5
    {kParameterTypeContinuous, "VCO1 Fine", "cents", nullptr, 8001, -400.0f, 400.0f, 0.0f, MakeParameterFlags(kCategoryVco1, 0xF)},  // 6
    {kParameterTypeContinuous, "VCO1 FM Depth1", nullptr, nullptr, 1001, 0.0f, 10.0f, 0.0f, MakeParameterFlags(kCategoryVco1, 0xF)},  // 7
    {kParameterTypeContinuous, "VCO1 FM Depth2", nullptr, nullptr, 1001, 0.0f, 10.0f, 0.0f, MakeParameterFlags(kCategoryVco1, 0xF)},  // 8
    {kParameterTypeContinuous, "VCO1 PW", nullptr, nullptr, 1001, 0.0f, 10.0f, 0.0f, MakeParameterFlags(kCategoryVco1, 0xF)},  // 9
    {kParameterTypeContinuous, "VCO1 PWM Depth", nullptr, nullptr, 1001, 0.0f, 10.0f, 0.0f, MakeParameterFlags(kCategoryVco1, 0xF)},  // 10
    {kParameterTypeEnumerated, "VCO1 FM Source1", nullptr, kVco1FmSource1Names, 2, 0.0f, 1.0f, 0.0f, MakeParameterFlags(kCategoryVco1, 0xF)},  // 11
    {kParameterTypeEnumerated, "VCO1 FM Source2", nullptr, kVco1FmSource2Names, 2, 0.0f, 1.0f, 0.0f, MakeParameterFlags(kCategoryVco1, 0xF)},  // 12
    {kParameterTypeEnumerated, "VCO1 PWM Source", nullptr, kVco1PwmSourceNames, 2, 0.0f, 1.0f, 0.0f, MakeParameterFlags(kCategoryVco1, 0xF)},  // 13
    {kParameterTypeEnumerated, "VCO1 Source", nullptr, kVco1SourceNames, 2, 0.0f, 1.0f, 0.0f, MakeParameterFlags(kCategoryVco1, 0xF)},  // 14
    {kParameterTypeContinuous, "VCO2 Coarse", "semitones", nullptr, 7201, -36.0f, 36.0f, 0.0f, MakeParameterFlags(kCategoryVco2, 0xF)},  // 15
    {kParameterTypeContinuous, "VCO2 Fine", "cents", nullptr, 8001, -400.0f, 400.0f, 0.0f, MakeParameterFlags(kCategoryVco2, 0xF)},  // 16
    {kParameterTypeContinuous, "VCO2 FM Depth1", nullptr, nullptr, 1001, 0.0f, 10.0f, 0.0f, MakeParameterFlags(kCategoryVco2, 0xF)},  // 17
    {kParameterTypeContinuous, "VCO2 FM Depth2", nullptr, nullptr, 1001, 0.0f, 10.0f, 0.0f, MakeParameterFlags(kCategoryVco2, 0xF)},  // 18
    {kParameterTypeContinuous, "VCO2 PW", nullptr, nullptr, 1001, 0.0f, 10.0f, 0.0f, MakeParameterFlags(kCategoryVco2, 0xF)},  // 19
    {kParameterTypeContinuous, "VCO2 PWM Depth", nullptr, nullptr, 1001, 0.0f, 10.0f, 0.0f, MakeParameterFlags(kCategoryVco2, 0xF)},  // 20
    {kParameterTypeEnumerated, "VCO2 FM Source1", nullptr, kVco2FmSource1Names, 2, 0.0f, 1.0f, 0.0f, MakeParameterFlags(kCategoryVco2, 0xF)},  // 21
    {kParameterTypeEnumerated, "VCO2 FM Source2", nullptr, kVco1FmSource2Names, 2, 0.0f, 1.0f, 0.0f, MakeParameterFlags(kCategoryVco2, 0xF)},  // 22
    {kParameterTypeEnumerated, "VCO2 PWM Source", nullptr, kVco1PwmSourceNames, 2, 0.0f, 1.0f, 0.0f, MakeParameterFlags(kCategoryVco2, 0xF)},  // 23
    {kParameterTypeEnumerated, "VCO2 Sync", nullptr, kOffOnUpperNames, 2, 0.0f, 1.0f, 0.0f, MakeParameterFlags(kCategoryVco2, 0xF)},  // 24
    {kParameterTypeContinuous, "LFO Frequency", nullptr, nullptr, 1001, 0.0f, 10.0f, 0.0f, MakeParameterFlags(kCategoryLfo, 0xF)},  // 25
    {kParameterTypeEnumerated, "LFO Tempo Sync", nullptr, kOffOnUpperNames, 2, 0.0f, 1.0f, 0.0f, MakeParameterFlags(kCategoryLfo, 0xF)},  // 26
    {kParameterTypeEnumerated, "LFO Sync Time", nullptr, kLfoSyncTimeNames, 11, 0.0f, 10.0f, 3.0f, MakeParameterFlags(kCategoryLfo, 0xF)},  // 27
    {kParameterTypeEnumerated, "LFO Key Sync", nullptr, kOffOnUpperNames, 2, 0.0f, 1.0f, 1.0f, MakeParameterFlags(kCategoryLfo, 0xF)},  // 28
    {kParameterTypeContinuous, "S/H Src1 Level", nullptr, nullptr, 1001, 0.0f, 10.0f, 0.0f, MakeParameterFlags(kCategorySampleHoldMixer, 0xF)},  // 29
    {kParameterTypeContinuous, "S/H Src2 Level", nullptr, nullptr, 1001, 0.0f, 10.0f, 0.0f, MakeParameterFlags(kCategorySampleHoldMixer, 0xF)},  // 30
    {kParameterTypeContinuous, "S/H Output Lag", nullptr, nullptr, 1001, 0.0f, 10.0f, 0.0f, MakeParameterFlags(kCategorySampleHoldMixer, 0xF)},  // 31
    {kParameterTypeEnumerated, "S/H Src1", nullptr, kSampleHoldSource1Names, 2, 0.0f, 1.0f, 0.0f, MakeParameterFlags(kCategorySampleHoldMixer, 0xF)},  // 32
    {kParameterTypeEnumerated, "S/H Src2", nullptr, kSampleHoldSource2Names, 2, 0.0f, 1.0f, 0.0f, MakeParameterFlags(kCategorySampleHoldMixer, 0xF)},  // 33
    {kParameterTypeEnumerated, "S/H Trigger Src", nullptr, kSampleHoldTriggerNames, 2, 0.0f, 1.0f, 0.0f, MakeParameterFlags(kCategorySampleHoldMixer, 0xF)},  // 34
    {kParameterTypeContinuous, "Noise/Ring Lvl", nullptr, nullptr, 1001, 0.0f, 10.0f, 0.0f, MakeParameterFlags(kCategoryAudioMixer, 0xD)},  // 35
    {kParameterTypeContinuous, "VCO1 Level", nullptr, nullptr, 1001, 0.0f, 10.0f, 10.0f, MakeParameterFlags(kCategoryAudioMixer, 0xD)},  // 36
    {kParameterTypeContinuous, "VCO2 Level", nullptr, nullptr, 1001, 0.0f, 10.0f, 0.0f, MakeParameterFlags(kCategoryAudioMixer, 0xD)},  // 37
    {kParameterTypeEnumerated, "Noise/Ring SW", nullptr, kNoiseRingNames, 2, 0.0f, 1.0f, 0.0f, MakeParameterFlags(kCategoryNoise, 0xF)},  // 38
    {kParameterTypeEnumerated, "VCO1 Waveform", nullptr, kWaveformNames, 2, 0.0f, 1.0f, 0.0f, MakeParameterFlags(kCategoryVco1, 0xF)},  // 39
    {kParameterTypeEnumerated, "VCO2 Waveform", nullptr, kWaveformNames, 2, 0.0f, 1.0f, 0.0f, MakeParameterFlags(kCategoryVco2, 0xF)},  // 40
    {kParameterTypeContinuous, "VCF Frequency", nullptr, nullptr, 1001, 0.0f, 10.0f, 10.0f, MakeParameterFlags(kCategoryVcf, 0xF)},  // 41
    {kParameterTypeContinuous, "VCF Resonance", nullptr, nullptr, 1001, 0.0f, 10.0f, 0.0f, MakeParameterFlags(kCategoryVcf, 0xF)},  // 42
    {kParameterTypeEnumerated, "VCF Type", nullptr, kVcfTypeNames, 3, 0.0f, 2.0f, 2.0f, MakeParameterFlags(kCategoryVcf, 0xF)},  // 43
    {kParameterTypeContinuous, "Filter Mod1 Lvl", nullptr, nullptr, 1001, 0.0f, 10.0f, 0.0f, MakeParameterFlags(kCategoryVcf, 0xF)},  // 44
    {kParameterTypeContinuous, "Filter Mod2 Lvl", nullptr, nullptr, 1001, 0.0f, 10.0f, 0.0f, MakeParameterFlags(kCategoryVcf, 0xF)},  // 45
    {kParameterTypeContinuous, "Filter Mod3 Lvl", nullptr, nullptr, 1001, 0.0f, 10.0f, 0.0f, MakeParameterFlags(kCategoryVcf, 0xF)},  // 46
    {kParameterTypeEnumerated, "Filter Mod1 Src", nullptr, kFilterMod1SrcNames, 2, 0.0f, 1.0f, 0.0f, MakeParameterFlags(kCategoryVcf, 0xF)},  // 47
    {kParameterTypeEnumerated, "Filter Mod2 Src", nullptr, kFilterMod2SrcNames, 2, 0.0f, 1.0f, 0.0f, MakeParameterFlags(kCategoryVcf, 0xF)},  // 48
    {kParameterTypeEnumerated, "Filter Mod3 Src", nullptr, kFilterMod3SrcNames, 2, 0.0f, 1.0f, 0.0f, MakeParameterFlags(kCategoryVcf, 0xF)},  // 49
    {kParameterTypeContinuous, "HPF Cutoff", nullptr, nullptr, 1001, 0.0f, 10.0f, 0.0f, MakeParameterFlags(kCategoryVcf, 0xF)},  // 50
    {kParameterTypeEnumerated, "Drive", nullptr, kOffOnUpperNames, 2, 0.0f, 1.0f, 0.0f, MakeParameterFlags(kCategoryVca, 0xF)},  // 51
    {kParameterTypeContinuous, "Drive Gain", nullptr, nullptr, 1001, 0.0f, 10.0f, 0.0f, MakeParameterFlags(kCategoryVca, 0xF)},  // 52
    {kParameterTypeContinuous, "VCA EG Amount", nullptr, nullptr, 1001, 0.0f, 10.0f, 10.0f, MakeParameterFlags(kCategoryVca, 0xF)},  // 53
    {kParameterTypeEnumerated, "VCA EG Source", nullptr, kVcaEgSourceNames, 2, 0.0f, 1.0f, 0.0f, MakeParameterFlags(kCategoryVca, 0xF)},  // 54
    {kParameterTypeContinuous, "EG1 Attack", nullptr, nullptr, 1001, 0.0f, 10.0f, 0.0f, MakeParameterFlags(kCategoryEg, 0xF)},  // 55
    {kParameterTypeContinuous, "EG1 Decay", nullptr, nullptr, 1001, 0.0f, 10.0f, 0.0f, MakeParameterFlags(kCategoryEg, 0xF)},  // 56
    {kParameterTypeContinuous, "EG1 Sustain", nullptr, nullptr, 1001, 0.0f, 10.0f, 10.0f, MakeParameterFlags(kCategoryEg, 0xF)},  // 57
    {kParameterTypeContinuous, "EG1 Release", nullptr, nullptr, 1001, 0.0f, 10.0f, 0.0f, MakeParameterFlags(kCategoryEg, 0xF)},  // 58
    {kParameterTypeContinuous, "EG2 Attack", nullptr, nullptr, 1001, 0.0f, 10.0f, 0.0f, MakeParameterFlags(kCategoryEg, 0xF)},  // 59
    {kParameterTypeContinuous, "EG2 Release", nullptr, nullptr, 1001, 0.0f, 10.0f, 0.0f, MakeParameterFlags(kCategoryEg, 0xF)},  // 60
    {kParameterTypeEnumerated, "EG1 Trig Mode", nullptr, kEg1TrigModeNames, 2, 0.0f, 1.0f, 0.0f, MakeParameterFlags(kCategoryEg, 0xF)},  // 61
    {kParameterTypeEnumerated, "EG1 Repeat Mode", nullptr, kEg1RepeatModeNames, 2, 0.0f, 1.0f, 0.0f, MakeParameterFlags(kCategoryEg, 0xF)},  // 62
    {kParameterTypeEnumerated, "EG2 Trig Mode", nullptr, kEg1TrigModeNames, 2, 0.0f, 1.0f, 0.0f, MakeParameterFlags(kCategoryEg, 0xF)},  // 63
    {kParameterTypeEnumerated, "Voice Mode", nullptr, kVoiceModeNames, 4, 0.0f, 3.0f, 3.0f, MakeParameterFlags(kCategoryVoices, 0x5)},  // 64
    {kParameterTypeContinuous, "Unison Detune", nullptr, nullptr, 1001, 0.0f, 10.0f, 0.0f, MakeParameterFlags(kCategoryVoices, 0x7)},  // 65
    {kParameterTypeContinuous, "Unison Spread", nullptr, nullptr, 1001, 0.0f, 10.0f, 0.0f, MakeParameterFlags(kCategoryVoices, 0x7)},  // 66
    {kParameterTypeInteger, "Unison Number", nullptr, nullptr, 8, 1.0f, 8.0f, 1.0f, MakeParameterFlags(kCategoryVoices, 0x5)},  // 67
    {kParameterTypeInteger, "Max Voices", nullptr, nullptr, 8, 1.0f, 8.0f, 4.0f, MakeParameterFlags(kCategoryVoices, 0x1)},  // 68
    {kParameterTypeEnumerated, "Velocity Dest", nullptr, kVelocityDestNames, 2, 0.0f, 1.0f, 0.0f, MakeParameterFlags(kCategoryVca, 0xF)},  // 69
    {kParameterTypeContinuous, "Velocity Amount", nullptr, nullptr, 1001, 0.0f, 10.0f, 0.0f, MakeParameterFlags(kCategoryVca, 0xF)},  // 70
    {kParameterTypeContinuous, "Drift Depth", "cents", nullptr, 1001, 0.0f, 10.0f, 0.25f, MakeParameterFlags(kCategoryNone, 0x1)},  // 71
    {kParameterTypeContinuous, "Drift Speed", "Hz", nullptr, 501, 0.0f, 0.5f, 0.2f, MakeParameterFlags(kCategoryNone, 0x1)},  // 72
    {kParameterTypeInteger, "Pan", nullptr, nullptr, 128, -64.0f, 64.0f, 0.0f, MakeParameterFlags(kCategoryVca, 0x0)},  // 73
    {kParameterTypeInteger, "Pitch Bend", nullptr, nullptr, 16384, -8192.0f, 8191.0f, 0.0f, MakeParameterFlags(kCategoryNone, 0x9)},  // 74
    {kParameterTypeInteger, "Damper", nullptr, nullptr, 2, 0.0f, 1.0f, 0.0f, MakeParameterFlags(kCategoryNone, 0x9)},  // 75
};
// Rows are indexed by id minus kFirstEffectSwitchParameter; every row is an off/on switch
// defaulting to off, so its normalised default is 0.
constexpr ParameterDescription kEffectSwitchDescriptions[] = {
    {kParameterTypeEnumerated, "Distortion", nullptr, kOffOnUpperNames, 2, 0.0f, 1.0f, 0.0f, MakeParameterFlags(kCategoryDistortion, 0xF)},  // 77
    {kParameterTypeEnumerated, "Phaser", nullptr, kOffOnUpperNames, 2, 0.0f, 1.0f, 0.0f, MakeParameterFlags(kCategoryPhaser, 0xF)},  // 78
    {kParameterTypeEnumerated, "Chorus", nullptr, kOffOnUpperNames, 2, 0.0f, 1.0f, 0.0f, MakeParameterFlags(kCategoryChorus, 0xF)},  // 79
    {kParameterTypeEnumerated, "EQ", nullptr, kOffOnUpperNames, 2, 0.0f, 1.0f, 0.0f, MakeParameterFlags(kCategoryEq, 0xF)},  // 80
    {kParameterTypeEnumerated, "Delay", nullptr, kOffOnUpperNames, 2, 0.0f, 1.0f, 0.0f, MakeParameterFlags(kCategoryDelay, 0xF)},  // 81
    {kParameterTypeEnumerated, "Reverb", nullptr, kOffOnUpperNames, 2, 0.0f, 1.0f, 0.0f, MakeParameterFlags(kCategoryReverb, 0xF)},  // 82
    {kParameterTypeEnumerated, "Maximizer", nullptr, kOffOnUpperNames, 2, 0.0f, 1.0f, 0.0f, MakeParameterFlags(kCategoryMaximizer, 0xF)},  // 83
};
// Serves the arpeggiator group's individual settings. ArpeggiatorDescription reads the leading
// rows directly by sub-index. It reads the trailing rows with sub-indices from kArpTypeSubIndex
// upward, shifted down to start at row kArpMotionTargetSubIndex.
constexpr ParameterDescription kArpeggiatorSettingDescriptions[] = {
    {kParameterTypeEnumerated, "Arp", nullptr, kArpOnOffLatchNames, 3, 0.0f, 2.0f, 0.0f, MakeParameterFlags(kCategoryNone, 0xD)},  // 84
    {kParameterTypeEnumerated, "Arp Mode", nullptr, kArpModeNames, 6, 0.0f, 5.0f, 0.0f, MakeParameterFlags(kCategoryNone, 0x7)},  // 85
    {kParameterTypeEnumerated, "Arp Step Number", nullptr, nullptr, 16, 1.0f, 16.0f, 16.0f, MakeParameterFlags(kCategoryNone, 0xD)},  // 86
    {kParameterTypeInteger, "Arp Freq", nullptr, nullptr, 128, 0.0f, 127.0f, 64.0f, MakeParameterFlags(kCategoryArpeggiator, 0xD)},  // 87
    {kParameterTypeEnumerated, "Arp Sync", nullptr, kOffOnUpperNames, 2, 0.0f, 1.0f, 1.0f, MakeParameterFlags(kCategoryArpeggiator, 0x7)},  // 88
    {kParameterTypeInteger, "Arp Sync Freq", nullptr, kArpSyncFreqNames, 8, 0.0f, 7.0f, 2.0f, MakeParameterFlags(kCategoryArpeggiator, 0xD)},  // 89
    {kParameterTypeEnumerated, "Arp Type", nullptr, kArpTypeNames, 2, 0.0f, 1.0f, 0.0f, MakeParameterFlags(kCategoryNone, 0x5)},  // 222
    {kParameterTypeEnumerated, "Note", nullptr, kOffOnUpperNames, 2, 0.0f, 1.0f, 1.0f, MakeParameterFlags(kCategoryNone, 0x7)},  // 223
    {kParameterTypeEnumerated, "Parameter", nullptr, kOffOnUpperNames, 2, 0.0f, 1.0f, 1.0f, MakeParameterFlags(kCategoryNone, 0x7)},  // 224
    {kParameterTypeEnumerated, "Arp Scale", nullptr, kArpScaleNames, 3, 0.0f, 2.0f, 0.0f, MakeParameterFlags(kCategoryNone, 0x5)},  // 225
    {kParameterTypeContinuous, "Arp Glide 1", nullptr, nullptr, 1001, 0.0f, 1000.0f, 0.0f, MakeParameterFlags(kCategoryArpeggiator, 0xD)},  // 226
    {kParameterTypeContinuous, "Arp Glide 2", nullptr, nullptr, 1001, 0.0f, 1000.0f, 0.0f, MakeParameterFlags(kCategoryArpeggiator, 0xD)},  // 227
    {kParameterTypeContinuous, "Arp Glide 3", nullptr, nullptr, 1001, 0.0f, 1000.0f, 0.0f, MakeParameterFlags(kCategoryArpeggiator, 0xD)},  // 228
    {kParameterTypeContinuous, "Arp Glide 4", nullptr, nullptr, 1001, 0.0f, 1000.0f, 0.0f, MakeParameterFlags(kCategoryArpeggiator, 0xD)},  // 229
};
// One description is shared by every motion-target slot. A normalised value v selects step round(v
// * 74), which indexes both kMotionTargetNames and kMotionTargetIds.
constexpr ParameterDescription kMotionTargetDescription =
    {kParameterTypeEnumerated, "Parameter", nullptr, kMotionTargetNames, 75, 0.0f, 74.0f, 0.0f, MakeParameterFlags(kCategoryNone, 0x7)};  // ids 90-93
// Shared by every note-lane slot. Normalised 0.5 maps to value 0 through NormalizedToValue, and to
// position 12 ("+00") through NormalizedToStepIndex with offset 0.
constexpr ParameterDescription kNoteLaneDescription =
    {kParameterTypeEnumerated, "Note", nullptr, kNoteLaneNames, 25, -12.0f, 12.0f, 0.0f, MakeParameterFlags(kCategoryNone, 0x7)};  // ids 94-109
constexpr ParameterDescription kOctaveLaneDescription =
    {kParameterTypeEnumerated, "Octave", nullptr, kOctaveLaneNames, 5, -2.0f, 2.0f, 0.0f, MakeParameterFlags(kCategoryNone, 0x7)};  // ids 110-125
// Default 4 on 0..5 normalises to 0.8 and names position 4.
constexpr ParameterDescription kGateLaneDescription =
    {kParameterTypeEnumerated, "Gate", nullptr, kGateLaneNames, 6, 0.0f, 5.0f, 4.0f, MakeParameterFlags(kCategoryNone, 0x7)};  // ids 126-141
// Default 4 on 0..6 normalises to 4/6, about 0.667, and names position 4.
constexpr ParameterDescription kVelocityLaneDescription =
    {kParameterTypeEnumerated, "Velocity", nullptr, kVelocityLaneNames, 7, 0.0f, 6.0f, 4.0f, MakeParameterFlags(kCategoryNone, 0x7)};  // ids 142-157
// Shared by every motion-value slot; default 5 on 0..10 normalises to 0.5.
constexpr ParameterDescription kMotionValueDescription =
    {kParameterTypeContinuous, "Param", nullptr, nullptr, 1001, 0.0f, 10.0f, 5.0f, MakeParameterFlags(kCategoryNone, 0x7)};  // ids 158-221
// Rows are indexed by id minus kFirstDistortionParameter; FromTable returns null past the last
// row.
constexpr ParameterDescription kDistortionDescriptions[] = {
    {kParameterTypeEnumerated, "Dist Type", nullptr, kDistTypeNames, 3, 0.0f, 2.0f, 0.0f, MakeParameterFlags(kCategoryDistortion, 0xF)},  // 231
    {kParameterTypeContinuous, "Dist Drive", nullptr, nullptr, 1001, 0.0f, 10.0f, 5.0f, MakeParameterFlags(kCategoryDistortion, 0xF)},  // 232
    {kParameterTypeContinuous, "Dist Tone", nullptr, nullptr, 1001, 0.0f, 10.0f, 5.0f, MakeParameterFlags(kCategoryDistortion, 0xF)},  // 233
    {kParameterTypeContinuous, "Dist Mix", nullptr, nullptr, 1001, 0.0f, 10.0f, 5.0f, MakeParameterFlags(kCategoryDistortion, 0xF)},  // 234
};
// Phaser rows, read through FromTable with kNumPhaserParameters as the bound.
constexpr ParameterDescription kPhaserDescriptions[] = {
    {kParameterTypeContinuous, "Phaser Reso", nullptr, nullptr, 1001, 0.0f, 10.0f, 0.0f, MakeParameterFlags(kCategoryPhaser, 0xF)},  // 237
    {kParameterTypeContinuous, "Phaser Freq", nullptr, nullptr, 1001, 0.0f, 10.0f, 3.0f, MakeParameterFlags(kCategoryPhaser, 0xF)},  // 238
    {kParameterTypeContinuous, "Phaser Depth", nullptr, nullptr, 1001, 0.0f, 10.0f, 5.0f, MakeParameterFlags(kCategoryPhaser, 0xF)},  // 239
    {kParameterTypeContinuous, "Phaser Manual", nullptr, nullptr, 1001, 0.0f, 10.0f, 5.0f, MakeParameterFlags(kCategoryPhaser, 0xF)},  // 240
};
// Chorus rows; the Freq default 1 normalises to 0.1 and the Depth default 4 to 0.4.
constexpr ParameterDescription kChorusDescriptions[] = {
    {kParameterTypeEnumerated, "Chorus Type", nullptr, kChorusTypeNames, 3, 0.0f, 2.0f, 0.0f, MakeParameterFlags(kCategoryChorus, 0xF)},  // 243
    {kParameterTypeContinuous, "Chorus Freq", nullptr, nullptr, 1001, 0.0f, 10.0f, 1.0f, MakeParameterFlags(kCategoryChorus, 0xF)},  // 244
    {kParameterTypeContinuous, "Chorus Depth", nullptr, nullptr, 1001, 0.0f, 10.0f, 4.0f, MakeParameterFlags(kCategoryChorus, 0xF)},  // 245
    {kParameterTypeContinuous, "Chorus Mix", nullptr, nullptr, 1001, 0.0f, 10.0f, 5.0f, MakeParameterFlags(kCategoryChorus, 0xF)},  // 246
};
// EQ rows; every default of 5 on 0..10 normalises to 0.5.
constexpr ParameterDescription kEQDescriptions[] = {
    {kParameterTypeContinuous, "EQ Lo Gain", nullptr, nullptr, 1001, 0.0f, 10.0f, 5.0f, MakeParameterFlags(kCategoryEq, 0xF)},  // 248
    {kParameterTypeContinuous, "EQ Mid Freq", nullptr, nullptr, 1001, 0.0f, 10.0f, 5.0f, MakeParameterFlags(kCategoryEq, 0xF)},  // 249
    {kParameterTypeContinuous, "EQ Mid Gain", nullptr, nullptr, 1001, 0.0f, 10.0f, 5.0f, MakeParameterFlags(kCategoryEq, 0xF)},  // 250
    {kParameterTypeContinuous, "EQ High Gain", nullptr, nullptr, 1001, 0.0f, 10.0f, 5.0f, MakeParameterFlags(kCategoryEq, 0xF)},  // 251
};
// Delay Sync uses the mixed-case kOffOnNames list, a distinct pointer from kOffOnUpperNames. Both
// sync-time rows default to 5, which normalises to 5/13 and names position 5.
constexpr ParameterDescription kDelayDescriptions[] = {
    {kParameterTypeEnumerated, "Delay Sync", nullptr, kOffOnNames, 2, 0.0f, 1.0f, 1.0f, MakeParameterFlags(kCategoryDelay, 0xF)},  // 254
    {kParameterTypeContinuous, "Delay Feedback", nullptr, nullptr, 1001, 0.0f, 10.0f, 0.0f, MakeParameterFlags(kCategoryDelay, 0xF)},  // 255
    {kParameterTypeContinuous, "Delay Time L", nullptr, nullptr, 1001, 0.0f, 10.0f, 5.0f, MakeParameterFlags(kCategoryDelay, 0xF)},  // 256
    {kParameterTypeContinuous, "Delay Time R", nullptr, nullptr, 1001, 0.0f, 10.0f, 5.0f, MakeParameterFlags(kCategoryDelay, 0xF)},  // 257
    {kParameterTypeEnumerated, "Delay SyncTimeL", nullptr, kDelaySyncTimeNames, 14, 0.0f, 13.0f, 5.0f, MakeParameterFlags(kCategoryDelay, 0xF)},  // 258
    {kParameterTypeEnumerated, "Delay SyncTimeR", nullptr, kDelaySyncTimeNames, 14, 0.0f, 13.0f, 5.0f, MakeParameterFlags(kCategoryDelay, 0xF)},  // 259
    {kParameterTypeContinuous, "Delay Level", nullptr, nullptr, 1001, 0.0f, 10.0f, 5.0f, MakeParameterFlags(kCategoryDelay, 0xF)},  // 260
};
// Reverb rows, indexed by id minus kFirstReverbParameter.
constexpr ParameterDescription kReverbDescriptions[] = {
    {kParameterTypeEnumerated, "Reverb Type", nullptr, kReverbTypeNames, 4, 0.0f, 3.0f, 0.0f, MakeParameterFlags(kCategoryReverb, 0xF)},  // 263
    {kParameterTypeContinuous, "Reverb Time", nullptr, nullptr, 1001, 0.0f, 10.0f, 5.0f, MakeParameterFlags(kCategoryReverb, 0xF)},  // 264
    {kParameterTypeContinuous, "Reverb Tone", nullptr, nullptr, 1001, 0.0f, 10.0f, 3.0f, MakeParameterFlags(kCategoryReverb, 0xF)},  // 265
    {kParameterTypeContinuous, "Reverb Mix", nullptr, nullptr, 1001, 0.0f, 10.0f, 5.0f, MakeParameterFlags(kCategoryReverb, 0xF)},  // 266
};
// A single row, so only sub-index 0 of the master-level group resolves.
constexpr ParameterDescription kMasterLevelDescriptions[] = {
    {kParameterTypeContinuous, "Master Level", nullptr, nullptr, 1001, 0.0f, 10.0f, 8.0f, MakeParameterFlags(kCategoryMaster, 0xF)},  // 271
};
// Globals are indexed by global index through GetGlobalParameterDescription, not by parameter id.
// Master Tune's 401 steps over 420..460 give 0.1 spacing, and its default 440 normalises to 0.5.
// Reserved rows have zero range, so their normalised default is 0.
constexpr ParameterDescription kGlobalDescriptions[] = {
    {kParameterTypeInteger, "Master Tune", " Hz", nullptr, 401, 420.0f, 460.0f, 440.0f, MakeParameterFlags(kCategoryNone, 0x0)},  // global 0
    {kParameterTypeInteger, "Tuning", nullptr, nullptr, 2, 0.0f, 1.0f, 1.0f, MakeParameterFlags(kCategoryNone, 0x0)},  // global 1
    {kParameterTypeNone, "reserved2", nullptr, nullptr, 1, 0.0f, 0.0f, 0.0f, MakeParameterFlags(kCategoryNone, 0x0)},  // global 2
    {kParameterTypeNone, "reserved3", nullptr, nullptr, 1, 0.0f, 0.0f, 0.0f, MakeParameterFlags(kCategoryNone, 0x0)},  // global 3
    {kParameterTypeNone, "reserved4", nullptr, nullptr, 1, 0.0f, 0.0f, 0.0f, MakeParameterFlags(kCategoryNone, 0x0)},  // global 4
    {kParameterTypeNone, "reserved5", nullptr, nullptr, 1, 0.0f, 0.0f, 0.0f, MakeParameterFlags(kCategoryNone, 0x0)},  // global 5
    {kParameterTypeNone, "reserved6", nullptr, nullptr, 1, 0.0f, 0.0f, 0.0f, MakeParameterFlags(kCategoryNone, 0x0)},  // global 6
    {kParameterTypeNone, "reserved7", nullptr, nullptr, 1, 0.0f, 0.0f, 0.0f, MakeParameterFlags(kCategoryNone, 0x0)},  // global 7
    {kParameterTypeNone, "reserved8", nullptr, nullptr, 1, 0.0f, 0.0f, 0.0f, MakeParameterFlags(kCategoryNone, 0x0)},  // global 8
};

// Each table's length is pinned to its header count, so adding or removing a row fails to compile
// until the count changes too.
static_assert(sizeof(kVoiceDescriptions) / sizeof(ParameterDescription) == kNumVoiceParameters);
static_assert(sizeof(kEffectSwitchDescriptions) / sizeof(ParameterDescription) == kNumEffectSwitchParameters);
// A literal 14, because this table holds only the individual arpeggiator settings; the lane runs
// reuse the single shared descriptions.
static_assert(sizeof(kArpeggiatorSettingDescriptions) / sizeof(ParameterDescription) == 14);
static_assert(sizeof(kDistortionDescriptions) / sizeof(ParameterDescription) == kNumDistortionParameters);
static_assert(sizeof(kPhaserDescriptions) / sizeof(ParameterDescription) == kNumPhaserParameters);
static_assert(sizeof(kChorusDescriptions) / sizeof(ParameterDescription) == kNumChorusParameters);
static_assert(sizeof(kEQDescriptions) / sizeof(ParameterDescription) == kNumEQParameters);
static_assert(sizeof(kDelayDescriptions) / sizeof(ParameterDescription) == kNumDelayParameters);
static_assert(sizeof(kReverbDescriptions) / sizeof(ParameterDescription) == kNumReverbParameters);
static_assert(sizeof(kMasterLevelDescriptions) / sizeof(ParameterDescription) == kNumMasterLevelParameters);
static_assert(sizeof(kGlobalDescriptions) / sizeof(ParameterDescription) == kNumGlobalParameters);

// Every value-name list with its length, so the tables can be checked at compile time: a
// description with value names has exactly numSteps of them.
struct NameList {
    // Points at a value-name array; it is compared by address in NameCount.
    const char* const* names;
    // Element count taken from the array type, not from a terminator.
    int32_t count;
};
// N is deduced from an array reference, so the recorded count is the exact element count; a plain
// pointer would not bind to this parameter.
template <size_t N>
constexpr NameList List(const char* const (&names)[N]) {
    return {names, static_cast<int32_t>(N)};
}
// Every value-name array used by a description must appear here. An unlisted array makes NameCount
// return -1, which never equals numSteps, so IsWellFormed fails and the static_asserts stop
// compilation.
constexpr NameList kAllNameLists[] = {
    List(kNoiseColorNames),
    List(kOffOnUpperNames),
    List(kTransposeNames),
    List(kVco1FmSource1Names),
    List(kVco1FmSource2Names),
    List(kVco1PwmSourceNames),
    List(kVco1SourceNames),
    List(kVco2FmSource1Names),
    List(kLfoSyncTimeNames),
    List(kSampleHoldSource1Names),
    List(kSampleHoldSource2Names),
    List(kSampleHoldTriggerNames),
    List(kNoiseRingNames),
    List(kWaveformNames),
    List(kVcfTypeNames),
    List(kFilterMod1SrcNames),
    List(kFilterMod2SrcNames),
    List(kFilterMod3SrcNames),
    List(kVcaEgSourceNames),
    List(kEg1TrigModeNames),
    List(kEg1RepeatModeNames),
    List(kVoiceModeNames),
    List(kVelocityDestNames),
    List(kArpOnOffLatchNames),
    List(kArpModeNames),
    List(kArpSyncFreqNames),
    List(kNoteLaneNames),
    List(kOctaveLaneNames),
    List(kGateLaneNames),
    List(kVelocityLaneNames),
    List(kArpTypeNames),
    List(kArpScaleNames),
    List(kDistTypeNames),
    List(kChorusTypeNames),
    List(kOffOnNames),
    List(kDelaySyncTimeNames),
    List(kReverbTypeNames),
    List(kMotionTargetNames),
};

// Identifies a list by pointer identity with a linear scan during constant evaluation; two arrays
// with equal contents still count separately.
constexpr int32_t NameCount(const char* const* names) {
    for (const NameList& list : kAllNameLists) {
        if (list.names == names) return list.count;
    }
    return -1;
}

// Evaluated at compile time by the static_asserts. It returns false on the first rule a
// description breaks.
constexpr bool IsWellFormed(const ParameterDescription& d) {
    // A description with value names must have exactly one name per step, so GetValueName indexing
    // by a position below numSteps stays within the array.
    if (d.valueNames != nullptr && NameCount(d.valueNames) != d.numSteps) return false;
    // Requires at least one step and a non-inverted range.
    if (d.numSteps < 1 || d.minValue > d.maxValue) return false;
    // Keeps the default inside the range, so DefaultNormalizedValue yields a result in 0..1 for
    // any table row with a nonzero range.
    if (d.defaultValue < d.minValue || d.defaultValue > d.maxValue) return false;
    // Only bits inside 0xFF0F may be set. The byte in bits 8-15 holds the category and must be
    // below kNumParameterCategories, so it indexes kParameterCategoryNames in range.
    return (d.flags & ~0xFF0F) == 0 && ((d.flags >> 8) & 0xFF) < kNumParameterCategories;
}

// N comes from the array type, so the loop covers every row without a separate count.
template <size_t N>
constexpr bool AreWellFormed(const ParameterDescription (&table)[N]) {
    for (const ParameterDescription& d : table) {
        if (!IsWellFormed(d)) return false;
    }
    return true;
}

// A failing row turns into a compile error here rather than a wrong lookup at run time.
static_assert(AreWellFormed(kVoiceDescriptions));
static_assert(AreWellFormed(kEffectSwitchDescriptions));
static_assert(AreWellFormed(kArpeggiatorSettingDescriptions));
// The shared arpeggiator lane descriptions are single objects, so each is checked on its own.
static_assert(IsWellFormed(kMotionTargetDescription) && IsWellFormed(kNoteLaneDescription) &&
              IsWellFormed(kOctaveLaneDescription) && IsWellFormed(kGateLaneDescription) &&
              IsWellFormed(kVelocityLaneDescription) && IsWellFormed(kMotionValueDescription));
static_assert(AreWellFormed(kDistortionDescriptions) && AreWellFormed(kPhaserDescriptions) &&
              AreWellFormed(kChorusDescriptions) && AreWellFormed(kEQDescriptions) &&
              AreWellFormed(kDelayDescriptions) && AreWellFormed(kReverbDescriptions) &&
              AreWellFormed(kMasterLevelDescriptions) && AreWellFormed(kGlobalDescriptions));

// First id of groups 0-9, indexed by group number.
constexpr int32_t kFirstIdOfGroup[kNumParameterGroups] = {
    kFirstVoiceParameter,  kFirstDistortionParameter,   kFirstEQParameter,
    kFirstDelayParameter,  kFirstReverbParameter,       kFirstMasterLevelParameter,
    kFirstChorusParameter, kFirstPhaserParameter,       kFirstArpeggiatorParameter,
    kFirstEffectSwitchParameter,
};

// Returns the row at subIndex, or null when subIndex is negative or at least size; callers decide
// whether null falls back to the empty description.
const ParameterDescription* FromTable(const ParameterDescription* table, int32_t size, int32_t subIndex) {
    return subIndex >= 0 && subIndex < size ? &table[subIndex] : nullptr;
}

// The arpeggiator sub-index space is split into consecutive half-open runs whose bounds are header
// constants. Each test returns the description for the first run whose upper bound exceeds
// subIndex, so the tests must stay in ascending bound order.
const ParameterDescription* ArpeggiatorDescription(int32_t subIndex) {
    if (subIndex < 0) return nullptr;
    if (subIndex < kArpMotionTargetSubIndex) return &kArpeggiatorSettingDescriptions[subIndex];
    // Every sub-index in the motion-target run gets the same shared description.
    if (subIndex < kArpNoteLaneSubIndex) return &kMotionTargetDescription;
    if (subIndex < kArpOctaveLaneSubIndex) return &kNoteLaneDescription;
    if (subIndex < kArpGateLaneSubIndex) return &kOctaveLaneDescription;
    if (subIndex < kArpVelocityLaneSubIndex) return &kGateLaneDescription;
    if (subIndex < kArpMotionValueSubIndex) return &kVelocityLaneDescription;
    // The motion-value run ends where the trailing individual settings begin.
    if (subIndex < kArpTypeSubIndex) return &kMotionValueDescription;
    if (subIndex < kNumArpeggiatorParameters) {
        // Shifts the sub-index back to the table's trailing rows. For example, sub-index
        // kArpTypeSubIndex reads row kArpMotionTargetSubIndex, and kArpTypeSubIndex + 1 reads the
        // row after it.
        return &kArpeggiatorSettingDescriptions[subIndex - kArpTypeSubIndex + kArpMotionTargetSubIndex];
    }
    // Sub-indices at or beyond kNumArpeggiatorParameters have no description, and
    // GetParameterDescription turns this null into the empty description.
    return nullptr;
}

}  // namespace

// Out-of-range categories give an empty string rather than null.
const char* GetParameterCategoryName(int32_t category) {
    return category >= 0 && category < kNumParameterCategories ? kParameterCategoryNames[category] : "";
}

// Each test is the lower bound of the next group, so the cascade relies on the groups sitting in
// this ascending id order. An id equal to kFirstArpeggiatorParameter fails the first two tests and
// returns the arpeggiator group. Ids below 0 or at or above kNumParameters return
// kParameterGroupNone.
int32_t GetParameterGroup(int32_t parameterId) {
    if (parameterId < 0) return kParameterGroupNone;
    if (parameterId < kFirstEffectSwitchParameter) return kParameterGroupVoice;
    if (parameterId < kFirstArpeggiatorParameter) return kParameterGroupEffectSwitch;
    if (parameterId < kFirstDistortionParameter) return kParameterGroupArpeggiator;
    if (parameterId < kFirstPhaserParameter) return kParameterGroupDistortion;
    if (parameterId < kFirstChorusParameter) return kParameterGroupPhaser;
    if (parameterId < kFirstEQParameter) return kParameterGroupChorus;
    if (parameterId < kFirstDelayParameter) return kParameterGroupEQ;
    if (parameterId < kFirstReverbParameter) return kParameterGroupDelay;
    if (parameterId < kFirstMasterLevelParameter) return kParameterGroupReverb;
    if (parameterId < kNumParameters) return kParameterGroupMasterLevel;
    return kParameterGroupNone;
}

// Invalid groups, including kParameterGroupNone, give 0. The sub-index is the id's distance from
// the group's first id in kFirstIdOfGroup, which is ordered by group number rather than by id.
int32_t GetParameterSubIndex(int32_t parameterId, int32_t group) {
    if (group < 0 || group >= kNumParameterGroups) return 0;
    // Ids are 32-bit; the difference is taken in 64 bits so a very negative id cannot overflow.
    const int64_t difference = static_cast<int64_t>(parameterId) - kFirstIdOfGroup[group];
    // A negative difference, meaning an id below the group's first id, is clamped to 0, so a
    // mismatched group and id still read that group's first row.
    return difference > 0 ? static_cast<int32_t>(difference) : 0;
}

// The voice and effect-switch cases return the empty description for an out-of-range sub-index.
// The other cases pass null through, and an unknown group also gives null. GetParameterDescription
// hides that difference, but direct callers can see null.
const ParameterDescription* GetParameterDescriptionInGroup(int32_t group, int32_t subIndex) {
    switch (group) {
        case kParameterGroupVoice: {
            const ParameterDescription* d = FromTable(kVoiceDescriptions, kNumVoiceParameters, subIndex);
            return d != nullptr ? d : &kEmptyParameterDescription;
        }
        case kParameterGroupEffectSwitch: {
            const ParameterDescription* d =
                FromTable(kEffectSwitchDescriptions, kNumEffectSwitchParameters, subIndex);
            return d != nullptr ? d : &kEmptyParameterDescription;
        }
        case kParameterGroupDistortion:
            return FromTable(kDistortionDescriptions, kNumDistortionParameters, subIndex);
        case kParameterGroupEQ:
            return FromTable(kEQDescriptions, kNumEQParameters, subIndex);
        case kParameterGroupDelay:
            return FromTable(kDelayDescriptions, kNumDelayParameters, subIndex);
        case kParameterGroupReverb:
            return FromTable(kReverbDescriptions, kNumReverbParameters, subIndex);
        case kParameterGroupMasterLevel:
            return FromTable(kMasterLevelDescriptions, kNumMasterLevelParameters, subIndex);
        case kParameterGroupChorus:
            return FromTable(kChorusDescriptions, kNumChorusParameters, subIndex);
        case kParameterGroupPhaser:
            return FromTable(kPhaserDescriptions, kNumPhaserParameters, subIndex);
        case kParameterGroupArpeggiator:
            return ArpeggiatorDescription(subIndex);
        default:
            return nullptr;
    }
}

// Never returns null: an id outside every group, or a sub-index past a table's end, resolves to
// kEmptyParameterDescription.
const ParameterDescription* GetParameterDescription(int32_t parameterId) {
    const int32_t group = GetParameterGroup(parameterId);
    const ParameterDescription* d =
        GetParameterDescriptionInGroup(group, GetParameterSubIndex(parameterId, group));
    return d != nullptr ? d : &kEmptyParameterDescription;
}

// Out-of-range global indices give the empty description, so callers can dereference the result
// without checking.
const ParameterDescription* GetGlobalParameterDescription(int32_t index) {
    const ParameterDescription* d = FromTable(kGlobalDescriptions, kNumGlobalParameters, index);
    return d != nullptr ? d : &kEmptyParameterDescription;
}

// Index 0 and any out-of-range index both return -1, so -1 is the single "no target" result.
int32_t GetMotionTargetParameterId(int32_t index) {
    return index >= 1 && index < kNumMotionTargets ? kMotionTargetIds[index] : -1;
}

// Unlike GetMotionTargetParameterId, index 0 here returns its name; out-of-range indices return
// null.
const char* GetMotionTargetName(int32_t index) {
    return index >= 0 && index < kNumMotionTargets ? kMotionTargetNames[index] : nullptr;
}

// Returns null when the description has no names or the position is outside 0..numSteps-1.
// IsWellFormed guarantees each table's name arrays hold numSteps entries.
const char* GetValueName(const ParameterDescription& description, int32_t position) {
    if (description.valueNames == nullptr || position < 0 || position >= description.numSteps) return nullptr;
    return description.valueNames[position];
}

// Clamps the input to 0..1, scales it to numSteps - 1, adds offset and rounds halves away from
// zero. For example, 11 steps at 0.3 give round(3.0) = 3, 2 steps at 0.5 give 1, and 25 steps with
// offset -12 at 0.5 give 0. Fewer than two steps always give 0.
int32_t NormalizedToStepIndex(int32_t numSteps, int32_t offset, float normalised) {
    if (numSteps < 2) return 0;
    // fmax/fmin treat NaN as missing data, so a NaN clamps to 0.
    const float x = std::fmin(1.0f, std::fmax(normalised, 0.0f));
    const float position = std::round(x * static_cast<float>(numSteps - 1) + static_cast<float>(offset));
    // Huge offsets could leave the int32 range; saturate instead of converting out of range.
    if (position >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
    if (position < -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(position);
}

// Maps normalised input linearly onto the description's range, clamps it, and rounds integer and
// enumerated types to whole values. For example, Max Voices at 0.5 gives 1 + 7 * 0.5 = 4.5, which
// rounds to 4 under halves-to-even.
float NormalizedToValue(const ParameterDescription& description, float normalised) {
    const float minValue = description.minValue;
    const float maxValue = description.maxValue;
    // fma evaluates min + (max - min) * normalised with a single rounding, so normalised 0 and 1
    // land exactly on min and max.
    float v = std::fma(maxValue - minValue, normalised, minValue);
    // maxNum then minNum: a NaN operand yields the other operand, so NaN input gives minValue.
    v = std::fmax(v, minValue);
    v = std::fmin(maxValue, v);
    // Continuous types keep their fractional value and are not snapped to numSteps; only integer
    // and enumerated types round.
    if (description.type == kParameterTypeInteger || description.type == kParameterTypeEnumerated) {
        v = std::nearbyint(v);  // default rounding mode: nearest, halves to even
    }
    return v;
}

// Inverse of the linear mapping in NormalizedToValue: (default - min) / (max - min). For example,
// Master Level's default 8 on 0..10 gives 0.8.
float DefaultNormalizedValue(const ParameterDescription& description) {
    const float range = description.maxValue - description.minValue;
    // Zero-width ranges, such as the empty and reserved descriptions, would divide by zero, so
    // they report 0 instead.
    if (range == 0.0f) return 0.0f;
    return (description.defaultValue - description.minValue) / range;
}

}  // namespace vex
