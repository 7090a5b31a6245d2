/*
 * Maps a formatter kind and a parameter's catalogue entry to a configured formatter. linear() is
 * the shared builder for plain ranged values, and make() uses it for two of the kinds.
 */
#include "ui/panel/PanelFormatters.h"

#include "engine/ParameterCatalogue.h"
#include "ui/controls/KnobValueFormatter.h"

#include "ui/controls/ValueFormatters.h"

namespace panel_formatters {

std::shared_ptr<KnobValueFormatter> linear(float min, float max, int pitch, const char* unit) {
    auto f = std::make_shared<TestFormatter>();
    f->setMinValue(min);
    f->setMaxValue(max);
    f->setPitch(pitch);
    f->setParameterLabel(unit);
    return f;
}

std::shared_ptr<KnobValueFormatter> make(Kind kind, const ParameterDescription& d) {
    switch (kind) {
        case Kind::Linear: return linear(d.minValue, d.maxValue, d.numSteps, d.unit);
        // Keeps the parameter's step count but always shows 0..10, whatever the parameter's own
        // range, with no unit.
        case Kind::ZeroToTen: return linear(0.0f, 10.0f, d.numSteps, nullptr);
        case Kind::DryWet: {
            auto f = std::make_shared<DryWetKnobValueFormatter>();
            f->setMinValue(d.minValue);
            f->setMaxValue(d.maxValue);
            f->setPitch(d.numSteps);
            return f;
        }
        case Kind::WithFreeze: {
            auto f = std::make_shared<TestFormatterWithFreeze>();
            f->setMinValue(d.minValue);
            f->setMaxValue(d.maxValue);
            f->setPitch(d.numSteps);
            f->setParameterLabel(d.unit);
            return f;
        }
        case Kind::ValueNames: {
            auto f = std::make_shared<StringFormatter>();
            f->setStrings(d.valueNames);
            // numSteps also serves as the number of names shown.
            f->setNumStrings(d.numSteps);
            return f;
        }
    }
    // Reached only for a Kind value outside the enumerators, in which case the caller gets null.
    return nullptr;
}


}  // namespace panel_formatters
