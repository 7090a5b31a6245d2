#include "app/OfflineRender.h"

#include "engine/VexVeldrinSynth.h"
#include "engine/voice/VoiceEngine.h"
#include "host/SynthHost.h"
#include "platform/audio/WavFileBackend.h"
#include "platform/foundation/HostClock.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace render {
namespace {

constexpr uint32_t kRandomSeed = 0x5EED0001u;

}  // namespace

uint64_t FrameAt(uint64_t nanos, double sampleRate) {
    const auto rate = static_cast<unsigned __int128>(std::llround(sampleRate));
    const unsigned __int128 frame = (static_cast<unsigned __int128>(nanos) * rate + 500'000'000u) / 1'000'000'000u;
    return frame > std::numeric_limits<uint64_t>::max() ? std::numeric_limits<uint64_t>::max() : uint64_t(frame);
}

std::string DurationText(uint64_t nanos) {
    const uint64_t seconds = nanos / 1000000000u;
    char text[96];
    std::snprintf(text, sizeof text, "%llu:%02u:%02u", static_cast<unsigned long long>(seconds / 3600),
                  unsigned(seconds / 60 % 60), unsigned(seconds % 60));
    std::string out = text;
    constexpr double kSecondsPerYear = 365.25 * 86400.0;
    if (double(seconds) >= kSecondsPerYear) {
        std::snprintf(text, sizeof text, ", about %.1f years", double(seconds) / kSecondsPerYear);
        out += text;
    }
    return out;
}

uint64_t FramesForSeconds(double seconds, double sampleRate) {
    if (!(seconds > 0.0)) return 0;
    const double frames = std::round(seconds * sampleRate);
    if (!(frames < 1.8e19)) return std::numeric_limits<uint64_t>::max();
    return std::max<uint64_t>(1, uint64_t(frames));
}

std::vector<TimedMidi> TimedMessages(const std::vector<platform::MidiFileEvent>& events, double sampleRate) {
    std::vector<TimedMidi> out;
    out.reserve(events.size());
    for (const auto& e : events) out.push_back(TimedMidi{FrameAt(e.timeNanos, sampleRate), e.bytes});
    std::stable_sort(out.begin(), out.end(), [](const TimedMidi& a, const TimedMidi& b) { return a.frame < b.frame; });
    return out;
}

std::vector<TimedMidi> Merge(std::vector<TimedMidi> first, const std::vector<TimedMidi>& second) {
    const auto middle = static_cast<std::ptrdiff_t>(first.size());
    first.insert(first.end(), second.begin(), second.end());
    std::inplace_merge(first.begin(), first.begin() + middle, first.end(),
                       [](const TimedMidi& a, const TimedMidi& b) { return a.frame < b.frame; });
    return first;
}

std::vector<platform::MidiFileEvent> DemoPhrase() {
    constexpr uint64_t kStep = 180'000'000;      // nanoseconds from note to note
    constexpr uint64_t kGate = kStep * 9 / 10;   // each note sounds for nine tenths of a step
    constexpr uint64_t kHold = 2'000'000'000;    // the final chord
    const uint8_t notes[] = {57, 60, 64, 67, 69, 72, 76, 79, 76, 72, 69, 67, 64, 60};
    std::vector<platform::MidiFileEvent> events;
    uint64_t t = 0;
    for (uint8_t n : notes) {
        events.push_back({t, {0x90, n, 100}});
        events.push_back({t + kGate, {0x80, n, 0}});
        t += kStep;
    }
    for (uint8_t n : {57, 64, 67, 72}) events.push_back({t, {0x90, n, 90}});
    for (uint8_t n : {57, 64, 67, 72}) events.push_back({t + kHold, {0x80, n, 0}});
    std::stable_sort(events.begin(), events.end(),
                     [](const platform::MidiFileEvent& a, const platform::MidiFileEvent& b) {
                         return a.timeNanos < b.timeNanos;
                     });
    return events;
}

void QuietWatch::feed(const float* interleaved, uint64_t frames, uint32_t channels) noexcept {
    for (uint64_t i = 0; i < frames; ++i) {
        bool quiet = true;
        for (uint32_t c = 0; c < channels; ++c) {
            // A NaN is not quiet.
            if (!(std::fabs(interleaved[i * channels + c]) < kQuietLevel)) quiet = false;
        }
        mQuiet = quiet ? mQuiet + 1 : 0;
    }
}

OfflineRender::OfflineRender(AppEnvironment& environment, platform::WavFileBackend& sink,
                             std::vector<TimedMidi> events, Length length)
    : mEnvironment(environment), mSink(sink), mEvents(std::move(events)), mLength(length) {}

uint64_t OfflineRender::endFrame() const noexcept {
    if (!mLength.untilQuiet) return mLength.frames;
    const uint64_t room = std::numeric_limits<uint64_t>::max() - mLength.frames;
    return mLength.frames + std::min(room, kMaxTailFrames);
}

uint64_t OfflineRender::hostTimeAt(uint64_t frame) const noexcept {
    const unsigned __int128 nanos = static_cast<unsigned __int128>(frame) * 1'000'000'000u /
                                   static_cast<unsigned __int128>(std::llround(kSampleRate));
    return mStartTicks + platform::nanosToHostTicks(uint64_t(nanos));
}

