#pragma once
// Connects the shared cloud client to the object store named in the settings, before the launch
// sequence starts its single fetch, and lets it go at the end of the run.
//
// Settings: "cloud_server_url" (the store's mount point: https, or plain http on this machine
// only) and "cloud_application_id", both empty by default: then the client stays unconfigured and
// makes no request at all; so it does, with one line on the standard error, when they are unusable.
// "cloud_installation_id" is made once (a random UUID) the first time a store is configured.

#include "platform/foundation/UserDefaults.h"

class Y3Parse;

namespace cloudsetup {

constexpr const char* kServerURLKey = "cloud_server_url";
constexpr const char* kApplicationIdKey = "cloud_application_id";
constexpr const char* kInstallationIdKey = "cloud_installation_id";

// Configures `client` (paths always; the store only when both settings are usable). True when a
// store was configured.
bool configureCloudClient(Y3Parse& client, platform::UserDefaults& defaults);
// The shared client, from the standard settings.
bool configureCloudClient();
// Ends the shared client's background work (a transfer in progress is cancelled).
void shutDownCloudClient();

}  // namespace cloudsetup
