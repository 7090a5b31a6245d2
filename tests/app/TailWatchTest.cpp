// The end of a song played to a device: the tail ends after half a second of quiet output or ten
// seconds, and framesLeft() says how long the program may wait before looking again, so the
// program looks when the tail can have ended instead of polling.
#include <gtest/gtest.h>

#include <span>
#include <vector>

#include "app/OfflineRender.h"

namespace {

// Plays a constant level: loud or silent.
class LevelSource final : public AudioIOListener {
public:
    void renderAudio(uint64_t, std::span<float* const>, std::span<float* const> outputs, uint32_t frames) override {
        for (float* channel : outputs)
            for (uint32_t i = 0; i < frames; ++i) channel[i] = level;
    }
    void handleHostMidi(int32_t, std::span<const uint8_t>) override {}
    float level = 0.0f;
};

class TailWatchTest : public testing::Test {
protected:
    // Renders `frames` at `level` through the meter, in buffers of 512.
    void play(uint64_t frames, float level) {
        source.level = level;
        while (frames > 0) {
            const uint32_t n = frames < 512 ? uint32_t(frames) : 512u;
            float* outputs[2] = {left.data(), right.data()};
            meter.renderAudio(0, {}, std::span<float* const>(outputs, 2), n);
            frames -= n;
        }
    }

    LevelSource source;
    render::OutputMeter meter{source};
    render::TailWatch watch;
    std::vector<float> left = std::vector<float>(512), right = std::vector<float>(512);
};

TEST_F(TailWatchTest, WaitsUntilTheQuietWindowCanHaveEnded) {
    play(4410, 0.5f);
    EXPECT_FALSE(watch.update(false, meter));
    EXPECT_EQ(watch.framesLeft(meter), 0u) << "nothing to wait for before the song is over";
    EXPECT_FALSE(watch.update(true, meter));
    EXPECT_EQ(watch.framesLeft(meter), render::kQuietWindowFrames);
    // Quiet for a while: the wait shrinks by what has played.
    play(10000, 0.0f);
    EXPECT_FALSE(watch.update(true, meter));
    EXPECT_EQ(watch.framesLeft(meter), render::kQuietWindowFrames - 10000);
    // Sound again: the window starts over after its last loud frame.
    play(1000, 0.5f);
    EXPECT_FALSE(watch.update(true, meter));
    EXPECT_EQ(watch.framesLeft(meter), render::kQuietWindowFrames);
    // Looking once the wait is over finds the tail ended.
    play(render::kQuietWindowFrames, 0.0f);
    EXPECT_EQ(watch.framesLeft(meter), 0u);
    EXPECT_TRUE(watch.update(true, meter));
}

TEST_F(TailWatchTest, ASoundThatNeverDiesEndsAtTheLongestTail) {
    EXPECT_FALSE(watch.update(true, meter));
    play(render::kMaxTailFrames - 100, 0.5f);
    EXPECT_FALSE(watch.update(true, meter));
    EXPECT_EQ(watch.framesLeft(meter), 100u) << "the longest tail is nearer than the quiet window";
    play(100, 0.5f);
    EXPECT_EQ(watch.framesLeft(meter), 0u);
    EXPECT_TRUE(watch.update(true, meter));
}

}  // namespace
