#pragma once
// The parameter catalogue: one constant description per sound parameter (ids 0-275) and per
// global parameter (indexes 0-8), the grouping of ids by the engine part that owns them, the
// motion-target list, and the mapping from normalised values (0..1) to parameter values.
//
// All data is constant-initialised; every function is pure and may be called from any thread,
// from static initialisers included. No lookup allocates, locks or searches.

#include <cstdint>

// Kind of a parameter. Stored in ParameterDescription::type as an int32.
enum ParameterType : int32_t {
    kParameterTypeNone = 0,        // empty description (spare ids, reserved globals)
    kParameterTypeInteger = 1,     // value rounded to a whole number
    kParameterTypeContinuous = 2,  // value used as it is
    kParameterTypeEnumerated = 3,  // value rounded to a whole number; one of a set of positions
};

// One constant record per parameter.
//   flags bits 0-3: attribute bits (carried, not interpreted); bits 8-15: panel category 0-19.
struct ParameterDescription {
    int32_t type;                    // ParameterType
    char name[32];                   // display name, NUL-terminated
    const char* unit;                // unit suffix shown after the value, or null
    const char* const* valueNames;   // numSteps names (first at minValue), or null
    int32_t numSteps;                // number of distinct control positions
    float minValue;                  // value at normalised 0
    float maxValue;                  // value at normalised 1
    float defaultValue;              // in parameter units
    int32_t flags;
};

