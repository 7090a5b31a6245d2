#pragma once
// Front of the cloud client: one instance per run, a single fetch of the popular "Program" and
// "Combination" lists and the wanted resource files, and the switch for usage reports.
//
// The backend itself (REST client, its credentials read from settings at run time) plugs in
// through CloudBackend. Without a backend nothing is queried: fetch() only marks the run's
// single fetch as used.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class CloudBackend {
public:
    virtual ~CloudBackend() = default;
    // Starts a query for the popular list of a class ("Program", "Combination"); results arrive
    // later on the main thread.
    virtual void queryPopularList(const std::string& className) = 0;
    // Starts the query for the resource files the program wants.
    virtual void queryWantedResources() = 0;
};

class Y3Parse {
public:
    // Creates the single client when none exists yet.
    static void prepareInstance();
    // prepareInstance(), then the single client.
    static Y3Parse& sharedInstance();

    Y3Parse() = default;
    Y3Parse(const Y3Parse&) = delete;
    Y3Parse& operator=(const Y3Parse&) = delete;

    // Installs the backend (null: none). Main thread, before fetch().
    void setBackend(std::shared_ptr<CloudBackend> backend);

    // Once per run: starts the two popular-list queries and the resource query when a backend is
    // configured. Later calls do nothing.
    void fetch();
    bool hasFetched() const noexcept { return mFetched.load(std::memory_order_acquire); }

    // Usage and error reports on or off; no other effect.
    void setIsEnabled(bool enabled) noexcept { mEnabled.store(enabled, std::memory_order_relaxed); }
    bool isEnabled() const noexcept { return mEnabled.load(std::memory_order_relaxed); }

    // ---- popular lists (main thread) ----
    using PopularPair = std::pair<int32_t, int32_t>;  // card, index
    // Reads "popular.program" then "popular.combination" from `directory` (created when missing)
    // into the two lists; a missing file leaves its list as it is. Defined in Y3ParseCache.cpp.
    void loadPopularCache(const std::filesystem::path& directory);
    // One cache file into the Program list (true) or the Combination list (false).
    void loadPopularSound(const std::filesystem::path& directory, bool isProgram);
    const std::vector<PopularPair>& programs() const noexcept { return mPrograms; }
    const std::vector<PopularPair>& combinations() const noexcept { return mCombinations; }
    void setPrograms(std::vector<PopularPair> list) { mPrograms = std::move(list); }
    void setCombinations(std::vector<PopularPair> list) { mCombinations = std::move(list); }

    // An internal-error report. Dropped while reports are off; sending to the backend is not
    // wired yet, so an allowed report is only counted. Defined in Y3ParseCache.cpp.
    void reportInternalError(const std::string& name, int32_t code, const std::string& version);
    uint64_t internalErrorReportsSent() const noexcept { return mErrorReportsSent; }

private:
    std::vector<PopularPair> mPrograms;
    std::vector<PopularPair> mCombinations;
    uint64_t mErrorReportsSent = 0;
    std::mutex mMutex;
    std::shared_ptr<CloudBackend> mBackend;
    std::atomic<bool> mFetched{false};
    std::atomic<bool> mEnabled{true};
};
