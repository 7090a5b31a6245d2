/*
 * Turns queued input events into the engine's output for each block. Process walks the block one
 * sample at a time: it first hands every due input event to HandleEvent, then, while the sequence
 * runs, advances the shared clock so the step pattern emits notes and the four motion lanes emit
 * parameter values. Two step patterns read the same clock. mPattern holds the keys that are
 * played, while mHeldNotes only tracks which keys are listed, so the sequence can stop once the
 * last key goes even when note output is off. Notes or lane values whose output is switched off
 * are written to a scratch list that is cleared unread.
 */
#include "engine/arpeggiator/Arpeggiator.h"

#include <cmath>

#include "engine/ParameterCatalogue.h"

namespace vex::arpeggiator {

namespace {

// Written as !(x > 0) so that a NaN, for which every comparison is false, also falls to 0.
float ClampUnit(float x) {
    if (!(x > 0.0f)) return 0.0f;  // NaN and negatives
    return x < 1.0f ? x : 1.0f;
}

// Number of control positions of the enumerated settings.
constexpr int32_t kArpStatePositions = 3;
constexpr int32_t kArpModePositions = 6;
// Step Number positions 0-15 become step counts 1-16 (position + 1) in SetParameter.
constexpr int32_t kStepNumberPositions = 16;
constexpr int32_t kSwitchPositions = 2;
constexpr int32_t kSyncFreqPositions = 8;
constexpr int32_t kScalePositions = 3;

}  // namespace

// Every lane and both patterns get the same clock pointer, so they all read their step row from
// one shared count. Both output lists reserve their full capacity here, which keeps later appends
// from allocating.
Arpeggiator::Arpeggiator()
    : mInput(kInputCapacity),
      mOutput(kOutputCapacity),
      mScratch(kOutputCapacity),
      mLanes{MotionLane(kNumSteps, &mClock), MotionLane(kNumSteps, &mClock), MotionLane(kNumSteps, &mClock),
             MotionLane(kNumSteps, &mClock)},
      mPattern(kNumSteps, &mClock),
      mHeldNotes(kNumSteps, &mClock) {}

void Arpeggiator::AddListener(ArpeggiatorListener* listener) {
    // Only the first listener is ever handed the output, so later ones need no storage.
    if (mListener == nullptr) mListener = listener;
}

// SynthEventFromMidi converts the bytes. A message that yields no event type returns false before
// the ring is touched.
bool Arpeggiator::ReceiveMidiMessage(uint32_t status, uint32_t data1, uint32_t data2, int32_t sampleOffset) {
    SynthEvent event;
    SynthEventFromMidi(event, status, data1, data2, sampleOffset);
    if (event.type == kSynthEventNone) return false;
    return PushEvent(event);
}

bool Arpeggiator::PushEvent(const SynthEvent& event) {
    if (event.type == kSynthEventNone) return false;
    SynthEvent queued = event;
    // An offset past the largest block would never come due and would hold back every later
    // event for good; keep offsets within a block.
    if (queued.sampleOffset < 0) queued.sampleOffset = 0;
    // For example, with the 0-2047 range from the header, an offset of 3000 is queued at 2047 and
    // an offset of -5 at 0.
    if (queued.sampleOffset > kMaxRenderFrames - 1) queued.sampleOffset = kMaxRenderFrames - 1;
    // The ring's result is returned as is, so a push into a full ring reports false.
    return mInput.Push(queued);
}

// The destinations are chosen once here. An output switch changed by an event in the middle of a
// block therefore redirects generated notes and lane values only from the next block on.
void Arpeggiator::Process(int32_t frames) {
    mNoteDestination = mNoteOutput ? &mOutput : &mScratch;
    mLaneDestination = mParameterOutput ? &mOutput : &mScratch;
    // Events due at sample i are handled before that sample's clock tick. A key that starts the
    // sequence therefore lets the clock advance on that same sample.
    for (int32_t i = 0; i < frames; ++i) {
        ProcessEvents(i);
        if (mRunning) TickClock(i);
    }
    if (mListener != nullptr) mListener->OnArpeggiatorOutput(mOutput.Events());
    // Clearing after the listener call keeps the reserved storage for the next block. The scratch
    // list is emptied without ever being read.
    mOutput.Clear();
    mScratch.Clear();
}

void Arpeggiator::ProcessEvents(int32_t sampleIndex) {
    // Each queued event due at this sample goes to HandleEvent, which uses the same sample index
    // for anything it emits.
    TakeDueEvents(mInput, sampleIndex, [this, sampleIndex](const SynthEvent& event) { HandleEvent(event, sampleIndex); });
}

void Arpeggiator::HandleEvent(const SynthEvent& event, int32_t sampleIndex) {
    // While the arpeggiator is off, every event goes to the output unchanged.
    if (!mOn) {
        mOutput.Append(event);
        return;
    }
    switch (event.type) {
        case kSynthEventNoteOn: {
            const int32_t note = event.Note();
            if (note > 127) return;  // not a MIDI note: nothing to list or play
            const int32_t velocity = event.Velocity();
            // With note output on, the key joins the pattern that gets played. With it off, the
            // key passes through for the engine to play, and only mHeldNotes lists it.
            if (mNoteOutput) {
                if (mLatch) {
                    // A key pressed after every latched key was released starts a new chord.
                    if (!mPattern.HasHeldNote()) mPattern.ClearReleased();
                    if (!mHeldNotes.HasHeldNote()) mHeldNotes.ClearReleased();
                }
                mPattern.AddNote(note, velocity);
            } else {
                mOutput.Append(event);
                // The pass-through branch applies the same new-chord rule, but only to the held
                // list.
                if (mLatch && !mHeldNotes.HasHeldNote()) mHeldNotes.ClearReleased();
            }
            // mHeldNotes lists the key in both branches, because its count decides when the
            // sequence restarts.
            mHeldNotes.AddNote(note, velocity);
            // The first key of a stopped sequence starts it. The clock's random table is refilled,
            // and each lane takes its first row's value and sends on its next update.
            if (!mRunning) {
                mRunning = true;
                mClock.RefillRandomTable();
                for (MotionLane& lane : mLanes) lane.Start();
            }
            break;
        }
        case kSynthEventNoteOff: {
            const int32_t note = event.Note();
            if (mNoteOutput) {
                // When latched, a released key stays listed and is only marked as released, so the
                // chord keeps playing until a key is pressed after all keys are up. When not
                // latched, the key is removed.
                if (mLatch) {
                    mPattern.ReleaseNote(note);
                    mHeldNotes.ReleaseNote(note);
                } else {
                    mPattern.RemoveNote(note);
                    mHeldNotes.RemoveNote(note);
                }
            } else {
                mOutput.Append(event);
                if (mLatch) {
                    mHeldNotes.ReleaseNote(note);
                } else {
                    mHeldNotes.RemoveNote(note);
                }
            }
            // Restart runs only once the held list counts no note. ReleaseNote leaves a note in
            // that list, so a latched chord does not stop here.
            if (mHeldNotes.NoteCount() == 0) Restart(sampleIndex);
            break;
        }
        // The pattern's notes are dropped without note-offs here, because Restart below sends a
        // note-off for every one of the 128 notes.
        case kSynthEventAllNotesOff:
        case kSynthEventAllSoundOff:
            if (mNoteOutput) {
                mPattern.ClearNotes();
            } else {
                mOutput.Append(event);
            }
            // Silence is for every note, the arpeggiator's own included.
            if (mNoteOutput && event.type == kSynthEventAllSoundOff) mOutput.Append(event);
            mHeldNotes.ClearNotes();
            Restart(sampleIndex);
            break;
        case kSynthEventReserved:
            // Reserved events are consumed and produce no output.
            break;
        case kSynthEventArpeggiatorParameter: {
            // A parameter event carries the sub-index in payload.u32 and the normalised value in
            // value.
            const uint32_t subIndex = event.payload.u32;
            SetParameter(subIndex, event.value);
            // A speed or sync-rate change alters the ticks per step, so the length of the gate now
            // sounding is recomputed. If the elapsed ticks already reach the new length, the next
            // CountGate closes the gate. This only applies while a row is current.
            if ((subIndex == kArpSettingFreq || subIndex == kArpSettingSyncFreq) && mPattern.GetCurrentRow() >= 0) {
                mPattern.UpdateGateLength();
            }
            break;
        }
        default:
            // All other event types pass through even while the arpeggiator is on.
            mOutput.Append(event);
            break;
    }
}

void Arpeggiator::TickClock(int32_t sampleIndex) {
    // Work happens only when the tick count changes. Each new tick counts down the sounding gate,
    // and a new step also moves the lanes and then plays the pattern's next step. The gate is
    // counted before NextStep, so a gate that ends on a step boundary sends its note-offs before
    // the next step's notes start.
    mClock.Advance();
    if (mClock.mTicks != mLastTick) {
        mLastTick = mClock.mTicks;
        mPattern.CountGate(sampleIndex, *mNoteDestination);
        if (mClock.mStep != mLastStep) {
            mLastStep = mClock.mStep;
            for (MotionLane& lane : mLanes) lane.Step(sampleIndex, *mLaneDestination);
            mPattern.NextStep(sampleIndex, *mNoteDestination);
        }
    }
    // Glide updates run on their own sample count, every kUpdateInterval samples, whether or not
    // the clock moved. The count starts at the interval, so the first sample makes it 65: an
    // update runs at once and the count drops to 1. After a restart the count is 0, so the first
    // update waits 64 samples.
    ++mLaneSampleCounter;
    if (mLaneSampleCounter >= MotionLane::kUpdateInterval) {
        mLaneSampleCounter -= MotionLane::kUpdateInterval;
        for (MotionLane& lane : mLanes) lane.Update(sampleIndex, *mLaneDestination);
    }
}

// Sends a note-off (status 0x80) for each of the 128 notes instead of tracking which ones sound.
// It then returns the clock, counters, both patterns and the lanes to their start, and ends with a
// stopped notice. mLastStep is set to -1, which no step equals, so the first step reached after
// the restart is always treated as new.
void Arpeggiator::Restart(int32_t sampleOffset) {
    for (uint32_t note = 0; note < 128; ++note) {
        SynthEvent off;
        SynthEventFromMidi(off, 0x80, note, 0, sampleOffset);
        mOutput.Append(off);
    }
    mClock.ResetCount();
    mLastTick = 0;
    mLastStep = -1;
    mRunning = false;
    mLaneSampleCounter = 0;
    mPattern.Reset();
    mHeldNotes.Reset();
    for (MotionLane& lane : mLanes) lane.Reset();
    mOutput.Append(MakeArpeggiatorStoppedEvent(sampleOffset));
}

void Arpeggiator::Reset() { Restart(0); }

// Most enumerated settings act only when their converted position changes. Sync, motion targets,
// glide, both output switches and Scale apply on every write, and Scale also sends an
// all-notes-off each time.
void Arpeggiator::SetParameter(uint32_t subIndex, float x) {
    x = ClampUnit(x);
    switch (subIndex) {
        case kArpSettingState: {
            const int32_t state = NormalizedToStepIndex(kArpStatePositions, 0, x);
            // The state positions mean 0 off, 1 on and 2 latch. Any change restarts the sequence,
            // which sends note-offs and a stop notice, and then appends an all-notes-off event as
            // well.
            if (state != mArpState) {
                mArpState = state;
                mOn = state >= 1;
                mLatch = state == 2;
                Restart(0);
                mOutput.Append(MakeAllNotesOffEvent(0));
            }
            break;
        }
        case kArpSettingMode: {
            const int32_t mode = NormalizedToStepIndex(kArpModePositions, 0, x);
            if (mode != mMode) {
                mMode = mode;
                // mMode is kept only to detect a change. The clock holds the value it actually
                // uses.
                mClock.mMode = mode;
            }
            break;
        }
        case kArpSettingStepNumber: {
            const int32_t position = NormalizedToStepIndex(kStepNumberPositions, 0, x);
            if (position != mPattern.StepCountPosition()) {
                // The pattern and the lanes share one step count: position p gives p + 1 steps, so
                // position 7 gives 8.
                mPattern.SetStepCount(position);
                for (MotionLane& lane : mLanes) lane.SetStepCount(position + 1, position);
            }
            break;
        }
        case kArpSettingFreq: {
            // 30 to 1000 on a square-law taper.
            const float speed = x * x * 970.0f + 30.0f;
            // For example, x = 0.5 gives 0.25 * 970 + 30 = 272.5. The clock is updated only when
            // the speed actually changes.
            if (speed != mClock.mSpeed) {
                mClock.mSpeed = speed;
                mClock.Update();
            }
            break;
        }
        case kArpSettingSync:
            mClock.mSync = NormalizedToStepIndex(kSwitchPositions, 0, x) == 1;
            mClock.Update();
            break;
        case kArpSettingSyncFreq: {
            const int32_t index = NormalizedToStepIndex(kSyncFreqPositions, 0, x);
            if (index != mClock.mSyncIndex) {
                mClock.mSyncIndex = index;
                mClock.Update();
            }
            break;
        }
        case kArpSettingMotionTarget:
        case kArpSettingMotionTarget + 1:
        case kArpSettingMotionTarget + 2:
        case kArpSettingMotionTarget + 3:
            // Sub-indices 6-9 select lanes 0-3. GetMotionTargetParameterId turns the chosen
            // position into the parameter id the lane sends.
            mLanes[subIndex - kArpSettingMotionTarget].SetTarget(
                GetMotionTargetParameterId(NormalizedToStepIndex(kNumMotionTargets, 0, x)));
            break;
        case kArpSettingType: {
            const int32_t type = NormalizedToStepIndex(kSwitchPositions, 0, x);
            if (type != mType) {
                mType = type;
                // The pattern converts x itself and, when its own type changes, starts the arp
                // again from the first listed note.
                mPattern.SetType(x);
                mOutput.Append(MakeAllNotesOffEvent(0));
            }
            break;
        }
        case kArpSettingNoteOutput: {
            const bool on = NormalizedToStepIndex(kSwitchPositions, 0, x) == 1;
            // Switching note output off silences what was playing and empties both lists, so keys
            // still held down are no longer tracked.
            if (!on && mNoteOutput) {
                mOutput.Append(MakeAllNotesOffEvent(0));
                mPattern.ClearNotes();
                mHeldNotes.ClearNotes();
            }
            // HandleEvent sees the new value at once, but generated notes change destination only
            // at the next Process.
            mNoteOutput = on;
            break;
        }
        case kArpSettingParameterOutput:
            // This takes effect when Process next chooses the lane destination.
            mParameterOutput = NormalizedToStepIndex(kSwitchPositions, 0, x) == 1;
            break;
        case kArpSettingScale:
            // SetScale ignores indices outside its range, yet the all-notes-off is sent
            // regardless.
            mPattern.SetScale(NormalizedToStepIndex(kScalePositions, 0, x));
            mOutput.Append(MakeAllNotesOffEvent(0));
            break;
        case kArpSettingGlide:
        case kArpSettingGlide + 1:
        case kArpSettingGlide + 2:
        case kArpSettingGlide + 3:
            // Glide sub-indices 142-145 select lanes 0-3.
            mLanes[subIndex - kArpSettingGlide].SetGlide(x);
            break;
        default:
            break;
    }
}

void Arpeggiator::SetStepValue(int32_t lane, int32_t step, float x) {
    // Lanes 0-3 write the pattern's per-row lanes and lanes 4-7 write the motion lanes. Other lane
    // numbers are ignored, and each callee range-checks the step.
    switch (lane) {
        case 0:
            mPattern.SetNote(step, x);
            break;
        case 1:
            mPattern.SetOctave(step, x);
            break;
        case 2:
            mPattern.SetGate(step, x);
            break;
        case 3:
            mPattern.SetVelocity(step, x);
            break;
        case 4:
        case 5:
        case 6:
        case 7:
            mLanes[lane - 4].SetStepValue(step, x);
            break;
        default:
            break;
    }
}

void Arpeggiator::SetSampleRate(float hz) {
    // Rates that are not positive, are infinite or are NaN are dropped before they reach the clock
    // or lanes. Each lane that gets a new rate returns its value to 0.
    if (!(std::isfinite(hz) && hz > 0.0f)) return;
    mClock.SetSampleRate(hz);
    for (MotionLane& lane : mLanes) lane.SetSampleRate(hz);
}

void Arpeggiator::SetTempo(float bpm) {
    if (!(std::isfinite(bpm) && bpm > 0.0f)) return;
    // The clock is updated only on a real change, so repeated tempo writes from the host cost
    // nothing.
    if (bpm != mClock.mTempo) {
        mClock.mTempo = bpm;
        mClock.Update();
    }
}

}  // namespace vex::arpeggiator
