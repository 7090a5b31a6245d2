#pragma once
// Puts the performance surface into the root controller's strip: the root controller (a layer
// below) makes it through the hook installed here. Called once at start-up, before the root view
// loads.

namespace performance {
void installPerformanceSurface();
}
