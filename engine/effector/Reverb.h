#pragma once
// Reverb stage of the effect chain: holds the three reverberators and runs one of them.
//
//   type 0 "Hall"   SmoothHallReverb
//   type 1 "Room"   Overb with the Room preset
//   type 2 "Plate"  Overb with the Plate preset
//   type 3 "Apollo" ShimmerVerb
//
// Time, Tone and Mix go to all three whatever the type, so a type change keeps the settings.
// The stage adds no processing of its own: the chosen reverberator writes the finished stereo
// signal (dry and wet mixed inside it); on/off crossfade and event ring are the base's.
//
// Parameters (SetParameter, value normalised 0..1, clamped; NaN is 0):
//   0 type  trunc(3 v): 0 Hall, 1 Room, 2 Plate, 3 Apollo. Re-selecting the running type changes
//           nothing; selecting another resets the chosen reverberator (the Overb is reloaded with
//           its preset first). The reverberator left behind keeps its state.
//   1 time  2 tone  3 mix   (routed to every reverberator, see Reverb.cpp)
//
// Large: the three reverberators own about 2.4 MB of delay memory, all allocated at
// construction. Create it once, off the audio thread.

#include <cstdint>

#include "engine/effector/Effector.h"
#include "engine/effector/Overb.h"
#include "engine/effector/ShimmerVerb.h"
#include "engine/effector/SmoothHallReverb.h"

namespace vex::effector {

class Reverb : public Effector {
public:
    enum Type : int32_t { kTypeHall = 0, kTypeRoom = 1, kTypePlate = 2, kTypeApollo = 3 };

    Reverb();
    ~Reverb() override = default;

    // Resets the three reverberators and ends a shimmer freeze.
    void Reset() override;
    // Runs the current type's kernel on the block, applying this stage's events at their sample.
    void Process(const StereoBuffer& in, const StereoBuffer& out, int32_t frames) override;
    // The rate sets the crossfade length only; the reverberators keep the engine rate.
    void SetSampleRate(float hz) override { StoreSampleRateAndReset(hz); }
    void SetParameter(uint32_t subIndex, float value) override;

    int32_t GetType() const { return mType; }
    const SmoothHallReverb& Hall() const { return mHall; }
    const Overb& RoomPlate() const { return mOverb; }
    const ShimmerVerb& Shimmer() const { return mShimmer; }

protected:
    // Silence skipping, for whichever reverberator runs.
    bool Settled() const override;
    bool SilentTail(float limit) const override;
    void ClearTail() override;
    void AdvanceSilent(int32_t frames) override;
    int32_t TailKernel() const override { return mType; }

private:
    void ChangeType(float value);
    void EndShimmerFreeze();

    SmoothHallReverb mHall;
    Overb mOverb;
    ShimmerVerb mShimmer;
    int32_t mType = kTypeHall;
};

}  // namespace vex::effector
