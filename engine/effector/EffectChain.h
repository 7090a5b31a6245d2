#pragma once
// The output effect chain: seven stages in fixed order, each with its on/off switch id and its
// parameter group. A parameter id of an effect group reaches the stage as (id - first id, value).

#include <cstdint>

namespace vex::effector {

struct EffectChainSlot {
    int32_t slot;              // position in the chain, processed in ascending order
    const char* className;     // the stage's class in vex::effector
    int32_t switchId;          // on/off parameter id (group 9)
    const char* switchName;    // the switch's catalogue name
    int32_t firstParameterId;  // first id of the stage's parameter group (sub-index 0)
    int32_t lastParameterId;   // last id of the group (spare ids included)
    int32_t group;             // parameter group number
};

constexpr int32_t kEffectChainLength = 7;
constexpr int32_t kMasterLevelSlot = 6;  // always on: its switch shows a state only

inline constexpr EffectChainSlot kEffectChain[kEffectChainLength] = {
    {0, "Distortion", 77, "Distortion", 231, 236, 1},
    {1, "Phaser", 78, "Phaser", 237, 242, 7},
    {2, "ModulationFX", 79, "Chorus", 243, 247, 6},
    {3, "EQ", 80, "EQ", 248, 253, 2},
    {4, "Delay", 81, "Delay", 254, 262, 3},
    {5, "Reverb", 82, "Reverb", 263, 270, 4},
    {6, "MasterLevel", 83, "Maximizer", 271, 275, 5},
};

// Chain slot of an effect parameter group (1..7), or -1.
constexpr int32_t ChainSlotOfGroup(int32_t group) {
    for (const EffectChainSlot& entry : kEffectChain) {
        if (entry.group == group) return entry.slot;
    }
    return -1;
}

// Chain slot addressed by a parameter id (an effect parameter or a switch id 77-83), or -1.
constexpr int32_t ChainSlotOfParameterId(int32_t id) {
    for (const EffectChainSlot& entry : kEffectChain) {
        if (id == entry.switchId) return entry.slot;
        if (id >= entry.firstParameterId && id <= entry.lastParameterId) return entry.slot;
    }
    return -1;
}

}  // namespace vex::effector
