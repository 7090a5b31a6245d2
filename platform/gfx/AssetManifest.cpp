/*
 * Reads, writes and queries the tab-separated image manifest. parse splits the text into lines and
 * fields, validates each line into an AssetEntry, and counts the rejects. load feeds a whole file
 * to parse, and format writes the same layout back. find and imageNames expand skinned entries
 * into their "_Rev1" and "_Rev2" names. assetManifest caches one parsed manifest per image folder
 * behind a mutex.
 */
#include "platform/gfx/AssetManifest.h"

#include "platform/gfx/Image.h"

#include <charconv>
#include <fstream>
#include <mutex>
#include <sstream>

namespace platform::gfx {

namespace {

// Always yields at least one field: "a\t\tb" gives "a", "" and "b", and a trailing tab adds an
// empty last field.
std::vector<std::string_view> splitTabs(std::string_view line) {
    std::vector<std::string_view> out;
    size_t start = 0;
    while (true) {
        size_t tab = line.find('\t', start);
        out.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos)
            break;
        start = tab + 1;
    }
    return out;
}

// The whole field must be a positive number: "12.5" passes, while "0", "12px" and "nan" fail.
bool parseDouble(std::string_view s, double& out) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size() && out > 0.0;
}

// Any integer is accepted here. The caller then rejects pattern counts below 1 and skinned values
// other than 0 or 1.
bool parseInt(std::string_view s, int& out) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

// Removes at most one suffix. The name must be longer than the suffix, so "_Rev1" alone is kept
// unchanged.
std::string_view stripSkin(std::string_view name, bool& hadSuffix) {
    for (std::string_view suffix : {std::string_view("_Rev1"), std::string_view("_Rev2")}) {
        if (name.size() > suffix.size() && name.substr(name.size() - suffix.size()) == suffix) {
            hadSuffix = true;
            return name.substr(0, name.size() - suffix.size());
        }
    }
    hadSuffix = false;
    return name;
}

}  // namespace

AssetManifest::AssetManifest(std::vector<AssetEntry> entries) : entries_(std::move(entries)) {}

AssetManifest AssetManifest::parse(std::string_view text, int* badLines) {
    std::vector<AssetEntry> entries;
    int bad = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        pos = nl == std::string_view::npos ? text.size() : nl + 1;
        // Strips a trailing carriage return so files with CRLF line endings parse the same.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // Blank lines and comment lines are skipped without counting as bad.
        if (line.empty() || line.front() == '#')
            continue;
        std::vector<std::string_view> f = splitTabs(line);
        AssetEntry e;
        int skinned = 0;
        // For example, "Knob\t40\t400\t10\t1" gives a skinned 40 x 400 strip of 10 frames, each 40
        // x 40. A line with four or six fields is counted as bad.
        if (f.size() != 5 || f[0].empty() || !parseDouble(f[1], e.size.width) || !parseDouble(f[2], e.size.height) ||
            !parseInt(f[3], e.patterns) || e.patterns < 1 || !parseInt(f[4], skinned) || (skinned != 0 && skinned != 1)) {
            ++bad;
            continue;
        }
        e.name = std::string(f[0]);
        e.skinned = skinned == 1;
        entries.push_back(std::move(e));
    }
    if (badLines)
        *badLines = bad;
    return AssetManifest(std::move(entries));
}

AssetManifest AssetManifest::load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // An unreadable file gives an empty manifest, and load drops the bad-line count.
    if (!in)
        return {};
    std::stringstream ss;
    ss << in.rdbuf();
    return parse(ss.str());
}

std::string AssetManifest::format() const {
    std::ostringstream out;
    // The header starts with '#', so parse skips it when the text is read back.
    out << "# name\twidth\theight\tpatterns\tskinned\n";
    for (const AssetEntry& e : entries_)
        out << e.name << '\t' << e.size.width << '\t' << e.size.height << '\t' << e.patterns << '\t'
            << (e.skinned ? 1 : 0) << '\n';
    return out.str();
}

std::optional<AssetEntry> AssetManifest::find(std::string_view name) const {
    // Exact names come first, so an entry literally named "X_Rev1" wins over the skin of "X".
    // Among duplicate names, the first one wins.
    for (const AssetEntry& e : entries_)
        if (e.name == name)
            return e;
    bool suffixed = false;
    std::string_view base = stripSkin(name, suffixed);
    // The stripped name matches only skinned entries, so "Pad_Rev1" never resolves to an unskinned
    // "Pad".
    if (suffixed)
        for (const AssetEntry& e : entries_)
            if (e.skinned && e.name == base)
                return e;
    return std::nullopt;
}

std::vector<std::string> AssetManifest::imageNames() const {
    std::vector<std::string> names;
    for (const AssetEntry& e : entries_) {
        names.push_back(e.name);
        if (e.skinned) {
            names.push_back(e.name + "_Rev1");
            names.push_back(e.name + "_Rev2");
        }
    }
    return names;
}

AssetManifest assetManifest() {
    static std::mutex mutex;
    static std::string loadedFrom;
    static AssetManifest* cached = new AssetManifest;  // lives to the end of the process
    // The folder is looked up before taking the lock.
    std::string folder = imageFolder();
    std::lock_guard lock(mutex);
    // An empty result is loaded again on every call, so a manifest that appears later is still
    // picked up. The copy returned lets callers use it without holding the lock.
    if (folder != loadedFrom || cached->empty()) {
        *cached = AssetManifest::load(folder + "/manifest.tsv");
        loadedFrom = folder;
    }
    return *cached;
}

}  // namespace platform::gfx
