/*
 * Turns pitch-pad touches into chord notes and parameter-pad touches into synth parameter writes.
 * A pitch touch maps x to a scale step and y to a variation, asks the scale for a chord, and
 * compares it with the per-note counts in mStackNotes. The parameter pad saves its targets' values
 * when it goes down (prepareParamPad) and writes them back when it goes up (releaseParamPad). Mode
 * and assignment changes made while the pad is down go through that same save and restore.
 */
#include "ui/performance/Y3Plexo.h"

#include "host/AppEnvironment.h"
#include "host/SynthHost.h"
#include "scale/ScaleHost.h"
#include "ui/performance/PerformanceShared.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

SynthHost* Y3Plexo::host() { return gAppEnvironment ? gAppEnvironment->host() : nullptr; }

// Splits 0..127 into 2S+1 bands. With no scale (12 steps), x=64 gives 25*64/127 = 12, and x=127
// gives 25, clamped to 24.
int32_t Y3Plexo::stepIndexFor(int32_t x) const {
    const int32_t steps = mScale ? mScale->stepCount() : 12;
    return std::clamp(((2 * steps + 1) * x) / 127, 0, 2 * steps);
}

// With one voice, y=0 gives -1, y=64 gives 192/127-1 = 0, and y=127 gives 2, clamped to 1.
int32_t Y3Plexo::variationFor(int32_t y) const {
    const int32_t voices = mScale ? mScale->voiceCount() : 1;
    return std::clamp(((2 * voices + 1) * y) / 127 - voices, -voices, voices);
}

void Y3Plexo::pitchPadTouchMoved(int32_t x, int32_t y) {
    if (mScale == nullptr) return;
    const int32_t v = variationFor(y);
    // Only the band is compared for y, so moving within one variation band at the same x sends
    // nothing.
    if (x == mPreviousX && v == mPreviousVariation) return;
    mPreviousX = x;
    mPreviousVariation = v;
    const auto chord = mScale->padChord(stepIndexFor(x), v);
    std::array<bool, 128> marked{};
    for (int32_t k = 0; k < chord.count && k < 4; ++k) {
        const int32_t n = chord.notes[k];
        if (n >= 0 && n <= 127) marked[size_t(n)] = true;
    }
    // Notes start before others stop. Notes already sounding are skipped by noteOn, so notes
    // shared between chords keep sounding.
    for (int32_t n = 0; n < 128; ++n)
        if (marked[size_t(n)]) noteOn(n);
    for (int32_t n = 0; n < 128; ++n)
        if (!marked[size_t(n)]) noteOff(n);
}

void Y3Plexo::pitchPadTouchReleased(int32_t, int32_t) {
    for (int32_t n = 0; n < 128; ++n) noteOff(n);
    // Resetting mPreviousX makes the next touch rebuild the chord even at the same spot.
    mPreviousX = -1;
}

void Y3Plexo::noteOn(int32_t note) {
    // A note already counted is never sent on again. The count rises even when no delegate is
    // alive.
    if (note < 0 || note > 127 || mStackNotes[size_t(note)] != 0) return;
    if (auto d = mDelegate.lock()) d->noteOn(*this, note);
    ++mStackNotes[size_t(note)];
}

void Y3Plexo::noteOff(int32_t note) {
    if (note < 0 || note > 127 || mStackNotes[size_t(note)] <= 0) return;
    // One off is sent for each count, then the count is cleared.
    if (auto d = mDelegate.lock())
        for (int32_t k = 0; k < mStackNotes[size_t(note)]; ++k) d->noteOff(*this, note);
    mStackNotes[size_t(note)] = 0;
}

int32_t Y3Plexo::xTarget() const {
    switch (mMode) {
        case kModeAssign: return mXAssign;
        case kModeOsc: return kVco1Level;
        case kModeFilter: return kVcfFrequency;
        default: return -1;
    }
}

int32_t Y3Plexo::yTarget() const {
    switch (mMode) {
        case kModeAssign: return mYAssign;
        case kModeOsc: return kVco2Level;
        case kModeFilter: return kVcfResonance;
        default: return -1;
    }
}

void Y3Plexo::paramPadTouched(int32_t x, int32_t y) {
    // With Hold on, setIsParameterHold already put the pad down, so a touch does not save the
    // values again.
    if (!mHold) setIsParamPadDown(true);
    paramPadTouchMoved(x, y);
}

