/*
 * Pins down the parameter catalogue. It checks how parameter ids map to groups and sub-indices,
 * which lookups return a real entry, the shared empty description or null, and exact field values
 * sampled from every table. It also checks invariants that every description must keep, and the
 * motion-target list. Finally it checks the two normalised-value conversions and their differing
 * rounding rules, and that lookups work during static initialisation, from several threads at
 * once, and without allocating.
 */
#include "engine/ParameterCatalogue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/AllocGuard.h"

namespace {

using vex::GetParameterDescription;
using vex::kEmptyParameterDescription;

// Extreme int32 and float inputs, used to probe clamping and range checks.
constexpr int32_t kIntMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kIntMax = std::numeric_limits<int32_t>::max();
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Read during static initialisation of this file: the catalogue must already be usable then,
// whatever order the translation units are initialised in.
const char* const gNameSeenAtStaticInit = GetParameterDescription(41)->name;
// Like the line above, this runs before main. Global index 0 is Master Tune, whose default is
// checked later.
const float gMasterTuneDefaultAtStaticInit = vex::GetGlobalParameterDescription(0)->defaultValue;

// Every parameter id that has no entry.
const std::set<int32_t> kSpareIds = {76,  230, 235, 236, 241, 242, 247, 252, 253, 261,
                                     262, 267, 268, 269, 270, 272, 273, 274, 275};

// Collects every id from 0 to kNumParameters - 1, then every global. Spare ids contribute the
// empty description, so the invariant tests cover it too, once per spare id.
std::vector<const ParameterDescription*> AllDescriptions() {
    std::vector<const ParameterDescription*> all;
    for (int32_t id = 0; id < vex::kNumParameters; ++id) all.push_back(GetParameterDescription(id));
    for (int32_t i = 0; i < vex::kNumGlobalParameters; ++i) all.push_back(vex::GetGlobalParameterDescription(i));
    return all;
}

// ---------------------------------------------------------------------------------------------
// Groups and sub-indices

TEST(ParameterGroup, IdsMapToTheirGroup) {
    struct Case {
        int32_t id;
        int32_t group;
    };
    // Group layout implied by the boundaries below: 0–76 is group 0, 77–83 group 9, 84–230 group
    // 8, 231–236 group 1, 237–242 group 7, 243–247 group 6, 248–253 group 2, 254–262 group 3,
    // 263–270 group 4, 271–275 group 5. Anything outside gives -1. Spare ids such as 76 and 230
    // still belong to their group.
    const Case cases[] = {
        {0, 0},    {75, 0},   {76, 0},   {77, 9},   {83, 9},   {84, 8},    {229, 8},   {230, 8},
        {231, 1},  {236, 1},  {237, 7},  {242, 7},  {243, 6},  {247, 6},   {248, 2},   {253, 2},
        {254, 3},  {262, 3},  {263, 4},  {270, 4},  {271, 5},  {275, 5},   {276, -1},  {-1, -1},
        {-5, -1},  {100000, -1}, {kIntMin, -1}, {kIntMax, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vex::GetParameterGroup(c.id), c.group) << "id " << c.id;
    }
}

TEST(ParameterGroup, SubIndexIsOffsetFromGroupStartAndNeverNegative) {
    struct Case {
        int32_t id;
        int32_t group;
        int32_t subIndex;
    };
    // The sub-index is id minus the start of the group, floored at 0. For example, 230 − 84 = 146.
    // An invalid group gives 0, and kIntMin in group 9 also gives 0 instead of a wrapped value.
    const Case cases[] = {
        {100, 9, 23},  // the id is not checked against the group
        {50, 1, 0},    // negative difference gives 0
        {0, 0, 0},         {76, 0, 76},        {83, 9, 6},          {84, 8, 0},
        {230, 8, 146},     {234, 1, 3},        {240, 7, 3},         {246, 6, 3},
        {251, 2, 3},       {260, 3, 6},        {266, 4, 3},         {271, 5, 0},
        {5, 10, 0},        {5, -1, 0},         {kIntMin, 9, 0},     {kIntMax, 0, kIntMax},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vex::GetParameterSubIndex(c.id, c.group), c.subIndex) << "id " << c.id << " group " << c.group;
    }
}

// The switch ids run in slot order, but the groups of the effects do not. Phaser is slot 1 yet
// group 7, and Chorus is slot 2 yet group 6. kEffectGroupOfSlot must hold exactly this mapping.
TEST(ParameterGroup, EverySwitchAddressesTheSlotOfItsEffectGroup) {
    const char* const switchNames[vex::kNumEffectSlots] = {"Distortion", "Phaser", "Chorus", "EQ",
                                                           "Delay",      "Reverb", "Maximizer"};
    const int32_t firstIds[vex::kNumEffectSlots] = {231, 237, 243, 248, 254, 263, 271};
    for (int32_t slot = 0; slot < vex::kNumEffectSlots; ++slot) {
        EXPECT_STREQ(GetParameterDescription(vex::kFirstEffectSwitchParameter + slot)->name, switchNames[slot]);
        EXPECT_EQ(vex::GetParameterGroup(firstIds[slot]), vex::kEffectGroupOfSlot[slot]) << "slot " << slot;
    }
}

