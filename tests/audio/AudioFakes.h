#pragma once
// A scripted audio session and output graph that record every call, for the audio output tests.

#include "platform/audio/AudioGraph.h"
#include "platform/audio/AudioSession.h"

#include <string>
#include <vector>

namespace audio_test {

// Shared by the session and the graph, so one ordered list shows how their calls interleave, e.g.
// "deactivate", "stop", "prefer 256".
struct CallLog {
    std::vector<std::string> calls;
    void add(std::string s) { calls.push_back(std::move(s)); }
};

class FakeSession final : public platform::AudioSession {
public:
    explicit FakeSession(CallLog& log) : mLog(log) {}
    platform::AudioStatus setCategory(platform::AudioSessionCategory c, uint32_t options) override {
        mLog.add(std::string("category ") + (c == platform::AudioSessionCategory::Playback ? "playback" : "record") +
                 " " + std::to_string(options));
        return 0;
    }
    platform::AudioStatus setActive(bool active) override {
        this->active = active;
        mLog.add(active ? "activate" : "deactivate");
        return 0;
    }
    platform::AudioStatus setPreferredIOBufferDuration(double seconds) override {
        preferred = seconds;
        // Logs the duration converted back to frames at rate, rounded to nearest: 1024 / 44100 s
        // at 44100 Hz gives "prefer 1024", so tests compare frame counts rather than fractions of
        // a second.
        mLog.add("prefer " + std::to_string(int(seconds * rate + 0.5)));
        return 0;
    }
    // With actual left at 0 the hardware grants exactly the preferred duration; a test sets actual
    // to model a size the hardware settled on instead.
    double ioBufferDuration() const override { return actual > 0 ? actual : preferred; }
    double sampleRate() const override { return rate; }
    // Zero input channels, so the render path passes the listener an empty inputs span.
    uint32_t inputNumberOfChannels() const override { return 0; }

    double rate = 44100.0;
    double preferred = 0.0;
    double actual = 0.0;  // 0: the preferred duration
    bool active = false;

private:
    CallLog& mLog;
};

// Steps counted in the order AudioIO::setupGraph takes them; failAt makes that step fail.
class FakeGraph final : public platform::AudioGraph {
public:
    FakeGraph(CallLog& log, int failAt = -1) : mLog(log), mFailAt(failAt) {}
    // steps advances on every call that comes through here, failed or not. Only the call whose
    // zero-based index equals mFailAt fails, so the default -1 never fails. start, stop and
    // uninitialize bypass this and never shift the numbering.
    platform::AudioStatus step(const std::string& name) {
        mLog.add(name);
        return steps++ == mFailAt ? platform::kAudioErrInjected : platform::kAudioNoErr;
    }
    platform::AudioStatus open() override {
        const auto s = step("open");
        // Set even when the step failed, so a half-built graph still reports itself open.
        opened = true;
        return s;
    }
    bool isOpen() const override { return opened; }
    platform::AudioStatus addOutputNode(const platform::AudioComponentDescription&) override { return step("node"); }
    platform::AudioStatus setMaximumFramesPerSlice(uint32_t f) override {
        maxFrames = f;
        return step("maxFrames");
    }
    platform::AudioStatus enableInput(bool) override { return step("enableInput"); }
    platform::AudioStatus setStreamFormat(platform::AudioScope, uint32_t, const platform::AudioStreamFormat& f) override {
        format = f;
        return step("format");
    }
    platform::AudioStatus setRenderCallback(platform::AudioRenderCallback cb, void* ctx) override {
        render = cb;
        context = ctx;
        return step("callback");
    }
    platform::AudioStatus addPropertyListener(uint32_t p, platform::AudioPropertyListener l, void* ctx) override {
        // Only the inter-app listener and its context are kept, so a test can fire it by hand;
        // listeners for other properties are just logged with their number.
        if (p == platform::kPropertyInterAppConnected) {
            listener = l;
            listenerContext = ctx;
        }
        return step("listener " + std::to_string(p));
    }
    platform::AudioStatus publish(const platform::AudioComponentDescription&, const std::string& name,
                                  uint32_t) override {
        return step("publish " + name);
    }
    platform::AudioStatus setHostMidiCallbacks(const platform::HostMidiCallbacks& m) override {
        midi = m;
        return step("midi");
    }
    platform::AudioStatus initialize() override {
        const auto s = step("initialize");
        // Follows the step's status, so a failure injected here leaves the graph uninitialised and
        // start then refuses.
        initialized = s == 0;
        return s;
    }
    bool isInitialized() const override { return initialized; }
    platform::AudioStatus start() override {
        mLog.add("start");
        // Refusing an uninitialised graph lets a test see whether the code under test tried to run
        // a graph whose setup failed.
        if (!initialized) return platform::kAudioErrInvalidState;
        running = true;
        return 0;
    }
    platform::AudioStatus stop() override {
        mLog.add("stop");
        running = false;
        return 0;
    }
    bool isRunning() const override { return running; }
    platform::AudioStatus uninitialize() override {
        initialized = false;
        return 0;
    }
    platform::AudioStatus interAppConnected(uint32_t& value) const override {
        value = iaa ? 1 : 0;
        return 0;
    }

    // Calls the render callback as a device would, with one interleaved buffer.
    platform::AudioStatus pull(float* interleaved, uint32_t frames, const platform::AudioTimeStamp* ts) {
        platform::AudioBufferList list;
        list.numberBuffers = 1;
        // One buffer of two interleaved channels whose byte size is frames times 2 channels times
        // 4-byte floats, e.g. 4096 frames gives 32768 bytes.
        list.buffers[0] = {2, frames * 8, interleaved};
        uint32_t flags = 0;
        return render(context, &flags, ts, 0, frames, &list);
    }

    // Never reset, so setup calls made a second time on the same graph would be numbered on from
    // where the first run stopped.
    int steps = 0;
    bool opened = false, initialized = false, running = false, iaa = false;
    uint32_t maxFrames = 0;
    platform::AudioStreamFormat format;
    platform::AudioRenderCallback render = nullptr;
    void* context = nullptr;
    platform::AudioPropertyListener listener = nullptr;
    void* listenerContext = nullptr;
    platform::HostMidiCallbacks midi;

private:
    CallLog& mLog;
    int mFailAt;
};

}  // namespace audio_test
