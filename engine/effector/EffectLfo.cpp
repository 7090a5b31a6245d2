#include "engine/effector/EffectLfo.h"

#include <cfloat>
#include <cmath>

namespace vex::effector {

int32_t SteadyPhaseTicks(float p, float increment, float bound, int32_t limit, double& step) {
    const float m = std::fabs(p);
    if (!(m >= FLT_MIN) || !(m < bound) || !(std::fabs(increment) >= FLT_MIN) || !std::isfinite(increment)) {
        return 0;
    }
    int exponent = 0;
    std::frexp(m, &exponent);  // m in [2^(exponent-1), 2^exponent)
    const double lo = std::ldexp(1.0, exponent - 1);
    const double hi = std::ldexp(1.0, exponent);
    const double u = std::ldexp(1.0, exponent - 24);
    const double units = static_cast<double>(increment) / u;  // exact: a power-of-two scaling
    const double whole = std::floor(units);
    const double fraction = units - whole;
    if (fraction == 0.5) return 0;  // a tie rounds to even, which depends on p
    const double d = (fraction < 0.5 ? whole : whole + 1.0) * u;
    const double a = std::fabs(d);
    const double md = static_cast<double>(m);
    // Every phase of the run, the last included, stays at least u inside the binade, so each sum
    // (within u/2 of the next phase) rounds with spacing u, and a rising phase stays below 1.
    if (md < lo + u || md > hi - u) return 0;
    if (a == 0.0) {
        step = 0.0;
        return limit;  // the sum rounds back to p every tick
    }
    const bool grows = (p > 0.0f) == (d > 0.0);
    const double room = grows ? (hi - u - md) : (md - lo - u);
    const double n = std::floor(room / a);
    step = d;
    return n >= static_cast<double>(limit) ? limit : static_cast<int32_t>(n);
}

void EffectLfo::Advance(float rateHz, int32_t frames) {
    const float increment = rateHz / mSampleRate;
    float p = mPhase;
    int32_t left = frames;
    if (increment == 0.0f && left > 0) {
        mPhase = p + increment;  // the first tick may turn -0 into 0; later ones change nothing
        return;
    }
    while (left > 0) {
        double step = 0.0;
        const int32_t run = SteadyPhaseTicks(p, increment, 1.0f, left, step);
        if (run > 0) {
            p = static_cast<float>(static_cast<double>(p) + static_cast<double>(run) * step);  // exact
            left -= run;
            continue;
        }
        p = p + increment;
        if (p >= 1.0f && increment > 0.0f) p = -1.0f;
        --left;
    }
    mPhase = p;
}

}  // namespace vex::effector