// ---------------------------------------------------------------------------------------------
// Description lookups

TEST(ParameterDescriptionLookup, SpareAndUnknownIdsGiveTheSingleEmptyDescription) {
    std::vector<int32_t> ids(kSpareIds.begin(), kSpareIds.end());
    // Besides the spare ids, this also checks ids beyond the table and the int32 extremes.
    ids.insert(ids.end(), {276, -1, 100000, kIntMin, kIntMax});
    for (int32_t id : ids) {
        const ParameterDescription* d = GetParameterDescription(id);
        // The id lookup never returns null, unlike GetParameterDescriptionInGroup.
        ASSERT_NE(d, nullptr);
        // Compares addresses: every miss returns the same single object.
        EXPECT_EQ(d, &kEmptyParameterDescription) << "id " << id;
    }
    const ParameterDescription& e = kEmptyParameterDescription;
    EXPECT_EQ(e.type, kParameterTypeNone);
    EXPECT_STREQ(e.name, "");
    EXPECT_EQ(e.unit, nullptr);
    EXPECT_EQ(e.valueNames, nullptr);
    // The empty description has one step and a zero range, matching the rule the invariant test
    // applies to every description of type none.
    EXPECT_EQ(e.numSteps, 1);
    EXPECT_EQ(e.minValue, 0.0f);
    EXPECT_EQ(e.maxValue, 0.0f);
    EXPECT_EQ(e.defaultValue, 0.0f);
    EXPECT_EQ(e.flags, 0);
}

TEST(ParameterDescriptionLookup, IdsWithAnEntryAreExactlyTheNonSpareIds) {
    for (int32_t id = 0; id < vex::kNumParameters; ++id) {
        const ParameterDescription* d = GetParameterDescription(id);
        if (kSpareIds.count(id) != 0) continue;
        EXPECT_NE(d, &kEmptyParameterDescription) << "id " << id;
        EXPECT_NE(d->type, kParameterTypeNone) << "id " << id;
        // The routed lookup finds the same object as the id lookup.
        const int32_t group = vex::GetParameterGroup(id);
        // Pointer equality shows that the group route and the id route reach the same table entry.
        EXPECT_EQ(vex::GetParameterDescriptionInGroup(group, vex::GetParameterSubIndex(id, group)), d) << "id " << id;
    }
}

TEST(ParameterDescriptionLookup, SharedRangesUseOneDescriptionObject) {
    struct Range {
        int32_t first;
        int32_t last;
        const char* name;
    };
    // Step-lane ranges: four "Parameter" ids, sixteen each for Note, Octave, Gate and Velocity,
    // and 64 "Param" ids. Each range is served by one object.
    const Range ranges[] = {{90, 93, "Parameter"}, {94, 109, "Note"},     {110, 125, "Octave"},
                            {126, 141, "Gate"},    {142, 157, "Velocity"}, {158, 221, "Param"}};
    std::set<const ParameterDescription*> distinct;
    for (const Range& r : ranges) {
        const ParameterDescription* shared = GetParameterDescription(r.first);
        EXPECT_STREQ(shared->name, r.name);
        for (int32_t id = r.first; id <= r.last; ++id) EXPECT_EQ(GetParameterDescription(id), shared) << "id " << id;
        distinct.insert(shared);
    }
    // Six distinct pointers confirm that no two ranges share an object.
    EXPECT_EQ(distinct.size(), 6u);
    // The switch entries named "Note" and "Parameter" are entries of their own.
    EXPECT_STREQ(GetParameterDescription(223)->name, "Note");
    EXPECT_NE(GetParameterDescription(223), GetParameterDescription(94));
    EXPECT_STREQ(GetParameterDescription(224)->name, "Parameter");
    EXPECT_NE(GetParameterDescription(224), GetParameterDescription(90));
}

