/*
 * Turns parameter-update event records into notices on the default notification centre. Two global
 * rings of records are built during static initialisation. The shared notifier's repeating
 * main-loop timer drains the 128-slot ring and then the 512-slot ring through
 * parseEventsFromAudio, which posts one notice for each type-1 record. MessageQueue::push posts
 * the same notice directly, without using either ring.
 */
#include "host/EventNotifier.h"

#include "platform/foundation/NotificationCenter.h"

#include <mutex>

QZEventRing::QZEventRing(int32_t capacity)
    : mCapacity(capacity < 1 ? 1 : capacity), mSlots(new content[static_cast<size_t>(mCapacity)]) {}

bool QZEventRing::empty() const noexcept {
    return static_cast<uint32_t>(mRead.load(std::memory_order_acquire)) == mWrite.load(std::memory_order_acquire);
}

bool QZEventRing::push(const content& record) {
    const uint32_t write = mWrite.load(std::memory_order_relaxed);
    const uint32_t next = (write + 1) % static_cast<uint32_t>(mCapacity);
    // With capacity 128, write 127 and read 0, next wraps to 0 and equals read, so the ring is
    // full and the record is refused.
    if (next == static_cast<uint32_t>(mRead.load(std::memory_order_acquire))) return false;
    mSlots[next] = record;
    // The release store makes the slot write visible before the consumer's acquire load can see
    // the new write index.
    mWrite.store(next, std::memory_order_release);
    return true;
}

bool QZEventRing::take(content& out) {
    int32_t read = mRead.load(std::memory_order_acquire);
    if (static_cast<uint32_t>(read) == mWrite.load(std::memory_order_acquire)) return false;
    const int32_t next = (read + 1) % mCapacity;
    const content& slot = mSlots[static_cast<size_t>(next)];
    out.type = slot.type;
    out.index = slot.index;
    out.value = slot.value;
    mRead.compare_exchange_strong(read, next, std::memory_order_seq_cst);
    return true;
}

QZEventRing& eventRing128() {
    static QZEventRing ring(128);
    return ring;
}

QZEventRing& eventRing512() {
    static QZEventRing ring(512);
    return ring;
}

namespace {
// Build both rings during static initialisation, before main() runs.
[[maybe_unused]] const bool kRingsBuilt = (eventRing128(), eventRing512(), true);

void postParameterNotice(int32_t index) {
    platform::UserInfo info;
    info.set(kQZEventInfoParameterIndex, index);
    platform::NotificationCenter::defaultCenter().post(kQZEventPluginParameterUpdated, nullptr, std::move(info));
}
}  // namespace

void MessageQueue::push(int32_t /*kind*/, const vex::ios::any& index, const vex::ios::any& /*value*/) {
    postParameterNotice(index.intValue());
}

QZEventNotifier& QZEventNotifier::sharedInstance() {
    // Lives for the whole run; never destroyed, so its timer never outlives it.
    static QZEventNotifier* instance = new QZEventNotifier(platform::mainQueue());
    return *instance;
}

QZEventNotifier::QZEventNotifier(platform::RunLoop& loop) : mLoop(loop) {
    mEventTimer = mLoop.addTimer(static_cast<double>(kTimerInterval), true, [this] { timerFired(); });
    mLoop.setTimerTolerance(mEventTimer, kTimerTolerance);
}

QZEventNotifier::~QZEventNotifier() { mLoop.cancelTimer(mEventTimer); }

void QZEventNotifier::timerFired() {
    drain(eventRing128());
    drain(eventRing512());
}

// Every record is taken into mBuffer, and a failed take leaves it untouched, so buffer() shows the
// last record taken.
void QZEventNotifier::drain(QZEventRing& ring) {
    while (ring.take(mBuffer)) parseEventsFromAudio(mBuffer);
}

void QZEventNotifier::parseEventsFromAudio(const content& record) {
    if (record.type == 1) postParameterNotice(record.index.intValue());
}
