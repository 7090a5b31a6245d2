// veldrin: the synthesizer program.
//
// Start-up follows the application delegate's launch sequence (settings, the audio/MIDI
// environment with the synth host, MIDI, the audio output with the configured buffer size, the
// program manager, the settings bundle, the edit buffer, the last program). The program then runs
// the main queue until SIGINT or SIGTERM, or until a WAV file has been written, and leaves through
// the terminate path: the program state is saved, then the audio output (callback joined) and the
// MIDI layer go.

#include "app/AppDelegate.h"
#include "app/WindowSession.h"
#include "app/Y3AppGlobal.h"
#include "audio/AudioIO.h"
#include "audio/AudioIOController.h"
#include "host/AppEnvironment.h"
#include "platform/audio/JackBackend.h"
#include "platform/audio/NullBackend.h"
#include "platform/audio/RtAudioBackend.h"
#include "platform/audio/WavFileBackend.h"
#include "platform/foundation/HostClock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "programs/ProgramProcessor.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace {

constexpr float kSampleRate = 44100.0f;

// The terminate signals' pipe: the handler writes kSignalByte, the program's own exit writes 0.
int gSignalPipe[2] = {-1, -1};
constexpr char kSignalByte = 1;

void onTerminateSignal(int) {
    const int saved = errno;
    (void)!::write(gSignalPipe[1], &kSignalByte, 1);
    errno = saved;
}

struct Options {
    std::string backend = "auto";  // auto, jack, system, wav, null
    std::string api;               // RtAudio API for "system"
    std::string device;
    std::string wavPath;
    double seconds = 10.0;
    bool secondsGiven = false;
    bool realtimeWav = false;
    uint32_t bufferFrames = 0;  // 0: the "audio_latency" setting
    bool listDevices = false;
    bool demo = false;
    bool help = false;
    std::string midiFile;
    std::string openURL;
    bool noMidiDrivers = false;
    window::WindowOptions window;
};

void printHelp() {
    std::puts(
        "usage: veldrin [options]\n"
        "  --backend NAME    audio output: auto (default), jack, system, wav or null\n"
        "                    auto: the JACK client when a JACK server runs, else system audio\n"
        "  --api NAME        system audio API: jack, pulse or alsa (default: the first that works)\n"
        "  --device NAME     system audio device, by index or part of its name\n"
        "  --list-devices    list the system audio output devices and exit\n"
        "  --wav FILE        write the output to a WAV file instead of a device\n"
        "  --seconds N       length of the WAV file in seconds (default 10)\n"
        "  --realtime        write the WAV file at the pace of real time\n"
        "  --buffer N        audio buffer size in frames (default: the audio_latency setting)\n"
        "  --demo            play a short phrase\n"
        "  --midi-file FILE  play a standard MIDI file into the synth\n"
        "  --no-midi         do not connect to the ALSA sequencer or JACK MIDI\n"
        "  --open-url URL    handle one of the program's own URLs (veldrin://InstallSharedResource,\n"
        "                    veldrin://RemoveSharedResource) after start-up\n"
        "  --help            this text\n"
        "MIDI: the ALSA sequencer port \"VELDRIi\" and the JACK client's port midi_in; Ctrl-C quits.\n"
        "The last program and its edits come back at the next start.");
    std::fputs(window::windowHelpText(), stdout);
}

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "veldrin: %s needs a value\n", a.c_str());
                return false;
            }
            out = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--backend") {
            if (!value(o.backend)) return false;
            if (o.backend != "auto" && o.backend != "jack" && o.backend != "system" && o.backend != "wav" &&
                o.backend != "null") {
                std::fprintf(stderr, "veldrin: unknown backend \"%s\"\n", o.backend.c_str());
                return false;
            }
        } else if (a == "--api") {
            if (!value(o.api)) return false;
        } else if (a == "--device") {
            if (!value(o.device)) return false;
        } else if (a == "--list-devices") {
            o.listDevices = true;
        } else if (a == "--wav") {
            if (!value(o.wavPath)) return false;
            o.backend = "wav";
        } else if (a == "--seconds") {
            if (!value(v)) return false;
            char* end = nullptr;
            o.seconds = std::strtod(v.c_str(), &end);
            if (end == v.c_str() || *end != '\0' || !(o.seconds > 0.0) || o.seconds > 86400.0) {
                std::fprintf(stderr, "veldrin: --seconds needs a number of seconds above 0\n");
                return false;
            }
            o.secondsGiven = true;
        } else if (a == "--realtime") {
            o.realtimeWav = true;
        } else if (a == "--buffer") {
            if (!value(v)) return false;
            char* end = nullptr;
            const long n = std::strtol(v.c_str(), &end, 10);
            if (end == v.c_str() || *end != '\0' || n < 16 || n > 8192) {
                std::fprintf(stderr, "veldrin: --buffer needs a frame count from 16 to 8192\n");
                return false;
            }
            o.bufferFrames = uint32_t(n);
        } else if (a == "--demo") {
            o.demo = true;
        } else if (a == "--midi-file") {
            if (!value(o.midiFile)) return false;
        } else if (a == "--no-midi") {
            o.noMidiDrivers = true;
        } else if (a == "--open-url") {
            if (!value(o.openURL)) return false;
        } else if (const int w = window::parseWindowOption(argc, argv, i, o.window); w != 0) {
            if (w < 0) return false;
        } else {
            std::fprintf(stderr, "veldrin: unknown option \"%s\" (try --help)\n", a.c_str());
            return false;
        }
    }
    if (o.backend == "wav" && o.wavPath.empty()) {
        std::fprintf(stderr, "veldrin: the wav backend needs --wav FILE\n");
        return false;
    }
    return true;
}