TEST(ParameterDescriptionLookup, InGroupGivesNullOrEmptyOutsideTheEntries) {
    struct Case {
        int32_t group;
        int32_t subIndex;
        bool empty;  // true: the empty description; false: null
    };
    // Past the end of groups 0 and 9, the lookup returns the empty description. Past the end of
    // any other group, or for an invalid group, it returns null. Group 8, sub-index 146 is id 230,
    // which the id lookup maps to the empty description but this lookup maps to null.
    const Case cases[] = {
        {0, 76, true},   {0, 77, true},   {0, -1, true},    {0, kIntMax, true},  {9, 7, true},
        {9, -1, true},   {9, kIntMin, true},
        {1, 4, false},   {1, -1, false},  {2, 4, false},    {3, 7, false},       {4, 4, false},
        {5, 1, false},   {6, 4, false},   {7, 4, false},    {8, 146, false},     {8, -1, false},
        {8, kIntMax, false}, {10, 0, false}, {-1, 0, false}, {kIntMin, 0, false},
    };
    for (const Case& c : cases) {
        const ParameterDescription* d = vex::GetParameterDescriptionInGroup(c.group, c.subIndex);
        EXPECT_EQ(d, c.empty ? &kEmptyParameterDescription : nullptr) << "group " << c.group << " sub " << c.subIndex;
    }
    // The last entries of each table are reachable.
    EXPECT_STREQ(vex::GetParameterDescriptionInGroup(8, 145)->name, "Arp Glide 4");
    EXPECT_STREQ(vex::GetParameterDescriptionInGroup(8, 137)->name, "Param");
    EXPECT_STREQ(vex::GetParameterDescriptionInGroup(8, 138)->name, "Arp Type");
    // Sub-index 6 of group 3 is id 260. Ids 261 and 262 are spare, so the table ends here.
    EXPECT_STREQ(vex::GetParameterDescriptionInGroup(3, 6)->name, "Delay Level");
    // Named arpeggiator sub-indices point at the entries they name.
    const struct {
        int32_t subIndex;
        const char* name;
    } arp[] = {{vex::kArpOnSubIndex, "Arp"},           {vex::kArpSyncFreqSubIndex, "Arp Sync Freq"},
               {vex::kArpMotionTargetSubIndex + 3, "Parameter"},
               {vex::kArpNoteLaneSubIndex + 15, "Note"},  {vex::kArpOctaveLaneSubIndex, "Octave"},
               {vex::kArpGateLaneSubIndex + 15, "Gate"},  {vex::kArpVelocityLaneSubIndex, "Velocity"},
               {vex::kArpMotionValueSubIndex, "Param"},   {vex::kArpNoteSwitchSubIndex, "Note"},
               {vex::kArpParameterSwitchSubIndex, "Parameter"}, {vex::kArpScaleSubIndex, "Arp Scale"},
               {vex::kArpGlideSubIndex, "Arp Glide 1"}};
    for (const auto& a : arp) {
        EXPECT_STREQ(vex::GetParameterDescriptionInGroup(vex::kParameterGroupArpeggiator, a.subIndex)->name, a.name)
            << a.subIndex;
    }
    // The last entries of groups 0 and 9, which back the empty-description cases above.
    EXPECT_STREQ(vex::GetParameterDescriptionInGroup(0, 75)->name, "Damper");
    EXPECT_STREQ(vex::GetParameterDescriptionInGroup(9, 6)->name, "Maximizer");
}

TEST(ParameterDescriptionLookup, GlobalIndexOutsideTheTableGivesEmptyDescription) {
    EXPECT_STREQ(vex::GetGlobalParameterDescription(0)->name, "Master Tune");
    EXPECT_STREQ(vex::GetGlobalParameterDescription(8)->name, "reserved8");
    // The globals occupy indices 0 to 8. Index 9 and all negative indices give the empty
    // description.
    for (int32_t index : {-1, 9, kIntMin, kIntMax}) {
        EXPECT_EQ(vex::GetGlobalParameterDescription(index), &kEmptyParameterDescription) << index;
    }
}

TEST(ParameterDescriptionLookup, UsableDuringStaticInitialisation) {
    // Id 41 had to resolve correctly when read before main.
    EXPECT_STREQ(gNameSeenAtStaticInit, "VCF Frequency");
    EXPECT_EQ(gMasterTuneDefaultAtStaticInit, 440.0f);
}

TEST(ParameterDescriptionLookup, LookupsDoNotAllocate) {
    float sum = 0.0f;
    EXPECT_NO_ALLOC({
        for (int32_t id = -2; id < 280; ++id) {
            const ParameterDescription* d = GetParameterDescription(id);
            sum += vex::NormalizedToValue(*d, 0.5f) + vex::DefaultNormalizedValue(*d);
            sum += static_cast<float>(vex::NormalizedToStepIndex(d->numSteps, 0, 0.5f));
        }
        sum += static_cast<float>(vex::GetMotionTargetParameterId(10));
    });
    // Uses the accumulated sum, so the calls inside the guard have an observable result.
    EXPECT_TRUE(std::isfinite(sum));
}

// Several threads read the catalogue at once with no set-up step (meaningful under ThreadSanitizer:
// there must be no lazily built state behind the lookups).
TEST(ParameterDescriptionLookup, ConcurrentReadersSeeTheSameData) {
    // Every thread performs the same additions in the same order. With no shared mutable state,
    // the sums must be bit-identical, which is why exact equality is used.
    constexpr int kThreads = 4;
    std::vector<double> sums(kThreads, 0.0);
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &sums] {
            double sum = 0.0;
            for (int32_t id = 0; id < vex::kNumParameters; ++id) {
                const ParameterDescription* d = GetParameterDescription(id);
                sum += vex::NormalizedToValue(*d, 0.3f) + static_cast<double>(std::strlen(d->name));
                sum += vex::GetMotionTargetParameterId(id % vex::kNumMotionTargets);
            }
            sums[static_cast<size_t>(t)] = sum;
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 1; t < kThreads; ++t) EXPECT_EQ(sums[static_cast<size_t>(t)], sums[0]);
}

// ---------------------------------------------------------------------------------------------
// Exact table values

