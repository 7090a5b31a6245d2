// The real program's window at rest and under a fader drag, under a private Xvfb server that the
// benchmark starts (and stops) itself, at scale 2 (a 2048 x 1536 window).
//
// Each case starts veldrin on the null audio device with its window on one page or surface,
// lets it settle, then measures the CPU time of the whole process (every thread, from the
// kernel's per-thread run time) over a few seconds, and on the same seconds the CPU time of a
// second veldrin running without a window: the engine alone. Counters: cpu_pct (the window
// program, percent of one core), engine_pct (the engine alone), ratio (cpu_pct / engine_pct).
//
// The StartUp cases time a start from the program's launch to the panel's first frame on the
// screen (the window found and its middle no longer blank), with the null device and no MIDI,
// and with the audio output and MIDI input the program finds by itself: the mean of five starts,
// and the slowest (counter slowest_s).
//
// The Upload cases compare the two ways of sending a changed lamp (40 x 40 pixels) to a window of
// that size in this process: a sub-rectangle texture upload with a renderer present, and a
// window-surface rectangle update. Their time is the process's CPU time, GL driver threads
// included.
#include <benchmark/benchmark.h>

#include "tests/support/ChildProcess.h"
#include "tests/support/XvfbDisplay.h"
#include "ui/controls/JRVFader.h"
#include "ui/panel/PartsPoss.h"

#include <SDL.h>
#ifdef VELDRIN_HAVE_X11
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr double kSettleSeconds = 2.0;
constexpr double kMeasureSeconds = 4.0;

// CPU time of every thread of a process so far, in seconds (the kernel's per-thread run time).
double processCpuSeconds(pid_t pid) {
    double total = 0;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(task.path() / "schedstat");
        unsigned long long ns = 0;
        if (in >> ns) total += double(ns) / 1e9;
    }
    return total;
}

// A veldrin child with its own data folders.
struct Program {
    pid_t pid = -1;
    int output = -1;
    ~Program() { stop(); }
    void stop() {
        if (pid > 0) vex_test::Finish(pid);
        pid = -1;
        if (output >= 0) ::close(output);
        output = -1;
    }
};

// The Xvfb server, the folders and the engine-alone program, for the whole run.
class Session {
public:
    static Session& get() {
        static Session s;
        return s;
    }
    ~Session() {
        mEngine.stop();
        if (mXvfb > 0) vex_test::Finish(mXvfb);
        std::error_code ec;
        if (!mDir.empty()) fs::remove_all(mDir, ec);
    }
    bool ready() const { return mError.empty(); }
    const std::string& error() const { return mError; }
    const std::string& display() const { return mDisplay; }

    // Starts veldrin with the arguments; true once its window is open (or, without a window,
    // once it reports its program).
    bool start(Program& p, const std::vector<std::string>& extra, bool window) {
        useNewFolders();
        ::setenv("DISPLAY", mDisplay.c_str(), 1);
        ::unsetenv("WAYLAND_DISPLAY");
        std::vector<std::string> args{mProgram.string(), "--backend", "null", "--no-midi"};
        args.insert(args.end(), extra.begin(), extra.end());
        p.pid = vex_test::SpawnReadingOutput(args, &p.output);
        ::unsetenv("VELDRIN_DATA_HOME");
        ::unsetenv("VELDRIN_CONFIG_HOME");
        if (p.pid <= 0) return false;
        return !vex_test::WaitForLine(p.output, window ? "veldrin: window open" : "veldrin: program", 20000ms).empty();
    }
    pid_t engine() const { return mEngine.pid; }
    const fs::path& program() const { return mProgram; }
    // Fresh data and settings folders for a child started now.
    void useNewFolders() {
        const fs::path home = mDir / std::to_string(mRuns++);
        ::setenv("VELDRIN_DATA_HOME", (home / "data").c_str(), 1);
        ::setenv("VELDRIN_CONFIG_HOME", (home / "config").c_str(), 1);
    }

private:
    Session() {
        mProgram = vex_test::VeldrinProgram();
        if (mProgram.empty()) {
            mError = "veldrin is not built";
            return;
        }
        if (!vex_test::onPath("Xvfb") || !vex_test::onPath("xdotool")) {
            mError = "Xvfb or xdotool is not installed";
            return;
        }
        mDir = fs::temp_directory_path() / ("veldrin-window-bench-" + std::to_string(::getpid()));
        fs::create_directories(mDir);
        // Room for the 2048 x 1536 window.
        if (!startXvfb()) {
            mError = "Xvfb did not start";
            return;
        }
        if (!start(mEngine, {"--no-window"}, false)) mError = "the engine-alone program did not start";
    }
    bool startXvfb() { return vex_test::StartXvfb(&mDisplay, &mXvfb, "2560x1600x24"); }

    fs::path mProgram, mDir;
    std::string mDisplay, mError;
    pid_t mXvfb = -1;
    Program mEngine;
    int mRuns = 0;
};

