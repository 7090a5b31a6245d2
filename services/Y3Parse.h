#pragma once
// The program's single client of the cloud object store: once per run the popular "Program" and
// "Combination" lists (kept in memory and in two cache files) and the resource files; usage
// counters and internal-error reports while the user allows usage reports.
//
// Threads: every operation is called on the main thread, and every query result is handed back
// there (through the main queue). The store is only ever called on the client's own worker
// thread, one call after the other, so a slow, hanging or missing backend never holds up the
// main thread; saves and deletes are not waited for and not examined.
//
// Without a store (no "cloud_server_url" / "cloud_application_id" configured) the client makes
// no request at all and keeps every cache as it is.
//
// Cache file of a popular list (native little-endian, no header): int32 n, then n pairs of int32
// (card, index). Resource files live in the resource folder as "<name>.<ext>.<version>", zip
// archives unpacked beside them into "<name>.<ext>.<version>.dir".

#include "services/CloudStore.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {
class WorkQueue;
}

class Y3Parse {
public:
    static constexpr int32_t kNumBanks = 40;
    static constexpr const char* kPopularProgramsDidFetch = "ParsePopularProgramsDidFetch";
    static constexpr const char* kResourceFileDidUpdate = "ParseResourceFileDidUpdate";
    // Largest resource download, and the most one refresh downloads in all.
    static constexpr std::size_t kMaxResourceBytes = 32u << 20;
    static constexpr std::size_t kMaxRefreshBytes = 48u << 20;

    using PopularPair = std::pair<int32_t, int32_t>;  // card, index
    using ResourceList = std::vector<std::pair<std::string, std::string>>;  // (name, extension)

    struct Paths {
        std::filesystem::path cacheDirectory;     // "popular.program", "popular.combination"
        std::filesystem::path sharedDirectory;    // where the cache files are copied for other programs
        std::filesystem::path resourceDirectory;  // resource files
    };

    // Creates the single client when none exists yet.
    static void prepareInstance();
    // prepareInstance(), then the single client.
    static Y3Parse& sharedInstance();

    Y3Parse();
    ~Y3Parse();
    Y3Parse(const Y3Parse&) = delete;
    Y3Parse& operator=(const Y3Parse&) = delete;

    // Both flags off, the factory card list set.
    void initialize();

    // ---- configuration (main thread, before fetch) ----
    void setStore(std::shared_ptr<cloud::CloudStore> store) {
        mStore = std::move(store);
        mShutDown = false;
    }
    bool isConfigured() const noexcept { return mStore != nullptr; }
    void setPaths(Paths paths) { mPaths = std::move(paths); }
    const Paths& paths() const noexcept { return mPaths; }
    void setInstallationId(std::string id) { mInstallationId = std::move(id); }
    const std::string& installationId() const noexcept { return mInstallationId; }
    // Ends the store's call in progress, drops what is queued and joins the worker. Later
    // requests are dropped.
    void shutdown();
    // Blocks until the worker has run everything queued so far (tests).
    void waitForBackgroundWork();

    // ---- the run's single fetch ----
    void fetch();
    bool isFetched() const noexcept { return mFetched; }
    bool hasFetched() const noexcept { return mFetched; }
    void setIsFetched(bool fetched) { mFetched = fetched; }

    // Usage and error reports on or off; no other effect. Off until the settings are loaded.
    void setIsEnabled(bool enabled) noexcept { mEnabled = enabled; }
    bool isEnabled() const noexcept { return mEnabled; }

    // ---- popular lists ----
    // One popular query: on success its list is replaced, saved and "ParsePopularProgramsDidFetch"
    // posted; a failed query leaves the list and the cache file as they were.
    void fetchPopularSound(const std::string& className, bool isProgram);
    // Writes the list's cache file (into a temporary file, renamed into place) and copies it into
    // the shared folder (staged beside it; the earlier copy is replaced only by a complete one).
    void save(bool isProgram);
    // Reads "popular.program" then "popular.combination" from `directory` (created when missing);
    // a missing file leaves its list as it is. Without a directory: the cache folder.
    void loadPopularCache(const std::filesystem::path& directory);
    void loadPopularCache() { loadPopularCache(mPaths.cacheDirectory); }
    void loadPopularSound(const std::filesystem::path& directory, bool isProgram);
    void loadPopularSound(bool isProgram) { loadPopularSound(mPaths.cacheDirectory, isProgram); }

    const std::vector<PopularPair>& programs() const noexcept { return mPrograms; }
    const std::vector<PopularPair>& combinations() const noexcept { return mCombinations; }
    void setPrograms(std::vector<PopularPair> list) { mPrograms = std::move(list); }
    void setCombinations(std::vector<PopularPair> list) { mCombinations = std::move(list); }
    bool isPopularProgramFetched() const noexcept { return !mPrograms.empty() || !mCombinations.empty(); }
    const std::vector<int32_t>& factoryBanks() const noexcept { return mFactoryBanks; }
    void setFactoryBanks(std::vector<int32_t> banks) { mFactoryBanks = std::move(banks); }
    std::vector<PopularPair> requestPopularPrograms();
    std::vector<PopularPair> requestPopularCombinations();

