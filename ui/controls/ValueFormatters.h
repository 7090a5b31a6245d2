#pragma once
// The value formatters: each turns a control's integer position into the text the panel shows.
//
// Formatters are made plainly and their fields set afterwards (no formatter has a constructor
// taking arguments). None ever fails: a position outside what a formatter knows gives a sensible
// text (the empty text for a table index), and a step count below 2 reads as the minimum.

#include "ui/controls/KnobValueFormatter.h"

#include <string>

// Linear mapping shared by the number formatters: x = (max - min) * v / (pitch - 1) + min, in
// float. With fewer than two steps there is nothing to divide into: x is the minimum.
float linearFormatterValue(float minValue, float maxValue, int pitch, int v);

// A number over a linear range, with an optional unit: "%0.2f" or "%0.2f unit".
class TestFormatter : public KnobValueFormatter {
public:
    float minValue() const { return mMinValue; }
    void setMinValue(float v) { mMinValue = v; }
    float maxValue() const { return mMaxValue; }
    void setMaxValue(float v) { mMaxValue = v; }
    int pitch() const { return mPitch; }
    void setPitch(int pitch) { mPitch = pitch; }
    // Not copied: the text must outlive the formatter (the parameter catalogue's labels do).
    const char* parameterLabel() const { return mParameterLabel; }
    void setParameterLabel(const char* label) { mParameterLabel = label; }
    std::string getValueDisplay(int value) const override;

private:
    float mMinValue = 0;
    float mMaxValue = 0;
    int mPitch = 0;
    const char* mParameterLabel = nullptr;
};

// As TestFormatter, except that a mapped value of exactly 10 reads "Freeze".
class TestFormatterWithFreeze : public KnobValueFormatter {
public:
    float minValue() const { return mMinValue; }
    void setMinValue(float v) { mMinValue = v; }
    float maxValue() const { return mMaxValue; }
    void setMaxValue(float v) { mMaxValue = v; }
    int pitch() const { return mPitch; }
    void setPitch(int pitch) { mPitch = pitch; }
    const char* parameterLabel() const { return mParameterLabel; }
    void setParameterLabel(const char* label) { mParameterLabel = label; }
    std::string getValueDisplay(int value) const override;

private:
    float mMinValue = 0;
    float mMaxValue = 0;
    int mPitch = 0;
    const char* mParameterLabel = nullptr;
};

// A mix of 0..10 shown as a percentage split: "Dry 70.0 : Wet 30.0".
class DryWetKnobValueFormatter : public KnobValueFormatter {
public:
    float minValue() const { return mMinValue; }
    void setMinValue(float v) { mMinValue = v; }
    float maxValue() const { return mMaxValue; }
    void setMaxValue(float v) { mMaxValue = v; }
    int pitch() const { return mPitch; }
    void setPitch(int pitch) { mPitch = pitch; }
    std::string getValueDisplay(int value) const override;

private:
    float mMinValue = 0;
    float mMaxValue = 0;
    int mPitch = 0;
};

// A value-name table: the v-th name, or the empty text outside the table.
class StringFormatter : public KnobValueFormatter {
public:
    int numStrings() const { return mNumStrings; }
    void setNumStrings(int n) { mNumStrings = n; }
    // Not copied: the table must outlive the formatter (the catalogue's value names do).
    const char* const* strings() const { return mStrings; }
    void setStrings(const char* const* strings) { mStrings = strings; }
    std::string getValueDisplay(int value) const override;

private:
    int mNumStrings = 0;
    const char* const* mStrings = nullptr;
};

// Note values of a clock division: "1/1" .. "1/32"; "" outside 0..9.
class BaseNoteKnobValueFormatter : public KnobValueFormatter {
public:
    std::string getValueDisplay(int value) const override;
};

// A MIDI note as name and octave: 60 is "C 4", 61 "C#4".
class KeyKnobValueFormatter : public KnobValueFormatter {
public:
    std::string getValueDisplay(int value) const override;
};

// The note name only: "C ", "C#", ...
class RootKeyKnobValueFormatter : public KnobValueFormatter {
public:
    std::string getValueDisplay(int value) const override;
};

// Pan around 50: "L50" .. "C" .. "R50".
class PanKnobValueFormatter : public KnobValueFormatter {
public:
    std::string getValueDisplay(int value) const override;
};

// Pan around 51.
class ComplexPanKnobValueFormatter : public KnobValueFormatter {
public:
    std::string getValueDisplay(int value) const override;
};

// Counts down from 16.
class TempoTimesKnobValueFormatter : public KnobValueFormatter {
public:
    std::string getValueDisplay(int value) const override;
};

// Seconds from 0.2 in tenths.
class ReverbTimeKnobValueFormatter : public KnobValueFormatter {
public:
    std::string getValueDisplay(int value) const override;
};

// Milliseconds from 100 in tens.
class EarlyRefTimeKnobValueFormatter : public KnobValueFormatter {
public:
    std::string getValueDisplay(int value) const override;
};

// One rising scale in three pieces: 0.03..2.97, 3.0..12.9, 13, 14, ...
class ModSpeedKnobValueFormatter : public KnobValueFormatter {
public:
    std::string getValueDisplay(int value) const override;
};

// Single steps up to 10, then steps of two.
class AttackTimeKnobValueFormatter : public KnobValueFormatter {
public:
    std::string getValueDisplay(int value) const override;
};

// 250, 500 or 1000 (Hz); "" for any other index.
class LowFcKnobValueFormatter : public KnobValueFormatter {
public:
    std::string getValueDisplay(int value) const override;
};

// 1000, 2000 or 4000 (Hz); "" for any other index.
class HighFcKnobValueFormatter : public KnobValueFormatter {
public:
    std::string getValueDisplay(int value) const override;
};

// Counts from 1.
class EmphaticPointKnobValueFormatter : public KnobValueFormatter {
public:
    std::string getValueDisplay(int value) const override;
};

// Hundredths: 12 reads "0.12".
class MasterTuneKnobValueFormatter : public KnobValueFormatter {
public:
    std::string getValueDisplay(int value) const override;
};