// Runs `during` (may be empty) while measuring the window program and the engine alone over
// the same seconds; sets the counters.
void measure(benchmark::State& state, Program& p, const std::function<void()>& during) {
    Session& s = Session::get();
    const double w0 = processCpuSeconds(p.pid), e0 = processCpuSeconds(s.engine());
    const auto t0 = std::chrono::steady_clock::now();
    if (during) during();
    const auto left = std::chrono::duration<double>(kMeasureSeconds) - (std::chrono::steady_clock::now() - t0);
    if (left.count() > 0) std::this_thread::sleep_for(left);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double w = (processCpuSeconds(p.pid) - w0) / wall * 100, e = (processCpuSeconds(s.engine()) - e0) / wall * 100;
    state.SetIterationTime(wall);
    state.counters["cpu_pct"] = w;
    state.counters["engine_pct"] = e;
    state.counters["ratio"] = e > 0 ? w / e : 0;
}

std::string xdotool(const std::string& commands) {
    return "DISPLAY=" + Session::get().display() + " xdotool " + commands + " >/dev/null 2>&1";
}

// The window at rest: args choose layout and page; `click` (window pixels) opens a surface.
void idle(benchmark::State& state, std::vector<std::string> args, std::vector<std::pair<int, int>> clicks) {
    Session& s = Session::get();
    if (!s.ready()) {
        state.SkipWithError(s.error().c_str());
        return;
    }
    for (auto _ : state) {
        Program p;
        std::vector<std::string> all{"--scale", "2"};
        all.insert(all.end(), args.begin(), args.end());
        if (!s.start(p, all, true)) {
            state.SkipWithError("the window did not open");
            return;
        }
        std::this_thread::sleep_for(500ms);
        for (auto [x, y] : clicks) {
            (void)!std::system(xdotool("mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " click 1").c_str());
            std::this_thread::sleep_for(400ms);
        }
        // Park the pointer away from the window's controls.
        (void)!std::system(xdotool("mousemove 2500 1550").c_str());
        std::this_thread::sleep_for(std::chrono::duration<double>(kSettleSeconds));
        measure(state, p, nullptr);
        p.stop();
    }
}

// Window position of the cutoff fader's middle at scale 2 (tablet: the panel starts 44 points
// down, below the top bar).
std::pair<int, int> cutoffFader() {
    const auto records = PartsPoss::getScreenParts(0, 41);
    if (records.empty()) return {-1, -1};
    const PartsPoss& r = *records.front();
    JRVFader probe({0, 0, 30, 83}, {r.images().front().text()});
    return {int(2 * (r.x() + probe.bounds().width() / 2)), int(2 * (44 + r.y() + probe.bounds().height() / 2))};
}

void BM_FaderDrag(benchmark::State& state) {
    Session& s = Session::get();
    if (!s.ready()) {
        state.SkipWithError(s.error().c_str());
        return;
    }
    const auto [x, y] = cutoffFader();
    for (auto _ : state) {
        Program p;
        if (!s.start(p, {"--scale", "2", "--page", "synth"}, true)) {
            state.SkipWithError("the window did not open");
            return;
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(kSettleSeconds));
        // The fader goes up and down 40 pixels, one move every 1/60 s, for the whole measurement.
        std::string moves = "mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " mousedown 1";
        const int n = int(kMeasureSeconds * 60) - 6;
        for (int i = 0; i < n; ++i) {
            const int phase = i % 40;
            const int dy = phase < 20 ? -2 * phase : -2 * (40 - phase);
            moves += " mousemove " + std::to_string(x) + " " + std::to_string(y + dy) + " sleep 0.0166";
        }
        moves += " mouseup 1";
        measure(state, p, [&] { (void)!std::system(xdotool(moves).c_str()); });
        p.stop();
    }
}

// ---- start-up ----

#ifdef VELDRIN_HAVE_X11
// The top-level window named `name`, or 0.
::Window findWindow(Display* d, const char* name) {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    ::Window found = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) return 0;
    for (unsigned i = 0; i < n && !found; ++i) {
        char* title = nullptr;
        if (XFetchName(d, children[i], &title) && title) {
            if (std::string(title) == name) found = children[i];
            XFree(title);
        }
    }
    if (children) XFree(children);
    return found;
}

// Whether the window's middle shows anything but black (the panel's first frame is there).
bool drawn(Display* d, ::Window w) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable || a.width < 8 || a.height < 8) return false;
    XImage* image = XGetImage(d, w, a.width / 2 - 4, a.height / 2 - 4, 8, 8, AllPlanes, ZPixmap);
    if (!image) return false;
    bool lit = false;
    for (int y = 0; y < 8 && !lit; ++y)
        for (int x = 0; x < 8 && !lit; ++x) lit = (XGetPixel(image, x, y) & 0xffffff) != 0;
    XDestroyImage(image);
    return lit;
}
#endif