struct Row {
    // A negative id encodes a global: -1 is global 0 and -9 is global 8. Lookup decodes this.
    int32_t id;  // parameter id, or -1 - global index
    const char* name;
    const char* unit;
    int32_t type;
    float minValue;
    float maxValue;
    float defaultValue;
    int32_t numSteps;
    int32_t category;
    int32_t attributes;
    const char* firstValueName;  // null: no value names
    const char* lastValueName;
};

const ParameterDescription* Lookup(int32_t id) {
    return id >= 0 ? GetParameterDescription(id) : vex::GetGlobalParameterDescription(-1 - id);
}

TEST(ParameterTables, SpotChecksOfEveryTable) {
    // Short names for the four type constants, to keep the rows narrow.
    constexpr int32_t I = kParameterTypeInteger, C = kParameterTypeContinuous, E = kParameterTypeEnumerated,
                      N = kParameterTypeNone;
    // Columns are id, name, unit, type, min, max, default, steps, category, attributes, and the
    // first and last value names. Category and attributes are read from flags through their
    // accessors. Ids 86 and 89 show that the value names are independent of the type: an
    // enumerated entry without names and an integer entry with them.
    const Row rows[] = {
        // voice
        {0, "Noise Color", nullptr, E, 0, 1, 0, 2, 4, 0xF, "White", "Pink"},
        {1, "Portamento Time", nullptr, C, 0, 10, 0, 1001, 1, 0xF, nullptr, nullptr},
        {3, "Transpose", "oct", E, -24, 24, 0, 3, 1, 0x7, "-2 octs", "+2 octs"},
        {4, "Vibrato", "%", C, 0, 100, 0, 1001, 0, 0x1, nullptr, nullptr},
        {6, "VCO1 Fine", "cents", C, -400, 400, 0, 8001, 2, 0xF, nullptr, nullptr},
        {15, "VCO2 Coarse", "semitones", C, -36, 36, 0, 7201, 3, 0xF, nullptr, nullptr},
        {21, "VCO2 FM Source1", nullptr, E, 0, 1, 0, 2, 3, 0xF, "LFO Sine", "S/H Mixer"},
        {27, "LFO Sync Time", nullptr, E, 0, 10, 3, 11, 6, 0xF, "1/64", "1/1"},
        {35, "Noise/Ring Lvl", nullptr, C, 0, 10, 0, 1001, 5, 0xD, nullptr, nullptr},
        {36, "VCO1 Level", nullptr, C, 0, 10, 10, 1001, 5, 0xD, nullptr, nullptr},
        {43, "VCF Type", nullptr, E, 0, 2, 2, 3, 8, 0xF, "I", "III"},
        {47, "Filter Mod1 Src", nullptr, E, 0, 1, 0, 2, 8, 0xF, "KYBD Track", "S/H Mixer"},
        {54, "VCA EG Source", nullptr, E, 0, 1, 0, 2, 9, 0xF, "AR", "ADSR"},
        {62, "EG1 Repeat Mode", nullptr, E, 0, 1, 0, 2, 10, 0xF, "KYBD Repeat", "Auto Repeat"},
        {64, "Voice Mode", nullptr, E, 0, 3, 3, 4, 1, 0x5, "Mono", "Poly"},
        {67, "Unison Number", nullptr, I, 1, 8, 1, 8, 1, 0x5, nullptr, nullptr},
        {68, "Max Voices", nullptr, I, 1, 8, 4, 8, 1, 0x1, nullptr, nullptr},
        {71, "Drift Depth", "cents", C, 0, 10, 0.25f, 1001, 0, 0x1, nullptr, nullptr},
        {72, "Drift Speed", "Hz", C, 0, 0.5f, 0.200000003f, 501, 0, 0x1, nullptr, nullptr},
        {73, "Pan", nullptr, I, -64, 64, 0, 128, 9, 0x0, nullptr, nullptr},
        {74, "Pitch Bend", nullptr, I, -8192, 8191, 0, 16384, 0, 0x9, nullptr, nullptr},
        {75, "Damper", nullptr, I, 0, 1, 0, 2, 0, 0x9, nullptr, nullptr},
        // effect switches
        {77, "Distortion", nullptr, E, 0, 1, 0, 2, 12, 0xF, "OFF", "ON"},
        {83, "Maximizer", nullptr, E, 0, 1, 0, 2, 11, 0xF, "OFF", "ON"},
        // arpeggiator
        {84, "Arp", nullptr, E, 0, 2, 0, 3, 0, 0xD, "OFF", "LATCH"},
        {85, "Arp Mode", nullptr, E, 0, 5, 0, 6, 0, 0x7, "FWD", "RND"},
        {86, "Arp Step Number", nullptr, E, 1, 16, 16, 16, 0, 0xD, nullptr, nullptr},
        {87, "Arp Freq", nullptr, I, 0, 127, 64, 128, 19, 0xD, nullptr, nullptr},
        {89, "Arp Sync Freq", nullptr, I, 0, 7, 2, 8, 19, 0xD, "1/32", "1/4"},
        {92, "Parameter", nullptr, E, 0, 74, 0, 75, 0, 0x7, "Off", "Drive Gain"},
        {100, "Note", nullptr, E, -12, 12, 0, 25, 0, 0x7, "-12", "+12"},
        {115, "Octave", nullptr, E, -2, 2, 0, 5, 0, 0x7, "-02", "+02"},
        {130, "Gate", nullptr, E, 0, 5, 4, 6, 0, 0x7, "OFF", "Tie"},
        {150, "Velocity", nullptr, E, 0, 6, 4, 7, 0, 0x7, "0%", "150%"},
        {200, "Param", nullptr, C, 0, 10, 5, 1001, 0, 0x7, nullptr, nullptr},
        {222, "Arp Type", nullptr, E, 0, 1, 0, 2, 0, 0x5, "ARP", "CHORD"},
        {225, "Arp Scale", nullptr, E, 0, 2, 0, 3, 0, 0x5, "Chromatic", "Minor"},
        {229, "Arp Glide 4", nullptr, C, 0, 1000, 0, 1001, 19, 0xD, nullptr, nullptr},
        // effects
        {231, "Dist Type", nullptr, E, 0, 2, 0, 3, 12, 0xF, "Glowcore", "Hard Clip"},
        {237, "Phaser Reso", nullptr, C, 0, 10, 0, 1001, 13, 0xF, nullptr, nullptr},
        {238, "Phaser Freq", nullptr, C, 0, 10, 3, 1001, 13, 0xF, nullptr, nullptr},
        {243, "Chorus Type", nullptr, E, 0, 2, 0, 3, 14, 0xF, "Chorus", "Ensemble"},
        {245, "Chorus Depth", nullptr, C, 0, 10, 4, 1001, 14, 0xF, nullptr, nullptr},
        {251, "EQ High Gain", nullptr, C, 0, 10, 5, 1001, 15, 0xF, nullptr, nullptr},
        {254, "Delay Sync", nullptr, E, 0, 1, 1, 2, 16, 0xF, "Off", "On"},
        {259, "Delay SyncTimeR", nullptr, E, 0, 13, 5, 14, 16, 0xF, "1/64", "1/1"},
        {260, "Delay Level", nullptr, C, 0, 10, 5, 1001, 16, 0xF, nullptr, nullptr},
        {263, "Reverb Type", nullptr, E, 0, 3, 0, 4, 17, 0xF, "Hall", "Apollo"},
        {265, "Reverb Tone", nullptr, C, 0, 10, 3, 1001, 17, 0xF, nullptr, nullptr},
        {271, "Master Level", nullptr, C, 0, 10, 8, 1001, 18, 0xF, nullptr, nullptr},
        // globals
        {-1 - 0, "Master Tune", " Hz", I, 420, 460, 440, 401, 0, 0x0, nullptr, nullptr},
        {-1 - 1, "Tuning", nullptr, I, 0, 1, 1, 2, 0, 0x0, nullptr, nullptr},
        {-1 - 2, "reserved2", nullptr, N, 0, 0, 0, 1, 0, 0x0, nullptr, nullptr},
        {-1 - 8, "reserved8", nullptr, N, 0, 0, 0, 1, 0, 0x0, nullptr, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string("id ") + std::to_string(r.id) + " " + r.name);
        const ParameterDescription* d = Lookup(r.id);
        EXPECT_STREQ(d->name, r.name);
        if (r.unit == nullptr) {
            EXPECT_EQ(d->unit, nullptr);
        } else {
            EXPECT_STREQ(d->unit, r.unit);
        }
        EXPECT_EQ(d->type, r.type);
        EXPECT_EQ(d->minValue, r.minValue);
        EXPECT_EQ(d->maxValue, r.maxValue);
        EXPECT_EQ(d->defaultValue, r.defaultValue);
        EXPECT_EQ(d->numSteps, r.numSteps);
        EXPECT_EQ(vex::GetParameterCategory(*d), r.category);
        EXPECT_EQ(vex::GetParameterAttributes(*d), r.attributes);
        if (r.firstValueName == nullptr) {
            EXPECT_EQ(d->valueNames, nullptr);
        } else {
            ASSERT_NE(d->valueNames, nullptr);
            EXPECT_STREQ(d->valueNames[0], r.firstValueName);
            // The last name sits at numSteps - 1, so this also checks that the name list is as
            // long as the step count.
            EXPECT_STREQ(d->valueNames[d->numSteps - 1], r.lastValueName);
        }
    }
}

