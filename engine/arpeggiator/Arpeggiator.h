#pragma once
// Arpeggiator: the first stage of the engine. Every incoming event passes through its input ring;
// each block it hands its listener the events the rest of the engine is to play.
//
// Off: events pass through unchanged. On ("ON" or "LATCH"): the held keys feed a 16-step
// sequence clocked by the tempo (or the arpeggiator's own speed); each step plays the next held
// note ("ARP") or all held notes ("CHORD") shaped by the step lanes, and four motion lanes send
// parameter values in step with it.
//
// Single-threaded: the host serialises parameter writes onto the render thread. Nothing in
// Process, the pushes or the setters allocates; every list has a fixed capacity.

#include <cstdint>

#include "engine/SynthEvent.h"
#include "engine/arpeggiator/ArpClock.h"
#include "engine/arpeggiator/ArpeggiatorListener.h"
#include "engine/arpeggiator/EventList.h"
#include "engine/arpeggiator/MotionLane.h"
#include "engine/arpeggiator/StepPattern.h"

namespace vex::arpeggiator {

// Sub-indices of the arpeggiator's own settings (parameter id minus 84).
enum ArpeggiatorSetting : uint32_t {
    kArpSettingState = 0,         // "Arp": OFF / ON / LATCH
    kArpSettingMode = 1,          // "Arp Mode"
    kArpSettingStepNumber = 2,    // "Arp Step Number"
    kArpSettingFreq = 3,          // "Arp Freq"
    kArpSettingSync = 4,          // "Arp Sync"
    kArpSettingSyncFreq = 5,      // "Arp Sync Freq"
    kArpSettingMotionTarget = 6,  // 6-9: targets of motion lanes 1-4
    kArpSettingType = 138,        // "Arp Type"
    kArpSettingNoteOutput = 139,  // "Note"
    kArpSettingParameterOutput = 140,  // "Parameter"
    kArpSettingScale = 141,       // "Arp Scale"
    kArpSettingGlide = 142,       // 142-145: "Arp Glide 1" to "Arp Glide 4"
};

class Arpeggiator {
public:
    static constexpr int32_t kInputCapacity = 512;
    // Room for a full input ring passed through, several restarts (129 events each), and the
    // notes and lane values of a block; appends beyond it are dropped.
    static constexpr int32_t kOutputCapacity = 4096;
    static constexpr int32_t kNumMotionLanes = 4;
    static constexpr int32_t kNumSteps = 16;

    Arpeggiator();
    ~Arpeggiator() = default;
    Arpeggiator(const Arpeggiator&) = delete;
    Arpeggiator& operator=(const Arpeggiator&) = delete;

    // Appends a listener (not owned). Only the first listener is handed the output.
    void AddListener(ArpeggiatorListener* listener);

    // Parses a MIDI message and queues the event for the next block at sampleOffset (0-2047;
    // clamped into that range). Messages that map to nothing, and pushes into a full ring, are
    // dropped. Returns whether the event was queued.
    bool ReceiveMidiMessage(uint32_t status, uint32_t data1, uint32_t data2, int32_t sampleOffset);
    // The same push for a ready event (e.g. ArpeggiatorParameter events).
    bool PushEvent(const SynthEvent& event);

    // Processes `frames` samples (0-2048): per sample, the due input events, then the clock; at
    // the end the block's events go to the first listener.
    void Process(int32_t frames);

    // subIndex: arpeggiator sub-index; x normalised 0..1 (clamped, NaN -> 0).
    void SetParameter(uint32_t subIndex, float x);
    // lane 0-3: Note, Octave, Gate, Velocity; 4-7: motion lanes 1-4. step 0-15. x normalised.
    void SetStepValue(int32_t lane, int32_t step, float x);
    void SetSampleRate(float hz);
    // bpm > 0 and finite; other values are ignored.
    void SetTempo(float bpm);
    // A restart at sample 0.
    void Reset();
    // Row 0-15 of the step now playing; -1 while stopped or before the first step.
    int32_t GetCurrentStep() const { return mPattern.GetCurrentRow(); }

    // State, for tests and the owner.
    bool IsRunning() const { return mRunning; }
    bool IsOn() const { return mOn; }
    bool IsLatched() const { return mLatch; }
    const ArpClock& Clock() const { return mClock; }
    const StepPattern& Pattern() const { return mPattern; }
    const StepPattern& HeldNotes() const { return mHeldNotes; }
    const MotionLane& Lane(int32_t index) const { return mLanes[index & 3]; }
    int32_t InputCount() const { return mInput.Count(); }
    uint32_t DroppedOutputCount() const { return mOutput.DroppedCount(); }

private:
    void ProcessEvents(int32_t sampleIndex);
    void HandleEvent(const SynthEvent& event, int32_t sampleIndex);
    void TickClock(int32_t sampleIndex);
    void Restart(int32_t sampleOffset);

    EventRing<SynthEvent> mInput;
    EventList mOutput;
    EventList mScratch;
    ArpeggiatorListener* mListener = nullptr;
    ArpClock mClock;
    MotionLane mLanes[kNumMotionLanes];
    StepPattern mPattern;
    StepPattern mHeldNotes;
    int32_t mLaneSampleCounter = MotionLane::kUpdateInterval;
    bool mRunning = false;
    bool mOn = false;
    bool mLatch = false;
    int32_t mArpState = 0;
    int32_t mType = 0;
    int32_t mMode = 0;
    int32_t mLastTick = 0;
    int32_t mLastStep = -1;
    bool mParameterOutput = true;
    bool mNoteOutput = true;

    // Destinations for this block, chosen once per Process from the two output switches.
    EventList* mNoteDestination = nullptr;
    EventList* mLaneDestination = nullptr;
};

}  // namespace vex::arpeggiator
