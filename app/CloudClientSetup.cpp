/*
 * Wires the shared Y3Parse client to a REST object store. configureCloudClient always sets the
 * client's cache, resource and, when available, shared directories, then reads the server URL and
 * application id from the defaults. With both empty the store stays unset silently. With an
 * unprintable value, or a URL that cloud::isAllowedServerURL rejects, it stays unset and a message
 * goes to standard error. Otherwise an installation id is reused or generated and saved, and a
 * ParseRestStore over a CurlTransport becomes the client's store.
 */
#include "app/CloudClientSetup.h"

#include "programs/Y3AppGroupDataUtil.h"
#include "programs/Y3ApplicationPaths.h"
#include "services/CloudHttp.h"
#include "services/CloudStore.h"
#include "services/Y3Parse.h"

#include <cstdio>
#include <random>

namespace cloudsetup {

namespace {

// Header values must stay one line of printable text.
bool isPrintable(const std::string& text) {
    // Empty values and values over 256 bytes fail, as does any control byte or byte from 0x7f up,
    // so non-ASCII text is refused too.
    if (text.empty() || text.size() > 256) return false;
    for (unsigned char c : text) {
        if (c < 0x20 || c >= 0x7f) return false;
    }
    return true;
}

std::string makeUUID() {
    std::random_device random;
    uint8_t b[16];
    // Only the low 8 bits of each random_device draw are kept.
    for (auto& v : b) v = static_cast<uint8_t>(random());
    // The third group of the result therefore always starts with '4', and the fourth with 8, 9, a
    // or b. The 16 bytes give 32 hex digits and 4 dashes: 36 characters.
    b[6] = uint8_t((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = uint8_t((b[8] & 0x3F) | 0x80);  // variant 1
    static const char* kHex = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(kHex[b[i] >> 4]);
        out.push_back(kHex[b[i] & 15]);
    }
    return out;
}

}  // namespace

bool configureCloudClient(Y3Parse& client, platform::UserDefaults& defaults) {
    Y3Parse::Paths paths;
    paths.cacheDirectory = Y3ApplicationPaths::editBufferDirectory();
    paths.resourceDirectory = Y3ApplicationPaths::hiddenResourceDirectory();
    // Without a shared container the client keeps whatever shared directory Paths starts with.
    if (const auto shared = Y3AppGroupDataUtil::URLForSharedContainerDirectoryWithGroupID({})) {
        paths.sharedDirectory = *shared / "iY3";
    }
    client.setPaths(paths);

    const std::string url = defaults.stringForKey(kServerURLKey).value_or("");
    const std::string appId = defaults.stringForKey(kApplicationIdKey).value_or("");
    // Both empty is the default and stays quiet. Only one set, e.g. a URL with no id, fails
    // isPrintable below and prints the message.
    if (url.empty() && appId.empty()) return false;
    if (!isPrintable(url) || !isPrintable(appId)) {
        std::fprintf(stderr, "veldrin: the settings \"%s\" and \"%s\" need an http(s) URL and an application id; "
                             "cloud services stay off\n", kServerURLKey, kApplicationIdKey);
        return false;
    }
    if (!cloud::isAllowedServerURL(url)) {
        std::fprintf(stderr, "veldrin: the cloud server \"%s\" must be https (plain http only on this machine); "
                             "cloud services stay off\n", url.c_str());
        return false;
    }
    std::string installationId = defaults.stringForKey(kInstallationIdKey).value_or("");
    // A missing or unprintable stored id is replaced and saved, so later runs send the same id.
    if (!isPrintable(installationId)) {
        installationId = makeUUID();
        defaults.setString(kInstallationIdKey, installationId);
    }
    client.setInstallationId(installationId);
    client.setStore(std::make_shared<cloud::ParseRestStore>(std::make_shared<cloud::CurlTransport>(), url, appId,
                                                            installationId));
    return true;
}

bool configureCloudClient() {
    return configureCloudClient(Y3Parse::sharedInstance(), platform::UserDefaults::standard());
}

void shutDownCloudClient() { Y3Parse::sharedInstance().shutdown(); }

}  // namespace cloudsetup
