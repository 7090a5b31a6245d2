#pragma once
// Parameter-update notices for the user interface.
//
// MessageQueue::push posts "QZEventPluginParameterUpdated" synchronously on the default
// notification centre with the parameter id under "QZEventInfoParameterIndex"; every observer
// has run when push returns. QZEventNotifier owns the one MessageQueue and a repeating 1/30 s
// timer on the main run loop that drains two fixed rings of event records (128 and 512 slots)
// and turns each record of type 1 into the same notice. Nothing fills the global rings today.

#include "platform/foundation/RunLoop.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <typeinfo>

namespace vex::ios {

// A type-erased value holding one owned copy of something, or nothing.
class any {
public:
    class placeholder {
    public:
        virtual ~placeholder() = default;
        virtual const std::type_info& type() const = 0;
        virtual placeholder* clone() const = 0;
    };

    template <typename T>
    class holder final : public placeholder {
    public:
        explicit holder(const T& v) : held(v) {}
        const std::type_info& type() const override { return typeid(T); }
        placeholder* clone() const override { return new holder(held); }
        T held;
    };

    any() = default;
    any(int value) : mContent(new holder<int>(value)) {}  // NOLINT: implicit like a number
    any(const any& other) : mContent(other.mContent ? other.mContent->clone() : nullptr) {}
    any(any&& other) noexcept : mContent(std::move(other.mContent)) {}
    any& operator=(const any& other) {
        if (this != &other) mContent.reset(other.mContent ? other.mContent->clone() : nullptr);
        return *this;
    }
    any& operator=(any&& other) noexcept {
        mContent = std::move(other.mContent);
        return *this;
    }

    bool empty() const noexcept { return mContent == nullptr; }
    const std::type_info& type() const { return mContent ? mContent->type() : typeid(void); }

    // The held int32, or `fallback` when empty or holding another type.
    int intValue(int fallback = 0) const {
        if (!mContent || mContent->type() != typeid(int)) return fallback;
        return static_cast<const holder<int>*>(mContent.get())->held;
    }

private:
    std::unique_ptr<placeholder> mContent;
};

}  // namespace vex::ios

// Name and userInfo key of the parameter notice.
inline constexpr const char* kQZEventPluginParameterUpdated = "QZEventPluginParameterUpdated";
inline constexpr const char* kQZEventInfoParameterIndex = "QZEventInfoParameterIndex";

// One event record: type 1 = parameter updated; index holds the parameter id.
struct content {
    int32_t type = 0;
    vex::ios::any index{0};
    vex::ios::any value{0};
};

// Fixed ring of event records with one producer and one consumer. The read index names the last
// slot taken; the next record sits at (read + 1) % capacity. Empty when read == write.
class QZEventRing {
public:
    explicit QZEventRing(int32_t capacity);
    QZEventRing(const QZEventRing&) = delete;
    QZEventRing& operator=(const QZEventRing&) = delete;

    int32_t capacity() const noexcept { return mCapacity; }
    bool empty() const noexcept;
    // Producer side (nothing in the program calls it): writes the record into the slot after the
    // write index and advances it; false, and nothing written, when the ring is full.
    bool push(const content& record);
    // Consumer side: copies the next record into `out` (type and clones of its values) and
    // advances the read index by compare-and-swap; false when empty.
    bool take(content& out);

private:
    std::atomic<uint32_t> mWrite{0};
    int32_t mCapacity;
    std::atomic<int32_t> mRead{0};
    std::unique_ptr<content[]> mSlots;
};

// The two global rings, built before main() runs.
QZEventRing& eventRing128();
QZEventRing& eventRing512();

class MessageQueue {
public:
    // Posts the parameter notice for index's int32, synchronously; kind and value are not read.
    void push(int32_t kind, const vex::ios::any& index, const vex::ios::any& value);
};

class QZEventNotifier {
public:
    // The single notifier, made on first use with its timer on platform::mainQueue().
    static QZEventNotifier& sharedInstance();

    // A notifier whose timer runs on `loop` (tests make their own).
    explicit QZEventNotifier(platform::RunLoop& loop);
    ~QZEventNotifier();
    QZEventNotifier(const QZEventNotifier&) = delete;
    QZEventNotifier& operator=(const QZEventNotifier&) = delete;

    MessageQueue* getEventQueue() noexcept { return &mNotificator; }
    platform::RunLoop::TimerId eventTimer() const noexcept { return mEventTimer; }
    const content& buffer() const noexcept { return mBuffer; }

    // One tick: drains the 128-slot ring, then the 512-slot ring.
    void timerFired();
    // Drains one ring through parseEventsFromAudio.
    void drain(QZEventRing& ring);
    // A record of type 1 posts the parameter notice for its index; other types are ignored.
    static void parseEventsFromAudio(const content& record);

    static constexpr float kTimerInterval = 1.0f / 30.0f;
    // How late a tick may come: nothing fills the rings in this program, so a tick waits for the
    // main loop's next wake-up (the panel's frame timers, a post) rather than waking an otherwise
    // idle loop thirty times a second; an idle program wakes for it four times a second.
    static constexpr double kTimerTolerance = 0.25;

private:
    platform::RunLoop& mLoop;
    platform::RunLoop::TimerId mEventTimer = 0;
    MessageQueue mNotificator;
    content mBuffer;
};
