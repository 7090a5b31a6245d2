#pragma once
// The machine identifier and the device generation the default audio buffer size follows.

#include <cstdint>
#include <string>

class UIDeviceHardware {
public:
    // The machine identifier (uname's machine field, e.g. "x86_64", "aarch64").
    static std::string platform();
    // Generation 0-6 of an identifier; 0 for one the table does not know.
    static int32_t generation(const std::string& identifier);
    static int32_t generation() { return generation(platform()); }
    // A display name for an identifier; an unknown identifier is returned as it is.
    static std::string platformString(const std::string& identifier);
    static std::string platformString() { return platformString(platform()); }
};