TEST(ParameterTables, CategoryNames) {
    EXPECT_STREQ(vex::GetParameterCategoryName(0), "No category");
    EXPECT_STREQ(vex::GetParameterCategoryName(7), "S/H MIXER");
    EXPECT_STREQ(vex::GetParameterCategoryName(11), "MAXIMIZER");
    EXPECT_STREQ(vex::GetParameterCategoryName(19), "ARPEGGIATOR");
    // Categories run from 0 to 19. An out-of-range category gives an empty string, not null.
    EXPECT_STREQ(vex::GetParameterCategoryName(20), "");
    EXPECT_STREQ(vex::GetParameterCategoryName(-1), "");
}

// ---------------------------------------------------------------------------------------------
// Invariants over every description

TEST(ParameterTables, EveryDescriptionIsWellFormed) {
    for (const ParameterDescription* d : AllDescriptions()) {
        SCOPED_TRACE(d->name);
        // The name must fit a 32-byte buffer including its terminator.
        ASSERT_LT(std::strlen(d->name), 32u);  // NUL inside the 32 characters
        EXPECT_GE(d->numSteps, 1);
        EXPECT_LE(d->minValue, d->maxValue);
        EXPECT_GE(d->defaultValue, d->minValue);
        EXPECT_LE(d->defaultValue, d->maxValue);
        EXPECT_GE(vex::GetParameterCategory(*d), 0);
        EXPECT_LT(vex::GetParameterCategory(*d), vex::kNumParameterCategories);
        // Only bits within 0xFF0F may be set. This is consistent with attribute values up to 0xF
        // and categories up to 19.
        EXPECT_EQ(d->flags & ~0xFF0F, 0) << "only attribute and category bits";
        EXPECT_TRUE(d->type >= kParameterTypeNone && d->type <= kParameterTypeEnumerated);
        // A description of type none has a single step and no range. Every other description has a
        // name and at least two steps.
        if (d->type == kParameterTypeNone) {
            EXPECT_EQ(d->numSteps, 1);
            EXPECT_EQ(d->maxValue, d->minValue);
        } else {
            EXPECT_GT(std::strlen(d->name), 0u);
            EXPECT_GE(d->numSteps, 2);
        }
        if (d->valueNames != nullptr) {
            // Read every one of the numSteps names: the sanitizer build catches a short list.
            for (int32_t k = 0; k < d->numSteps; ++k) {
                ASSERT_NE(d->valueNames[k], nullptr) << "position " << k;
                EXPECT_GT(std::strlen(d->valueNames[k]), 0u) << "position " << k;
                EXPECT_EQ(vex::GetValueName(*d, k), d->valueNames[k]);
            }
            // GetValueName returns null just outside 0 to numSteps - 1 on both sides.
            EXPECT_EQ(vex::GetValueName(*d, d->numSteps), nullptr);
            EXPECT_EQ(vex::GetValueName(*d, -1), nullptr);
        }
    }
}

