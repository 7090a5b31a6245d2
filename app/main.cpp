// veldrin: the synthesizer program.
//
// Start-up follows the application delegate's launch sequence (settings, the audio/MIDI
// environment with the synth host, MIDI, the audio output with the configured buffer size, the
// program manager, the settings bundle, the edit buffer, the last program). The program then runs
// the main queue until SIGINT, SIGTERM or SIGHUP, until a WAV file has been written, or until the
// window is closed (by the user or another program) or its display is lost, and leaves through
// the terminate path: the program state is saved (not after a render to a file, which leaves the
// stored sound as it found it), then the audio output (callback joined) and the MIDI layer go.
//
// A WAV file without --realtime is rendered by its own sample clock (app/OfflineRender.h): the
// MIDI file and the demo phrase go in at their exact frames, so a render is the same on every
// run. Played in real time (a device, or --realtime), the song and the phrase start once the
// launch is over, their first message at the first frame the output plays.

#include "app/AppDelegate.h"
#include "platform/foundation/ThreadStart.h"
#include "app/CommandLine.h"
#include "app/CrashReporter.h"
#include "app/DataFolders.h"
#include "app/OfflineRender.h"
#include "app/WindowAlerts.h"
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
#include "platform/foundation/UserDefaults.h"
#include "platform/memory/AddressSpaceLimit.h"
#include "platform/midi/MidiFile.h"
#include "platform/midi/MidiFilePlayer.h"
#include "platform/midi/MidiSystem.h"
#include "platform/ui/sdl/XErrors.h"
#include "programs/ProgramProcessor.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

constexpr float kSampleRate = 44100.0f;

// The terminate signals' pipe: the handler writes kSignalByte, the program's own exit writes 0.
int gSignalPipe[2] = {-1, -1};
constexpr char kSignalByte = 1;
// Set when a terminate signal (not the program's own exit) ended the run.
std::atomic<bool> gInterrupted{false};

void onTerminateSignal(int) {
    const int saved = errno;
    (void)!::write(gSignalPipe[1], &kSignalByte, 1);
    errno = saved;
}

