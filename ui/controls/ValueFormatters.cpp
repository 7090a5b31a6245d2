/*
 * Turns a control's integer position into display text. Most formatters map the position directly
 * with fixed arithmetic or a table. The linear ones first map it onto minValue..maxValue through
 * linearFormatterValue. All text goes through format, so any result is cut to 127 bytes, and a
 * position outside a table gives the empty text.
 */
#include "ui/controls/ValueFormatters.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace {

// The attribute lets the compiler check the arguments against fmt; text longer than the buffer is
// cut, never overflowed.
__attribute__((format(printf, 1, 2))) std::string format(const char* fmt, ...) {
    char text[128];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return text;
}

std::string numberWithUnit(float x, const char* unit) {
    // Two decimals, with the unit after one space when there is one.
    return unit ? format("%0.2f %s", double(x), unit) : format("%0.2f", double(x));
}

constexpr const char* kNoteNames[12] = {"C ", "C#", "D ", "D#", "E ", "F ", "F#", "G ", "G#", "A ", "A#", "B "};

// Note and octave of a MIDI note; below 0 the scale continues downwards (-1 is B two octaves
// below middle C's octave -1), so no index ever leaves the table.
int noteIndex(int v) { return ((v % 12) + 12) % 12; }
// Floor division by 12, minus one: 60 gives octave 4 and note C, so 60 shows as "C 4".
long long octave(long long v) { return (v >= 0 ? v / 12 : -((-v + 11) / 12)) - 1; }

}  // namespace

float linearFormatterValue(float minValue, float maxValue, int pitch, int v) {
    // With fewer than two steps there is no interval to divide, so every position shows the
    // minimum.
    if (pitch < 2)
        return minValue;
    // The order matters for the rounding: difference times v, divided by the steps, plus minimum.
    float scaled = (maxValue - minValue) * float(v);
    float divided = scaled / float(pitch - 1);
    // Example: minimum 0, maximum 10, pitch 101, v 50: 10 × 50 = 500, divided by 100 gives 5.0.
    return divided + minValue;
}

std::string TestFormatter::getValueDisplay(int value) const {
    return numberWithUnit(linearFormatterValue(mMinValue, mMaxValue, mPitch, value), mParameterLabel);
}

std::string TestFormatterWithFreeze::getValueDisplay(int value) const {
    float x = linearFormatterValue(mMinValue, mMaxValue, mPitch, value);
    // Exact comparison: with minimum 0, maximum 10 and pitch 101, the last position gives 10 × 100
    // / 100 = 10 exactly.
    if (x == 10.0f)
        return "Freeze";
    return numberWithUnit(x, mParameterLabel);
}

std::string DryWetKnobValueFormatter::getValueDisplay(int value) const {
    // A linear value of 5.0 gives w 50 and "Dry 50.0 : Wet 50.0".
    double w = 10.0 * double(linearFormatterValue(mMinValue, mMaxValue, mPitch, value));
    return format("Dry %0.1f : Wet %0.1f", 100.0 - w, w);
}

std::string StringFormatter::getValueDisplay(int value) const {
    if (!mStrings || value < 0 || value >= mNumStrings || !mStrings[value])
        return "";
    return mStrings[value];
}

std::string BaseNoteKnobValueFormatter::getValueDisplay(int value) const {
    static constexpr const char* kNames[10] = {"1/1", "1/2", "1/2T", "1/4", "1/4T", "1/8", "1/8T", "1/16", "1/16T", "1/32"};
    if (value < 0 || value >= 10)
        return "";
    return kNames[value];
}

std::string KeyKnobValueFormatter::getValueDisplay(int value) const {
    // The padded names keep every note two characters wide before the octave.
    return format("%s%lld", kNoteNames[noteIndex(value)], octave(value));
}

std::string RootKeyKnobValueFormatter::getValueDisplay(int value) const { return kNoteNames[noteIndex(value)]; }

std::string PanKnobValueFormatter::getValueDisplay(int value) const {
    // Centre at 50: 0 shows "L50", 50 shows "C" and 100 shows "R50".
    if (value < 50)
        return format("L%lld", 50LL - value);
    if (value == 50)
        return "C";
    return format("R%lld", value - 50LL);
}

std::string ComplexPanKnobValueFormatter::getValueDisplay(int value) const {
    // The same as the plain pan with the centre at 51: 0 shows "L51".
    if (value < 51)
        return format("L%lld", 51LL - value);
    if (value == 51)
        return "C";
    return format("R%lld", value - 51LL);
}

// 0 shows 16 and 15 shows 1.
std::string TempoTimesKnobValueFormatter::getValueDisplay(int value) const { return format("%lld", 16LL - value); }

std::string ReverbTimeKnobValueFormatter::getValueDisplay(int value) const {
    // 0 shows 0.2 and 8 shows 1.0.
    return format("%0.1f", double((float(value) + 2.0f) * 0.1f));
}

std::string EarlyRefTimeKnobValueFormatter::getValueDisplay(int value) const {
    // 0 shows 100 and 5 shows 150.
    return format("%lld", 10LL * value + 100);
}

std::string ModSpeedKnobValueFormatter::getValueDisplay(int value) const {
    // Three pieces that join without gaps. Positions 0..98 go from 0.03 to 2.97 in 0.03 steps,
    // 99..198 go from 3.0 to 12.9 in 0.1 steps, and from 199 the display shows 13, 14 and so on.
    if (value <= 98)
        return format("%0.2f", double((float(value) + 1.0f) * 0.03f));
    if (value <= 198)
        return format("%0.1f", double(std::fma(float(value - 99), 0.1f, 3.0f)));
    return format("%lld", value - 186LL);
}

std::string AttackTimeKnobValueFormatter::getValueDisplay(int value) const {
    // One per step up to 10, then two per step: 11 shows 12 and 12 shows 14.
    return format("%lld", value < 11 ? (long long)value : 2LL * value - 10);
}

std::string LowFcKnobValueFormatter::getValueDisplay(int value) const {
    static constexpr int kHz[3] = {250, 500, 1000};
    return value >= 0 && value < 3 ? format("%d", kHz[value]) : "";
}

std::string HighFcKnobValueFormatter::getValueDisplay(int value) const {
    static constexpr int kHz[3] = {1000, 2000, 4000};
    return value >= 0 && value < 3 ? format("%d", kHz[value]) : "";
}

// Shows positions counted from 1.
std::string EmphaticPointKnobValueFormatter::getValueDisplay(int value) const { return format("%lld", value + 1LL); }

std::string MasterTuneKnobValueFormatter::getValueDisplay(int value) const {
    // Hundredths: 100 shows 1.00 and -50 shows -0.50.
    return format("%0.2f", double(float(value) * 0.01f));
}