// For integer and enumerated kinds, numSteps must equal max − min + 1. For example, Arp Step
// Number 1–16 has 16 steps. The exceptions are Transpose (span 48, 3 steps), Pan (span 128, 128
// steps) and Master Tune (span 40, 401 steps).
TEST(ParameterTables, WholeNumberKindsHaveOneStepPerUnitExceptTheThreeWideOnes) {
    const std::set<std::string> wide = {"Transpose", "Pan", "Master Tune"};
    std::set<std::string> seenWide;
    for (const ParameterDescription* d : AllDescriptions()) {
        if (d->type != kParameterTypeInteger && d->type != kParameterTypeEnumerated) continue;
        const int32_t span = static_cast<int32_t>(d->maxValue - d->minValue);
        // The span must be a whole number for the step count to be compared with it.
        EXPECT_EQ(static_cast<float>(span), d->maxValue - d->minValue) << d->name;
        if (wide.count(d->name) != 0) {
            seenWide.insert(d->name);
            EXPECT_NE(d->numSteps, span + 1) << d->name;
        } else {
            EXPECT_EQ(d->numSteps, span + 1) << d->name;
        }
    }
    // Requiring all three exceptions to be seen keeps the exception list from going stale.
    EXPECT_EQ(seenWide, wide);
}

// Each default converted to normalised form must lie in 0 to 1 and convert back to within a
// tolerance scaled by the size of the default.
TEST(ParameterTables, DefaultsSurviveTheRoundTripThroughNormalisedForm) {
    for (const ParameterDescription* d : AllDescriptions()) {
        const float x = vex::DefaultNormalizedValue(*d);
        EXPECT_GE(x, 0.0f) << d->name;
        EXPECT_LE(x, 1.0f) << d->name;
        EXPECT_NEAR(vex::NormalizedToValue(*d, x), d->defaultValue, 1e-5f * (1.0f + std::fabs(d->defaultValue)))
            << d->name;
    }
}

// ---------------------------------------------------------------------------------------------
// Motion targets

TEST(MotionTargets, ListIndexToParameterId) {
    struct Case {
        int32_t index;
        int32_t id;
    };
    // Index 0 maps to -1, as does any index outside the list. Index 0 is the "Off" entry among
    // parameter 90's value names.
    const Case cases[] = {{0, -1},  {75, -1},  {-1, -1}, {kIntMin, -1}, {kIntMax, -1}, {1, 1},
                          {2, 5},   {35, 77},  {41, 50}, {42, 87},      {45, 231},     {71, 271},
                          {72, 69}, {73, 70},  {74, 52}};
    for (const Case& c : cases) EXPECT_EQ(vex::GetMotionTargetParameterId(c.index), c.id) << "index " << c.index;
}

