/*
 * Each quantizer moves an off-scale note by one semitone according to its interval above root. For
 * example, with root 0 the major scale turns 61 (interval 1) into 62, and the minor scale turns 64
 * (interval 4) into 63.
 */
#include "engine/arpeggiator/Scale.h"

int32_t ScaleChromatic::quantize(int32_t note, int32_t /*root*/) const { return note; }

int32_t ScaleMajor::quantize(int32_t note, int32_t root) const {
    switch ((note - root) % 12) {
        case 1:
        case 3:
        case 6:
        case 8:
        case 10:
            return note + 1;
        default:
            return note;
    }
}

int32_t ScaleMinor::quantize(int32_t note, int32_t root) const {
    switch ((note - root) % 12) {
        case 1:
        case 4:
        case 6:
        case 9:
        case 11:
            return note - 1;
        default:
            return note;
    }
}
