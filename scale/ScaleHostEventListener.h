#pragma once
// The scale engine's change listener used by the application: each callback posts one scale
// notification on the default notification centre, synchronously, with no sender and no user
// info. Observers register for the names below.

#include "scale/ScaleHostListener.h"

namespace tesk::y3app::scale {

inline constexpr const char ScaleScaleChangedNotification[] = "ScaleScaleChangedNotification";
inline constexpr const char ScaleKeyChangedNotification[] = "ScaleKeyChangedNotification";
inline constexpr const char ScaleOctPositionChangedNotification[] = "ScaleOctPositionChangedNotification";
inline constexpr const char ScaleOctRangeChangedNotification[] = "ScaleOctRangeChangedNotification";
inline constexpr const char ScaleScaleStepChangedNotification[] = "ScaleScaleStepChangedNotification";

class ScaleHostEventListener final : public ScaleHostListener {
public:
    ScaleHostEventListener() = default;

    void scaleChanged() override;         // "ScaleScaleChangedNotification"
    void keyChanged() override;           // "ScaleKeyChangedNotification"
    void octPositionChanged() override;   // "ScaleOctPositionChangedNotification"
    void octRangeChanged() override;      // "ScaleOctRangeChangedNotification"
    void scaleStepChanged() override;     // "ScaleScaleStepChangedNotification"
    void chordModeChanged() override;     // "ScaleChordModeChangedNotification"
};

}  // namespace tesk::y3app::scale