TEST(MotionTargets, NamesAreTheParameterDescriptionsValueNames) {
    const ParameterDescription* target = GetParameterDescription(90);
    // The list length equals the number of value names of parameter 90 (75: values 0 to 74).
    ASSERT_EQ(target->numSteps, vex::kNumMotionTargets);
    // Compares pointers: the target names are the very strings stored in parameter 90's value
    // names.
    for (int32_t i = 0; i < vex::kNumMotionTargets; ++i) EXPECT_EQ(vex::GetMotionTargetName(i), target->valueNames[i]);
    EXPECT_EQ(vex::GetMotionTargetName(-1), nullptr);
    EXPECT_EQ(vex::GetMotionTargetName(75), nullptr);
    // Names are the list's own, not the parameters' display names.
    EXPECT_STREQ(vex::GetMotionTargetName(4), "VCO1 FM Depth 1");
    EXPECT_STREQ(GetParameterDescription(7)->name, "VCO1 FM Depth1");
    EXPECT_STREQ(vex::GetMotionTargetName(14), "LFO Freq");
    EXPECT_STREQ(vex::GetMotionTargetName(60), "EQ Hi Gain");
    EXPECT_STREQ(vex::GetMotionTargetName(74), "Drive Gain");
}

TEST(MotionTargets, EveryTargetIsADistinctAllowedParameter) {
    // Voice Mode, Unison Number, Max Voices, the Maximizer switch and Reverb Type must never be
    // motion targets.
    const std::set<int32_t> forbidden = {64, 67, 68, 83, 263};
    std::set<int32_t> seen;
    for (int32_t i = 1; i < vex::kNumMotionTargets; ++i) {
        const int32_t id = vex::GetMotionTargetParameterId(i);
        SCOPED_TRACE(vex::GetMotionTargetName(i));
        EXPECT_GE(id, 0);
        EXPECT_LT(id, vex::kNumParameters);
        EXPECT_NE(GetParameterDescription(id)->type, kParameterTypeNone);
        EXPECT_EQ(forbidden.count(id), 0u);
        // Ids 90 to 221 are the arpeggiator's own target and lane entries, so a target there would
        // point the motion back at the arpeggiator's own settings.
        EXPECT_FALSE(id >= 90 && id <= 221) << "step-lane value or motion target";
        // Set insertion fails on a repeat, catching a duplicate target.
        EXPECT_TRUE(seen.insert(id).second) << "duplicate id " << id;
    }
}

// ---------------------------------------------------------------------------------------------
// Normalised-value mappings

TEST(NormalizedToStepIndex, ClampsScalesOffsetsAndRoundsHalvesAwayFromZero) {
    struct Case {
        int32_t numSteps;
        int32_t offset;
        float normalised;
        int32_t expected;
    };
    // The input is clamped to 0–1, with NaN treated as 0, then scaled by numSteps − 1. The offset
    // is added, and the sum is rounded half away from zero. For example, 16 steps at 1.0 with
    // offset 1 gives 15 + 1 = 16. With one step or fewer the result is 0, whatever the offset. An
    // offset of kIntMax stays at kIntMax instead of wrapping.
    const Case cases[] = {
        {16, 1, 1.0f, 16},  {16, 1, -3.0f, 1},     {1, 5, 0.7f, 0},         {0, 5, 0.7f, 0},
        {-4, 5, 0.7f, 0},   {8, 0, 0.5f, 4},       {3, 0, 0.25f, 1},        {3, 0, 0.75f, 2},
        {16, 1, kNaN, 1},   {16, 0, kInf, 15},     {16, 0, -kInf, 0},       {2, -1, 0.5f, -1},  // -0.5 rounds away from zero
        {4, -2, 0.5f, -1},  {4, -1, 0.5f, 1},     // 1.5 - 1 = 0.5 rounds up
        {2, kIntMax, 1.0f, kIntMax},  {2, kIntMin, 0.0f, kIntMin},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vex::NormalizedToStepIndex(c.numSteps, c.offset, c.normalised), c.expected)
            << c.numSteps << ", " << c.offset << ", " << c.normalised;
    }
}