// The device the program plays through, with the session over it.
struct Output {
    std::unique_ptr<platform::AudioBackend> backend;
    platform::DeviceSession session{kSampleRate};
    platform::WavFileBackend* wav = nullptr;
    std::string description;
};

std::unique_ptr<Output> makeOutput(const Options& o, const std::string& kind) {
    auto out = std::make_unique<Output>();
    if (kind == "jack") {
        out->backend = std::make_unique<platform::JackBackend>();
        out->description = "JACK client";
    } else if (kind == "system") {
        out->backend = std::make_unique<platform::RtAudioBackend>(o.api, o.device);
        out->description = "system audio";
    } else if (kind == "wav") {
        const uint64_t frames = uint64_t(o.seconds * kSampleRate + 0.5);
        auto wav = std::make_unique<platform::WavFileBackend>(
            o.wavPath,
            o.realtimeWav ? platform::WavFileBackend::Pace::RealTime : platform::WavFileBackend::Pace::AsFastAsPossible,
            frames);
        out->wav = wav.get();
        out->backend = std::move(wav);
        out->description = "WAV file " + o.wavPath;
    } else {
        out->backend = std::make_unique<platform::NullBackend>(platform::NullBackend::Mode::Paced);
        out->description = "null device (silent)";
    }
    return out;
}

std::string backendError(const Output& out) {
    if (auto* j = dynamic_cast<platform::JackBackend*>(out.backend.get())) return j->lastError();
    if (auto* r = dynamic_cast<platform::RtAudioBackend*>(out.backend.get())) return r->lastError();
    return "cannot open it";
}

// Builds the audio output over `out`; true when the graph was set up and started.
bool startAudio(Output& out, SynthHost* host, uint32_t bufferFrames, bool backgroundAudio) {
    AudioPlatform p;
    p.session = &out.session;
    p.makeGraph = [&out] { return std::make_unique<platform::OutputGraph>(*out.backend, out.session); };
    AudioIO::setPlatform(p);
    AudioIO* a = AudioIO::sharedInstance(false, kSampleRate);
    a->setListener(gAppEnvironment);
    a->setSynthHost(host);
    a->setBufferFrames(bufferFrames);
    a->controller().setEnableBackgroundAudio(backgroundAudio);
    a->controller().setSettingsSource({[] { return Y3AppGlobal::sharedInstance().backgroundAudioEnabled(); },
                                       [] { return uint32_t(Y3AppGlobal::sharedInstance().audioIOBufferSize()); }});
    if (!a->setupGraph()) return false;
    a->start();
    a->refreshOutputLatency();  // the device's own buffer size is known once its stream is open
    return a->graphRunning();
}

