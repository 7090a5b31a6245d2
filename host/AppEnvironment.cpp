#include "host/AppEnvironment.h"

#include "host/EventNotifier.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/memory/ForkExcludedMemory.h"
#include "services/Y3Parse.h"

#include <algorithm>
#include <mutex>
#include <utility>

AppEnvironment* gAppEnvironment = nullptr;

namespace {

// Controller number -> parameter id. Controllers 0, 6, 8-10, 12, 13, 32, 38, 58, 59, 64-69,
// 79, 92, 96-101 and 120-127 are left to the engine as MIDI (damper, all notes off, ...).
constexpr std::pair<int32_t, int32_t> kControlChangeTable[] = {
    {1, 4},     {2, 86},    {3, 87},    {4, 89},    {5, 1},     {7, 271},   {11, 52},   {14, 77},
    {15, 78},   {16, 79},   {17, 80},   {18, 81},   {19, 82},   {20, 25},   {21, 27},   {22, 28},
    {23, 26},   {24, 32},   {25, 29},   {26, 33},   {27, 30},   {28, 38},   {29, 35},   {30, 36},
    {31, 37},   {33, 47},   {34, 44},   {35, 11},   {36, 7},    {37, 12},   {39, 8},    {40, 9},
    {41, 13},   {42, 10},   {43, 21},   {44, 17},   {45, 22},   {46, 18},   {47, 19},   {48, 23},
    {49, 20},   {50, 48},   {51, 45},   {52, 49},   {53, 46},   {54, 69},   {55, 70},   {56, 54},
    {57, 53},   {60, 0},    {61, 50},   {62, 60},   {63, 59},   {70, 43},   {71, 42},   {72, 58},
    {73, 55},   {74, 41},   {75, 56},   {76, 61},   {77, 62},   {78, 63},   {80, 57},   {81, 39},
    {82, 5},    {83, 6},    {84, 14},   {85, 40},   {86, 15},   {87, 16},   {88, 24},   {89, 232},
    {90, 233},  {91, 266},  {93, 246},  {94, 260},  {95, 239},  {102, 234}, {103, 240}, {104, 238},
    {105, 237}, {106, 245}, {107, 244}, {108, 248}, {109, 249}, {110, 250}, {111, 251}, {112, 255},
    {113, 256}, {114, 257}, {115, 258}, {116, 259}, {117, 264}, {118, 265}, {119, 84},
};
static_assert(std::size(kControlChangeTable) == 95, "the control-change table has 95 pairs");

// Parameters whose controller value runs backwards (0 selects the last entry).
bool isInverted(int32_t id) { return id == 27 || id == 89; }
// Parameters after whose write the panel rebuilds its tempo-sync controls.
bool changesTempoSyncLayout(int32_t id) { return id == 26 || id == 88 || id == 254; }

}  // namespace

void AppEnvironment::setup(float sampleRate) {
    static std::once_flag once;
    std::call_once(once, [sampleRate] {
        gAppEnvironment = new AppEnvironment(sampleRate);
        Y3Parse::prepareInstance();
        Y3Parse::sharedInstance().fetch();
        // The edit buffer lives in a layer above this one: the start-up prepares it right after
        // this call (it resets the parameters to their defaults and sets up the scale host).
    });
}

AppEnvironment::AppEnvironment(float sampleRate)
    : AppEnvironment(sampleRate, QZEventNotifier::sharedInstance().getEventQueue()) {}

AppEnvironment::AppEnvironment(float sampleRate, MessageQueue* messageQueue)
    : mHost(platform::MakeForkExcluded<SynthHost>(sampleRate)) {  // what the render thread writes
    for (auto& slot : mWaitingControl) slot.store(kNoValue, std::memory_order_relaxed);
    buildControlChangeMap();
    mHost->setMessageQueue(messageQueue);
    // A program load's all notes off clears the key states too, so a key task still waiting
    // cannot light a key again that the load silenced.
    mHost->setAllKeysOffHandler([this] {
        releaseAllKeys();
        updateLitKeys();
    });
    // A request whose post found the main queue full is brought over once the loop notices.
    mAfterDroppedPost = std::make_shared<std::function<void()>>([this] {
        applyWaitingControlChanges();
        updateLitKeys();
    });
    platform::mainQueue().addDroppedPostHandler(mAfterDroppedPost);
}

AppEnvironment::~AppEnvironment() = default;

