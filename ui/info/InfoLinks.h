#pragma once
// What the information screen links to: the program's pages, the maker's other programs and its
// hardware controllers. All addresses are in this one file.

#include <optional>
#include <string>
#include <vector>

namespace info {

// One of the maker's other programs.
struct AppEntry {
    std::string name;
    std::string description;
    std::string icon;       // image name
    std::string urlScheme;  // how an installed copy is detected; empty: it cannot be
    std::string storeId;    // its page in the download catalogue
};

// One of the maker's hardware MIDI controllers.
struct ControllerEntry {
    std::string name;
    std::string description;
    std::string icon;
    std::string address;
};

// A row of the help and news sections.
struct LinkRow {
    std::string titleKey;   // localized key, or the title itself where `localizedTitle` is false
    bool localizedTitle;
    std::string subtitle;
    std::string image;      // empty: none
    std::string address;    // a localized key when `localizedAddress`
    bool localizedAddress;
};

const std::string& productPageAddress();
// The download catalogue's page of a program.
std::string storeAddress(const std::string& storeId);
const std::vector<LinkRow>& helpRows();  // section 0
const std::vector<LinkRow>& newsRows();  // section 1
// The heading of the app section.
const std::string& appsSectionTitle();
const std::vector<AppEntry>& appCatalogue();
// The entries of the app section, as indexes into the catalogue, in row order: seven on phones,
// eleven on tablets.
std::vector<int> appsForDevice(bool phone);
const std::vector<ControllerEntry>& controllers();

}  // namespace info