// From launch to the first frame on the screen; `quiet` adds --backend null --no-midi.
void startUp(benchmark::State& state, bool quiet) {
    Session& s = Session::get();
    if (!s.ready()) {
        state.SkipWithError(s.error().c_str());
        return;
    }
#ifdef VELDRIN_HAVE_X11
    Display* d = XOpenDisplay(s.display().c_str());
    if (!d) {
        state.SkipWithError("cannot open the display");
        return;
    }
    double slowest = 0;
    for (auto _ : state) {
        s.useNewFolders();
        ::setenv("DISPLAY", s.display().c_str(), 1);
        ::unsetenv("WAYLAND_DISPLAY");
        std::vector<std::string> args{s.program().string(), "--scale", "2"};
        if (quiet) args.insert(args.end(), {"--backend", "null", "--no-midi"});
        Program p;
        const auto t0 = std::chrono::steady_clock::now();
        p.pid = vex_test::SpawnReadingOutput(args, &p.output);
        ::unsetenv("VELDRIN_DATA_HOME");
        ::unsetenv("VELDRIN_CONFIG_HOME");
        double seconds = -1;
        while (p.pid > 0 && std::chrono::steady_clock::now() - t0 < 20s) {
            const ::Window w = findWindow(d, "Veldrin");
            if (w && drawn(d, w)) {
                seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
                break;
            }
            std::this_thread::sleep_for(1ms);
        }
        p.stop();
        if (seconds < 0) {
            state.SkipWithError("the panel did not show");
            break;
        }
        state.SetIterationTime(seconds);
        slowest = std::max(slowest, seconds);
    }
    state.counters["slowest_s"] = slowest;
    XCloseDisplay(d);
#else
    (void)quiet;
    state.SkipWithError("built without Xlib");
#endif
}

// ---- the two upload paths, in this process ----

struct UploadWindow {
    SDL_Window* window = nullptr;
    bool ok = false;
    explicit UploadWindow(bool surface) {
        Session& s = Session::get();
        if (!s.ready()) return;
        ::setenv("DISPLAY", s.display().c_str(), 1);
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, surface ? "0" : "1");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return;
        window = SDL_CreateWindow("upload", 0, 0, 2048, 1536, SDL_WINDOW_SHOWN);
        ok = window != nullptr;
    }
    ~UploadWindow() {
        if (window) SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
};

void BM_UploadLampTexture(benchmark::State& state) {
    UploadWindow w(false);
    SDL_Renderer* r = w.ok ? SDL_CreateRenderer(w.window, -1, SDL_RENDERER_ACCELERATED) : nullptr;
    SDL_Texture* t = r ? SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, 2048, 1536) : nullptr;
    if (!t) {
        state.SkipWithError("no renderer");
        return;
    }
    std::vector<uint32_t> lamp(40 * 40, 0xffcc2020);
    const SDL_Rect rect{200, 120, 40, 40};
    for (auto _ : state) {
        lamp[0] ^= 1;
        SDL_UpdateTexture(t, &rect, lamp.data(), 40 * 4);
        SDL_RenderCopy(r, t, nullptr, nullptr);
        SDL_RenderPresent(r);
    }
    SDL_DestroyTexture(t);
    SDL_DestroyRenderer(r);
}

void BM_UploadLampWindowSurface(benchmark::State& state) {
    UploadWindow w(true);
    SDL_Surface* s = w.ok ? SDL_GetWindowSurface(w.window) : nullptr;
    if (!s) {
        state.SkipWithError("no window surface");
        return;
    }
    const SDL_Rect rect{200, 120, 40, 40};
    for (auto _ : state) {
        auto* row = static_cast<uint8_t*>(s->pixels) + rect.y * s->pitch + rect.x * 4;
        for (int y = 0; y < rect.h; ++y) std::fill_n(reinterpret_cast<uint32_t*>(row + y * s->pitch), rect.w, 0xffcc2020u);
        SDL_UpdateWindowSurfaceRects(w.window, &rect, 1);
    }
}

}  // namespace

// Idle window, tablet layout.
BENCHMARK_CAPTURE(idle, tablet_synth, std::vector<std::string>{"--page", "synth"}, {})
    ->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(idle, tablet_arp, std::vector<std::string>{"--page", "arp"}, {})
    ->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
// The XY pads and the big keyboard (top-bar buttons at (880, 22) and (842, 22) points).
BENCHMARK_CAPTURE(idle, tablet_xy_pads, std::vector<std::string>{"--page", "synth"},
                  std::vector<std::pair<int, int>>{{1760, 44}})
    ->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(idle, tablet_big_keyboard, std::vector<std::string>{"--page", "synth"},
                  std::vector<std::pair<int, int>>{{1684, 44}})
    ->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
// Idle window, phone layout (its four pages).
BENCHMARK_CAPTURE(idle, phone_synth, std::vector<std::string>{"--layout", "phone", "--page", "synth"}, {})
    ->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(idle, phone_vcf, std::vector<std::string>{"--layout", "phone", "--page", "vcf"}, {})
    ->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(idle, phone_effect, std::vector<std::string>{"--layout", "phone", "--page", "effect"}, {})
    ->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(idle, phone_arp, std::vector<std::string>{"--layout", "phone", "--page", "arp"}, {})
    ->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_FaderDrag)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
// Start-up to the first frame, five starts each.
BENCHMARK_CAPTURE(startUp, null_device_no_midi, true)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(startUp, found_audio_and_midi, false)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UploadLampTexture)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UploadLampWindowSurface)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMicrosecond);