void AppEnvironment::buildControlChangeMap() {
    mControlChangeMap.clear();
    for (const auto& [controller, id] : kControlChangeTable) {
        if (controller == 64 || controller > 122) continue;
        mControlChangeMap[controller] = id;
    }
}

int32_t AppEnvironment::mappedParameter(int32_t controller) const {
    const auto it = mControlChangeMap.find(controller);
    return it == mControlChangeMap.end() ? -1 : it->second;
}

void AppEnvironment::renderAudio(uint64_t hostTime, std::span<float* const> /*inputs*/,
                                 std::span<float* const> outputs, uint32_t frames) {
    if (outputs.size() < 2 || !mHost) return;
    const vex::StereoBuffer buffer{outputs[0], outputs[1]};
    mHost->render(hostTime, &buffer, frames);
}

void AppEnvironment::handleHostMidi(int32_t sampleOffset, std::span<const uint8_t> bytes) {
    handleMessage(bytes, true, 0, sampleOffset);
}

void AppEnvironment::handleMidiInput(const void* /*source*/, uint64_t hostTime, const uint8_t* bytes,
                                     std::size_t count) {
    if (bytes == nullptr || count == 0) return;
    handleMessage(std::span<const uint8_t>(bytes, count), false, hostTime, 0);
}

template <typename F>
void AppEnvironment::requestMainTask(std::atomic<bool>& posted, F&& task) noexcept {
    // Sequentially consistent, like the task's own lowering of the flag and its reads: a writer
    // that finds a task waiting has stored its value before that task reads it.
    if (posted.exchange(true, std::memory_order_seq_cst)) return;  // one is waiting: it sees ours
    // A full ring: withdraw the request, so that the next message asks again.
    if (!platform::mainQueue().postRealtime(std::forward<F>(task))) posted.store(false, std::memory_order_release);
}

// Runs on the delivering thread (main, MIDI or audio); hands over to the main queue through its
// real-time path, which neither locks nor allocates.
void AppEnvironment::handleMessage(std::span<const uint8_t> bytes, bool fromHost, uint64_t hostTime,
                                   int32_t sampleOffset) {
    SynthHost* host = mHost.get();
    if (host == nullptr || bytes.empty()) return;
    const uint8_t status = bytes[0];
    if (bytes.size() == 3 && status >= 0xB0 && status <= 0xBF) {
        const int32_t channel = status & 0x0F;
        const int32_t receive = host->midiChannel();
        const bool channelPasses = fromHost || receive == -1 || receive == channel;
        const int32_t id = mappedParameter(bytes[1]);
        if (channelPasses && id >= 0 && id < vex::kNumParameters) {
            mWaitingControl[static_cast<std::size_t>(id)].store(static_cast<int16_t>(bytes[2]),
                                                                std::memory_order_seq_cst);
            requestMainTask(mControlTaskPosted, [this] { applyWaitingControlChanges(); });
            return;
        }
    }
    const bool accepted = fromHost ? host->queueMidiAtOffset(sampleOffset, bytes, false)
                                   : host->queueMidiAtTime(hostTime, bytes, false);
    if (!accepted || bytes.size() != 3) return;
    if (status >= 0x80 && status <= 0x9F) {
        noteKeyState(bytes[1] & 0x7F, status >= 0x90 ? bytes[2] : 0);
    } else if (const uint8_t controller = bytes[1] & 0x7F;  // as the engine reads it
               status >= 0xB0 && status <= 0xBF && (controller == 120 || controller >= 123)) {
        // All sound off or all notes off: the sound stops, so do the lit keys.
        releaseAllKeys();
    }
}

namespace {

// A note's waiting key state (see mKeyState): the all-keys-off count it follows, d key-offs, then
// u key-ons.
constexpr uint32_t kMostKeyCount = 255;
constexpr uint64_t keyState(uint32_t allOff, uint32_t offs, uint32_t ons) {
    return (uint64_t{allOff} << 32) | (uint64_t{offs} << 16) | ons;
}
constexpr uint32_t keyAllOff(uint64_t state) { return static_cast<uint32_t>(state >> 32); }
constexpr uint32_t keyOffs(uint64_t state) { return static_cast<uint32_t>(state >> 16) & 0xFFFF; }
constexpr uint32_t keyOns(uint64_t state) { return static_cast<uint32_t>(state) & 0xFFFF; }
// Whether all-keys-off count `a` came after `b` (counts wrap).
constexpr bool laterAllOff(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) > 0; }

}  // namespace