    // ---- usage counters and error reports (only while reports are on) ----
    void reportScaleSelected(const std::string& name, int32_t index) { reportScaleSelection(name, index); }
    void reportScaleSelection(const std::string& name, int32_t index);
    void reportInternalError(const std::string& name, int32_t code, const std::string& version);
    // Counters nothing in the program calls yet.
    void reportSelection(const std::string& className, const std::string& name, int32_t card, int32_t index);
    void reportProgramSelected(const std::string& name, int32_t card, int32_t index);
    void reportCombinationSelected(const std::string& name, int32_t card, int32_t index);
    void reportMultiSampleSelected(const std::string& name, int32_t card, int32_t index);
    void reportDrumSampleSelected(const std::string& name, int32_t card, int32_t index);
    void reportDrumKitSelected(const std::string& name, int32_t card, int32_t index);
    void reportFxSelection(bool isMasterFx, int32_t slot, const std::string& name, int32_t index);
    void reportMfxSelected(int32_t slot, const std::string& name, int32_t index) { reportFxSelection(true, slot, name, index); }
    void reportIfxSelected(int32_t slot, const std::string& name, int32_t index) { reportFxSelection(false, slot, name, index); }
    void reportInfoSelection(const std::string& category, const std::string& name);
    void reportInfoSelected(const std::string& category, const std::string& name) { reportInfoSelection(category, name); }

    // ---- resource files (defined in Y3ParseResources.cpp) ----
    static ResourceList wantedResources();
    // Removes every entry of the resource folder that belongs to no wanted resource.
    void removeUnusedResourceFiles(const ResourceList& wanted);
    // Queries every "Resource" object; the answer updates, unpacks and posts
    // "ParseResourceFileDidUpdate" (nothing at all when the query fails). Only wanted resources
    // whose version differs from the local one are downloaded, each at most once (the last
    // object of the answer wins), within kMaxRefreshBytes in all.
    void fetchResourceFiles(const ResourceList& wanted);
    // Downloads url (at most maxBytes) into "<name>.<ext>.<version>": into a temporary file
    // first, written only when the disk has room for it, which replaces the resource's earlier
    // entries only once complete. The bytes stored, or none when nothing was stored.
    std::optional<std::size_t> saveResourceFile(const std::string& name, const std::string& ext,
                                                const std::string& version, const std::optional<std::string>& url,
                                                std::size_t maxBytes = kMaxResourceBytes);
    void removeResourceFile(const std::string& name, const std::string& ext);
    std::optional<std::string> versionOfResourceFile(const std::string& name, const std::string& ext);
    std::optional<std::filesystem::path> getResourceFilePath(const std::string& name, const std::string& ext);
    std::optional<std::filesystem::path> getResourceDirPath(const std::string& name, const std::string& ext);
    // Unpacks every wanted "zip" resource into its folder.
    void prepareResourceFiles(const ResourceList& wanted);
    // A name, extension or version that may become part of a file name: one plain path
    // component, at most 64 bytes, no "/", "\", NUL or other control character, no "..", not
    // starting with "."; names and extensions hold no "." at all, and a version does not end in
    // ".dir".
    static bool isSafeResourceField(const std::string& text, bool isVersion);

private:
    struct ResourceJob {
        std::string name, ext, version;
        std::optional<std::string> url;
    };

    // Runs `work` on the worker with the store; `done` later on the main thread.
    void runInBackground(std::function<void(cloud::CloudStore&)> work);
    void query(cloud::Query query, std::function<void(Y3Parse&, const cloud::QueryResult&)> done);
    void reportCounter(const std::string& className, const nlohmann::json& hash, nlohmann::json newObject);
    void handleCounter(const std::string& className, nlohmann::json newObject, const cloud::QueryResult& result);
    void handleResources(const ResourceList& wanted, const cloud::QueryResult& result);
    void postOnMain(std::function<void(Y3Parse&)> task);
    std::filesystem::path resourceDirectory();

    bool mEnabled = false;
    bool mFetched = false;
    std::vector<int32_t> mFactoryBanks;
    std::vector<PopularPair> mPrograms;
    std::vector<PopularPair> mCombinations;

    std::shared_ptr<cloud::CloudStore> mStore;
    Paths mPaths;
    std::string mInstallationId;
    std::unique_ptr<platform::WorkQueue> mWorker;
    bool mShutDown = false;
    // Main-queue tasks hold a weak reference: a client gone before its answer arrives is skipped.
    std::shared_ptr<Y3Parse*> mSelf;
};

// Best-bank slots of report pairs; the program keeps no best-bank table, so pairs pass unchanged.
class Y3BestBankReport {
public:
    static Y3Parse::PopularPair convertToBestBank(Y3Parse::PopularPair pair) { return pair; }
};

// Resource paths of an older interface: there are none.
class Y3CloudResource {
public:
    static std::optional<std::filesystem::path> getResourceFilePath(const std::string&, const std::string&) {
        return std::nullopt;
    }
    static std::optional<std::filesystem::path> getCompressedResourceFilePath(const std::string&, const std::string&,
                                                                              const std::string&) {
        return std::nullopt;
    }
};
