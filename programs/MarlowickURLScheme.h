#pragma once
// Marker files that tell the sibling studio application that this program is installed and
// which extra program sets it holds. The markers are copied from the program's resource
// directory into the folder "iVeldrin" of the shared app-group container and checked byte by
// byte against their source; a broken marker is removed and copied again at the next install.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class UserDefaults;
}

class MarlowickURLScheme {
public:
    static constexpr const char* kItemDirectory = "iVeldrin";
    static constexpr const char* kStudioBundleIdentifier = "app.fenwox.studio";
    static constexpr const char* kStudioURL = "fenwox://";

    // Folder holding the marker sources (the program's resource directory).
    static void setResourceDirectory(std::filesystem::path directory);
    static std::filesystem::path resourceDirectory();

    // 0 "programSetRev1", 1 "programSetRev2", 2 "appInstalled", anything else none.
    static std::optional<std::string> num2FileName(int32_t number);
    static void installSharedResource(int32_t number);
    static void installSharedResourceFile(const std::string& name);
    // Removes a marker; a missing file or any failure is ignored without a log.
    static void removeSharedResource(int32_t number);
    static void removeSharedResourceFile(const std::string& name);
    static bool isSharedResourceInstalled(int32_t number);

    static bool isFenwoxApp(const std::string& bundleIdentifier) { return bundleIdentifier == kStudioBundleIdentifier; }
    // Asks the desktop to open the studio application's URL; false when that could not start.
    static bool launchFenwox();

    static bool isSameFile(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) { return a == b; }
    static bool isBlankFile(const std::vector<uint8_t>& data);

    static bool isMarlowickNoThanks(platform::UserDefaults& defaults);
    static void declineInstallation(platform::UserDefaults& defaults);
};
