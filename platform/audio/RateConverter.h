#pragma once
// Sample-rate conversion between a source that renders at one rate (the synth's) and a device
// that pulls at another, for interleaved float audio.
//
// The device asks for N frames at its rate; the converter pulls whole frames from the source at
// the source rate and returns exactly N converted frames. The source is pulled by the clock, not
// by the filter's appetite: after a device cycle that ended at output frame x, the source has
// rendered exactly floor(x * sourceRate / deviceRate) + lead frames, where `lead` is a fixed
// number of source frames measured at set-up so that the filter never runs dry. So
//   - device frame x plays the source at frame x * sourceRate / deviceRate - lead: the latency
//     the conversion adds is constant, lead / sourceRate seconds;
//   - an event at device frame j of the coming cycle belongs at source frame
//     floor((x + j) * sourceRate / deviceRate) - floor(x * sourceRate / deviceRate) counted from
//     the first frame the source renders in that cycle (sourceOffset()), with no jitter.
//
// The filter is a linear-phase one far below hearing (about 120 dB of image and alias
// rejection, flat to 20 kHz at 44.1 kHz). Everything is allocated and the filter's buffers are
// grown to their working size by create(); process() neither allocates, locks nor waits.
// Threads: create() on any one thread before the device starts; process() and sourceOffset()
// on the device thread only.
//
// Memory: create() inside a ForkExcludedScope puts the converter's buffers and the filter
// library's own (it allocates with malloc; its calls are routed to the scope) out of forks, so a
// fork costs the device thread no page faults here. The library grows a buffer now and then on
// the device thread; such a block grows in place within the room it was given, and only one that
// outgrew it would go to the ordinary heap (and into forks).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

class RateConverter {
public:
    // Fills `frames` interleaved frames at the source rate. `framesBefore` counts the source
    // frames already rendered in the current process() call (so a caller can time each chunk).
    using Source = void (*)(void* context, float* interleaved, uint32_t frames, uint32_t framesBefore);

    // Most source frames rendered by one call of the source function.
    static constexpr uint32_t kMaxSourceChunk = 2048;

    RateConverter() = default;
    ~RateConverter();
    RateConverter(const RateConverter&) = delete;
    RateConverter& operator=(const RateConverter&) = delete;

    // Rates are whole hertz above 0; maxDeviceFrames bounds the frames of one process() call.
    // False (with a one-line reason) when the filter cannot be made.
    bool create(uint32_t sourceRate, uint32_t deviceRate, uint32_t channels, uint32_t maxDeviceFrames,
                std::string* error = nullptr);
    bool isReady() const noexcept { return mSoxr != nullptr; }

    // Device thread: fills `frames` interleaved device frames (in chunks of at most
    // maxDeviceFrames), pulling the source as needed. Frames the filter could not deliver (never expected) are
    // silence and counted in shortfalls().
    void process(float* out, uint32_t frames, Source source, void* context) noexcept;

    // Device thread, before process(): the source frame, counted from the first frame the source
    // renders in the next process() call, at which device frame `deviceOffset` of that call
    // plays.
    uint32_t sourceOffset(uint32_t deviceOffset) const noexcept;

    uint32_t sourceRate() const noexcept { return mSourceRate; }
    uint32_t deviceRate() const noexcept { return mDeviceRate; }
    // The fixed lead of the source over the device, in source frames and in seconds.
    uint32_t leadFrames() const noexcept { return mLead; }
    double latencySeconds() const noexcept { return mSourceRate ? double(mLead) / mSourceRate : 0.0; }
    uint64_t shortfalls() const noexcept { return mShortfalls; }

    // Whether the filter library's own allocations are routed to the creating thread's
    // ForkExcludedScope (found in its table of imports on the first call; false where it was not).
    static bool libraryMemoryOutOfForks();

private:
    void destroy();
    // Source frames rendered by the time the device has played `deviceFrames` frames.
    uint64_t sourceTarget(uint64_t deviceFrames) const noexcept;
    // Runs the filter over the pending source frames into out until `frames` are produced or it
    // needs more input; returns the frames produced.
    uint32_t drain(float* out, uint32_t frames) noexcept;
    void processChunk(float* out, uint32_t frames, Source source, void* context, uint32_t& pulled) noexcept;

    void* mSoxr = nullptr;  // soxr_t
    uint32_t mSourceRate = 0;
    uint32_t mDeviceRate = 0;
    uint32_t mChannels = 2;
    uint32_t mMaxDeviceFrames = 0;
    uint32_t mLead = 0;
    uint64_t mDeviceFrames = 0;    // device frames produced, set-up included
    uint64_t mSourceFrames = 0;    // source frames pulled, set-up included
    std::vector<float> mPending;   // source frames pulled but not yet taken by the filter
    uint32_t mPendingBegin = 0;    // in frames
    uint32_t mPendingEnd = 0;
    uint64_t mShortfalls = 0;
};

namespace detail {
// What the converter library's calls of malloc, calloc, realloc and free are pointed at: memory
// from the calling thread's ForkExcludedScope while one is open, else the C library's; each
// block goes back to where it came from.
void* ConverterMalloc(std::size_t size);
void* ConverterCalloc(std::size_t count, std::size_t size);
void* ConverterRealloc(void* p, std::size_t size);
void ConverterFree(void* p);

// Stores `function` in the pointer at `slot` (an entry of a library's table of imports), making
// its page writable for the moment when it is not; the page keeps the protection it had. False
// when the page's protection cannot be read or changed (nothing is written then).
bool RewriteImportSlot(void** slot, void* function) noexcept;
}  // namespace detail

}  // namespace platform
