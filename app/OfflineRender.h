#pragma once
// Rendering into a file by the file's own sample clock, and the timed MIDI that feeds it.
//
// Offline (a WAV file written without --realtime) nothing paces the synth: OfflineRender pulls
// buffer after buffer through a WAV sink of the Driven pace, on the thread that calls step()
// (the main thread in the program). Every message goes in at its own frame through the host's
// sample-offset path. A mapped control change becomes a parameter write, which the host applies
// at the start of a slice: the render ends the slice at the change's frame and writes the
// parameter before the next one. Nothing depends on the wall clock or on another thread, so the
// same events, program and settings give the same samples on every run.
//
// A length "until quiet" renders the song and then its release tail: it goes on until the output
// has stayed below kQuietLevel (-90 dBFS) for kQuietWindowSeconds, at most kMaxTailSeconds more.
//
// OutputMeter keeps the same watch over a device: it stands between the audio output and the
// environment and notes, on the audio thread, the last frame that was not quiet.

#include "host/AppEnvironment.h"
#include "platform/memory/ForkExcludedMemory.h"
#include "platform/midi/MidiFile.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace platform {
class WavFileBackend;
}

namespace render {

constexpr double kSampleRate = 44100.0;
constexpr float kQuietLevel = 3.1622776e-5f;  // -90 dBFS
constexpr double kQuietWindowSeconds = 0.5;
constexpr double kMaxTailSeconds = 10.0;
constexpr uint64_t kQuietWindowFrames = uint64_t(kQuietWindowSeconds * kSampleRate);
constexpr uint64_t kMaxTailFrames = uint64_t(kMaxTailSeconds * kSampleRate);
// Longest render a song may ask for by its own length (with its tail); a longer one needs
// --seconds. A few bytes of MIDI can ask for centuries.
constexpr double kMaxUnboundedSeconds = 3600.0;
constexpr uint64_t kMaxUnboundedFrames = uint64_t(kMaxUnboundedSeconds * kSampleRate);

// A length of time as text: "1:02:03" (hours, minutes, seconds), with the years when it runs
// that long ("1243007:21:40, about 141.8 years").
std::string DurationText(uint64_t nanos);

// A message due at a frame of the output, counted from its first frame.
struct TimedMidi {
    uint64_t frame = 0;
    std::vector<uint8_t> bytes;
};

// The nearest frame to a time in nanoseconds (saturating).
uint64_t FrameAt(uint64_t nanos, double sampleRate = kSampleRate);
// Frames for a length in seconds: at least one for any positive length, rounded to the nearest.
uint64_t FramesForSeconds(double seconds, double sampleRate = kSampleRate);

// The messages of a song (or of the demo phrase) at their frames, in time order; several lists
// merge into one, a tie keeping the order of the lists.
std::vector<TimedMidi> TimedMessages(const std::vector<platform::MidiFileEvent>& events,
                                     double sampleRate = kSampleRate);
std::vector<TimedMidi> Merge(std::vector<TimedMidi> first, const std::vector<TimedMidi>& second);

// A short phrase: an arpeggiated minor seventh chord up and down, then the chord held for two
// seconds. Its first note is at time 0.
std::vector<platform::MidiFileEvent> DemoPhrase();

// Counts the frames at the end of what it was fed that stayed below kQuietLevel on every channel.
class QuietWatch {
public:
    void feed(const float* interleaved, uint64_t frames, uint32_t channels) noexcept;
    uint64_t quietFrames() const noexcept { return mQuiet; }

private:
    uint64_t mQuiet = 0;
};

class OfflineRender {
public:
    struct Length {
        uint64_t frames = 0;      // the whole length; with untilQuiet, the song's end
        bool untilQuiet = false;  // then the release tail follows, at most kMaxTailFrames
    };

    // The sink must be open and running (the audio output started), of the Driven pace.
    OfflineRender(AppEnvironment& environment, platform::WavFileBackend& sink, std::vector<TimedMidi> events,
                  Length length);

    // Renders at most maxFrames more. False once the file is done (complete, or a write failed:
    // the sink tells which).
    bool step(uint64_t maxFrames);
    bool done() const noexcept { return mDone; }
    uint64_t frames() const noexcept { return mFrame; }

    // Messages per slice at most (the host's offset queue holds 4096); more at one frame spill
    // into the next.
    static constexpr std::size_t kMaxMessagesPerSlice = 1024;

private:
    uint64_t endFrame() const noexcept;
    uint64_t hostTimeAt(uint64_t frame) const noexcept;
    // Hands the messages due before `end` to the host; returns where this slice must end.
    uint64_t deliver(uint64_t end);

    AppEnvironment& mEnvironment;
    platform::WavFileBackend& mSink;
    std::vector<TimedMidi> mEvents;
    Length mLength;
    std::size_t mNext = 0;
    uint64_t mFrame = 0;
    uint64_t mStartTicks = 0;
    bool mStarted = false;
    bool mDone = false;
    QuietWatch mTail;
};

// Passes every call on to the environment and watches the output level (audio thread); the
// main thread reads how far the output has come and when it was last heard.
// Written every period, so it lives out of forks.
class OutputMeter final : public AudioIOListener, public platform::ForkExcludedObject {
public:
    explicit OutputMeter(AudioIOListener& inner) : mInner(inner) {}

    void renderAudio(uint64_t hostTime, std::span<float* const> inputs, std::span<float* const> outputs,
                     uint32_t frames) override;
    void handleHostMidi(int32_t sampleOffset, std::span<const uint8_t> bytes) override {
        mInner.handleHostMidi(sampleOffset, bytes);
    }

    // Frames rendered so far, and the count at the end of the last frame that was not quiet.
    uint64_t frames() const noexcept { return mFrames.load(std::memory_order_acquire); }
    uint64_t lastHeard() const noexcept { return mLastHeard.load(std::memory_order_acquire); }

private:
    AudioIOListener& mInner;
    std::atomic<uint64_t> mFrames{0};
    std::atomic<uint64_t> mLastHeard{0};
};

// The end of a song played to a device: once the song is over, the tail ends after
// kQuietWindowFrames of quiet output or kMaxTailFrames, whichever comes first.
class TailWatch {
public:
    // Call now and then; songOver: the song's last message has been played. True once the tail
    // has ended.
    bool update(bool songOver, const OutputMeter& meter);
    // After update() saw the song over: the frames still to play before the tail can end at the
    // earliest (0 once it has ended). Looking again sooner finds nothing new.
    uint64_t framesLeft(const OutputMeter& meter) const;

    // The shortest wait between two looks (while the song's end is not yet heard, or the
    // output has not moved).
    static constexpr double kRecheckSeconds = 0.02;

private:
    bool mOver = false;
    uint64_t mEndFrame = 0;
};

}  // namespace render
