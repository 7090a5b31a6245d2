/*
 * Gives tests a throwaway directory, a mutex-guarded in-memory cloud::CloudStore whose queries can
 * be made to fail or to park until released, and a gtest fixture that wires a Y3Parse client to
 * both. The fixture owns the directory, the run loop and the store, and counts two notifications
 * through the default center. Tests call pump() after each client call so that queued work has run
 * before they check results.
 */
#pragma once
// Test support for the cloud client: an in-memory object store, a temporary folder, and a
// fixture that runs the client with a virtual main loop and pumps its worker and the loop until
// both are quiet.

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "services/CloudStore.h"
#include "services/Y3Parse.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace cloudtest {

namespace fs = std::filesystem;

// Creates a uniquely named directory under the system temp path on construction and deletes it,
// with everything in it, on destruction; the error-code overload reports removal failures through
// ec instead of throwing filesystem_error.
class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "veldrin-cloud-XXXXXX").string();
        // mkdtemp rewrites the trailing XXXXXX in place, so it needs a writable, NUL-terminated
        // buffer.
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        mPath = ::mkdtemp(buf.data());
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(mPath, ec);
    }
    const fs::path& path() const { return mPath; }

private:
    fs::path mPath;
};

// Objects kept per class, answering like the store: equality filters, keys, "-count" order.
class MemoryStore final : public cloud::CloudStore {
public:
    // Counts and logs every call, then may park until release() or cancel(). A where object
    // matches only objects that hold each of its keys with an equal value, and a non-object where
    // matches everything.
    cloud::QueryResult find(const cloud::Query& q) override {
        std::unique_lock<std::mutex> lock(mMutex);
        ++finds;
        queried.push_back(q.className);
        if (blockFinds) {
            blocked = true;
            mChanged.notify_all();
            // Setting blocked and notifying first lets waitUntilBlocked() return in the test
            // thread; the wait gives up mMutex so release() can take it.
            mChanged.wait(lock, [this] { return !blockFinds; });
        }
        cloud::QueryResult r;
        // Checked after the block, so a parked query released while failFinds is set still fails.
        if (failFinds) {
            r.error = "offline";
            return r;
        }
        r.ok = true;
        std::vector<nlohmann::json> matches;
        // operator[] inserts an empty list for an unknown class, so querying it succeeds with no
        // objects.
        for (const auto& object : classes[q.className]) {
            bool match = true;
            if (q.where.is_object()) {
                for (const auto& [k, v] : q.where.items()) match = match && object.contains(k) && object[k] == v;
            }
            if (match) matches.push_back(object);
        }
        if (q.order == "-count") {
            // The sort is stable and descending by count, with a missing count read as 0; for
            // counts 2, missing, 2 the order is first, third, second.
            std::stable_sort(matches.begin(), matches.end(), [](const auto& a, const auto& b) {
                return a.value("count", 0) > b.value("count", 0);
            });
        }
        for (const auto& object : matches) {
            nlohmann::json out = object;
            if (!q.keys.empty()) {
                // With keys given, each result carries only objectId, createdAt and those listed
                // keys the object has; absent keys are left out, not set to null.
                out = nlohmann::json{{"objectId", object["objectId"]}, {"createdAt", object["createdAt"]}};
                for (const auto& k : q.keys) {
                    if (object.contains(k)) out[k] = object[k];
                }
            }
            r.objects.push_back(out);
        }
        return r;
    }
    bool create(const std::string& className, const nlohmann::json& fields) override {
        std::lock_guard<std::mutex> lock(mMutex);
        addLocked(className, fields);
        return true;
    }
    // Adds amount to the key of the first object with that id, starting a missing key at 0;
    // returns false if no object in the class has the id.
    bool increment(const std::string& className, const std::string& id, const std::string& key, int64_t amount) override {
        std::lock_guard<std::mutex> lock(mMutex);
        for (auto& object : classes[className]) {
            if (object["objectId"] == id) {
                object[key] = object.value(key, int64_t(0)) + amount;
                return true;
            }
        }
        return false;
    }
    bool remove(const std::string& className, const std::string& id) override {
        std::lock_guard<std::mutex> lock(mMutex);
        auto& list = classes[className];
        for (auto it = list.begin(); it != list.end(); ++it) {
            if ((*it)["objectId"] == id) {
                list.erase(it);
                return true;
            }
        }
        return false;
    }
    // Logs every requested url, including ones that fail. A 10-byte body is refused with maxBytes
    // 9 and returned with maxBytes 10.
    std::optional<std::string> download(const std::string& url, std::size_t maxBytes) override {
        std::lock_guard<std::mutex> lock(mMutex);
        downloads.push_back(url);
        const auto it = files.find(url);
        if (it == files.end() || it->second.size() > maxBytes) return std::nullopt;
        return it->second;
    }