void AppEnvironment::noteKeyState(uint8_t note, uint8_t velocity) noexcept {
    static_assert(std::atomic<uint64_t>::is_always_lock_free, "the key states are lock-free");
    const uint32_t allOff = mAllKeysOffCount.load(std::memory_order_seq_cst);
    std::atomic<uint64_t>& state = mKeyState[note & 0x7F];
    uint64_t previous = state.load(std::memory_order_relaxed);
    for (;;) {
        uint32_t after = keyAllOff(previous), offs = keyOffs(previous), ons = keyOns(previous);
        if (laterAllOff(allOff, after)) {  // all keys went off since: what waited is void
            after = allOff;
            offs = ons = 0;
        }
        if (velocity != 0) {
            ons = std::min(ons + 1, kMostKeyCount);
        } else if (ons > 0) {
            --ons;  // takes back a waiting key-on
        } else {
            offs = std::min(offs + 1, kMostKeyCount);
        }
        if (state.compare_exchange_weak(previous, keyState(after, offs, ons), std::memory_order_seq_cst,
                                        std::memory_order_relaxed)) {
            break;
        }
    }
    requestMainTask(mKeyTaskPosted, [this] { updateLitKeys(); });
}

void AppEnvironment::releaseAllKeys() noexcept {
    // Every note's waiting state now follows an older count, which voids it.
    mAllKeysOffCount.fetch_add(1, std::memory_order_seq_cst);
    requestMainTask(mKeyTaskPosted, [this] { updateLitKeys(); });
}

void AppEnvironment::applyWaitingControlChanges() {
    // Lowered before the slots are read: a value stored after its slot was read asks again.
    mControlTaskPosted.store(false, std::memory_order_seq_cst);
    for (int32_t id = 0; id < vex::kNumParameters; ++id) {
        const int16_t data =
            mWaitingControl[static_cast<std::size_t>(id)].exchange(kNoValue, std::memory_order_seq_cst);
        if (data != kNoValue) applyMappedControlChange(id, static_cast<uint8_t>(data));
    }
}

void AppEnvironment::updateLitKeys() {
    // Lowered before the states are read: a change made after its state was read asks again.
    mKeyTaskPosted.store(false, std::memory_order_seq_cst);
    const uint32_t allOff = mAllKeysOffCount.load(std::memory_order_seq_cst);
    if (allOff != mAllKeysOffShown) {
        mAllKeysOffShown = allOff;
        postAllKeysOff();
    }
    for (int note = 0; note < kNotes; ++note) {
        std::atomic<uint64_t>& state = mKeyState[static_cast<std::size_t>(note)];
        uint64_t taken = state.load(std::memory_order_seq_cst);
        for (;;) {
            const uint32_t after = keyAllOff(taken);
            // Nothing waits, or what waits follows an all-keys-off read after ours: the pass that
            // request asked for shows it, after that all-keys-off.
            if ((keyOffs(taken) == 0 && keyOns(taken) == 0) || laterAllOff(after, allOff)) break;
            if (state.compare_exchange_weak(taken, keyState(after, 0, 0), std::memory_order_seq_cst,
                                            std::memory_order_seq_cst)) {
                // What came before the last all-keys-off is void (that one cleared the keys).
                if (after == allOff) {
                    for (uint32_t i = 0; i < keyOffs(taken); ++i) postKeyNotification(static_cast<uint8_t>(note), 0);
                    for (uint32_t i = 0; i < keyOns(taken); ++i) postKeyNotification(static_cast<uint8_t>(note), 127);
                }
                break;
            }
        }
    }
}

void AppEnvironment::applyMappedControlChange(int32_t parameterId, uint8_t data) {
    SynthHost* host = mHost.get();
    if (host == nullptr) return;
    float value = static_cast<float>(data) * 0.007874016f;  // 1/127 in single precision
    if (isInverted(parameterId)) value = 1.0f - value;
    host->setParameter(parameterId, value);
    if (changesTempoSyncLayout(parameterId)) {
        platform::NotificationCenter::defaultCenter().post(kNotificationOfChangedProgram);
    }
}

void AppEnvironment::postAllKeysOff() {
    platform::NotificationCenter::defaultCenter().post(kNotificationOfAllKeyOffFromMIDI);
}

void AppEnvironment::postKeyNotification(uint8_t note, uint8_t velocity) {
    platform::UserInfo info;
    info.set("noteNumber", static_cast<int64_t>(note));
    platform::NotificationCenter::defaultCenter().post(
        velocity != 0 ? kNotificationOfKeyOnFromMIDI : kNotificationOfKeyOffFromMIDI, nullptr, std::move(info));
}