uint64_t OfflineRender::deliver(uint64_t end) {
    SynthHost* host = mEnvironment.host();
    std::size_t handed = 0;
    while (mNext < mEvents.size() && mEvents[mNext].frame < end) {
        const TimedMidi& e = mEvents[mNext];
        const std::span<const uint8_t> bytes(e.bytes);
        const uint8_t status = bytes.empty() ? 0 : bytes[0];
        const bool controlChange = bytes.size() == 3 && status >= 0xB0 && status <= 0xBF;
        const int32_t parameter = controlChange ? mEnvironment.mappedParameter(bytes[1]) : -1;
        if (parameter != -1) {
            // A parameter write takes effect at the start of a slice: end this one here.
            if (e.frame > mFrame) return e.frame;
            // Leave the host's command queue room; the slice of one frame that follows empties it.
            if (host != nullptr && host->pendingCommands() + 64 > SynthHost::kCommandQueueCapacity) return mFrame + 1;
            // The receive channel applies as it does to a control change from a MIDI port.
            const int32_t receive = host != nullptr ? host->midiChannel() : -1;
            if (receive == -1 || receive == (status & 0x0F)) mEnvironment.applyMappedControlChange(parameter, bytes[2]);
        } else {
            if (handed == kMaxMessagesPerSlice) return std::max(e.frame, mFrame + 1);
            const uint64_t offset = e.frame > mFrame ? e.frame - mFrame : 0;
            mEnvironment.handleHostMidi(static_cast<int32_t>(offset), bytes);
            ++handed;
        }
        ++mNext;
    }
    return end;
}

bool OfflineRender::step(uint64_t maxFrames) {
    if (mDone) return false;
    if (!mStarted) {
        // The first frame's host time lies past every message queued by host time so far (an
        // all-notes-off of a program load, with the output latency added): they all play at its
        // start, whenever the launch that queued them ended.
        SynthHost* host = mEnvironment.host();
        const uint64_t latency = host != nullptr ? host->outputLatencyNanos() : 0;
        // The voices' analog character (oscillator phases, drift, noise) starts from a fixed
        // seed rather than the system's random source. Nothing renders yet, so the engine may be
        // touched here.
        if (host != nullptr) host->synth().GetVoiceEngine().SeedRandomForTest(kRandomSeed);
        mStartTicks = platform::hostTimeNow() + platform::nanosToHostTicks(latency) + 1;
        mStarted = true;
        // Hand those messages to the engine now: within a slice the host plays messages with a
        // sample offset first, and an all-notes-off from the launch must not follow (and end) a
        // note the song starts on its first frame.
        if (host != nullptr) host->dispatchMidiEvents(mStartTicks, 1);
    }
    const uint64_t end = endFrame();
    uint64_t rendered = 0;
    while (rendered < maxFrames) {
        if (mFrame >= end) {
            mDone = true;
            break;
        }
        const uint64_t budget = std::min<uint64_t>({end - mFrame, maxFrames - rendered, mSink.bufferFrames()});
        const uint64_t sliceEnd = deliver(mFrame + budget);
        const uint32_t asked = static_cast<uint32_t>(sliceEnd - mFrame);
        const uint32_t got = mSink.renderNext(asked, hostTimeAt(mFrame));
        if (got == 0) {  // the sink's limit, or a failed write
            mDone = true;
            break;
        }
        if (mLength.untilQuiet && mFrame + got > mLength.frames) {
            const uint64_t skip = mFrame >= mLength.frames ? 0 : mLength.frames - mFrame;
            mTail.feed(mSink.lastBuffer() + skip * 2, got - skip, 2);
        }
        mFrame += got;
        rendered += got;
        if (mLength.untilQuiet && mTail.quietFrames() >= kQuietWindowFrames) {
            mDone = true;
            break;
        }
    }
    return !mDone;
}

void OutputMeter::renderAudio(uint64_t hostTime, std::span<float* const> inputs, std::span<float* const> outputs,
                              uint32_t frames) {
    mInner.renderAudio(hostTime, inputs, outputs, frames);
    const uint64_t before = mFrames.load(std::memory_order_relaxed);
    uint64_t heard = 0;
    bool any = false;
    for (float* channel : outputs.first(std::min<std::size_t>(outputs.size(), 2))) {
        for (uint32_t i = frames; i > 0; --i) {
            if (!(std::fabs(channel[i - 1]) < kQuietLevel)) {
                heard = std::max<uint64_t>(heard, i);
                any = true;
                break;
            }
        }
    }
    if (any) mLastHeard.store(before + heard, std::memory_order_release);
    mFrames.store(before + frames, std::memory_order_release);
}

bool TailWatch::update(bool songOver, const OutputMeter& meter) {
    const uint64_t frames = meter.frames();
    if (!songOver) return false;
    if (!mOver) {
        mOver = true;
        mEndFrame = frames;
    }
    const uint64_t quietSince = std::max(mEndFrame, meter.lastHeard());
    return frames - quietSince >= kQuietWindowFrames || frames - mEndFrame >= kMaxTailFrames;
}

uint64_t TailWatch::framesLeft(const OutputMeter& meter) const {
    if (!mOver) return 0;
    const uint64_t frames = meter.frames();
    const uint64_t quietSince = std::max(mEndFrame, meter.lastHeard());
    const uint64_t quiet = frames - quietSince, tail = frames - mEndFrame;
    if (quiet >= kQuietWindowFrames || tail >= kMaxTailFrames) return 0;
    return std::min(kQuietWindowFrames - quiet, kMaxTailFrames - tail);
}

}  // namespace render