    // An object as the store would keep it; createdAt follows the order of creation unless given.
    nlohmann::json add(const std::string& className, nlohmann::json fields) {
        std::lock_guard<std::mutex> lock(mMutex);
        return addLocked(className, std::move(fields));
    }
    std::vector<nlohmann::json> objects(const std::string& className) {
        std::lock_guard<std::mutex> lock(mMutex);
        return classes[className];
    }
    // Wakes every parked find; later finds run straight through until a test sets blockFinds
    // again.
    void release() {
        std::lock_guard<std::mutex> lock(mMutex);
        blockFinds = false;
        mChanged.notify_all();
    }
    // This class never resets blocked, so after the first park, later calls return at once.
    void waitUntilBlocked() {
        std::unique_lock<std::mutex> lock(mMutex);
        mChanged.wait(lock, [this] { return blocked; });
    }
    void cancel() override { release(); }

    // Tests set or inspect these directly: stored objects per class, download bodies by url, and
    // logs of downloads and queried class names.
    std::map<std::string, std::vector<nlohmann::json>> classes;
    std::map<std::string, std::string> files;  // url -> bytes
    std::vector<std::string> downloads;
    std::vector<std::string> queried;
    // finds includes failed and parked calls; failFinds and blockFinds steer the next finds, and
    // blocked records that one has parked.
    int finds = 0;
    bool failFinds = false;
    bool blockFinds = false;
    bool blocked = false;

private:
    // Caller must hold mMutex. Any objectId in fields is replaced by the next serial, so the
    // seventh object gets o00007; a given createdAt is kept.
    nlohmann::json addLocked(const std::string& className, nlohmann::json fields) {
        char id[16];
        std::snprintf(id, sizeof id, "o%05d", ++mNextId);
        fields["objectId"] = id;
        if (!fields.contains("createdAt")) {
            char at[40];
            // Minute and second come from the serial, so the 61st object gets minute 01 and second
            // 01. Stamps rise with creation order only for the first 3599 objects.
            std::snprintf(at, sizeof at, "2026-01-01T00:%02d:%02d.000Z", (mNextId / 60) % 60, mNextId % 60);
            fields["createdAt"] = at;
        }
        classes[className].push_back(fields);
        return fields;
    }

    // Guards every member, including the public ones, whenever they are reached through these
    // methods; mChanged signals changes to blocked and blockFinds.
    std::mutex mMutex;
    std::condition_variable mChanged;
    int mNextId = 0;
};

// A client with its paths in a temporary folder, the store configured, and the main queue on a
// virtual loop. Counts the two notifications.
class ClientFixture : public ::testing::Test {
protected:
    // Both observers are registered with this as owner, so TearDown drops them with one
    // removeObserver call.
    void SetUp() override {
        client.setPaths({mDir.path() / "EditBuffer", mDir.path() / "shared" / "iY3", mDir.path() / "Resource"});
        client.setStore(store);
        client.setInstallationId("install-1");
        auto& center = platform::NotificationCenter::defaultCenter();
        center.addObserver(this, Y3Parse::kPopularProgramsDidFetch, [this](const platform::Notification&) { ++popularPosts; });
        center.addObserver(this, Y3Parse::kResourceFileDidUpdate, [this](const platform::Notification&) { ++resourcePosts; });
    }
    // Observers go before client.shutdown(), so notifications posted during shutdown are not
    // counted.
    void TearDown() override {
        platform::NotificationCenter::defaultCenter().removeObserver(this);
        client.shutdown();
    }

    // Runs the worker and the main loop until neither has anything left.
    void pump() {
        // Work run on the loop can hand new jobs to the worker. The pump therefore ends only when
        // a round waits for the worker twice and both runs of the loop find nothing to do. After
        // 100 rounds the test fails instead of hanging.
        for (int i = 0; i < 100; ++i) {
            client.waitForBackgroundWork();
            if (loop.runUntilIdle() == 0) {
                client.waitForBackgroundWork();
                if (loop.runUntilIdle() == 0) return;
            }
        }
        FAIL() << "the client never settled";
    }

    fs::path dir() const { return mDir.path(); }
    fs::path resources() const { return mDir.path() / "Resource"; }

    // Declared first, so it is built before, and destroyed after, the client whose paths point
    // into it; the client is likewise destroyed before scopedLoop and loop.
    TempDir mDir;
    platform::RunLoop loop{platform::RunLoop::Options{true, 1024}};
    platform::ScopedMainRunLoop scopedLoop{loop};
    // Handed to the client in SetUp; a test may swap in another store with setStore.
    std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
    Y3Parse client;
    int popularPosts = 0;
    int resourcePosts = 0;
};

}  // namespace cloudtest
