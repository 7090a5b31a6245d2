#pragma once
// Scale quantizers for generated arpeggio notes. Each maps a note (MIDI note number, any int) to
// a note of its scale built on `root` (0-11 pitch class, or negative as produced by a C-style
// remainder). The interval r = (note - root) % 12 keeps the dividend's sign, -11..11; only
// non-negative intervals that fall off the scale are moved by one semitone.

#include <cstdint>

class Scale {
public:
    virtual ~Scale() = default;
    virtual int32_t quantize(int32_t note, int32_t root) const = 0;
};

// Every semitone belongs to the scale.
class ScaleChromatic : public Scale {
public:
    int32_t quantize(int32_t note, int32_t root) const override;
};

// Major scale: the off-scale intervals 1, 3, 6, 8, 10 move up a semitone.
class ScaleMajor : public Scale {
public:
    int32_t quantize(int32_t note, int32_t root) const override;
};

// Natural minor scale: the off-scale intervals 1, 4, 6, 9, 11 move down a semitone.
class ScaleMinor : public Scale {
public:
    int32_t quantize(int32_t note, int32_t root) const override;
};