struct Options {
    std::string backend = "auto";  // auto, jack, system, wav, null
    bool backendGiven = false;
    std::string api;               // RtAudio API for "system"
    std::string device;
    std::string wavPath;
    double seconds = 10.0;
    bool secondsGiven = false;
    bool realtimeWav = false;
    bool exitAtEnd = false;
    uint32_t bufferFrames = 0;  // 0: the "audio_latency" setting
    bool listDevices = false;
    bool demo = false;
    bool help = false;
    std::string midiFile;
    std::string openURL;
    bool noMidiDrivers = false;
    bool autoConnect = true;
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
        "  --wav FILE        render the output into a WAV file instead of a device: by the file's own\n"
        "                    clock, as fast as it goes, the same on every run (no MIDI ports are\n"
        "                    opened); the file appears under its name only once it is complete, and\n"
        "                    only where nothing or a regular file was (keeping its permissions; a\n"
        "                    read-only file is refused; a symbolic link is followed and kept); the\n"
        "                    stored sound is left as it was\n"
        "  --seconds N       length of the WAV file in seconds (default: with --midi-file the song\n"
        "                    and its release tail, up to 10 s more, when that is at most an hour;\n"
        "                    otherwise 10); on a device, quit after N seconds\n"
        "  --realtime        write the WAV file at the pace of real time, with the MIDI ports open\n"
        "  --buffer N        audio buffer size in frames (default: the audio_latency setting)\n"
        "  --demo            play a short phrase; without a window the program then quits, with a\n"
        "                    window it stays open (--seconds N still quits after N seconds)\n"
        "  --midi-file FILE  play a standard MIDI file into the synth (one that cannot be played\n"
        "                    ends the program)\n"
        "  --exit-at-end     with --midi-file on a device: quit once the song and its release\n"
        "                    tail have played (otherwise the synth keeps running)\n"
        "  --no-midi         do not connect to the ALSA sequencer or JACK MIDI\n"
        "  --no-autoconnect  leave the JACK output ports unconnected (default: connect out_1 and\n"
        "                    out_2 to the first two physical playback ports)\n"
        "  --open-url URL    handle one of the program's own URLs (veldrin://InstallSharedResource,\n"
        "                    veldrin://RemoveSharedResource) or the sibling sound module's\n"
        "                    (y3module://InstallSharedResource, y3module://RemoveSharedResource) after\n"
        "                    start-up");
    std::fputs(window::windowHelpText(), stdout);
    std::puts(
        "  --help            this text\n"
        "MIDI: the ALSA sequencer port \"VELDRIi\" and the JACK client's port midi_in; Ctrl-C quits.\n"
        "The last program and its edits come back at the next start. One veldrin at a time owns its data\n"
        "folder: a second one started on the same folder plays but runs without saving, and its window\n"
        "says so.");
}

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](std::string& out) { return cli::takeValue(argc, argv, i, out); };
        std::string v;
        if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--backend") {
            if (!value(o.backend)) return false;
            o.backendGiven = true;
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
            if (o.wavPath.empty()) {
                std::fprintf(stderr, "veldrin: --wav needs a file name\n");
                return false;
            }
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
        } else if (a == "--exit-at-end") {
            o.exitAtEnd = true;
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
        } else if (a == "--no-autoconnect") {
            o.autoConnect = false;
        } else if (a == "--open-url") {
            if (!value(o.openURL)) return false;
        } else if (const int w = window::parseWindowOption(argc, argv, i, o.window); w != 0) {
            if (w < 0) return false;
        } else {
            std::fprintf(stderr, "veldrin: unknown option \"%s\" (try --help)\n", a.c_str());
            return false;
        }
    }
    if (!o.wavPath.empty()) {
        if (o.backendGiven && o.backend != "wav") {
            std::fprintf(stderr, "veldrin: --wav writes a file; leave out --backend %s\n", o.backend.c_str());
            return false;
        }
        o.backend = "wav";
    }
    if (o.backend == "wav" && o.wavPath.empty()) {
        std::fprintf(stderr, "veldrin: the wav backend needs --wav FILE\n");
        return false;
    }
    if (o.exitAtEnd && o.midiFile.empty()) {
        std::fprintf(stderr, "veldrin: --exit-at-end needs --midi-file FILE\n");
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

// `wav`: the WAV sink made before the launch (taken over for kind "wav").
std::unique_ptr<Output> makeOutput(const Options& o, const std::string& kind,
                                   std::unique_ptr<platform::WavFileBackend>& wav) {
    auto out = std::make_unique<Output>();
    if (kind == "jack") {
        auto jack = std::make_unique<platform::JackBackend>();
        jack->setAutoConnect(o.autoConnect);
        out->backend = std::move(jack);
        out->description = "JACK client";
    } else if (kind == "system") {
        out->backend = std::make_unique<platform::RtAudioBackend>(o.api, o.device);
        out->description = "system audio";
    } else if (kind == "wav" && wav) {
        out->wav = wav.get();
        out->backend = std::move(wav);
        out->description = "WAV file " + o.wavPath;
    } else {
        out->backend = std::make_unique<platform::NullBackend>(platform::NullBackend::Mode::Paced);
        out->description = "null device (silent)";
    }
    return out;
}

std::string backendError(const Output& out, const platform::AudioGraph* graph) {
    if (auto* g = dynamic_cast<const platform::OutputGraph*>(graph); g && !g->lastError().empty()) return g->lastError();
    if (auto* j = dynamic_cast<platform::JackBackend*>(out.backend.get())) return j->lastError();
    if (auto* r = dynamic_cast<platform::RtAudioBackend*>(out.backend.get())) return r->lastError();
    if (auto* n = dynamic_cast<platform::NullBackend*>(out.backend.get()); n && !n->lastError().empty())
        return n->lastError();
    if (out.wav != nullptr && out.wav->failed()) return out.wav->error();
    return "cannot open it";
}

// Builds the audio output over `out`, rendering through `listener`; true when the graph was set
// up and started. `onEnded` runs on the main thread when the device stops calling back by itself.
bool startAudio(Output& out, SynthHost* host, AudioIOListener* listener, uint32_t bufferFrames,
                bool backgroundAudio, std::function<void(const std::string&)> onEnded) {
    AudioPlatform p;
    p.session = &out.session;
    p.makeGraph = [&out] { return std::make_unique<platform::OutputGraph>(*out.backend, out.session); };
    AudioIO::setPlatform(p);
    AudioIO* a = AudioIO::sharedInstance(false, kSampleRate);
    a->setListener(listener);
    a->setSynthHost(host);
    a->setBufferFrames(bufferFrames);
    a->controller().setEnableBackgroundAudio(backgroundAudio);
    a->setStreamEndedHandler(std::move(onEnded));
    a->controller().setSettingsSource({[] { return Y3AppGlobal::sharedInstance().backgroundAudioEnabled(); },
                                       [] { return uint32_t(Y3AppGlobal::sharedInstance().audioIOBufferSize()); }});
    if (!a->setupGraph()) return false;
    a->start();
    a->refreshOutputLatency();  // the device's own buffer size is known once its stream is open
    return a->graphRunning();
}

// The demo phrase played in real time, its first note due at startTicks (host time, before the
// output latency is added).
void queueDemo(AppEnvironment& env, uint64_t startTicks) {
    for (const platform::MidiFileEvent& e : render::DemoPhrase())
        env.handleMidiInput(nullptr, startTicks + platform::nanosToHostTicks(e.timeNanos), e.bytes.data(),
                            e.bytes.size());
}

// Host time at which a song or phrase played in real time starts: its messages are stamped with
// it plus their time, and the host adds the output latency, so the first one lands on the frame
// whose host time is `firstFrame`.
uint64_t songStart(uint64_t firstFrame) {
    const AudioIO* a = AudioIO::sharedInstance(false, kSampleRate);
    const uint64_t latency = platform::nanosToHostTicks(a->outputLatency());
    return firstFrame > latency ? firstFrame - latency : 0;
}

// A thread that ends through running out of memory or threads (an address-space limit that
// leaves no room) ends the program with one line and status 1 rather than an abort and a crash
// report; any other exception nothing caught is a fault, and ends the program as one.
const std::terminate_handler gDefaultTerminate = std::get_terminate();

[[noreturn]] void onTerminate() {
    if (const std::exception_ptr current = std::current_exception()) {
        const char* what = nullptr;
        try {
            std::rethrow_exception(current);
        } catch (const std::bad_alloc&) {
            what = "out of memory";
        } catch (const std::system_error& e) {
            if (e.code() == std::errc::resource_unavailable_try_again || e.code() == std::errc::not_enough_memory)
                what = e.what();
        } catch (...) {
        }
        if (what != nullptr) {
            // The note takes memory of its own; without it the line still goes out.
            std::string note;
            try {
                note = platform::AddressSpaceLimitNote();
            } catch (...) {
            }
            std::fprintf(stderr, "veldrin: stopped: %s%s\n", what, note.c_str());
            ::_exit(1);
        }
    }
    gDefaultTerminate();
    std::abort();
}

int runProgram(int argc, char** argv) {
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

    // A screenshot that could not be put where it is asked for ends the run before it starts.
    if (!o.window.screenshot.empty() && !window::WindowSession::screenshotTargetUsable(o.window)) return 1;

    const DataFolderStart folders = prepareDataFolders();
    for (const std::string& line : folders.messages) std::puts(line.c_str());
    o.window.saving = folders.saving;
    o.window.ownerProcess = folders.ownerProcess;
    o.window.ownedFolder = folders.ownedFolder;
    o.window.lockObstacle = folders.lockObstacle;

    // SIGINT, SIGTERM and SIGHUP (the terminal closed, an SSH connection lost) write a byte to a
    // pipe (whichever thread the signal lands on, library threads included); a waiting thread
    // reads it and stops the main queue, so the run ends through the terminate path and saves.
    // A SIGHUP ignored by whoever started the program (nohup) stays ignored.
    if (::pipe2(gSignalPipe, O_CLOEXEC) != 0) {
        std::perror("veldrin: pipe");
        return 1;
    }
    struct sigaction action {};
    action.sa_handler = onTerminateSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    struct sigaction hangup {};
    if (sigaction(SIGHUP, nullptr, &hangup) == 0 && hangup.sa_handler != SIG_IGN) sigaction(SIGHUP, &action, nullptr);
    // A file size limit makes a write fail (and is reported) instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);

    // The song and the WAV file are checked before anything starts: a song that cannot be played
    // or a file that cannot be written ends the program with one line that says why.
    const bool toFile = o.backend == "wav";
    const bool offline = toFile && !o.realtimeWav;
    platform::MidiFileSong song;
    bool haveSong = false;
    if (!o.midiFile.empty()) {
        // A song that was asked for and cannot be played ends the run, whatever the run is for:
        // playing on without it would pass for playing it.
        std::string why;
        haveSong = platform::MidiFileReader::load(o.midiFile, song, why);
        if (!haveSong) {
            std::fprintf(stderr, "veldrin: %s\n", why.c_str());
            return 1;
        }
    }
    const uint64_t songFrames = haveSong ? render::FrameAt(song.lengthNanos) : 0;
    // Without --seconds a song sets the file's length: the song and its release tail.
    const bool untilQuiet = toFile && haveSong && !o.secondsGiven;
    // ... within reason: a render by the file's clock would fill the disk with a song that asks
    // for years. In real time the song plays as it would on a device.
    if (untilQuiet && offline && songFrames > render::kMaxUnboundedFrames - render::kMaxTailFrames) {
        constexpr uint64_t kTailNanos = uint64_t(render::kMaxTailSeconds * 1e9);
        std::fprintf(stderr,
                     "veldrin: %s lasts %s (h:mm:ss) with its release tail, longer than the %g hour a WAV file "
                     "takes without --seconds; give --seconds to render part of it\n",
                     o.midiFile.c_str(),
                     render::DurationText(std::min(song.lengthNanos, UINT64_MAX - kTailNanos) + kTailNanos).c_str(),
                     render::kMaxUnboundedSeconds / 3600.0);
        return 1;
    }
    const uint64_t fileFrames = o.secondsGiven ? render::FramesForSeconds(o.seconds)
                                : untilQuiet  ? songFrames + render::kMaxTailFrames
                                              : render::FramesForSeconds(10.0);
    std::unique_ptr<platform::WavFileBackend> wavSink;
    platform::WavFileBackend* wav = nullptr;
    if (toFile) {
        wavSink = std::make_unique<platform::WavFileBackend>(
            o.wavPath, offline ? platform::WavFileBackend::Pace::Driven : platform::WavFileBackend::Pace::RealTime,
            fileFrames);
        if (!wavSink->prepare()) {
            std::fprintf(stderr, "veldrin: %s\n", wavSink->error().c_str());
            return 1;
        }
        // In real time the file starts when the launch is over.
        if (!offline) wavSink->hold();
        wav = wavSink.get();
    }

    // The launch sequence, with the audio output on the device the options name, falling back to
    // the null device when that device fails.
    Y3AppGlobal& settings = Y3AppGlobal::sharedInstance();
    const uint32_t bufferFrames = o.bufferFrames ? o.bufferFrames : uint32_t(settings.audioIOBufferSize());
    // A screenshot opens no audio device and no MIDI port: the panel is drawn from the program
    // alone, and the run says only which file it wrote.
    const bool screenshot = !o.window.screenshot.empty();
    std::string kind = o.backend;
    if (screenshot && !toFile) kind = "null";
    std::unique_ptr<Output> output;
    std::unique_ptr<render::OutputMeter> meter;
    // An exception that ends the run stops the audio output and the MIDI layer before the meter
    // the output renders into, and the output, go.
    struct StopOnException {
        ~StopOnException() {
            if (std::uncaught_exceptions() > 0) AppDelegate::terminateApp();
        }
    } stopOnException;
    LaunchHooks hooks;
    hooks.startCrashReports = [] {
        if (!CrashReporter::installForProgram())
            std::printf("veldrin: no crash reports (cannot make %s)\n", CrashReporter::defaultFolder().c_str());
    };
    // A render to a file leaves the stored sound as it found it: the next render starts from it too.
    hooks.keepStoredSound = toFile;
    // The song is played here (below), not by the MIDI layer's own player.
    hooks.midi.midiFile.clear();
    // An offline render takes no MIDI from outside: it would land wherever the render happened to be.
    hooks.midi.useAlsa = !o.noMidiDrivers && !offline && !screenshot;
    // A device that stops by itself (a JACK server that goes away, a failing device) is replaced
    // as at start-up: system audio after JACK, then the null device. A WAV file's end is the
    // run's own business below.
    std::function<void(const std::string&)> onOutputEnded;
    auto startOn = [&](const std::string& k) -> bool {
        SynthHost* host = gAppEnvironment ? gAppEnvironment->host() : nullptr;
        if (host == nullptr) return false;
        if (!meter) meter = std::make_unique<render::OutputMeter>(*gAppEnvironment);
        output = makeOutput(o, k, wavSink);
        if (startAudio(*output, host, meter.get(), bufferFrames, settings.backgroundAudioEnabled(), onOutputEnded)) {
            kind = k;
            return true;
        }
        return false;
    };
    auto dropOutput = [&] {
        const std::string why = output ? backendError(*output, AudioIO::sharedInstance(false, kSampleRate)->graph()) : "";
        AudioIO::destroyInstance();
        output.reset();
        return why;
    };
    // Set when the run reached its end (rather than a signal or a failure stopping it).
    bool complete = false;
    onOutputEnded = [&](const std::string& reason) {
        if (output && output->wav) {
            // A WAV file played in real time ends the run once it is written to its end (or a
            // write failed): the main loop hears it at once, rather than by looking now and then.
            if (output->wav->finished()) {
                complete = !output->wav->failed();
                platform::mainQueue().stop();
            }
            return;
        }
        if (!output || kind == "null") return;
        // Not from inside the audio output's own call: it is about to be replaced.
        platform::mainQueue().post([&, reason] {
            if (!output || output->wav || kind == "null") return;
            const bool wasJack = kind == "jack";
            dropOutput();
            for (const char* next : {"system", "null"}) {
                if (!wasJack && std::string(next) == "system") continue;
                if (startOn(next)) {
                    std::printf("veldrin: %s; playing through the %s instead.\n", reason.c_str(),
                                output->description.c_str());
                    std::fflush(stdout);
                    return;
                }
                dropOutput();
            }
            std::printf("veldrin: %s; no audio output is left.\n", reason.c_str());
            std::fflush(stdout);
        });
    };
    // Why the audio JACK client, which carries the program's JACK MIDI port, could not be set up.
    std::string jackFailure;
    hooks.startAudio = [&]() -> bool {
        const std::string first = kind;
        if (startOn(first)) return true;
        const std::string why = dropOutput();
        if (first == "jack") jackFailure = "JACK: " + why;
        if (toFile) {
            // The file was asked for: no device stands in for it.
            std::fprintf(stderr, "veldrin: %s\n", why.c_str());
            return false;
        }
        if (first == "null") {
            std::fprintf(stderr, "veldrin: no audio output: %s\n", why.c_str());
            return false;
        }
        std::printf("veldrin: no audio output through %s (%s); using the null device instead.\n", first.c_str(),
                    why.c_str());
        if (startOn("null")) return true;
        const std::string nullWhy = dropOutput();
        std::fflush(stdout);  // after the line above
        std::fprintf(stderr, "veldrin: no audio output: %s\n", nullWhy.c_str());
        return false;
    };
    // Played in real time, the song is a MIDI source of its own that starts when the launch is
    // over (a driver added before the MIDI layer starts, so the layer connects to it). It plays
    // the song read above: the file is not read a second time.
    platform::MidiFilePlayer* filePlayer = nullptr;
    if (haveSong && !offline) {
        platform::MidiFilePlayer::Options playerOptions;
        playerOptions.startOnConnect = false;
        filePlayer = static_cast<platform::MidiFilePlayer*>(platform::MidiSystem::shared().addDriver(
            std::make_unique<platform::MidiFilePlayer>(o.midiFile, song, playerOptions), hooks.midi.clientName));
        if (filePlayer == nullptr) {
            std::fprintf(stderr, "veldrin: cannot play %s\n", o.midiFile.c_str());
            return 1;
        }
    }
    AppDelegate delegate;
    try {
        delegate.prepareSynth(hooks);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "veldrin: the synth could not be set up: out of memory%s\n",
                     platform::AddressSpaceLimitNote().c_str());
        return 1;
    }
    if (!gAppEnvironment || !gAppEnvironment->host()) {
        std::fputs("veldrin: the synth host could not be created\n", stderr);
        return 1;
    }
    // The window opens and shows the panel before the audio output and MIDI input start: a
    // sound server's client or a device can take a good part of a second to open, and the panel
    // does not need them to show the program.
    platform::RunLoop& loop = platform::mainQueue();
    auto programName = [] {
        if (!ProgramProcessor::hasInstance()) return std::string();
        return ProgramProcessor::sharedInstance().currentProgramName();
    };
    window::WindowSession windowSession;
    // Terminate path: the window closes, the program state is saved, then the audio output goes
    // (its callback is joined; a WAV file is finished and put under its name), then the MIDI
    // layer. A file that was not written to its end does not appear under its name. Returns the
    // exit status.
    auto endRun = [&]() -> int {
        window::removeWindowAlertHooks();
        windowSession.stop();
        const bool interrupted = gInterrupted.load() && !complete;
        if (wav != nullptr && !complete) wav->discard();
        const bool settingsSaved = delegate.willTerminate();
        AppDelegate::terminateApp();
        int status = 0;
        if (!settingsSaved) {
            std::fprintf(stderr, "veldrin: the settings could not be saved (%s); the last program and its edits will "
                                 "not come back at the next start\n",
                         platform::UserDefaults::standard().path().c_str());
            status = 1;
        }
        if (wav != nullptr) {
            if (wav->failed()) {
                std::fprintf(stderr, "veldrin: %s\n", wav->error().c_str());
                status = 1;
            } else if (!wav->committed()) {
                std::fprintf(stderr, "veldrin: %s; %s was not written\n", interrupted ? "interrupted" : "stopped early",
                             o.wavPath.c_str());
                status = 1;
            } else {
                std::printf("veldrin: wrote %llu frames to %s\n", (unsigned long long)wav->framesWritten(),
                            o.wavPath.c_str());
            }
        }
        return status;
    };
    // The display's connection lost (its server ended, say): nothing can be shown any more, and
    // the X library cannot go on. The run ends here, from inside the X call that found out (on
    // the main thread), through the terminate path, and says so in one line.
    platform::ui::sdl::setDisplayLostHandler([&] {
        const int status = endRun();
        std::printf("veldrin: lost the connection to the display; %s\n",
                    status == 0 ? "the program and its edits are saved" : "quitting");
        std::fflush(nullptr);
        ::_exit(status);
    });
    if (!screenshot && !offline) {  // a file rendered offline is done in moments and shows nothing
        if (windowSession.start(o.window, gAppEnvironment->host(), &delegate, programName, loop, [&loop] { loop.stop(); }))
            window::installWindowAlertHooks();
    }
    // The output: JACK when a server runs (unless the options name one), else the system's.
    if (kind == "auto") kind = platform::JackBackend::serverAvailable() ? "jack" : "system";
    // The audio JACK client has its own MIDI port.
    hooks.midi.useJack = !o.noMidiDrivers && !offline && !screenshot && kind != "jack";
    midi::MidiStartResult midiStarted;
    delegate.startMidiAndAudio(hooks, &midiStarted);
    if (midiStarted.jackFailure.empty()) midiStarted.jackFailure = jackFailure;
    if (!output) {
        platform::ui::sdl::setDisplayLostHandler({});
        window::removeWindowAlertHooks();
        windowSession.stop();
        AppDelegate::terminateApp();
        return 1;
    }
    const int deviceRate = int(output->backend->sampleRate() + 0.5);
    if (!screenshot) std::printf("veldrin: playing through the %s at %d Hz%s, buffer %u frames, latency %.1f ms\n",
                output->description.c_str(), deviceRate, deviceRate != int(kSampleRate) ? " (converted from 44100 Hz)" : "",
                output->backend->bufferFrames(), double(AudioIO::sharedInstance(false, kSampleRate)->outputLatency()) / 1e6);
    std::vector<std::string> midiExtra;
    if (auto* jack = dynamic_cast<platform::JackBackend*>(output->backend.get())) {
        const std::string client = jack->clientName();
        const auto& played = jack->autoConnected();
        std::string to;
        for (const auto& p : played) to += (to.empty() ? "" : ", ") + p;
        std::printf("veldrin: JACK ports %s:out_1, %s:out_2 %s\n", client.c_str(), client.c_str(),
                    !o.autoConnect    ? "left unconnected (--no-autoconnect)"
                    : played.empty() ? "connected nowhere (the server has no physical playback ports)"
                                     : ("connected to " + to).c_str());
        std::string from;
        for (const auto& p : jack->midiInputConnections()) from += (from.empty() ? "" : ", ") + p;
        midiExtra.push_back("JACK port \"" + client + ":midi_in\"" + (from.empty() ? "" : " from " + from));
    }
    if (!midiStarted.midiFileError.empty()) std::fprintf(stderr, "veldrin: %s\n", midiStarted.midiFileError.c_str());
    if (offline)
        std::puts("veldrin: MIDI input: none (a file rendered offline takes only the song and the phrase)");
    else if (!screenshot)
        std::printf("veldrin: %s\n", midi::DescribeMidiInput(midiStarted, midiExtra).c_str());
    if (ProgramProcessor::hasInstance() && !screenshot) {
        ProgramProcessor& programs = ProgramProcessor::sharedInstance();
        std::printf("veldrin: program \"%s\" (%s)\n", programs.currentProgramName().c_str(),
                    programs.currentBankName().c_str());
    }
    if (!o.openURL.empty()) delegate.openURL(o.openURL, "");

    std::unique_ptr<render::OfflineRender> offlineRender;
    std::function<void()> renderStep;
    std::function<void()> tailCheck;
    if (offline) {
        // Offline: the song and the phrase by the file's own clock, a stretch per main-queue
        // task so that signals and the queue's other work are heard in between.
        std::vector<render::TimedMidi> events;
        if (haveSong) events = render::TimedMessages(song.events);
        if (o.demo) events = render::Merge(std::move(events), render::TimedMessages(render::DemoPhrase()));
        offlineRender = std::make_unique<render::OfflineRender>(
            *gAppEnvironment, *wav, std::move(events),
            render::OfflineRender::Length{untilQuiet ? songFrames : fileFrames, untilQuiet});
        renderStep = [&] {
            if (offlineRender->step(8 * 4096)) {
                loop.post(renderStep);
                return;
            }
            complete = !wav->failed();
            loop.stop();
        };
        loop.post(renderStep);
    } else {
        // In real time the song and the phrase start one output latency from now: every message
        // queued during the launch (an all-notes-off of the program load) is due before their
        // first one. A held WAV file starts with that frame.
        const uint64_t latency = AudioIO::sharedInstance(false, kSampleRate)->outputLatency();
        const uint64_t start = songStart(wav != nullptr ? wav->release(latency)
                                                        : platform::hostTimeNow() + platform::nanosToHostTicks(latency));
        if (filePlayer != nullptr) filePlayer->play(start);
        if (o.demo) queueDemo(*gAppEnvironment, start);
        // Without a window the phrase ends the run; a window stays open, as it does with a song.
        if (o.demo && !wav && !o.secondsGiven && !windowSession.isOpen())
            loop.postAfter(6.0, [&loop] { loop.stop(); });
        if (!o.demo && !wav && filePlayer == nullptr && !screenshot)
            std::puts("veldrin: play it from a MIDI keyboard or program, or run with --demo (make run ARGS=--demo) "
                      "to hear a phrase. Ctrl-C quits.");
        if (o.secondsGiven && !wav) loop.postAfter(o.seconds, [&loop] { loop.stop(); });
        if (wav != nullptr) {
            // The file's end stops the loop through the output's stream-ended notice; this look
            // now and then only stands in should that notice be lost.
            loop.addTimer(0.5, true, [wav, &loop, &complete] {
                if (!wav->finished()) return;
                complete = !wav->failed();
                loop.stop();
            });
        }
        // The song's end: a WAV file without --seconds, or --exit-at-end on a device, ends once
        // the song and its release tail have played.
        if (filePlayer != nullptr && (untilQuiet || (o.exitAtEnd && !wav))) {
            auto tail = std::make_shared<render::TailWatch>();
            const uint64_t songEnd =
                start + platform::nanosToHostTicks(song.lengthNanos) + platform::nanosToHostTicks(latency);
            render::OutputMeter* m = meter.get();
            // Looked at when the song can be over and then when the tail can have ended at the
            // earliest (sound heard in between puts that later), not polled.
            tailCheck = [&tailCheck, tail, songEnd, filePlayer, m, &loop, &complete] {
                const uint64_t now = platform::hostTimeNow();
                const bool over = filePlayer->finished() && now >= songEnd;
                if (tail->update(over, *m)) {
                    complete = true;
                    loop.stop();
                    return;
                }
                double next = render::TailWatch::kRecheckSeconds;
                if (!over && songEnd > now) next = double(platform::hostTicksToNanos(songEnd - now)) * 1e-9;
                if (over) next = std::max(next, double(tail->framesLeft(*m)) / render::kSampleRate);
                loop.postAfter(next, tailCheck);
            };
            loop.postAfter(render::TailWatch::kRecheckSeconds, tailCheck);
        }
    }

    // The window's line of the report (or a screenshot that ends the run).
    bool screenshotFailed = false;
    if (screenshot) {
        screenshotFailed = !window::WindowSession::screenshot(o.window, gAppEnvironment->host(), programName);
        loop.post([&loop] { loop.stop(); });
    } else {
        windowSession.reportOpen();
    }

    // The start-up report is complete: a process that reads it through a pipe (a supervisor, a
    // test waiting for the launch to end) gets it now rather than when the program exits.
    std::fflush(stdout);

    std::thread signalWaiter;
    std::string signalWaiterFailure;
    const bool waiting = platform::startThread(
        signalWaiter,
        [&loop] {
            platform::threadStarted();
            char byte = 0;
            while (::read(gSignalPipe[0], &byte, 1) < 0 && errno == EINTR) {
            }
            if (byte == kSignalByte) {
                gInterrupted.store(true);
                loop.stop();
            }
        },
        &signalWaiterFailure);
    if (!waiting) {
        // Without it Ctrl-C and the other ending signals would go unheard: the run ends here.
        std::fprintf(stderr, "veldrin: the thread that hears Ctrl-C and the other ending signals could not start: %s\n",
                     signalWaiterFailure.c_str());
        endRun();
        platform::ui::sdl::setDisplayLostHandler({});
        return 1;
    }

    loop.run();
    const int status = endRun();
    platform::ui::sdl::setDisplayLostHandler({});
    output.reset();
    // Wake the signal thread when it is still waiting.
    const char done = 0;
    (void)!::write(gSignalPipe[1], &done, 1);
    signalWaiter.join();
    return screenshotFailed ? 1 : status;
}

}  // namespace

int main(int argc, char** argv) {
    std::set_terminate(&onTerminate);
    // What could not be set up and was not reported where it failed (memory for a buffer under a
    // tight address-space limit, say) ends the run with one line and a non-zero status.
    try {
        return runProgram(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "veldrin: could not start: out of memory%s\n", platform::AddressSpaceLimitNote().c_str());
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "veldrin: could not start: %s%s\n", e.what(), platform::AddressSpaceLimitNote().c_str());
    }
    return 1;
}