// A short phrase: an arpeggiated minor seventh chord up and down, then the chord held.
void queueDemo(AppEnvironment& env, uint64_t startTicks) {
    const uint8_t notes[] = {57, 60, 64, 67, 69, 72, 76, 79, 76, 72, 69, 67, 64, 60};
    const double step = 0.18;
    auto send = [&](double at, uint8_t status, uint8_t note, uint8_t velocity) {
        const uint8_t bytes[3] = {status, note, velocity};
        env.handleMidiInput(nullptr, startTicks + platform::secondsToHostTicks(at), bytes, 3);
    };
    double t = 0.3;
    for (uint8_t n : notes) {
        send(t, 0x90, n, 100);
        send(t + step * 0.9, 0x80, n, 0);
        t += step;
    }
    for (uint8_t n : {57, 64, 67, 72}) send(t, 0x90, n, 90);
    for (uint8_t n : {57, 64, 67, 72}) send(t + 2.0, 0x80, n, 0);
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) return 2;
    if (o.help) {
        printHelp();
        return 0;
    }
    if (o.listDevices) {
        for (const std::string& api : platform::RtAudioBackend::apiNames()) {
            std::printf("%s:\n", api.c_str());
            int i = 0;
            for (const auto& d : platform::RtAudioBackend::listDevices(api))
                std::printf("  %d  %s (%u channels)%s\n", i++, d.name.c_str(), d.outputChannels,
                            d.isDefault ? " [default]" : "");
        }
        std::printf("jack: %s\n", platform::JackBackend::serverAvailable() ? "server running" : "no server");
        return 0;
    }

    // SIGINT and SIGTERM write a byte to a pipe (whichever thread the signal lands on, library
    // threads included); a waiting thread reads it and stops the main queue.
    if (::pipe2(gSignalPipe, O_CLOEXEC) != 0) {
        std::perror("veldrin: pipe");
        return 1;
    }
    struct sigaction action {};
    action.sa_handler = onTerminateSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    // The launch sequence, with the audio output on the device the options name, falling back to
    // the null device (or the WAV file) when that device fails.
    Y3AppGlobal& settings = Y3AppGlobal::sharedInstance();
    const uint32_t bufferFrames = o.bufferFrames ? o.bufferFrames : uint32_t(settings.audioIOBufferSize());
    std::string kind = o.backend;
    if (kind == "auto") kind = platform::JackBackend::serverAvailable() ? "jack" : "system";
    std::unique_ptr<Output> output;
    LaunchHooks hooks;
    hooks.midi.midiFile = o.midiFile;
    hooks.midi.useAlsa = !o.noMidiDrivers;
    // The audio JACK client has its own MIDI port.
    hooks.midi.useJack = !o.noMidiDrivers && kind != "jack";
    hooks.startAudio = [&]() -> bool {
        SynthHost* host = gAppEnvironment ? gAppEnvironment->host() : nullptr;
        if (host == nullptr) return false;
        output = makeOutput(o, kind);
        if (startAudio(*output, host, bufferFrames, settings.backgroundAudioEnabled())) return true;
        const std::string why = backendError(*output);
        AudioIO::destroyInstance();
        output.reset();
        const std::string fallback = o.wavPath.empty() ? "null" : "wav";
        std::printf("veldrin: no audio output through %s (%s); using the %s instead.\n", kind.c_str(), why.c_str(),
                    fallback == "null" ? "null device" : "WAV file");
        kind = fallback;
        output = makeOutput(o, kind);
        if (startAudio(*output, host, bufferFrames, settings.backgroundAudioEnabled())) return true;
        std::fprintf(stderr, "veldrin: %s\n", backendError(*output).c_str());
        AudioIO::destroyInstance();
        output.reset();
        return false;
    };
    AppDelegate delegate;
    midi::MidiStartResult midiStarted;
    delegate.didFinishLaunching(hooks, &midiStarted);
    if (!gAppEnvironment || !gAppEnvironment->host()) {
        std::fputs("veldrin: the synth host could not be created\n", stderr);
        return 1;
    }
    if (!output) {
        AppDelegate::terminateApp();
        return 1;
    }
    std::printf("veldrin: playing through the %s at 44100 Hz, buffer %u frames, latency %.1f ms\n",
                output->description.c_str(), output->backend->bufferFrames(),
                double(AudioIO::sharedInstance(false, kSampleRate)->outputLatency()) / 1e6);
    if (!midiStarted.midiFileError.empty()) std::fprintf(stderr, "veldrin: %s\n", midiStarted.midiFileError.c_str());
    std::printf("veldrin: MIDI %s\n", midiStarted.drivers.empty()
                                          ? "input: none (no ALSA sequencer or JACK server)"
                                          : ("through " + [&] {
                                                std::string names;
                                                for (const auto& d : midiStarted.drivers) names += (names.empty() ? "" : ", ") + d;
                                                return names;
                                            }()).c_str());
    if (ProgramProcessor::hasInstance()) {
        ProgramProcessor& programs = ProgramProcessor::sharedInstance();
        std::printf("veldrin: program \"%s\" (%s)\n", programs.currentProgramName().c_str(),
                    programs.currentBankName().c_str());
    }
    if (!o.openURL.empty()) delegate.openURL(o.openURL, "");

    platform::RunLoop& loop = platform::mainQueue();
    if (o.demo) {
        queueDemo(*gAppEnvironment, platform::hostTimeNow());
        if (!output->wav && !o.secondsGiven) loop.postAfter(6.0, [&loop] { loop.stop(); });
    } else if (!output->wav && midiStarted.filePlayer == nullptr) {
        std::puts("veldrin: play it from a MIDI keyboard or program, or run with --demo (make run ARGS=--demo) to "
                  "hear a phrase. Ctrl-C quits.");
    }
    if (o.secondsGiven && !output->wav) loop.postAfter(o.seconds, [&loop] { loop.stop(); });
    if (output->wav) {
        platform::WavFileBackend* wav = output->wav;
        loop.addTimer(0.02, true, [wav, &loop] {
            if (wav->finished()) loop.stop();
        });
    }

    // The window (or the headless notice, or a screenshot that ends the run).
    auto programName = [] {
        if (!ProgramProcessor::hasInstance()) return std::string();
        return ProgramProcessor::sharedInstance().currentProgramName();
    };
    window::WindowSession windowSession;
    bool screenshotFailed = false;
    if (!o.window.screenshot.empty()) {
        screenshotFailed = !window::WindowSession::screenshot(o.window, gAppEnvironment->host(), programName);
        loop.post([&loop] { loop.stop(); });
    } else {
        windowSession.start(o.window, gAppEnvironment->host(), &delegate, programName, loop, [&loop] { loop.stop(); });
    }

    // The start-up report is complete: a process that reads it through a pipe (a supervisor, a
    // test waiting for the launch to end) gets it now rather than when the program exits.
    std::fflush(stdout);

    std::thread signalWaiter([&loop] {
        char byte = 0;
        while (::read(gSignalPipe[0], &byte, 1) < 0 && errno == EINTR) {
        }
        if (byte == kSignalByte) loop.stop();
    });

    loop.run();
    windowSession.stop();

    // Terminate path: the program state is saved, then the audio output goes (its callback is
    // joined), then the MIDI layer.
    delegate.willTerminate();
    AppDelegate::terminateApp();
    if (output->wav)
        std::printf("veldrin: wrote %llu frames to %s\n", (unsigned long long)output->wav->framesWritten(),
                    o.wavPath.c_str());
    output.reset();
    // Wake the signal thread when it is still waiting.
    const char done = 0;
    (void)!::write(gSignalPipe[1], &done, 1);
    signalWaiter.join();
    return screenshotFailed ? 1 : 0;
}
