/*
 * Holds the information screen's fixed link data as function-local statics. Each is built on its
 * first call and then returned by reference, so every caller sees the same object. Every web
 * address is the one site root in kSite plus a path. The app section is looked up in two steps:
 * appsForDevice gives a catalogue index for each row, and appCatalogue holds the entries those
 * indexes point into.
 */
#include "ui/info/InfoLinks.h"

namespace info {

namespace {
// Root of every address built below; each function appends its own path to it.
const std::string kSite = "https://veldrin.example.org";
}

const std::string& productPageAddress() {
    static const std::string address = kSite + "/synth/";
    return address;
}

// Built fresh on each call: store id "bassline" gives the root followed by "/downloads/bassline".
// An empty id still yields the bare downloads path.
std::string storeAddress(const std::string& storeId) { return kSite + "/downloads/" + storeId; }

// Fields in order are the title or its key, whether the title is a key, the subtitle, the image
// name, the address or its key, and whether the address is a key. Only the manual row uses keys
// for both its title and its address.
const std::vector<LinkRow>& helpRows() {
    static const std::vector<LinkRow> rows = {
        {"Info_Manual", true, "", "", "Info_ManualURL", true},
        {"FAQ", false, "", "", kSite + "/support/faq", false},
    };
    return rows;
}

const std::vector<LinkRow>& newsRows() {
    static const std::vector<LinkRow> rows = {
        {"Info_Newsletter", true, "News of updates by e-mail", "tesk_logo", kSite + "/newsletter", false},
        {"Veldrin Community", false, "Talk with other players", "Info_Community_Logo", kSite + "/community", false},
        {"Veldrin Channel", false, "Videos and sound demos", "Info_Channel_Logo", kSite + "/channel", false},
    };
    return rows;
}

const std::string& appsSectionTitle() {
    static const std::string title = "More from the Veldrin workshop";
    return title;
}

// Fields in order are name, description, icon, URL scheme and store id. Entries 5 and 8 have no
// scheme, so they never show as installed.
const std::vector<AppEntry>& appCatalogue() {
    static const std::vector<AppEntry> apps = {
        {"Veldrin Drum Unit", "Analog-style drum machine", "Info_App_1", "veldrin-drums", "drum-unit"},
        {"Veldrin Bassline", "Monophonic bass sequencer", "Info_App_2", "veldrin-bass", "bassline"},
        {"Veldrin Strings", "String ensemble machine", "Info_App_3", "veldrin-strings", "strings"},
        {"Veldrin Studio", "Multitrack song studio", "Info_App_4", "veldrin-studio", "studio"},
        {"Veldrin Tape Echo", "Tape delay with wow and flutter", "Info_App_5", "veldrin-echo", "tape-echo"},
        {"Veldrin Spring", "Spring reverb tank", "Info_App_6", "", "spring"},
        {"Veldrin Poly Six", "Six-voice polyphonic synthesizer", "Info_App_7", "veldrin-poly", "poly-six"},
        {"Veldrin FM", "Four-operator FM synthesizer", "Info_App_8", "veldrin-fm", "fm"},
        {"Veldrin Vocoder", "Sixteen-band vocoder", "Info_App_9", "", "vocoder"},
        {"Veldrin Sampler", "Sampler with a pad grid", "Info_App_10", "veldrin-sampler", "sampler"},
        {"Veldrin Modular", "Patchable modular synthesizer", "Info_App_11", "veldrin-modular", "modular"},
    };
    return apps;
}

// Row order of the app section. On phones indexes 2, 5, 8 and 10 are left out, and every index
// must stay below the catalogue's eleven entries.
std::vector<int> appsForDevice(bool phone) {
    if (phone)
        return {0, 1, 3, 4, 6, 7, 9};
    return {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
}

const std::vector<ControllerEntry>& controllers() {
    static const std::vector<ControllerEntry> list = {
        {"Veldrin Keys 25", "25-key MIDI keyboard with knobs", "Info_Controller_1", kSite + "/hardware/keys25"},
        {"Veldrin Keys 49", "49-key MIDI keyboard with faders", "Info_Controller_2", kSite + "/hardware/keys49"},
        {"Veldrin Pads", "Sixteen velocity pads", "Info_Controller_3", kSite + "/hardware/pads"},
        {"Veldrin Knobs", "Eight endless encoders", "Info_Controller_4", kSite + "/hardware/knobs"},
        {"Veldrin Wind", "Breath controller", "Info_Controller_5", kSite + "/hardware/wind"},
    };
    return list;
}

}  // namespace info
