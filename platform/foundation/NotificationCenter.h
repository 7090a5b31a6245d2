#pragma once
// Named notifications delivered synchronously to the observers registered for them.
//
// An observer is registered under an owner pointer and a notification name (an empty name
// observes every notification), optionally only for posts from one sender. post() calls the
// matching observers one after the other on the posting thread, in the order they were added,
// and returns when the last has run. While it runs, a callback may post, add observers (they
// first hear the next post) or remove observers (a removed observer that has not been called
// yet is not called). Registration and removal are thread-safe; removing an observer from one
// thread waits until calls to it that are running on other threads have returned, so its owner
// may be destroyed as soon as removeObserver() returns. Hence a thread must not remove an
// observer while holding a lock that the observer's callback, running on another thread, waits
// for.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <variant>
#include <vector>

namespace platform {

// A reference to an object of any type, checked on the way out: object<T>() gives back the
// pointer only when T is the type it was made with.
class ObjectRef {
public:
    ObjectRef() = default;

    // Shares ownership of the object.
    template <typename T>
    static ObjectRef shared(std::shared_ptr<T> object) {
        return ObjectRef(std::static_pointer_cast<void>(std::const_pointer_cast<std::remove_const_t<T>>(object)),
                         typeid(std::remove_const_t<T>));
    }
    // Refers to an object owned elsewhere, which must outlive every use of the reference.
    template <typename T>
    static ObjectRef borrowed(T* object) {
        using Plain = std::remove_const_t<T>;
        return ObjectRef(std::shared_ptr<void>(std::shared_ptr<void>(), const_cast<Plain*>(object)),
                         typeid(Plain));
    }

    template <typename T>
    T* get() const noexcept {
        if (!mObject || mType != std::type_index(typeid(std::remove_const_t<T>))) return nullptr;
        return static_cast<T*>(mObject.get());
    }
    const void* address() const noexcept { return mObject.get(); }
    explicit operator bool() const noexcept { return mObject != nullptr; }
    friend bool operator==(const ObjectRef& a, const ObjectRef& b) noexcept {
        return a.mObject.get() == b.mObject.get() && (a.mObject == nullptr || a.mType == b.mType);
    }

private:
    ObjectRef(std::shared_ptr<void> object, std::type_index type) : mObject(std::move(object)), mType(type) {}
    std::shared_ptr<void> mObject;
    std::type_index mType{typeid(void)};
};

// One value of a notification's dictionary.
using InfoValue = std::variant<int64_t, double, std::string, ObjectRef>;

// The small dictionary a notification carries. Number getters convert between integers and
// doubles (a double read as an integer is truncated toward zero, saturating); a missing key or a
// value of another kind gives std::nullopt.
class UserInfo {
public:
    UserInfo() = default;
    UserInfo(std::initializer_list<std::pair<const std::string, InfoValue>> values) : mValues(values) {}

    // Integers (bool included) are kept as int64_t, floating-point numbers as double.
    template <typename T>
        requires std::is_arithmetic_v<T>
    UserInfo& set(const std::string& key, T value) {
        if constexpr (std::is_integral_v<T>) {
            return setValue(key, InfoValue(static_cast<int64_t>(value)));
        } else {
            return setValue(key, InfoValue(static_cast<double>(value)));
        }
    }
    UserInfo& set(const std::string& key, std::string value) { return setValue(key, InfoValue(std::move(value))); }
    UserInfo& set(const std::string& key, const char* value) { return setValue(key, InfoValue(std::string(value))); }
    UserInfo& set(const std::string& key, ObjectRef value) { return setValue(key, InfoValue(std::move(value))); }
    UserInfo& setValue(const std::string& key, InfoValue value);
    bool remove(const std::string& key) { return mValues.erase(key) > 0; }

    bool contains(const std::string& key) const { return mValues.count(key) > 0; }
    const InfoValue* find(const std::string& key) const;
    std::optional<int64_t> integer(const std::string& key) const;
    std::optional<double> number(const std::string& key) const;
    std::optional<std::string> string(const std::string& key) const;
    template <typename T>
    T* object(const std::string& key) const {
        const InfoValue* v = find(key);
        const ObjectRef* ref = v ? std::get_if<ObjectRef>(v) : nullptr;
        return ref ? ref->get<T>() : nullptr;
    }

    std::size_t size() const noexcept { return mValues.size(); }
    bool empty() const noexcept { return mValues.empty(); }
    const std::map<std::string, InfoValue>& values() const noexcept { return mValues; }

private:
    std::map<std::string, InfoValue> mValues;
};

struct Notification {
    std::string name;
    const void* sender = nullptr;  // the posting object, or none
    UserInfo userInfo;
};

class NotificationCenter {
public:
    using Callback = std::function<void(const Notification&)>;
    using ObserverId = uint64_t;

    NotificationCenter() = default;
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // The process-wide centre.
    static NotificationCenter& defaultCenter();

    // Registers callback for notifications called name (every notification when name is empty)
    // from sender (any sender when null). The owner is the key for removal and must not be null.
    // Returns an id that removes just this registration.
    ObserverId addObserver(const void* owner, std::string name, Callback callback,
                           const void* sender = nullptr);

    // Remove every registration of the owner, those of the owner for one name, or one
    // registration. Return how many were removed.
    std::size_t removeObserver(const void* owner);
    std::size_t removeObserver(const void* owner, const std::string& name);
    std::size_t removeObserver(ObserverId id);

    // Calls the matching observers synchronously on this thread.
    void post(const Notification& notification);
    void post(std::string name, const void* sender = nullptr, UserInfo userInfo = {});

    std::size_t observerCount() const;

private:
    struct Entry {
        ObserverId id;
        const void* owner;
        std::string name;
        const void* sender;
        Callback callback;
        bool removed = false;                   // guarded by mMutex
        std::vector<std::thread::id> callers;  // threads inside the callback; guarded by mMutex
    };
    using EntryPtr = std::shared_ptr<Entry>;

    template <typename Pred>
    std::size_t removeIf(Pred pred);

    mutable std::mutex mMutex;
    std::condition_variable mCallsDone;
    std::vector<EntryPtr> mEntries;
    ObserverId mNextId = 1;
};

}  // namespace platform