void Y3Plexo::paramPadTouchMoved(int32_t x, int32_t y) {
    if (x == mLastParamX && y == mLastParamY) return;
    mLastParamX = x;
    mLastParamY = y;
    SynthHost* h = host();
    if (h == nullptr) return;
    // Maps 0..127 onto 0..1; for example, x=64 writes about 0.504.
    constexpr float kStep = 1.0f / 127.0f;
    if (const int32_t id = xTarget(); id >= 0) h->setParameter(id, static_cast<float>(x) * kStep);
    if (const int32_t id = yTarget(); id >= 0) h->setParameter(id, static_cast<float>(y) * kStep);
}

void Y3Plexo::paramPadTouchReleased(int32_t, int32_t) {
    if (!mHold) setIsParamPadDown(false);
    mLastParamX = -1;
    mLastParamY = -1;
}

// Acts only on a change of state, so repeated calls with the same value do nothing.
void Y3Plexo::setIsParamPadDown(bool down) {
    if (mDown && !down) releaseParamPad();
    if (!mDown && down) prepareParamPad();
    mDown = down;
}

void Y3Plexo::holdTarget(int32_t id, int32_t& heldId, float& saved) {
    SynthHost* h = host();
    // With no host or no target, heldId keeps its earlier value.
    if (h == nullptr || id < 0) return;
    saved = h->getParameter(id);
    heldId = id;
}

void Y3Plexo::restoreTarget(int32_t& heldId, float saved) {
    SynthHost* h = host();
    if (h != nullptr && heldId >= 0) h->setParameter(heldId, saved);
    heldId = -1;
}

void Y3Plexo::prepareParamPad() {
    holdTarget(xTarget(), mHeldX, mLastXValue[0]);
    holdTarget(yTarget(), mHeldY, mLastYValue[0]);
}

// Exactly the parameters saved go back, each with its own value, whatever the mode and the
// assignments are now.
void Y3Plexo::releaseParamPad() {
    restoreTarget(mHeldX, mLastXValue[0]);
    restoreTarget(mHeldY, mLastYValue[0]);
}

void Y3Plexo::assign(int32_t& target, int32_t id, int32_t& heldId, float& saved) {
    const bool retarget = mDown && mMode == kModeAssign && id != target;
    if (retarget) restoreTarget(heldId, saved);
    target = id;
    if (retarget) holdTarget(id, heldId, saved);
}

void Y3Plexo::setXAssignParameter(int32_t id) { assign(mXAssign, id, mHeldX, mLastXValue[0]); }
void Y3Plexo::setYAssignParameter(int32_t id) { assign(mYAssign, id, mHeldY, mLastYValue[0]); }

void Y3Plexo::setParamPadMode(int32_t mode) {
    // While down, the old mode's targets get their values back before the new mode's targets are
    // saved.
    if (mDown) {
        setIsParamPadDown(false);
        mMode = mode;
        setIsParamPadDown(true);
    } else {
        mMode = mode;
    }
}

void Y3Plexo::setIsParameterHold(bool hold) {
    mHold = hold;
    setIsParamPadDown(hold);
}

void Y3Plexo::sendJoystickValue(int32_t x, int32_t y) {
    const int32_t ch = performance::currentMidiChannel();
    int32_t bend = 8192;
    const int32_t dx = std::abs(x - 64);
    // Dead zone: |x-64| <= 8 stays at the centre, 8192. For x=127, dx=63 gives round(55*146.26787)
    // = 8045, so the bend is 16237.
    if (dx >= 9) {
        const auto amount = static_cast<int32_t>(std::round((dx - 8) * 146.26787));
        bend = x > 64 ? 8192 + amount : 8192 - amount;
    }
    bend = std::clamp(bend, 0, 16383);
    // The 14-bit bend goes out as its low 7 bits, then its high 7 bits.
    const uint8_t pb[3] = {uint8_t(0xE0 | ch), uint8_t(bend & 0x7F), uint8_t((bend >> 7) & 0x7F)};
    performance::sendMidi(pb, 3);
    // y=0 gives 127 and y=127 gives 125. At y >= 50 the value goes on controller 1 and controller
    // 2 gets 0; below 50 it is the reverse.
    const auto mod = static_cast<int32_t>(std::round(std::abs((y - 64) * 1.984375)));
    const uint8_t value = uint8_t(std::clamp(mod, 0, 127));
    const uint8_t cc1[3] = {uint8_t(0xB0 | ch), 1, uint8_t(y >= 50 ? value : 0)};
    const uint8_t cc2[3] = {uint8_t(0xB0 | ch), 2, uint8_t(y >= 50 ? 0 : value)};
    performance::sendMidi(cc1, 3);
    performance::sendMidi(cc2, 3);
}
