// Rendering one minute of a held eight-voice chord through the audio output into a WAV file, as
// fast as the file device allows. Reported as a real-time factor (seconds of audio per second).
// The rate converter's cost per device cycle. How long a mapped control change takes from the
// audio thread through the main thread into the engine, in real time on this machine (run it
// with the machine busy to see the latency under load).
#include "audio/AudioIO.h"
#include "engine/effector/MasterLevel.h"
#include "host/AppEnvironment.h"
#include "platform/audio/RateConverter.h"
#include "platform/audio/WavFileBackend.h"
#include "platform/foundation/RunLoop.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>
#include <filesystem>
#include <unistd.h>

namespace {

void BM_HeldChordMinuteToWav(benchmark::State& state) {
    platform::RunLoop loop({true});
    platform::ScopedMainRunLoop mainScope(loop);
    const auto path = std::filesystem::temp_directory_path() / ("veldrin-bench-" + std::to_string(getpid()) + ".wav");
    const uint64_t frames = 60 * 44100;
    double audioSeconds = 0.0, wallSeconds = 0.0;
    for (auto _ : state) {
        AppEnvironment env(44100.0f, nullptr);
        env.host()->resetParameters();
        for (uint8_t n : {48, 52, 55, 59, 60, 64, 67, 71}) {
            const uint8_t on[3] = {0x90, n, 100};
            env.host()->queueMidiAtOffset(0, std::span<const uint8_t>(on, 3), false);
        }
        platform::WavFileBackend wav(path, platform::WavFileBackend::Pace::AsFastAsPossible, frames);
        platform::DeviceSession session;
        AudioPlatform p;
        p.session = &session;
        p.makeGraph = [&] { return std::make_unique<platform::OutputGraph>(wav, session); };
        AudioIO io(false, 44100.0f, p);
        io.setListener(&env);
        io.setSynthHost(env.host());
        if (!io.setupGraph()) {
            state.SkipWithError("cannot open the WAV file");
            break;
        }
        const auto t0 = std::chrono::steady_clock::now();
        io.start();
        wav.waitFinished(600.0);
        wallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        audioSeconds += double(wav.framesWritten()) / 44100.0;
        io.stopGraph();
    }
    std::filesystem::remove(path);
    state.counters["realtime_factor"] = wallSeconds > 0 ? audioSeconds / wallSeconds : 0.0;
}
BENCHMARK(BM_HeldChordMinuteToWav)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// The cost of converting the synth's 44.1 kHz stream to a device rate, per device cycle of 256
// frames (the source is a plain sine, so the number is the converter's own work).
void BM_ConvertCycleOf256(benchmark::State& state) {
    const uint32_t deviceRate = uint32_t(state.range(0));
    platform::RateConverter converter;
    if (!converter.create(44100, deviceRate, 2, 8192)) {
        state.SkipWithError("no converter");
        return;
    }
    struct Sine {
        uint64_t n = 0;
        static void render(void* self, float* out, uint32_t frames, uint32_t) {
            auto* me = static_cast<Sine*>(self);
            for (uint32_t k = 0; k < frames; ++k, ++me->n)
                out[2 * k] = out[2 * k + 1] = 0.5f * std::sin(float(me->n % 44100) * (2.0f * 3.14159265f * 440.0f / 44100.0f));
        }
    } sine;
    std::vector<float> out(2 * 256);
    for (auto _ : state) {
        converter.process(out.data(), 256, &Sine::render, &sine);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 256);
}
BENCHMARK(BM_ConvertCycleOf256)->Arg(48000)->Arg(96000);

// A mapped control change ("Master Level", control 7) arriving on the audio thread, as JACK MIDI
// does, while that thread renders a period of 256 frames every 5.33 ms (48000 Hz) and the main
// thread runs its loop. The time is from the arrival to the end of the slice that took the change
// into the engine; "late" is the share of changes that missed the slice after the one they
// arrived in (a note sent one period after the change would have started before it), and
// "periods" the mean number of slices after the arrival slice until the engine had it.
void BM_ControlChangeReachesTheEngine(benchmark::State& state) {
    constexpr uint32_t kPeriod = 256;
    const auto period = std::chrono::nanoseconds(int64_t(1e9 * kPeriod / 48000.0));
    platform::RunLoop loop;
    platform::ScopedMainRunLoop mainScope(loop);
    AppEnvironment env(44100.0f, nullptr);
    env.host()->resetParameters();
    env.host()->setRenderingActive(true);
    std::thread mainThread([&loop] { loop.run(); });
    auto& level = static_cast<vex::effector::MasterLevel&>(env.host()->synth().GetEffect(6));
    std::array<float, kPeriod> left{}, right{};
    const std::array<float*, 2> outputs{left.data(), right.data()};
    auto next = std::chrono::steady_clock::now();
    const auto waitForPeriod = [&] {
        std::this_thread::sleep_until(next);
        next += period;
    };
    int64_t late = 0, periods = 0;
    uint8_t value = 0;
    for (auto _ : state) {
        value = value == 0 ? 127 : 0;
        const float target = value == 0 ? 0.0f : 1.0f;
        const uint8_t change[3] = {0xB0, 7, value};
        // The period in which the change arrives: MIDI first, then the slice.
        waitForPeriod();
        const auto sent = std::chrono::steady_clock::now();
        env.handleHostMidi(0, std::span<const uint8_t>(change, 3));
        env.renderAudio(0, {}, outputs, kPeriod);
        int64_t slices = 0;
        while (level.TargetLevel() != target && slices < 2000) {
            waitForPeriod();
            env.renderAudio(0, {}, outputs, kPeriod);
            ++slices;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count());
        periods += slices;
        if (slices > 1) ++late;
    }
    loop.stop();
    mainThread.join();
    env.host()->setRenderingActive(false);
    state.counters["late"] = double(late) / double(state.iterations());
    state.counters["periods"] = double(periods) / double(state.iterations());
}
BENCHMARK(BM_ControlChangeReachesTheEngine)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(300);

}  // namespace
