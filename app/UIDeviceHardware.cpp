/*
 * Reads the machine identifier through uname and maps an identifier to a generation number and to
 * a display name. generation runs prefix and exact-name tests in a fixed order, and the first
 * match wins. platformString searches a table of identifier and name pairs. For the two desktop
 * identifiers it answers with the operating system's name, and any other identifier comes back
 * unchanged.
 */
#include "app/UIDeviceHardware.h"

#include <sys/utsname.h>

#include <array>
#include <string_view>
#include <utility>

namespace {

// A prefix longer than s gives false; otherwise only the first prefix.size() characters are
// compared.
bool startsWith(const std::string& s, std::string_view prefix) {
    return s.size() >= prefix.size() && std::string_view(s).substr(0, prefix.size()) == prefix;
}

// The comparison is exact and whole-string, checking each name in turn.
bool isOneOf(const std::string& s, std::initializer_list<std::string_view> names) {
    for (std::string_view n : names) {
        if (s == n) return true;
    }
    return false;
}

// The table is searched front to back and the first equal key wins. An identifier missing from the
// table falls through to the desktop check in platformString.
constexpr std::pair<std::string_view, std::string_view> kDisplayNames[] = {
    {"iPhone1,1", "iPhone 1G"},        {"iPhone1,2", "iPhone 3G"},          {"iPhone2,1", "iPhone 3GS"},
    {"iPhone3,1", "iPhone 4 (GSM)"},   {"iPhone3,3", "iPhone 4 (CDMA)"},    {"iPhone4,1", "iPhone 4S"},
    {"iPhone5,1", "iPhone 5 (GSM)"},   {"iPhone5,2", "iPhone 5 (CDMA)"},    {"iPhone5,3", "iPhone 5C"},
    {"iPhone5,4", "iPhone 5C"},        {"iPhone6,1", "iPhone 5S"},          {"iPhone6,2", "iPhone 5S"},
    {"iPhone7,1", "iPhone 6 Plus"},    {"iPhone7,2", "iPhone 6"},           {"iPod1,1", "iPod Touch 1G"},
    {"iPod2,1", "iPod Touch 2G"},      {"iPod3,1", "iPod Touch 3G"},        {"iPod4,1", "iPod Touch 4G"},
    {"iPod5,1", "iPod Touch 5G"},      {"iPad1,1", "iPad"},                 {"iPad2,1", "iPad 2 (WiFi)"},
    {"iPad2,2", "iPad 2 (GSM)"},       {"iPad2,3", "iPad 2 (CDMA)"},        {"iPad2,5", "iPad Mini (WiFi)"},
    {"iPad2,6", "iPad Mini (GSM)"},    {"iPad2,7", "iPad Mini (CDMA)"},     {"iPad3,1", "iPad 3 (WiFi)"},
    {"iPad3,2", "iPad 3 (CDMA)"},      {"iPad3,3", "iPad 3 (GSM)"},         {"iPad3,4", "iPad 4 (WiFi)"},
    {"iPad3,5", "iPad 4 (GSM)"},       {"iPad3,6", "iPad 4 (CDMA)"},        {"iPad4,1", "iPad Air (WiFi)"},
    {"iPad4,2", "iPad Air (GSM)"},     {"iPad4,3", "iPad Air (CDMA)"},      {"iPad5,3", "iPad Air 2 (WiFi)"},
    {"iPad5,4", "iPad Air 2 (CDMA)"},  {"iPad4,4", "iPad Mini Retina (WiFi)"},
    {"iPad4,5", "iPad Mini Retina (CDMA)"}, {"iPad4,7", "iPad Mini 3 (WiFi)"},
    {"iPad4,8", "iPad Mini 3 (CDMA)"}, {"iPad4,9", "iPad Mini 3 (CDMA)"},
};

}  // namespace

std::string UIDeviceHardware::platform() {
    struct utsname name {};
    // If uname fails the result is an empty string, which generation maps to 0 and platformString
    // returns as it is.
    if (uname(&name) != 0) return std::string();
    return std::string(name.machine);
}

int32_t UIDeviceHardware::generation(const std::string& id) {
    if (startsWith(id, "iPad1")) return 1;
    if (startsWith(id, "iPad2")) return 2;
    // The exact names here take priority over the later prefix tests. Examples: "iPhone4,1" gives
    // 3, "iPhone5,3" gives 4 by prefix, "iPad3,4" gives 4 by exact name, and "iPhone6,1" matches
    // nothing and gives 0.
    if (isOneOf(id, {"iPad3,1", "iPad3,2", "iPad3,3", "iPhone4,1", "iPod5,1"})) return 3;
    if (isOneOf(id, {"iPad3,4", "iPad3,5", "iPad3,6"}) || startsWith(id, "iPhone5")) return 4;
    if (startsWith(id, "iPad4")) return 5;
    if (startsWith(id, "iPad5")) return 6;
    return 0;
}

std::string UIDeviceHardware::platformString(const std::string& id) {
    for (const auto& [key, display] : kDisplayNames) {
        if (id == key) return std::string(display);
    }
    // A desktop machine: the operating system's name stands for the model name.
    if (id == "i386" || id == "x86_64") {
        struct utsname name {};
        // If uname fails, the identifier itself is returned.
        return uname(&name) == 0 ? std::string(name.sysname) : id;
    }
    return id;
}