TEST(NormalizedToValue, WholeNumberKindsRoundHalvesToEven) {
    struct Case {
        int32_t id;  // parameter id, or -1 - global index
        float normalised;
        float expected;
    };
    // Value = min + x·(max − min), then rounded half to even. Examples: VCF Type 0–2 at 0.25 gives
    // 0.5 → 0, and at 0.75 gives 1.5 → 2. Arp Mode 0–5 at 0.5 gives 2.5 → 2. Unison 1–8 at 0.5
    // gives 4.5 → 4. Pitch Bend at 0.5 gives −8192 + 8191.5 = −0.5 → 0.
    const Case cases[] = {
        {43, 0.25f, 0.0f},   {43, 0.5f, 1.0f},     {43, 0.75f, 2.0f},     // 0.5 -> 0, 1.5 -> 2
        {27, 0.5f, 5.0f},    {64, 0.5f, 2.0f},     {84, 0.5f, 1.0f},      {85, 0.5f, 2.0f},
        {86, 0.0f, 1.0f},    {86, 1.0f, 16.0f},    {74, 1.0f, 8191.0f},   {74, 0.0f, -8192.0f},
        {74, 0.5f, 0.0f},    {3, 0.5f, 0.0f},      {3, 0.0f, -24.0f},     {3, 1.0f, 24.0f},
        {67, 0.5f, 4.0f},    {73, 0.5f, 0.0f},     {73, 1.0f, 64.0f},     {94, 0.5f, 0.0f},
        {-1, 1.0f, 460.0f},  {-1, 0.0f, 420.0f},   {-1, 0.5f, 440.0f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vex::NormalizedToValue(*Lookup(c.id), c.normalised), c.expected) << "id " << c.id << " x " << c.normalised;
    }
    // The same half position gives different answers under the two rounding rules.
    EXPECT_EQ(vex::NormalizedToValue(*GetParameterDescription(43), 0.25f), 0.0f);
    EXPECT_EQ(vex::NormalizedToStepIndex(3, 0, 0.25f), 1);
}

TEST(NormalizedToValue, MasterTunePositionsLandOnWholeHertz) {
    const ParameterDescription* tune = vex::GetGlobalParameterDescription(vex::kGlobalMasterTune);
    for (int32_t k = 0; k <= 400; ++k) {
        // Master Tune has 401 steps over 40 Hz, but the value is rounded to whole hertz, not to
        // the step grid. For example, k = 1 gives 420.1 → 420.
        const float hz = vex::NormalizedToValue(*tune, static_cast<float>(k) / 400.0f);
        EXPECT_EQ(hz, std::nearbyint(hz));
        EXPECT_GE(hz, 420.0f);
        EXPECT_LE(hz, 460.0f);
    }
}

TEST(NormalizedToValue, ClampsOutOfRangeAndNaNAndKeepsContinuousValues) {
    const ParameterDescription& fine = *GetParameterDescription(6);  // -400..400 cents
    // NaN and out-of-range positions clamp to the ends of the range. NaN lands on min, like
    // negative input.
    EXPECT_EQ(vex::NormalizedToValue(fine, kNaN), -400.0f);
    EXPECT_EQ(vex::NormalizedToValue(fine, -0.5f), -400.0f);
    EXPECT_EQ(vex::NormalizedToValue(fine, 7.0f), 400.0f);
    EXPECT_EQ(vex::NormalizedToValue(fine, kInf), 400.0f);
    EXPECT_EQ(vex::NormalizedToValue(fine, -kInf), -400.0f);
    EXPECT_EQ(vex::NormalizedToValue(*GetParameterDescription(41), 0.5f), 5.0f);
    // A description with a zero range gives 0 for any input, including infinity.
    EXPECT_EQ(vex::NormalizedToValue(kEmptyParameterDescription, kInf), 0.0f);
    EXPECT_EQ(vex::NormalizedToValue(*Lookup(-1 - 3), 0.7f), 0.0f);  // reserved global
    // One fused multiply-add: separate rounding of the product would give -0x1.8e8b3cp+8.
    EXPECT_EQ(vex::NormalizedToValue(fine, 0x1.dd252p-10f), -0x1.8e8b3ap+8f);
    EXPECT_EQ(vex::NormalizedToValue(*GetParameterDescription(5), 0x1.eb9072p-8f), -0x1.1badfap+5f);
    // Continuous values are not rounded.
    EXPECT_EQ(vex::NormalizedToValue(*GetParameterDescription(41), 0.25f), 2.5f);
}

TEST(DefaultNormalizedValue, QuotientOfDefaultOrZeroWithoutRange) {
    // The default's position, (default − min) / (max − min), or 0 when the range is empty.
    // Examples: Voice Mode 3/3 = 1, Transpose 24/48 = 0.5, Max Voices (4 − 1)/7 = 3/7, Master Tune
    // 20/40 = 0.5.
    EXPECT_EQ(vex::DefaultNormalizedValue(kEmptyParameterDescription), 0.0f);
    // Global 5 is a reserved entry, so this takes the empty-range branch.
    EXPECT_EQ(vex::DefaultNormalizedValue(*vex::GetGlobalParameterDescription(5)), 0.0f);
    EXPECT_EQ(vex::DefaultNormalizedValue(*GetParameterDescription(64)), 1.0f);
    EXPECT_EQ(vex::DefaultNormalizedValue(*GetParameterDescription(3)), 0.5f);
    EXPECT_EQ(vex::DefaultNormalizedValue(*GetParameterDescription(86)), 1.0f);
    EXPECT_EQ(vex::DefaultNormalizedValue(*GetParameterDescription(68)), 3.0f / 7.0f);
    EXPECT_EQ(vex::DefaultNormalizedValue(*vex::GetGlobalParameterDescription(0)), 0.5f);
    // Drift Speed: 0.2 of a 0–0.5 range is 0.4.
    EXPECT_FLOAT_EQ(vex::DefaultNormalizedValue(*GetParameterDescription(72)), 0.4f);
}

}  // namespace
