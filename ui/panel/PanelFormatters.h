#pragma once
// The value formatters the panel gives its controls, built from a parameter's catalogue entry.

#include <memory>

class KnobValueFormatter;
struct ParameterDescription;

namespace panel_formatters {

enum class Kind {
    Linear,        // minimum..maximum in numSteps, with the unit
    DryWet,        // the dry/wet mix display
    ZeroToTen,     // 0..10 in numSteps, no unit
    WithFreeze,    // linear, reading "Freeze" at the top value
    ValueNames,    // the parameter's value names
};

// A formatter of that kind for the description.
std::shared_ptr<KnobValueFormatter> make(Kind kind, const ParameterDescription& d);
// A linear formatter over min..max in `pitch` steps.
std::shared_ptr<KnobValueFormatter> linear(float min, float max, int pitch, const char* unit);

}  // namespace panel_formatters
