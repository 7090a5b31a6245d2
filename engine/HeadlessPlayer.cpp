/*
 * Renders timed MIDI and parameter events through the synth offline. The constructor configures
 * the synth and writes every catalogue default. Play stable-sorts a copy of the events and walks
 * the output in blocks of at most mBlockFrames. For each block it delivers every event due before
 * the block's end, renders straight into the result and drains the queue. mPosition persists
 * across Play calls, so event frames count over the player's lifetime.
 */
#include "engine/HeadlessPlayer.h"

#include <algorithm>

#include "engine/ParameterCatalogue.h"

namespace vex {

HeadlessPlayer::HeadlessPlayer(float sampleRate, int32_t blockFrames)
    : mSynth(&mQueue), mBlockFrames(std::clamp(blockFrames, 1, kMaxRenderFrames)) {
    mSynth.SetSampleRate(sampleRate);
    mSynth.Reset();
    mSynth.SetTempo(120.0f);
    mSynth.SetGlobalParameter(kGlobalMasterTune, 0.5f);
    mSynth.SetTuning(true);
    ResetParametersToDefaults();
}

void HeadlessPlayer::ResetParametersToDefaults() {
    for (int32_t id = 0; id < kNumParameters; ++id) {
        mSynth.SetParameter(static_cast<uint32_t>(id), DefaultNormalizedValue(*GetParameterDescription(id)));
    }
}

StereoRecording HeadlessPlayer::Play(const std::vector<PlayerEvent>& events, int64_t frames) {
    std::vector<PlayerEvent> sorted = events;
    // A stable sort keeps same-frame events in caller order, so a parameter write listed before a
    // note-on at that frame is still applied first.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const PlayerEvent& a, const PlayerEvent& b) { return a.frame < b.frame; });
    StereoRecording out;
    out.left.assign(static_cast<size_t>(std::max<int64_t>(frames, 0)), 0.0f);
    out.right.assign(out.left.size(), 0.0f);

    size_t next = 0;
    int64_t done = 0;
    while (done < frames) {
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(mBlockFrames, frames - done));
        const int64_t blockStart = mPosition;
        const int64_t blockEnd = mPosition + n;
        // An event whose frame is already before blockStart is still delivered, with its offset
        // clamped to 0 in the first block.
        for (; next < sorted.size() && sorted[next].frame < blockEnd; ++next) {
            const PlayerEvent& e = sorted[next];
            const int32_t offset = static_cast<int32_t>(std::max<int64_t>(e.frame - blockStart, 0));
            if (e.kind == PlayerEvent::kParameter) {
                mSynth.SetParameter(static_cast<uint32_t>(e.parameterId), e.value);
            } else {
                mSynth.ReceiveMidiMessage(e.status, e.data1, e.data2, offset);
            }
        }
        StereoBuffer buffer{out.left.data() + done, out.right.data() + done};
        mSynth.Render(0, &buffer, n);
        ParameterEvent notice;
        while (mQueue.Pop(notice)) {
        }
        done += n;
        mPosition = blockEnd;
    }
    return out;
}

}  // namespace vex