namespace vex {

// Group of a parameter id. The numbers are fixed: effect groups 1-7 are not in chain order.
enum ParameterGroup : int32_t {
    kParameterGroupNone = -1,
    kParameterGroupVoice = 0,
    kParameterGroupDistortion = 1,
    kParameterGroupEQ = 2,
    kParameterGroupDelay = 3,
    kParameterGroupReverb = 4,
    kParameterGroupMasterLevel = 5,
    kParameterGroupChorus = 6,
    kParameterGroupPhaser = 7,
    kParameterGroupArpeggiator = 8,
    kParameterGroupEffectSwitch = 9,
};

constexpr int32_t kNumParameterGroups = 10;
constexpr int32_t kNumParameters = 276;
constexpr int32_t kNumGlobalParameters = 9;

// First id of each group (a parameter's sub-index is its id minus this).
constexpr int32_t kFirstVoiceParameter = 0;
constexpr int32_t kFirstEffectSwitchParameter = 77;
constexpr int32_t kFirstArpeggiatorParameter = 84;
constexpr int32_t kFirstDistortionParameter = 231;
constexpr int32_t kFirstPhaserParameter = 237;
constexpr int32_t kFirstChorusParameter = 243;
constexpr int32_t kFirstEQParameter = 248;
constexpr int32_t kFirstDelayParameter = 254;
constexpr int32_t kFirstReverbParameter = 263;
constexpr int32_t kFirstMasterLevelParameter = 271;

// Number of sub-indices with an entry, per group.
constexpr int32_t kNumVoiceParameters = 76;        // sub-index 76 (id 76) is spare
constexpr int32_t kNumEffectSwitchParameters = 7;
constexpr int32_t kNumArpeggiatorParameters = 146;  // sub-index 146 (id 230) is spare
constexpr int32_t kNumDistortionParameters = 4;
constexpr int32_t kNumPhaserParameters = 4;
constexpr int32_t kNumChorusParameters = 4;
constexpr int32_t kNumEQParameters = 4;
constexpr int32_t kNumDelayParameters = 7;
constexpr int32_t kNumReverbParameters = 4;
constexpr int32_t kNumMasterLevelParameters = 1;

// Sub-indices of the arpeggiator group.
constexpr int32_t kArpOnSubIndex = 0;                // "Arp": OFF / ON / LATCH
constexpr int32_t kArpModeSubIndex = 1;
constexpr int32_t kArpStepNumberSubIndex = 2;
constexpr int32_t kArpFreqSubIndex = 3;
constexpr int32_t kArpSyncSubIndex = 4;
constexpr int32_t kArpSyncFreqSubIndex = 5;
constexpr int32_t kArpMotionTargetSubIndex = 6;      // 6-9: targets of motion lanes 1-4
constexpr int32_t kArpNoteLaneSubIndex = 10;         // 10-25: Note of steps 1-16
constexpr int32_t kArpOctaveLaneSubIndex = 26;       // 26-41
constexpr int32_t kArpGateLaneSubIndex = 42;         // 42-57
constexpr int32_t kArpVelocityLaneSubIndex = 58;     // 58-73
constexpr int32_t kArpMotionValueSubIndex = 74;      // 74-137: 16 step values per motion lane
constexpr int32_t kArpTypeSubIndex = 138;            // 138-145: eight further settings
constexpr int32_t kArpNoteSwitchSubIndex = 139;      // note output OFF / ON
constexpr int32_t kArpParameterSwitchSubIndex = 140; // motion-lane output OFF / ON
constexpr int32_t kArpScaleSubIndex = 141;
constexpr int32_t kArpGlideSubIndex = 142;           // 142-145: glide of motion lanes 1-4
constexpr int32_t kNumArpSteps = 16;
constexpr int32_t kNumMotionLanes = 4;

// Chain slots 0-6: the effect group of each slot, in chain order; switch id = 77 + slot.
constexpr int32_t kNumEffectSlots = 7;
inline constexpr int32_t kEffectGroupOfSlot[kNumEffectSlots] = {
    kParameterGroupDistortion, kParameterGroupPhaser, kParameterGroupChorus, kParameterGroupEQ,
    kParameterGroupDelay,      kParameterGroupReverb, kParameterGroupMasterLevel,
};

// Global parameter indexes.
constexpr int32_t kGlobalMasterTune = 0;
constexpr int32_t kGlobalTuning = 1;

// Motion-target list: index 0 "Off" (no parameter), 1-74 parameter ids.
constexpr int32_t kNumMotionTargets = 75;

// Panel categories (bits 8-15 of flags).
enum ParameterCategory : int32_t {
    kCategoryNone = 0,
    kCategoryVoices = 1,
    kCategoryVco1 = 2,
    kCategoryVco2 = 3,
    kCategoryNoise = 4,
    kCategoryAudioMixer = 5,
    kCategoryLfo = 6,
    kCategorySampleHoldMixer = 7,
    kCategoryVcf = 8,
    kCategoryVca = 9,
    kCategoryEg = 10,
    kCategoryMaximizer = 11,
    kCategoryDistortion = 12,
    kCategoryPhaser = 13,
    kCategoryChorus = 14,
    kCategoryEq = 15,
    kCategoryDelay = 16,
    kCategoryReverb = 17,
    kCategoryMaster = 18,
    kCategoryArpeggiator = 19,
};
constexpr int32_t kNumParameterCategories = 20;

// Names the parameter chooser shows, by category number.
extern const char* const kParameterCategoryNames[kNumParameterCategories];

// flags = category << 8 | attribute bits.
constexpr int32_t MakeParameterFlags(int32_t category, int32_t attributes) {
    return ((category & 0xFF) << 8) | (attributes & 0xF);
}
constexpr int32_t GetParameterCategory(const ParameterDescription& d) { return (d.flags >> 8) & 0xFF; }
constexpr int32_t GetParameterAttributes(const ParameterDescription& d) { return d.flags & 0xF; }

// Name of a category 0-19; "" for any other number.
const char* GetParameterCategoryName(int32_t category);

// The single empty description (type None, name "", numSteps 1, all values 0, flags 0).
extern const ParameterDescription kEmptyParameterDescription;

// Group of an id: 0 for 0-76, 9 for 77-83, 8 for 84-230, 1 for 231-236, 7 for 237-242,
// 6 for 243-247, 2 for 248-253, 3 for 254-262, 4 for 263-270, 5 for 271-275, -1 otherwise.
int32_t GetParameterGroup(int32_t parameterId);

// id minus the group's first id; 0 where that is negative or the group is outside 0-9.
int32_t GetParameterSubIndex(int32_t parameterId, int32_t group);

// Description of a sub-index within a group. Voice and effect-switch groups: the entry, or the
// empty description for a spare or out-of-range sub-index. Effect and arpeggiator groups: null
// for a sub-index without an entry (negative included). Any other group: null.
const ParameterDescription* GetParameterDescriptionInGroup(int32_t group, int32_t subIndex);

// Description of an id; never null (the empty description for spare and unknown ids).
const ParameterDescription* GetParameterDescription(int32_t parameterId);

// Global table entry 0-8; the empty description for any other index.
const ParameterDescription* GetGlobalParameterDescription(int32_t index);

// Parameter id of a motion-target list index 1-74; -1 for every other index (0 "Off" included).
int32_t GetMotionTargetParameterId(int32_t index);

// Value name of a motion-target list index 0-74; null for any other index.
const char* GetMotionTargetName(int32_t index);

// Value name of control position 0..numSteps-1; null where the description has no value names
// or the position is out of range.
const char* GetValueName(const ParameterDescription& description, int32_t position);

// Control position: 0 when numSteps < 2; otherwise clamp(normalised, 0, 1) (NaN -> 0) times
// (numSteps - 1), plus offset, rounded to nearest with halves away from zero.
int32_t NormalizedToStepIndex(int32_t numSteps, int32_t offset, float normalised);

// Parameter value of a normalised value: fma(max - min, x, min), clamped with maxNum/minNum
// (a NaN gives minValue), rounded halves-to-even for Integer and Enumerated.
float NormalizedToValue(const ParameterDescription& description, float normalised);

// (default - min) / (max - min); 0 where min == max.
float DefaultNormalizedValue(const ParameterDescription& description);

}  // namespace vex
