#include "platform/audio/RateConverter.h"

#include <soxr.h>

#include <algorithm>
#include <cstring>
#include <numeric>

namespace platform {

namespace {
soxr_t handle(void* p) { return static_cast<soxr_t>(p); }

// Source frames fed per step while the lead is measured: small steps keep the measured lead
// close to what the filter really needs.
constexpr uint32_t kMeasureStep = 16;
}  // namespace

RateConverter::~RateConverter() { destroy(); }

void RateConverter::destroy() {
    if (mSoxr) soxr_delete(handle(mSoxr));
    mSoxr = nullptr;
}

uint64_t RateConverter::sourceTarget(uint64_t deviceFrames) const noexcept {
    return deviceFrames * mSourceRate / mDeviceRate + mLead;
}

bool RateConverter::create(uint32_t sourceRate, uint32_t deviceRate, uint32_t channels, uint32_t maxDeviceFrames,
                           std::string* error) {
    destroy();
    auto fail = [&](const std::string& why) {
        destroy();
        if (error) *error = why;
        return false;
    };
    if (sourceRate == 0 || deviceRate == 0 || channels == 0 || maxDeviceFrames == 0)
        return fail("the sample-rate converter needs rates, channels and a buffer size above 0");
    mSourceRate = sourceRate;
    mDeviceRate = deviceRate;
    mChannels = channels;
    mMaxDeviceFrames = maxDeviceFrames;
    mShortfalls = 0;

    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    // No helper threads; small transform blocks, which halve the lead (about 10 ms instead of
    // 21 ms at 44.1 to 48 kHz) for a little more work per frame.
    soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    runtime.log2_min_dft_size = 8;
    runtime.log2_large_dft_size = 9;
    soxr_error_t e = nullptr;
    mSoxr = soxr_create(double(sourceRate), double(deviceRate), channels, &e, &io, &quality, &runtime);
    if (!mSoxr || e) return fail(std::string("cannot make the sample-rate converter: ") + soxr_strerror(e));

    // Measure how far the source must run ahead of the device: feed silence in small steps and,
    // for every device frame that comes out, note how much source it took beyond its own time.
    // One second covers many of the filter's processing blocks.
    const double ratio = double(sourceRate) / deviceRate;
    std::vector<float> zeros(size_t(kMeasureStep) * channels, 0.0f);
    const size_t scratchFrames = size_t(kMeasureStep / ratio) + 4096;
    std::vector<float> scratch(scratchFrames * channels);
    uint64_t fed = 0, produced = 0, lead = 0;
    while (fed < sourceRate) {
        size_t idone = 0, odone = 0;
        e = soxr_process(handle(mSoxr), zeros.data(), kMeasureStep, &idone, scratch.data(), scratchFrames, &odone);
        if (e) return fail(std::string("sample-rate converter: ") + e);
        fed += idone;
        if (odone > 0) {
            const uint64_t firstNew = produced + 1;
            const uint64_t ownTime = firstNew * sourceRate / deviceRate;
            if (fed > ownTime) lead = std::max(lead, fed - ownTime);
            produced += odone;
        }
        if (idone == 0 && odone == 0) return fail("the sample-rate converter takes no input");
    }
    mDeviceFrames = produced;
    mSourceFrames = fed;
    mLead = uint32_t(lead) + 2;
    if (sourceTarget(mDeviceFrames) < mSourceFrames) mLead += uint32_t(mSourceFrames - sourceTarget(mDeviceFrames));

    // Room for twice the lead and the largest cycle, and one more source chunk.
    const uint64_t capacity =
        2 * (uint64_t(mLead) + uint64_t(maxDeviceFrames) * sourceRate / deviceRate + 2) + kMaxSourceChunk;
    mPending.assign(size_t(capacity) * channels, 0.0f);
    mPendingBegin = 0;
    mPendingEnd = uint32_t(sourceTarget(mDeviceFrames) - mSourceFrames);  // silence up to the lead
    mSourceFrames = sourceTarget(mDeviceFrames);

    // Run the working path on silence, largest cycles first, so the filter's own buffers reach
    // their full size now rather than on the device thread.
    std::vector<float> cycle(size_t(maxDeviceFrames) * channels);
    auto silent = [](void* ctx, float* out, uint32_t frames, uint32_t) {
        std::memset(out, 0, sizeof(float) * frames * *static_cast<uint32_t*>(ctx));
    };
    for (uint32_t frames : {maxDeviceFrames, maxDeviceFrames, maxDeviceFrames, maxDeviceFrames, 1u, 63u,
                            maxDeviceFrames / 2 + 1, maxDeviceFrames, maxDeviceFrames, 17u, maxDeviceFrames})
        process(cycle.data(), std::max(1u, frames), silent, &mChannels);
    // Finish on a device frame whose time is a whole source frame, so device frame x plays
    // source frame x * sourceRate / deviceRate - lead exactly.
    const uint64_t period = deviceRate / std::gcd(sourceRate, deviceRate);
    for (uint64_t left = (period - mDeviceFrames % period) % period; left > 0;) {
        const uint32_t n = uint32_t(std::min<uint64_t>(left, maxDeviceFrames));
        process(cycle.data(), n, silent, &mChannels);
        left -= n;
    }
    if (soxr_error(handle(mSoxr))) return fail(std::string("sample-rate converter: ") + soxr_error(handle(mSoxr)));
    if (mShortfalls != 0) return fail("the sample-rate converter fell behind while starting");
    return true;
}

uint32_t RateConverter::drain(float* out, uint32_t frames) noexcept {
    uint32_t produced = 0;
    while (produced < frames) {
        size_t idone = 0, odone = 0;
        // Never a null input: that would tell the filter the stream has ended.
        soxr_process(handle(mSoxr), mPending.data() + size_t(mPendingBegin) * mChannels, mPendingEnd - mPendingBegin,
                     &idone, out + size_t(produced) * mChannels, frames - produced, &odone);
        mPendingBegin += uint32_t(idone);
        produced += uint32_t(odone);
        if (idone == 0 && odone == 0) break;
    }
    if (mPendingBegin == mPendingEnd) mPendingBegin = mPendingEnd = 0;
    return produced;
}

void RateConverter::process(float* out, uint32_t frames, Source source, void* context) noexcept {
    if (!mSoxr) return;
    uint32_t pulled = 0;
    while (frames > 0) {
        const uint32_t n = std::min(frames, mMaxDeviceFrames);
        processChunk(out, n, source, context, pulled);
        out += size_t(n) * mChannels;
        frames -= n;
    }
}

void RateConverter::processChunk(float* out, uint32_t frames, Source source, void* context, uint32_t& pulled) noexcept {
    const uint64_t target = sourceTarget(mDeviceFrames + frames);
    const uint32_t capacity = uint32_t(mPending.size() / mChannels);
    uint32_t produced = drain(out, frames);
    while (mSourceFrames < target) {
        if (mPendingBegin > 0 && mPendingEnd + kMaxSourceChunk > capacity) {
            std::memmove(mPending.data(), mPending.data() + size_t(mPendingBegin) * mChannels,
                         sizeof(float) * size_t(mPendingEnd - mPendingBegin) * mChannels);
            mPendingEnd -= mPendingBegin;
            mPendingBegin = 0;
        }
        const uint32_t room = capacity - mPendingEnd;
        const uint32_t n = uint32_t(std::min<uint64_t>({target - mSourceFrames, kMaxSourceChunk, room}));
        if (n == 0) break;  // cannot happen with the capacity made at set-up
        source(context, mPending.data() + size_t(mPendingEnd) * mChannels, n, pulled);
        mPendingEnd += n;
        mSourceFrames += n;
        pulled += n;
        produced += drain(out + size_t(produced) * mChannels, frames - produced);
    }
    if (produced < frames) {
        std::memset(out + size_t(produced) * mChannels, 0, sizeof(float) * size_t(frames - produced) * mChannels);
        ++mShortfalls;
    }
    mDeviceFrames += frames;
}

uint32_t RateConverter::sourceOffset(uint32_t deviceOffset) const noexcept {
    if (!mSoxr) return deviceOffset;
    const uint64_t now = mDeviceFrames * mSourceRate / mDeviceRate;
    const uint64_t then = (mDeviceFrames + deviceOffset) * mSourceRate / mDeviceRate;
    return uint32_t(then - now);
}

}  // namespace platform
