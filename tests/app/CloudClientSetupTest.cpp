// The cloud client's set-up from the settings: which store addresses are used at all.

#include "app/CloudClientSetup.h"
#include "programs/Y3ApplicationPaths.h"
#include "services/Y3Parse.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Plain http to another machine would send the installation id in the clear and let anyone on
// the way answer: such a store is not configured, and one line says why.
TEST(CloudClientSetup, PlainHttpOnlyToThisMachine) {
    const fs::path home = fs::temp_directory_path() / ("veldrin-cloud-setup-" + std::to_string(::getpid()));
    fs::remove_all(home);
    fs::create_directories(home);
    Y3ApplicationPaths::setDataHomeOverride((home / "data").string());
    const struct {
        const char* url;
        bool configured;
        const char* says;
    } cases[] = {
        {"https://store.example/parse", true, ""},
        {"http://127.0.0.1:1337/parse", true, ""},
        {"http://[::1]:1337/parse", true, ""},
        {"http://store.example/parse", false, "must be https"},
        {"http://192.168.1.2:1337/parse", false, "must be https"},
        {"ftp://store.example/parse", false, "must be https"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        platform::UserDefaults defaults(home / "defaults.json");
        defaults.setString(cloudsetup::kServerURLKey, c.url);
        defaults.setString(cloudsetup::kApplicationIdKey, "app");
        Y3Parse client;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(cloudsetup::configureCloudClient(client, defaults), c.configured);
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(client.isConfigured(), c.configured);
        EXPECT_EQ(defaults.stringForKey(cloudsetup::kInstallationIdKey).has_value(), c.configured);
        if (c.configured) {
            EXPECT_EQ(said, "");
        } else {
            EXPECT_NE(said.find(c.says), std::string::npos) << said;
            EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        }
        defaults.removeObjectForKey(cloudsetup::kInstallationIdKey);
    }
    Y3ApplicationPaths::setDataHomeOverride("");
    fs::remove_all(home);
}

}  // namespace
