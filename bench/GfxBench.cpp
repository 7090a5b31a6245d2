// Drawing cost of a window's worth of images and labels: a 1024 x 768 point surface at scale 2,
// the way the window draws a full frame.

#include "platform/gfx/Context.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Text.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <string>
#include <vector>

namespace gfx = platform::gfx;

namespace {

// Sizes are in points; the surface is kWidth × kScale by kHeight × kScale pixels, that is 2048 ×
// 1536.
constexpr double kWidth = 1024, kHeight = 768, kScale = 2;

struct Frame {
    // Created when the member is initialised and destroyed in the destructor; RGB24 has no alpha
    // channel.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, int(kWidth * kScale), int(kHeight * kScale));
    ~Frame() { cairo_surface_destroy(surface); }
};

struct Images {
    gfx::Image background, thumb, knob, led, button;
    // Loading counts as successful when background, thumb, knob and LED are all non-empty.
    bool ok() const { return !background.isEmpty() && !thumb.isEmpty() && !knob.isEmpty() && !led.isEmpty(); }
};

Images loadImages() {
    // The folder is set before any imageNamed call, since the lookups below resolve names against
    // it.
    gfx::setImageFolder(VELDRIN_IMAGE_DIR);
    return {gfx::imageNamed("Veldrin_Main_Body_Background", kScale), gfx::imageNamed("Veldrin_Master_Slider", kScale),
            gfx::imageNamed("Veldrin_Knob", kScale), gfx::imageNamed("SmallLEDOn", kScale),
            gfx::imageNamed("Veldrin_Button_On", kScale)};
}

// `count` images laid out in a grid: fader caps, knob frames cut from the strip, lamps, buttons.
void drawImages(gfx::Context& ctx, const Images& im, int count) {
    ctx.drawImage(im.background, gfx::Rect{0, 44, 1024, 530});
    for (int i = 0; i < count; ++i) {
        // The grid has 24 columns 42 points apart, with rows 52 apart from y = 50. For example, i
        // = 25 lands at x = 50, y = 102.
        double x = 8 + (i % 24) * 42.0, y = 50 + (i / 24) * 52.0;
        switch (i % 4) {
        case 0: ctx.drawImage(im.thumb, gfx::Point{x, y}); break;
        case 1: {
            // Picks one of 64 knob frames of 56 points, stacked vertically in the strip. For
            // example, i = 1 gives frame 7, source y = 392, drawn scaled to 40 × 40.
            int frame = (i * 7) % 64;
            ctx.drawImage(im.knob, gfx::Rect{0, 56.0 * frame, 56, 56}, gfx::Rect{x, y, 40, 40});
            break;
        }
        case 2: ctx.drawImage(im.led, gfx::Point{x, y}); break;
        // Every fourth image (i % 4 == 3) is a button stretched into 40 × 21.
        default: ctx.drawImage(im.button, gfx::Rect{x, y, 40, 21}); break;
        }
    }
}

// Built once, on the first call, and shared by all benchmarks.
const std::vector<std::string>& labelTexts() {
    static const std::vector<std::string> texts = {"Cutoff", "Resonance", "EG Amount", "Attack", "Decay",
                                                   "Sustain", "Release", "LFO Rate", "Detune", "Master Level",
                                                   "Delay Time", "Reverb Tone", "Portamento", "VCO 1 Coarse"};
    return texts;
}

void drawLabels(gfx::Context& ctx, int count) {
    gfx::TextStyle style;
    style.font = gfx::Font("Futura", 10);
    style.color = gfx::Color::white().withAlpha(0.9);
    style.alignment = gfx::TextAlignment::Centre;
    style.letterSpacing = 0.5;
    const auto& texts = labelTexts();
    for (int i = 0; i < count; ++i) {
        // The layout has 16 columns 63 points apart and rows 40 apart. With 200 labels it fills 12
        // full rows plus 8 labels.
        double x = 4 + (i % 16) * 63.0, y = 60 + (i / 16) * 40.0;
        // The 14 strings repeat, so with caching on most labels are repeats.
        gfx::drawText(ctx, texts[size_t(i) % texts.size()], gfx::Rect{x, y, 60, 14}, style);
    }
}

void BM_FullFrameImagesAndLabels(benchmark::State& state) {
    Images im = loadImages();
    if (!im.ok()) {
        state.SkipWithError("generated images missing");
        return;
    }
    Frame frame;
    int images = int(state.range(0)), labels = int(state.range(1));
    for (auto _ : state) {
        // A fresh context each frame, scaled so all drawing coordinates are in points.
        gfx::Context ctx(frame.surface);
        ctx.scale(kScale, kScale);
        ctx.setFillColor(gfx::Color::black());
        ctx.fillAll();
        drawImages(ctx, im, images);
        drawLabels(ctx, labels);
        cairo_surface_flush(frame.surface);
        benchmark::ClobberMemory();
    }
    // Items are drawn elements, images plus labels.
    state.SetItemsProcessed(state.iterations() * (images + labels));
}
// The three argument pairs separate the images' share from the labels' share of a full frame.
BENCHMARK(BM_FullFrameImagesAndLabels)->Args({300, 200})->Args({300, 0})->Args({0, 200})->Unit(benchmark::kMillisecond);

// 200 labels alone, with the per-thread cache of laid-out text (argument 1) or laying every
// string out afresh (argument 0).
void BM_DrawLabels(benchmark::State& state) {
    Frame frame;
    gfx::setTextCaching(state.range(0) != 0);
    for (auto _ : state) {
        gfx::Context ctx(frame.surface);
        ctx.scale(kScale, kScale);
        drawLabels(ctx, 200);
        cairo_surface_flush(frame.surface);
        benchmark::ClobberMemory();
    }
    gfx::setTextCaching(true);
    state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(BM_DrawLabels)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_MeasureLabel(benchmark::State& state) {
    gfx::Font font("HelveticaNeue-Bold", 13);
    size_t i = 0;
    for (auto _ : state) {
        // Cycles through the 14 label strings, so each is measured repeatedly in turn.
        gfx::Size s = gfx::measureText(labelTexts()[i++ % labelTexts().size()], font, 0.6);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_MeasureLabel)->Unit(benchmark::kMicrosecond);

void BM_NamedImageLookup(benchmark::State& state) {
    // The first load happens before the loop, so only repeated lookups of an already-loaded name
    // are timed.
    Images im = loadImages();
    if (!im.ok()) {
        state.SkipWithError("generated images missing");
        return;
    }
    for (auto _ : state) {
        gfx::Image img = gfx::imageNamed("Veldrin_Master_Slider", kScale);
        benchmark::DoNotOptimize(img);
    }
}
BENCHMARK(BM_NamedImageLookup)->Unit(benchmark::kMicrosecond);

}  // namespace
