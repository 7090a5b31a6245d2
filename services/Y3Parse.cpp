/*
 * Implements the cloud client: a lazily created shared instance, a worker queue that runs every
 * store call in order, and query answers handed back on the main queue behind a weak reference to
 * the client. fetch() runs once per run: it issues two popular-list queries, then removes unused
 * resource files and fetches the resource files. The report methods check the enabled flag and
 * build a counter object keyed by a hash. reportCounter queries the rows with that hash, and
 * handleCounter either creates the row or deletes duplicates and increments the oldest. int32Of
 * and textOf read answer fields so that a missing or wrongly typed field gives a neutral value.
 */
#include "services/Y3Parse.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/WorkQueue.h"

#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {

// Set once by prepareInstance and never freed.
Y3Parse* gSharedClient = nullptr;

// A number of an answer as a signed 32-bit integer; a missing or non-numeric value reads as 0.
int32_t int32Of(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end()) return 0;
    if (it->is_number_integer()) return static_cast<int32_t>(it->get<int64_t>());
    if (it->is_number_unsigned()) return static_cast<int32_t>(it->get<uint64_t>());
    // Finite floats saturate at the int32 bounds and otherwise truncate toward zero: 3e9 gives
    // 2147483647 and -2.7 gives -2. NaN and infinities read as 0.
    if (it->is_number_float()) {
        const double v = it->get<double>();
        if (!std::isfinite(v)) return 0;
        if (v >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
        if (v <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
        return static_cast<int32_t>(v);
    }
    return 0;
}

// A missing or non-string field gives an empty text, which handleCounter treats as an unknown date
// or an empty id.
std::string textOf(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

void Y3Parse::prepareInstance() {
    if (!gSharedClient) gSharedClient = new Y3Parse();  // main thread; lives for the whole run
}

Y3Parse& Y3Parse::sharedInstance() {
    prepareInstance();
    return *gSharedClient;
}

// mSelf holds the client's own address. Tasks capture weak copies, so once the members are
// destroyed after shutdown(), any task still pending finds lock() failing and does nothing.
Y3Parse::Y3Parse() : mSelf(std::make_shared<Y3Parse*>(this)) { initialize(); }

Y3Parse::~Y3Parse() { shutdown(); }

void Y3Parse::initialize() {
    mEnabled = false;
    mFetched = false;
    mFactoryBanks.clear();
    // 22 cards (0–21), then 11 cards (26–36), then card 39 make 34. The six left out (22–25, 37,
    // 38) bring the total to kNumBanks = 40, so editing this list without changing kNumBanks
    // aborts.
    for (int32_t c = 0; c <= 21; ++c) mFactoryBanks.push_back(c);
    for (int32_t c = 26; c <= 36; ++c) mFactoryBanks.push_back(c);
    mFactoryBanks.push_back(39);
    if (mFactoryBanks.size() + 6 != size_t(kNumBanks)) {
        std::fputs("assertion failed: (_factoryBanks.size() + 6) == kNumBanks\n", stderr);
        std::abort();
    }
}

void Y3Parse::shutdown() {
    // Set first so that runInBackground drops any new work. The store is cancelled before the
    // worker is reset so that the join does not wait on a call in progress.
    mShutDown = true;
    if (mStore) mStore->cancel();
    mWorker.reset();  // runs what is queued (each call now ends at once), then joins
}

void Y3Parse::waitForBackgroundWork() {
    if (mWorker) mWorker->waitUntilIdle();
}

void Y3Parse::postOnMain(std::function<void(Y3Parse&)> task) {
    std::weak_ptr<Y3Parse*> self = mSelf;
    // Runs the task on the main queue only if the client still exists at that moment.
    platform::mainQueue().post([self, task = std::move(task)] {
        if (auto alive = self.lock()) task(**alive);
    });
}

void Y3Parse::runInBackground(std::function<void(cloud::CloudStore&)> work) {
    // Work is silently dropped after shutdown or without a store. The worker thread is created on
    // first use.
    if (mShutDown || !mStore) return;
    if (!mWorker) mWorker = std::make_unique<platform::WorkQueue>();
    // The task holds its own reference, so the store stays alive even if setStore replaces mStore
    // meanwhile.
    std::shared_ptr<cloud::CloudStore> store = mStore;
    mWorker->post([store, work = std::move(work)] { work(*store); });
}

void Y3Parse::query(cloud::Query q, std::function<void(Y3Parse&, const cloud::QueryResult&)> done) {
    std::weak_ptr<Y3Parse*> self = mSelf;
    runInBackground([self, q = std::move(q), done = std::move(done)](cloud::CloudStore& store) {
        // find runs on the worker. The answer is held by a shared pointer so the posted task
        // shares one result instead of carrying its own.
        auto result = std::make_shared<cloud::QueryResult>(store.find(q));
        platform::mainQueue().post([self, result, done] {
            if (auto alive = self.lock()) done(**alive, *result);
        });
    });
}

void Y3Parse::fetch() {
    if (mFetched) return;
    // The flag is set before the store check, and setStore does not reset it, so a client fetched
    // while unconfigured never fetches again in this run.
    mFetched = true;
    // Unconfigured: no request, and every cache stays as it is.
    if (!mStore) return;
    fetchPopularSound("Program", true);
    fetchPopularSound("Combination", false);
    // The wanted list is computed once and used by both steps. Removal is called before the
    // resource query is issued.
    const ResourceList wanted = wantedResources();
    removeUnusedResourceFiles(wanted);
    fetchResourceFiles(wanted);
}

void Y3Parse::fetchPopularSound(const std::string& className, bool isProgram) {
    cloud::Query q;
    q.className = className;
    q.keys = {"card", "index"};
    q.order = "-count";
    query(std::move(q), [isProgram](Y3Parse& client, const cloud::QueryResult& result) {
        if (!result.ok) return;  // the cached list stays
        std::vector<PopularPair> pairs;
        pairs.reserve(result.objects.size());
        // Fields that are missing or not numbers become 0, so such an object yields the pair (0,
        // 0).
        for (const auto& object : result.objects) pairs.emplace_back(int32Of(object, "card"), int32Of(object, "index"));
        (isProgram ? client.mPrograms : client.mCombinations) = std::move(pairs);
        // Only the list just replaced is saved, but both lists post the same notification.
        client.save(isProgram);
        platform::NotificationCenter::defaultCenter().post(kPopularProgramsDidFetch);
    });
}

std::vector<Y3Parse::PopularPair> Y3Parse::requestPopularPrograms() {
    fetch();
    return mPrograms;
}

std::vector<Y3Parse::PopularPair> Y3Parse::requestPopularCombinations() {
    fetch();
    return mCombinations;
}

// ---- counters and reports ----

void Y3Parse::reportCounter(const std::string& className, const nlohmann::json& hash, nlohmann::json newObject) {
    // This is the only enabled check on the scale path. The answer's handler does not check the
    // flag again, so a report whose query was already sent still writes.
    if (!mEnabled || !mStore) return;
    cloud::Query q;
    q.className = className;
    q.where = nlohmann::json{{"hash", hash}};
    query(std::move(q), [className, newObject = std::move(newObject)](Y3Parse& client, const cloud::QueryResult& r) {
        client.handleCounter(className, newObject, r);
    });
}

void Y3Parse::handleCounter(const std::string& className, nlohmann::json newObject, const cloud::QueryResult& result) {
    if (!result.ok) return;
    // No row with this hash yet: create it with count 1. Two clients doing this at once produce
    // the duplicates handled below.
    if (result.objects.empty()) {
        runInBackground([className, newObject = std::move(newObject)](cloud::CloudStore& store) {
            store.create(className, newObject);
        });
        return;
    }
    // The row created first is kept (on equal dates the first in the answer: the answer is in
    // object-id order). Duplicates come from clients that created a row at the same time; each
    // is deleted, and the store adds a deleted duplicate's count to the oldest remaining row, so
    // no count is lost. The client itself only ever adds 1: it never sums counts any client can
    // set.
    std::size_t kept = 0;
    for (std::size_t i = 1; i < result.objects.size(); ++i) {
        const std::string a = textOf(result.objects[i], "createdAt");
        const std::string b = textOf(result.objects[kept], "createdAt");
        // Example: with texts B, A, A where A is the earlier, kept becomes 1, and index 2 is not
        // taken because it is equal, not earlier. An empty text never replaces a kept one, and any
        // non-empty text replaces an empty kept one.
        if (!a.empty() && (b.empty() || a < b)) kept = i;  // ISO 8601 UTC texts order as their dates
    }
    // A row with no objectId gives an empty id to remove or increment.
    const std::string keptId = textOf(result.objects[kept], "objectId");
    std::vector<std::string> others;
    for (std::size_t i = 0; i < result.objects.size(); ++i) {
        if (i != kept) others.push_back(textOf(result.objects[i], "objectId"));
    }
    runInBackground([className, keptId, others = std::move(others)](cloud::CloudStore& store) {
        // Deletes run before the increment, all in one worker task, so they reach the store in
        // that order.
        for (const std::string& id : others) store.remove(className, id);
        store.increment(className, keptId, "count", 1);
    });
}

void Y3Parse::reportScaleSelection(const std::string& name, int32_t index) {
    // The scale counter's hash is the index itself.
    reportCounter("Scale", index, {{"hash", index}, {"name", name}, {"index", index}, {"count", 1}});
}

void Y3Parse::reportSelection(const std::string& className, const std::string& name, int32_t card, int32_t index) {
    bool factory = false;
    // Cards outside the factory list (for example 22) are never reported.
    for (int32_t c : mFactoryBanks) factory = factory || c == card;
    if (!factory || !mEnabled) return;
    // For example, card 3 and index 45 give hash 3045. Hashes stay distinct only while index is
    // below 1000.
    const int64_t hash = int64_t(card) * 1000 + index;
    reportCounter(className, hash, {{"hash", hash}, {"name", name}, {"card", card}, {"index", index}, {"count", 1}});
}

void Y3Parse::reportProgramSelected(const std::string& name, int32_t card, int32_t index) {
    // The pair passes through unchanged, so the Program hash uses the given card and index.
    const PopularPair best = Y3BestBankReport::convertToBestBank({card, index});
    reportSelection("Program", name, best.first, best.second);
}
void Y3Parse::reportCombinationSelected(const std::string& name, int32_t card, int32_t index) {
    reportSelection("Combination", name, card, index);
}
void Y3Parse::reportMultiSampleSelected(const std::string& name, int32_t card, int32_t index) {
    reportSelection("MultiSample", name, card, index);
}
void Y3Parse::reportDrumSampleSelected(const std::string& name, int32_t card, int32_t index) {
    reportSelection("DrumSample", name, card, index);
}
void Y3Parse::reportDrumKitSelected(const std::string& name, int32_t card, int32_t index) {
    reportSelection("DrumKit", name, card, index);
}

void Y3Parse::reportFxSelection(bool isMasterFx, int32_t slot, const std::string& name, int32_t index) {
    if (!mEnabled) return;
    // For example, IFX slot 2 index 7 gives 1000 + 200 + 7 = 1207 with type "IFX 3", and MFX slot
    // 0 index 5 gives 5 with type "MFX 1". Hashes stay distinct only while index is below 100 and
    // slot is below 10.
    const int64_t hash = (isMasterFx ? 0 : 1000) + int64_t(slot) * 100 + index;
    const std::string type = std::string(isMasterFx ? "MFX" : "IFX") + " " + std::to_string(int64_t(slot) + 1);
    reportCounter("Effect", hash, {{"hash", hash}, {"type", type}, {"name", name}, {"index", index}, {"count", 1}});
}

void Y3Parse::reportInfoSelection(const std::string& category, const std::string& name) {
    if (!mEnabled) return;
    const std::string hash = category + "/" + name;
    reportCounter("Info", hash, {{"hash", hash}, {"category", category}, {"name", name}, {"count", 1}});
}

void Y3Parse::reportInternalError(const std::string& name, int32_t code, const std::string& version) {
    if (!mEnabled || !mStore) return;
    // No once-per-run filtering happens here; Y3ErrorReporter provides it. The installation id is
    // sent exactly as set, even if empty.
    nlohmann::json object{{"name", name}, {"code", code}, {"version", version}, {"installationId", mInstallationId}};
    // The created object is not waited for, and its outcome is never examined.
    runInBackground([object = std::move(object)](cloud::CloudStore& store) { store.create("Error", object); });
}
