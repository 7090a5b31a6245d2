#pragma once
// Receiver of the arpeggiator's output: once per processed block it is handed every event the
// arpeggiator produced (notes, passed-through events, motion-lane values, the stop notice), in
// order, each with its sample offset within that block. Called on the render thread; the vector
// is valid only during the call.

#include <vector>

#include "engine/SynthEvent.h"

namespace vex::arpeggiator {

class ArpeggiatorListener {
public:
    virtual ~ArpeggiatorListener() = default;
    virtual void OnArpeggiatorOutput(const std::vector<SynthEvent>& events) = 0;
};

}  // namespace vex::arpeggiator
