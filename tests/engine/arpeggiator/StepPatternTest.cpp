#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/arpeggiator/StepPattern.h"

using namespace vex::arpeggiator;

namespace {

// Normalised values of the lane positions.
float NoteX(int32_t semitones) { return static_cast<float>(semitones + 12) / 24.0f; }
float OctaveX(int32_t octaves) { return static_cast<float>(octaves + 2) / 4.0f; }
float GateX(int32_t gate) { return static_cast<float>(gate) / 5.0f; }
float VelocityX(int32_t index) { return static_cast<float>(index) / 6.0f; }

struct Played {
    int32_t type;
    int32_t note;
    int32_t velocity;
    int32_t offset;
};

std::vector<Played> Take(EventList& events) {
    std::vector<Played> out;
    for (size_t i = 0; i < events.Size(); ++i) {
        out.push_back({events[i].type, events[i].Note(), events[i].Velocity(), events[i].sampleOffset});
    }
    events.Clear();
    return out;
}

std::vector<int32_t> NotesOfType(const std::vector<Played>& played, int32_t type) {
    std::vector<int32_t> notes;
    for (const Played& p : played) {
        if (p.type == type) notes.push_back(p.note);
    }
    return notes;
}

class StepPatternFixture : public ::testing::Test {
protected:
    StepPatternFixture() : pattern(16, &clock), events(1024) {
        for (int32_t row = 0; row < 16; ++row) {
            pattern.SetGate(row, GateX(kGate100));
            pattern.SetVelocity(row, VelocityX(4));
        }
    }

    // Plays the step `step` of the clock.
    std::vector<Played> Step(int32_t step) {
        clock.mStep = step;
        pattern.NextStep(7, events);
        return Take(events);
    }

