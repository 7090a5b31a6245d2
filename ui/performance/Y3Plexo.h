#pragma once
// The logic behind the two XY pads. The pitch pad plays chords of the current scale: x picks one
// of 2S + 1 scale positions over two octaves, y the chord's variation (inversion); chord changes
// start the new notes before stopping the old ones, and shared notes keep sounding. The parameter
// pad writes two synth parameters from x and y and, unless Hold is on, puts them back when the
// finger lifts.
//
// Main thread only.

#include <array>
#include <cstdint>
#include <memory>

class ScaleHost;
class SynthHost;
class Y3Plexo;

class Y3PlexoDelegate {
public:
    virtual ~Y3PlexoDelegate() = default;
    virtual void noteOn(Y3Plexo& sender, int32_t noteNumber) = 0;
    virtual void noteOff(Y3Plexo& sender, int32_t noteNumber) = 0;
};

class Y3Plexo {
public:
    // Parameter pad modes.
    static constexpr int32_t kModeAssign = 1;
    static constexpr int32_t kModeOsc = 2;
    static constexpr int32_t kModeFilter = 3;
    static constexpr int32_t kVco1Level = 36;
    static constexpr int32_t kVco2Level = 37;
    static constexpr int32_t kVcfFrequency = 41;
    static constexpr int32_t kVcfResonance = 42;

    Y3Plexo() = default;

    void setDelegate(std::weak_ptr<Y3PlexoDelegate> delegate) { mDelegate = std::move(delegate); }
    // The scale engine the pitch pad reads (not owned).
    void setScale(ScaleHost* scale) { mScale = scale; }
    ScaleHost* scale() const { return mScale; }
    // The synth host of gAppEnvironment, or null before start-up.
    static SynthHost* host();

    // ---- pitch pad ----
    void pitchPadTouched(int32_t x, int32_t y) { pitchPadTouchMoved(x, y); }
    void pitchPadTouchMoved(int32_t x, int32_t y);
    void pitchPadTouchReleased(int32_t x, int32_t y);
    void noteOn(int32_t note);
    void noteOff(int32_t note);
    // Step index and variation a position stands for.
    int32_t stepIndexFor(int32_t x) const;
    int32_t variationFor(int32_t y) const;

    // ---- parameter pad ----
    void paramPadTouched(int32_t x, int32_t y);
    void paramPadTouchMoved(int32_t x, int32_t y);
    void paramPadTouchReleased(int32_t x, int32_t y);
    void prepareParamPad();
    void releaseParamPad();
    void setIsParamPadDown(bool down);
    void setParamPadMode(int32_t mode);
    void setIsParameterHold(bool hold);

    // ---- plain accessors ----
    bool isParameterHold() const { return mHold; }
    bool isParamPadDown() const { return mDown; }
    int32_t paramPadMode() const { return mMode; }
    int32_t XAssignParameter() const { return mXAssign; }
    int32_t YAssignParameter() const { return mYAssign; }
    // While the pad is down in Assign mode the earlier target gets its saved value back and the
    // new one is saved, as a mode change does; otherwise only the id is stored.
    void setXAssignParameter(int32_t id);
    void setYAssignParameter(int32_t id);
    int32_t previousPad0X() const { return mPreviousX; }
    int32_t previousVariation() const { return mPreviousVariation; }
    int32_t lastParamX() const { return mLastParamX; }
    int32_t lastParamY() const { return mLastParamY; }
    std::array<float, 8> lastXValue() const { return mLastXValue; }
    std::array<float, 8> lastYValue() const { return mLastYValue; }
    std::array<int32_t, 128> stackNotes() const { return mStackNotes; }
    int32_t stackNote(int32_t note) const { return note >= 0 && note < 128 ? mStackNotes[size_t(note)] : 0; }

    // Sends a pitch bend from x and modulation (control changes 1 and 2) from y on the receive
    // channel. Nothing in the surface calls it.
    void sendJoystickValue(int32_t x, int32_t y);

private:
    // The x and y targets of the current mode (-1: none).
    int32_t xTarget() const;
    int32_t yTarget() const;
    // Saves a target's value as held / writes a held value back and lets the target go.
    static void holdTarget(int32_t id, int32_t& heldId, float& saved);
    static void restoreTarget(int32_t& heldId, float saved);
    void assign(int32_t& target, int32_t id, int32_t& heldId, float& saved);

    bool mHold = false;
    bool mDown = false;
    int32_t mMode = kModeFilter;
    int32_t mXAssign = -1;
    int32_t mYAssign = -1;
    int32_t mPreviousX = -1;
    int32_t mPreviousVariation = 0;
    int32_t mLastParamX = -1;
    int32_t mLastParamY = -1;
    // The parameters whose values lastXValue[0] and lastYValue[0] hold (-1: none).
    int32_t mHeldX = -1;
    int32_t mHeldY = -1;
    std::weak_ptr<Y3PlexoDelegate> mDelegate;
    std::array<float, 8> mLastXValue{};
    std::array<float, 8> mLastYValue{};
    std::array<int32_t, 128> mStackNotes{};
    ScaleHost* mScale = nullptr;
};
