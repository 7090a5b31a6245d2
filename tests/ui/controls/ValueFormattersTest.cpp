// The value formatters: the texts of each, and the positions they were not made for.
#include "ui/controls/ValueFormatters.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>

namespace {

// Builds a fresh formatter of type F over lo to hi with pitch positions. It returns a shared
// pointer so each expectation can call straight on the result, and every call makes a separate
// object, so no case sees another's settings.
template <typename F>
std::shared_ptr<F> linear(float lo, float hi, int pitch) {
    auto f = std::make_shared<F>();
    f->setMinValue(lo);
    f->setMaxValue(hi);
    f->setPitch(pitch);
    return f;
}

// The expectations fit value = lo + position * (hi - lo) / (pitch - 1), printed with two decimals:
// 20 + 999 * 19980 / 999 = 20000 for the last Hz position, and -1 + 1 * 2 / 2 = 0 for the middle
// of three positions. A label is appended after one space only once it has been set.
TEST(ValueFormattersTest, LinearNumbersWithAndWithoutUnit) {
    auto plain = linear<TestFormatter>(0, 1, 2);
    EXPECT_EQ(plain->getValueDisplay(0), "0.00");
    EXPECT_EQ(plain->getValueDisplay(1), "1.00");
    auto hz = linear<TestFormatter>(20, 20000, 1000);
    hz->setParameterLabel("Hz");
    EXPECT_EQ(hz->getValueDisplay(999), "20000.00 Hz");
    EXPECT_EQ(hz->getValueDisplay(0), "20.00 Hz");
    auto bipolar = linear<TestFormatter>(-1, 1, 3);
    EXPECT_EQ(bipolar->getValueDisplay(1), "0.00");
}

// Over 0 to 10 with 1001 positions each step is 0.01, so position 1000 is exactly 10 and reads
// Freeze, while position 999 is 9.99 and still a number. The label is appended as for the plain
// formatter.
TEST(ValueFormattersTest, FreezeOnlyAtExactlyTen) {
    auto f = linear<TestFormatterWithFreeze>(0, 10, 1001);
    EXPECT_EQ(f->getValueDisplay(1000), "Freeze");
    EXPECT_EQ(f->getValueDisplay(999), "9.99");
    EXPECT_EQ(f->getValueDisplay(0), "0.00");
    f->setParameterLabel("s");
    EXPECT_EQ(f->getValueDisplay(500), "5.00 s");
}

// With 0 to 10 over 1001 positions, the expectations fit wet = value * 10 percent and dry = 100 -
// wet, each with one decimal: position 500 is value 5.00, so 50.0 and 50.0.
TEST(ValueFormattersTest, DryWetSplitsAPercentage) {
    auto f = linear<DryWetKnobValueFormatter>(0, 10, 1001);
    EXPECT_EQ(f->getValueDisplay(0), "Dry 100.0 : Wet 0.0");
    EXPECT_EQ(f->getValueDisplay(1000), "Dry 0.0 : Wet 100.0");
    EXPECT_EQ(f->getValueDisplay(500), "Dry 50.0 : Wet 50.0");
}

// Fewer than two steps leaves nothing to divide into: the minimum is shown.
TEST(ValueFormattersTest, StepCountsBelowTwoShowTheMinimum) {
    // A pitch of one, of zero and a negative pitch each take the fewer-than-two branch; the pitch
    // is streamed into each failure message to tell the cases apart.
    for (int pitch : {1, 0, -5}) {
        EXPECT_EQ(linear<TestFormatter>(2, 8, pitch)->getValueDisplay(7), "2.00") << pitch;
        // A minimum of 10 is itself the Freeze value, so here the minimum reads Freeze, not a
        // number.
        EXPECT_EQ(linear<TestFormatterWithFreeze>(10, 20, pitch)->getValueDisplay(3), "Freeze") << pitch;
        EXPECT_EQ(linear<DryWetKnobValueFormatter>(0, 10, pitch)->getValueDisplay(3), "Dry 100.0 : Wet 0.0") << pitch;
    }
}

// A position indexes a table of setNumStrings entries. Both -1 and the count itself fall outside
// it and give empty text, and a count with no table set gives empty text as well.
TEST(ValueFormattersTest, NameTablesGiveEmptyTextOutsideThem) {
    static const char* const names[] = {"Saw", "Square", "Triangle"};
    StringFormatter f;
    f.setStrings(names);
    f.setNumStrings(3);
    EXPECT_EQ(f.getValueDisplay(2), "Triangle");
    EXPECT_EQ(f.getValueDisplay(0), "Saw");
    EXPECT_EQ(f.getValueDisplay(-1), "");
    EXPECT_EQ(f.getValueDisplay(3), "");
    StringFormatter empty;  // no table at all
    empty.setNumStrings(4);
    EXPECT_EQ(empty.getValueDisplay(1), "");
}

// Each row pairs a formatter with one position and the exact text expected; rows of different
// formatter types share one array through the base pointer.
TEST(ValueFormattersTest, FixedTexts) {
    struct Case {
        // The key rows fit octave = floor(value / 12) - 1, with the note name padded to two
        // characters: 60 gives C 4 and -1 gives B -2. INT_MIN is -178956971 * 12 + 4, so it gives
        // note E in octave -178956972.
        std::shared_ptr<KnobValueFormatter> f;
        // Root key rows wrap the same way without an octave, so -2 lands on A#. Pan rows show the
        // offset from 50 (from 51 for the complex pan) with an L or R side and C at the centre.
        // Tempo times count down as 16 - value, reverb time fits 0.2 + 0.1 * value, and master
        // tune is value / 100 with two decimals.
        int value;
        // Early reflection time fits 100 + 10 * value and gives 21474836570 for INT_MAX, which
        // does not fit in 32 bits. Mod speed steps by 0.03 up to 98, then by 0.1 from 3.0, then by
        // whole numbers from 199. Attack time climbs by 2 past 10, so 50 gives 10 + 2 * 40 = 90.
        const char* text;
    } cases[] = {
        {std::make_shared<KnobValueFormatter>(), -3, "-3"},
        {std::make_shared<BaseNoteKnobValueFormatter>(), 0, "1/1"},
        {std::make_shared<BaseNoteKnobValueFormatter>(), 4, "1/4T"},
        {std::make_shared<BaseNoteKnobValueFormatter>(), 9, "1/32"},
        {std::make_shared<BaseNoteKnobValueFormatter>(), 10, ""},
        {std::make_shared<BaseNoteKnobValueFormatter>(), -1, ""},
        {std::make_shared<KeyKnobValueFormatter>(), 60, "C 4"},
        {std::make_shared<KeyKnobValueFormatter>(), 0, "C -1"},
        {std::make_shared<KeyKnobValueFormatter>(), 70, "A#4"},
        {std::make_shared<KeyKnobValueFormatter>(), 127, "G 9"},
        {std::make_shared<KeyKnobValueFormatter>(), -1, "B -2"},  // continues below the table
        {std::make_shared<KeyKnobValueFormatter>(), INT_MIN, "E -178956972"},
        {std::make_shared<RootKeyKnobValueFormatter>(), 13, "C#"},
        {std::make_shared<RootKeyKnobValueFormatter>(), -2, "A#"},
        {std::make_shared<PanKnobValueFormatter>(), 0, "L50"},
        {std::make_shared<PanKnobValueFormatter>(), 50, "C"},
        {std::make_shared<PanKnobValueFormatter>(), 100, "R50"},
        {std::make_shared<ComplexPanKnobValueFormatter>(), 50, "L1"},
        {std::make_shared<ComplexPanKnobValueFormatter>(), 51, "C"},
        {std::make_shared<ComplexPanKnobValueFormatter>(), 52, "R1"},
        {std::make_shared<TempoTimesKnobValueFormatter>(), 0, "16"},
        {std::make_shared<TempoTimesKnobValueFormatter>(), 15, "1"},
        {std::make_shared<ReverbTimeKnobValueFormatter>(), 0, "0.2"},
        {std::make_shared<ReverbTimeKnobValueFormatter>(), 98, "10.0"},
        {std::make_shared<EarlyRefTimeKnobValueFormatter>(), 0, "100"},
        {std::make_shared<EarlyRefTimeKnobValueFormatter>(), 40, "500"},
        {std::make_shared<EarlyRefTimeKnobValueFormatter>(), INT_MAX, "21474836570"},
        {std::make_shared<ModSpeedKnobValueFormatter>(), 0, "0.03"},
        {std::make_shared<ModSpeedKnobValueFormatter>(), 98, "2.97"},
        {std::make_shared<ModSpeedKnobValueFormatter>(), 99, "3.0"},
        {std::make_shared<ModSpeedKnobValueFormatter>(), 198, "12.9"},
        {std::make_shared<ModSpeedKnobValueFormatter>(), 199, "13"},
        {std::make_shared<ModSpeedKnobValueFormatter>(), 200, "14"},
        {std::make_shared<AttackTimeKnobValueFormatter>(), 10, "10"},
        {std::make_shared<AttackTimeKnobValueFormatter>(), 11, "12"},
        {std::make_shared<AttackTimeKnobValueFormatter>(), 50, "90"},
        {std::make_shared<LowFcKnobValueFormatter>(), 0, "250"},
        {std::make_shared<LowFcKnobValueFormatter>(), 2, "1000"},
        {std::make_shared<LowFcKnobValueFormatter>(), 3, ""},
        {std::make_shared<LowFcKnobValueFormatter>(), -1, ""},
        {std::make_shared<HighFcKnobValueFormatter>(), 1, "2000"},
        {std::make_shared<HighFcKnobValueFormatter>(), 3, ""},
        {std::make_shared<EmphaticPointKnobValueFormatter>(), 0, "1"},
        {std::make_shared<MasterTuneKnobValueFormatter>(), 12, "0.12"},
        {std::make_shared<MasterTuneKnobValueFormatter>(), -250, "-2.50"},
    };
    // The dynamic type name of the formatter and the position go into each failure message, since
    // rows of one type differ only in position.
    for (const Case& c : cases)
        EXPECT_EQ(c.f->getValueDisplay(c.value), c.text) << typeid(*c.f).name() << " " << c.value;
}

}  // namespace
