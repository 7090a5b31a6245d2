/*
 * Implements UserInfo's typed lookups and the observer registry. Entries are held by shared_ptr,
 * so post can copy the matching ones under the mutex and call them after releasing it; each entry
 * records a removed flag and the ids of threads currently inside its callback. Removal unlinks and
 * flags entries, then waits on mCallsDone until no other thread is listed, while the guard in post
 * erases its thread id and notifies whenever its entry was flagged.
 */
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace platform {

// ---- UserInfo ----

UserInfo& UserInfo::setValue(const std::string& key, InfoValue value) {
    // Replaces an existing value even when it is of another kind.
    mValues.insert_or_assign(key, std::move(value));
    return *this;
}

const InfoValue* UserInfo::find(const std::string& key) const {
    auto it = mValues.find(key);
    return it == mValues.end() ? nullptr : &it->second;
}

std::optional<int64_t> UserInfo::integer(const std::string& key) const {
    const InfoValue* v = find(key);
    if (!v) return std::nullopt;
    if (const int64_t* i = std::get_if<int64_t>(v)) return *i;
    if (const double* d = std::get_if<double>(v)) {
        if (std::isnan(*d)) return 0;
        // 2^63 is exact as a double; the conversion below is defined strictly inside the range.
        if (*d >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
        if (*d <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
        return static_cast<int64_t>(*d);
    }
    return std::nullopt;
}

std::optional<double> UserInfo::number(const std::string& key) const {
    const InfoValue* v = find(key);
    if (!v) return std::nullopt;
    if (const double* d = std::get_if<double>(v)) return *d;
    // An integer above 2^53 in magnitude may round to the nearest representable double.
    if (const int64_t* i = std::get_if<int64_t>(v)) return static_cast<double>(*i);
    return std::nullopt;
}

std::optional<std::string> UserInfo::string(const std::string& key) const {
    const InfoValue* v = find(key);
    if (!v) return std::nullopt;
    if (const std::string* s = std::get_if<std::string>(v)) return *s;
    return std::nullopt;
}

// ---- NotificationCenter ----

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

NotificationCenter::ObserverId NotificationCenter::addObserver(const void* owner, std::string name,
                                                               Callback callback, const void* sender) {
    // Ids start at 1, so 0 signals a refused registration.
    if (!owner || !callback) return 0;
    auto entry = std::make_shared<Entry>();
    entry->owner = owner;
    entry->name = std::move(name);
    entry->sender = sender;
    entry->callback = std::move(callback);
    std::lock_guard<std::mutex> lock(mMutex);
    // Taken under the lock, so ids are unique and mEntries stays in add order, which is the order
    // post calls them in.
    entry->id = mNextId++;
    mEntries.push_back(std::move(entry));
    return mEntries.back()->id;
}

template <typename Pred>
std::size_t NotificationCenter::removeIf(Pred pred) {
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(mMutex);
    std::vector<EntryPtr> removed;
    // stable_partition keeps the survivors' relative order, so later posts still call them in add
    // order.
    auto keep = std::stable_partition(mEntries.begin(), mEntries.end(),
                                      [&](const EntryPtr& e) { return !pred(*e); });
    removed.assign(std::make_move_iterator(keep), std::make_move_iterator(mEntries.end()));
    mEntries.erase(keep, mEntries.end());
    // Set under the lock that post also takes before each call, so a pending call either sees the
    // flag and skips, or has registered its thread first and is waited for below.
    for (const EntryPtr& e : removed) e->removed = true;
    // Wait for calls running on other threads; a call on this thread (the remover is inside the
    // callback, or inside a post that reached it) cannot finish before we return, so skip it.
    mCallsDone.wait(lock, [&] {
        for (const EntryPtr& e : removed) {
            for (std::thread::id t : e->callers) {
                if (t != self) return false;
            }
        }
        return true;
    });
    return removed.size();
}

std::size_t NotificationCenter::removeObserver(const void* owner) {
    return removeIf([owner](const Entry& e) { return e.owner == owner; });
}

std::size_t NotificationCenter::removeObserver(const void* owner, const std::string& name) {
    return removeIf([owner, &name](const Entry& e) { return e.owner == owner && e.name == name; });
}

std::size_t NotificationCenter::removeObserver(ObserverId id) {
    return removeIf([id](const Entry& e) { return e.id == id; });
}

void NotificationCenter::post(const Notification& notification) {
    std::vector<EntryPtr> targets;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        for (const EntryPtr& e : mEntries) {
            if ((e->name.empty() || e->name == notification.name) &&
                (e->sender == nullptr || e->sender == notification.sender)) {
                // Holding the shared_ptr keeps the entry alive if it is removed and erased while
                // this post runs.
                targets.push_back(e);
            }
        }
    }
    const std::thread::id self = std::this_thread::get_id();
    for (const EntryPtr& e : targets) {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            if (e->removed) continue;
            // One id per call, so nested posts on one thread add several and each guard erases
            // just one.
            e->callers.push_back(self);
        }
        // Leaves the callback's bookkeeping right even when the callback throws.
        struct CallGuard {
            NotificationCenter& center;
            Entry& entry;
            std::thread::id self;
            ~CallGuard() {
                std::lock_guard<std::mutex> lock(center.mMutex);
                auto it = std::find(entry.callers.begin(), entry.callers.end(), self);
                if (it != entry.callers.end()) entry.callers.erase(it);
                if (entry.removed) center.mCallsDone.notify_all();
            }
        } guard{*this, *e, self};
        // Called without the mutex held, so the callback may post, add or remove observers.
        e->callback(notification);
    }
}

void NotificationCenter::post(std::string name, const void* sender, UserInfo userInfo) {
    post(Notification{std::move(name), sender, std::move(userInfo)});
}

std::size_t NotificationCenter::observerCount() const {
    std::lock_guard<std::mutex> lock(mMutex);
    // Registrations already removed are not counted, even while their callbacks are still running.
    return mEntries.size();
}

}  // namespace platform