    ArpClock clock;
    StepPattern pattern;
    EventList events;
};

TEST_F(StepPatternFixture, ArpPlaysHeldNotesInTurnAndChordPlaysThemAll) {
    pattern.AddNote(67, 100);
    pattern.AddNote(60, 90);
    pattern.AddNote(64, 80);
    std::vector<int32_t> ons;
    for (int32_t step = 0; step < 4; ++step) {
        const std::vector<Played> played = Step(step);
        for (const Played& p : played) {
            if (p.type == vex::kSynthEventNoteOn) {
                ons.push_back(p.note);
                EXPECT_EQ(p.offset, 7);
            }
        }
    }
    EXPECT_EQ(ons, (std::vector<int32_t>{60, 64, 67, 60}));

    pattern.Reset();
    pattern.SetType(1.0f);
    EXPECT_EQ(pattern.Type(), kPatternTypeChord);
    pattern.AddNote(67, 100);
    pattern.AddNote(60, 90);
    pattern.AddNote(64, 80);
    const std::vector<Played> first = Step(0);
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(NotesOfType(first, vex::kSynthEventNoteOn), (std::vector<int32_t>{60, 64, 67}));
    EXPECT_EQ(first[0].velocity, 90);
    EXPECT_EQ(first[2].velocity, 100);
    // The same chord on the next step (gate still open) is extended, not struck again.
    const int32_t length = pattern.GateLength();
    EXPECT_TRUE(Step(1).empty());
    EXPECT_EQ(pattern.GateLength(), 2 * length);
}

TEST_F(StepPatternFixture, ArpPositionPastTheListPlaysASilentStepThenWraps) {
    pattern.AddNote(60, 100);
    pattern.AddNote(64, 100);
    Step(0);  // 60, position 1
    pattern.RemoveNote(64);
    const std::vector<Played> silent = Step(1);
    // Note -1 clamps to 0 and velocity 0 arrives as a note-off; the position wraps to 0.
    ASSERT_EQ(silent.size(), 2u);
    EXPECT_EQ(silent[0].type, vex::kSynthEventNoteOff);
    EXPECT_EQ(silent[0].note, 60);
    EXPECT_EQ(silent[1].type, vex::kSynthEventNoteOff);
    EXPECT_EQ(silent[1].note, 0);
    EXPECT_EQ(pattern.Position(), 0);
    EXPECT_EQ(NotesOfType(Step(2), vex::kSynthEventNoteOn), (std::vector<int32_t>{60}));
}

struct LaneCase {
    int32_t note;    // Note lane, semitones
    int32_t octave;  // Octave lane
    int32_t scale;   // 0 Chromatic, 1 Major, 2 Minor
    int32_t held;    // single held note
    int32_t played;  // expected note
};

class StepLaneTest : public ::testing::TestWithParam<LaneCase> {};

TEST_P(StepLaneTest, NoteAndOctaveLanesWithQuantizer) {
    const LaneCase& c = GetParam();
    ArpClock clock;
    StepPattern pattern(16, &clock);
    EventList events(64);
    pattern.SetGate(0, GateX(kGate50));
    pattern.SetVelocity(0, VelocityX(4));
    pattern.SetNote(0, NoteX(c.note));
    pattern.SetOctave(0, OctaveX(c.octave));
    pattern.SetScale(c.scale);
    pattern.AddNote(c.held, 100);
    clock.mStep = 0;
    pattern.NextStep(0, events);
    ASSERT_EQ(events.Size(), 1u);
    EXPECT_EQ(events[0].type, vex::kSynthEventNoteOn);
    EXPECT_EQ(events[0].Note(), c.played);
}

// The scale root is the lowest held note moved by the Note offset, so a lone note is always on
// its own scale; the interesting cases hold two notes (see the chord test below).
INSTANTIATE_TEST_SUITE_P(Lanes, StepLaneTest,
                         ::testing::Values(LaneCase{2, -1, 0, 60, 50},     // 60 + 2 - 12
                                           LaneCase{12, 2, 0, 100, 127},   // clamped at the top
                                           LaneCase{-12, -2, 0, 10, 0},    // clamped at the bottom
                                           LaneCase{0, 1, 1, 60, 72},      // root on the scale
                                           LaneCase{-5, 0, 2, 64, 59}));   // root 59: on the scale

TEST(StepPattern, QuantizersFollowTheirScales) {
    ScaleChromatic chromatic;
    ScaleMajor major;
    ScaleMinor minor;
    EXPECT_EQ(chromatic.quantize(61, 60), 61);
    EXPECT_EQ(major.quantize(61, 60), 62);
    EXPECT_EQ(major.quantize(59, 60), 59);  // r = -1: negative intervals stay
    EXPECT_EQ(major.quantize(64, 60), 64);
    EXPECT_EQ(minor.quantize(64, 60), 63);
    EXPECT_EQ(minor.quantize(63, 60), 63);
    const int32_t majorUp[] = {1, 3, 6, 8, 10};
    const int32_t minorDown[] = {1, 4, 6, 9, 11};
    for (int32_t r = 0; r < 12; ++r) {
        bool up = false, down = false;
        for (int32_t v : majorUp) up = up || v == r;
        for (int32_t v : minorDown) down = down || v == r;
        EXPECT_EQ(major.quantize(48 + r, 48), 48 + r + (up ? 1 : 0)) << r;
        EXPECT_EQ(minor.quantize(48 + r, 48), 48 + r - (down ? 1 : 0)) << r;
    }
}

TEST_F(StepPatternFixture, ChordIsQuantizedToTheScaleOfItsLowestNote) {
    pattern.SetType(1.0f);
    pattern.SetScale(kScaleMajor);
    pattern.AddNote(60, 100);  // root C
    pattern.AddNote(63, 100);  // minor third -> major third
    pattern.AddNote(66, 100);  // tritone -> fifth
    EXPECT_EQ(NotesOfType(Step(0), vex::kSynthEventNoteOn), (std::vector<int32_t>{60, 64, 67}));
    pattern.Reset();
    pattern.SetScale(kScaleMinor);
    pattern.AddNote(60, 100);
    pattern.AddNote(64, 100);  // major third -> minor third
    EXPECT_EQ(NotesOfType(Step(0), vex::kSynthEventNoteOn), (std::vector<int32_t>{60, 63}));
}

TEST_F(StepPatternFixture, VelocityLaneScalesAndClamps) {
    const int32_t expected[7] = {0, 25, 50, 75, 100, 125, 127};
    pattern.AddNote(60, 100);
    for (int32_t index = 0; index < 7; ++index) {
        pattern.SetVelocity(0, VelocityX(index));
        pattern.Reset();
        pattern.AddNote(60, 100);
        const std::vector<Played> played = Step(0);
        ASSERT_EQ(played.size(), 1u);
        if (index == 0) {
            // Velocity 0 arrives as a note-off (velocity byte 64).
            EXPECT_EQ(played[0].type, vex::kSynthEventNoteOff);
        } else {
            EXPECT_EQ(played[0].type, vex::kSynthEventNoteOn);
            EXPECT_EQ(played[0].velocity, expected[index]) << index;
        }
    }
}

// Ticks the gate until it ends; returns the tick count, or -1 when it did not end in `limit`.
int32_t TicksUntilGateEnds(StepPattern& pattern, EventList& events, int32_t limit) {
    for (int32_t tick = 1; tick <= limit; ++tick) {
        pattern.CountGate(0, events);
        if (!pattern.IsSounding()) return tick;
    }
    return -1;
}

TEST_F(StepPatternFixture, GateLengthPerGateValue) {
    struct Case {
        int32_t gate;
        int32_t ticks120;  // at 120 ticks per step
        int32_t ticks360;  // at 360 ticks per step ("3/16")
    };
    const Case cases[] = {{kGate25, 30, 90}, {kGate50, 60, 180}, {kGate75, 90, 270}, {kGate100, 119, 359}};
    for (const Case& c : cases) {
        for (int32_t sync : {2, 6}) {
            clock.mSyncIndex = sync;
            clock.Update();
            pattern.Reset();
            pattern.SetGate(0, GateX(c.gate));
            pattern.AddNote(60, 100);
            Step(0);
            const int32_t expected = sync == 2 ? c.ticks120 : c.ticks360;
            EXPECT_EQ(pattern.GateLength(), expected) << c.gate;
            EXPECT_EQ(TicksUntilGateEnds(pattern, events, 1000), expected) << c.gate;
            EXPECT_EQ(NotesOfType(Take(events), vex::kSynthEventNoteOff), (std::vector<int32_t>{60}));
        }
    }
}

TEST_F(StepPatternFixture, GateOffEndsSoundingNotesAndHoldsThePosition) {
    pattern.AddNote(60, 100);
    pattern.AddNote(64, 100);
    Step(0);
    pattern.SetGate(1, GateX(kGateOff));
    const std::vector<Played> off = Step(1);
    EXPECT_EQ(NotesOfType(off, vex::kSynthEventNoteOff), (std::vector<int32_t>{60}));
    EXPECT_TRUE(NotesOfType(off, vex::kSynthEventNoteOn).empty());
    EXPECT_EQ(pattern.Position(), 1);
    EXPECT_EQ(NotesOfType(Step(2), vex::kSynthEventNoteOn), (std::vector<int32_t>{64}));
}

TEST_F(StepPatternFixture, TieHoldsUntilALaterStepChangesTheNotes) {
    pattern.SetType(1.0f);
    pattern.AddNote(60, 100);
    pattern.SetGate(0, GateX(kGateTie));
    Step(0);
    EXPECT_TRUE(pattern.IsTied());
    EXPECT_EQ(pattern.GateLength(), 120);
    EXPECT_EQ(TicksUntilGateEnds(pattern, events, 500), -1);  // a tie never ends by itself
    EXPECT_EQ(events.Size(), 0u);

    // Same notes: nothing new, the gate grows and takes the new step's tie flag.
    EXPECT_TRUE(Step(1).empty());
    EXPECT_FALSE(pattern.IsTied());
    EXPECT_EQ(pattern.GateLength(), 120 + 119);

    // Different notes: note-offs, then note-ons, at the step's sample.
    pattern.SetGate(2, GateX(kGateTie));
    pattern.SetNote(2, NoteX(5));
    const std::vector<Played> changed = Step(2);
    ASSERT_EQ(changed.size(), 2u);
    EXPECT_EQ(changed[0].type, vex::kSynthEventNoteOff);
    EXPECT_EQ(changed[0].note, 60);
    EXPECT_EQ(changed[1].type, vex::kSynthEventNoteOn);
    EXPECT_EQ(changed[1].note, 65);
    EXPECT_EQ(changed[1].offset, 7);
}

TEST_F(StepPatternFixture, GateEndsWhenItsLengthShrinksBelowTheElapsedTicks) {
    pattern.AddNote(60, 100);
    clock.mSyncIndex = 7;  // 480 ticks per step
    clock.Update();
    Step(0);
    EXPECT_EQ(pattern.GateLength(), 479);
    for (int32_t tick = 0; tick < 200; ++tick) pattern.CountGate(0, events);
    ASSERT_TRUE(pattern.IsSounding());
    clock.mSyncIndex = 0;  // 60 ticks per step: the gate is now shorter than what has elapsed
    clock.Update();
    pattern.UpdateGateLength();
    EXPECT_EQ(pattern.GateLength(), 59);
    EXPECT_EQ(pattern.GateElapsed(), 200);
    pattern.CountGate(3, events);
    EXPECT_FALSE(pattern.IsSounding());
    EXPECT_EQ(NotesOfType(Take(events), vex::kSynthEventNoteOff), (std::vector<int32_t>{60}));
}

TEST(StepPatternNotes, ListOperations) {
    ArpClock clock;
    StepPattern pattern(16, &clock);
    EXPECT_TRUE(pattern.AddNote(64, 100));
    EXPECT_TRUE(pattern.AddNote(60, 90));
    EXPECT_FALSE(pattern.AddNote(64, 20));  // listed once, first velocity kept
    EXPECT_FALSE(pattern.AddNote(128, 20));
    EXPECT_FALSE(pattern.AddNote(-1, 20));
    ASSERT_EQ(pattern.NoteCount(), 2);
    EXPECT_EQ(pattern.Notes()[0].note, 60);
    EXPECT_EQ(pattern.Notes()[1].note, 64);
    EXPECT_EQ(pattern.Notes()[1].velocity, 100);

    // Released notes stay listed, each once however often released.
    pattern.ReleaseNote(60);
    pattern.ReleaseNote(60);
    pattern.ReleaseNote(61);  // not listed: nothing
    EXPECT_EQ(pattern.ReleasedNotes().Size(), 1);
    EXPECT_TRUE(pattern.HasHeldNote());
    pattern.ReleaseNote(64);
    EXPECT_FALSE(pattern.HasHeldNote());

    // Pressing a released note again holds it once more.
    pattern.AddNote(64, 100);
    EXPECT_TRUE(pattern.HasHeldNote());
    pattern.ClearReleased();
    ASSERT_EQ(pattern.NoteCount(), 1);
    EXPECT_EQ(pattern.Notes()[0].note, 64);
    EXPECT_EQ(pattern.ReleasedNotes().Size(), 0);

    pattern.RemoveNote(64);
    pattern.RemoveNote(64);
    EXPECT_EQ(pattern.NoteCount(), 0);
    EXPECT_FALSE(pattern.HasHeldNote());

    // A full keyboard fits, and repeated releases never overflow the released list.
    for (int32_t note = 0; note < 128; ++note) pattern.AddNote(note, 1);
    for (int32_t round = 0; round < 3; ++round) {
        for (int32_t note = 0; note < 128; ++note) pattern.ReleaseNote(note);
    }
    EXPECT_EQ(pattern.NoteCount(), 128);
    EXPECT_EQ(pattern.ReleasedNotes().Size(), 128);
    pattern.ClearReleased();
    EXPECT_EQ(pattern.NoteCount(), 0);
}

TEST(StepPatternNotes, SettersMapAndClampNormalisedValues) {
    ArpClock clock;
    StepPattern pattern(16, &clock);
    pattern.SetNote(3, 1.0f);
    pattern.SetOctave(3, 0.0f);
    pattern.SetGate(3, 2.0f);
    pattern.SetVelocity(3, NAN);
    EXPECT_EQ(pattern.LaneNote(3), 12);
    EXPECT_EQ(pattern.LaneOctave(3), -2);
    EXPECT_EQ(pattern.LaneGate(3), kGateTie);
    EXPECT_EQ(pattern.LaneVelocity(3), 0);
    pattern.SetNote(16, 1.0f);  // out of range: ignored
    pattern.SetNote(-1, 1.0f);
    pattern.SetStepCount(99);
    EXPECT_EQ(pattern.StepCount(), 16);
    pattern.SetStepCount(3);
    EXPECT_EQ(pattern.StepCount(), 4);
    EXPECT_EQ(pattern.StepCountPosition(), 3);
}

}  // namespace
