#include "engine/dsp/Denormals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Computed at run time so the compiler cannot fold the product.
float Multiply(float a, float b) {
    volatile float x = a;
    volatile float y = b;
    return x * y;
}

TEST(DenormalsTest, GuardFlushesInsideAndRestoresTheCallersMode) {
    const float tiny = std::numeric_limits<float>::min();  // smallest normal number
    const bool before = vex::ScopedDenormalsOff::Active();
    {
        vex::ScopedDenormalsOff guard;
        EXPECT_TRUE(vex::ScopedDenormalsOff::Active());
        EXPECT_EQ(Multiply(tiny, 0.25f), 0.0f);  // a subnormal result is flushed
        {
            vex::ScopedDenormalsOff nested;
            EXPECT_TRUE(vex::ScopedDenormalsOff::Active());
        }
        EXPECT_TRUE(vex::ScopedDenormalsOff::Active());
    }
    EXPECT_EQ(vex::ScopedDenormalsOff::Active(), before);
}

}  // namespace
