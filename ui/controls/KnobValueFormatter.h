#pragma once
// Value formatters: small objects that turn a control's integer value into display text.
// The base prints the number; the family of subclasses lives in ValueFormatters.h.

#include <string>

class KnobValueFormatter {
public:
    virtual ~KnobValueFormatter() = default;
    // Never fails: a value outside what a formatter knows gives the empty text.
    virtual std::string getValueDisplay(int value) const { return std::to_string(value); }
};
