#include "engine/effector/SoftClipModel.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/engine/effector/EffectTestSupport.h"

namespace {

using fx_test::Block;
using vex::effector::SoftClipModel;

TEST(SoftClipModel, DriveSetsInputAndOutputGains) {
    struct Case {
        float drive, input, output;
    } cases[] = {{0.0f, 0.16f, 1.0f}, {0.75f, 0.54390625f, 0.775f}, {1.0f, 1.0f, 0.7f}};
    for (const Case& c : cases) {
        SoftClipModel m;
        m.SetSetting(SoftClipModel::kSettingDrive, c.drive);
        EXPECT_FLOAT_EQ(m.InputGain(), c.input) << c.drive;
        EXPECT_FLOAT_EQ(m.OutputGain(), c.output) << c.drive;
    }
}

TEST(SoftClipModel, RawSettingsNeedTheUnlock) {
    SoftClipModel m;
    m.SetSetting(4, 0.5f);
    EXPECT_EQ(m.InputGain(), 1.0f);
    m.SetSetting(SoftClipModel::kSettingUnlock, 1.0f);
    m.SetSetting(4, 0.5f);
    EXPECT_EQ(m.InputGain(), 0.25f);
    m.SetSetting(10, 0.3f);
    EXPECT_EQ(m.OutputGain(), 0.3f);
}

TEST(SoftClipModel, RightChannelNeverReachesTheWetPath) {
    SoftClipModel m;
    m.SetSetting(SoftClipModel::kSettingDrive, 0.75f);
    m.SetSetting(SoftClipModel::kSettingTone, 0.3f);
    m.SetSetting(SoftClipModel::kSettingMix, 0.4f);
    Block b(1024);
    fx_test::FillSignal(b, 1.0f);
    Block original = b;
    for (float& x : b.left) x = 0.0f;
    m.ProcessBlock(b.Buffer(), 1024);
    for (int k = 0; k < 1024; ++k) {
        ASSERT_EQ(b.left[k], 0.0f) << k;
        ASSERT_FLOAT_EQ(b.right[k], original.right[k] * 0.6f) << k;
    }
}

TEST(SoftClipModel, MixZeroPassesInputOnceHistoriesDieAway) {
    SoftClipModel m;
    m.SetSetting(SoftClipModel::kSettingDrive, 0.75f);
    m.SetSetting(SoftClipModel::kSettingTone, 0.5f);
    m.SetSetting(SoftClipModel::kSettingMix, 1.0f);
    Block loud(2048);
    fx_test::FillSignal(loud, 1.0f);
    m.ProcessBlock(loud.Buffer(), 2048);
    m.SetSetting(SoftClipModel::kSettingMix, 0.0f);
    Block b(2048);
    float lastError = 0.0f;
    for (int block = 0; block < 20; ++block) {
        fx_test::FillSignal(b, 0.8f, 7 + block);
        Block in = b;
        m.ProcessBlock(b.Buffer(), 2048);
        lastError = 0.0f;
        for (int k = 0; k < 2048; ++k) lastError = std::fmax(lastError, std::fabs(b.left[k] - in.left[k]));
    }
    EXPECT_LT(lastError, 1e-4f);
}

TEST(SoftClipModel, HookRunsBeforeEverySample) {
    SoftClipModel m;
    struct Counter {
        int32_t calls = 0;
        int32_t last = -1;
        bool inOrder = true;
    } counter;
    vex::effector::SampleHook hook;
    hook.context = &counter;
    hook.function = [](void* context, int32_t k) {
        auto* c = static_cast<Counter*>(context);
        c->inOrder = c->inOrder && k == c->last + 1;
        c->last = k;
        ++c->calls;
    };
    Block b(300);
    m.ProcessBlock(b.Buffer(), 300, hook);
    EXPECT_EQ(counter.calls, 300);
    EXPECT_TRUE(counter.inOrder);
}

TEST(SoftClipModel, FiniteForFullScaleInputAndExtremeSettings) {
    for (float drive : {0.0f, 1.0f}) {
        for (float tone : {0.0f, 1.0f}) {
            SoftClipModel m;
            m.SetSetting(SoftClipModel::kSettingDrive, drive);
            m.SetSetting(SoftClipModel::kSettingTone, tone);
            m.SetSetting(SoftClipModel::kSettingMix, 1.0f);
            m.SetSetting(SoftClipModel::kSettingDrive, NAN);
            m.SetSetting(SoftClipModel::kSettingDrive, drive);
            Block b(2048);
            for (int i = 0; i < 10; ++i) {
                for (int k = 0; k < 2048; ++k) b.left[k] = b.right[k] = (k / 7) % 2 ? 1.0f : -1.0f;
                m.ProcessBlock(b.Buffer(), 2048);
                ASSERT_TRUE(fx_test::AllFinite(b)) << drive << " " << tone;
            }
        }
    }
}

}  // namespace
