#include "platform/midi/JackMidiDriver.h"
#include "platform/audio/JackStatus.h"
#include "platform/memory/ForkExcludedMemory.h"
#include "platform/foundation/ThreadStart.h"

#include "platform/foundation/HostClock.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <new>
#include <utility>

namespace platform {
namespace {
// The JACK library prints its connection attempts; a missing server is an ordinary case here.
void silentJackMessages(const char*) {}
}  // namespace

JackMidiDriver::~JackMidiDriver() { stop(); }

bool JackMidiDriver::start(MidiSystem& system, const std::string& clientName) {
    jack_set_error_function(silentJackMessages);
    jack_set_info_function(silentJackMessages);
    // The caller's string hears about this start only: it need not outlive it.
    std::string* const failure = std::exchange(mStartFailure, nullptr);
    // Said, and given to the caller; the driver is then left out (stop() undoes what was set up).
    const auto fail = [failure](const std::string& why) {
        std::fprintf(stderr, "veldrin: JACK MIDI: %s\n", why.c_str());
        if (failure) *failure = why;
        return false;
    };
    jack_status_t status;
    std::string name = clientName + " MIDI";
    mClient = jack_client_open(name.c_str(), JackNoStartServer, &status);
    if (!mClient) {
        // No server is an ordinary case; anything else is said.
        return JackServerNotRunning(status) ? false : fail(JackOpenFailure(status));
    }
    try {
        mRing = MakeForkExcluded<std::array<Slot, kRingSize>>();  // written every period
    } catch (const std::bad_alloc&) {
        return fail("no memory for its event ring" + AddressSpaceLimitNote());
    }
    mSampleRate = double(jack_get_sample_rate(mClient));
    // Active first, port second: the port shows only once it can take a connection.
    jack_set_thread_init_callback(mClient, [](void*) { platform::threadStarted(); }, nullptr);
    jack_set_xrun_callback(
        mClient, [](void* self) { static_cast<JackMidiDriver*>(self)->mXrun.store(true, std::memory_order_relaxed); return 0; },
        this);
    const bool active =
        jack_set_process_callback(mClient, &JackMidiDriver::process, this) == 0 && jack_activate(mClient) == 0;
    _jack_port* port =
        active ? jack_port_register(mClient, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0) : nullptr;
    if (!port) {
        if (active) jack_deactivate(mClient);
        jack_client_close(mClient);
        mClient = nullptr;
        return fail(active ? "its MIDI port could not be registered" : "it could not be activated");
    }
    mPort.store(port, std::memory_order_release);
    mSystem = &system;
    mSource = system.addSource(this, name);
    mQuit.store(false);
    mDropReported = false;
    std::string why;
    const bool started = startThread(
        mThread,
        [this] {
            platform::threadStarted();
            while (!mQuit.load()) {
                drain();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        },
        &why);
    if (!started) return fail("its thread could not start: " + why);
    return true;
}

void JackMidiDriver::stop() {
    if (mClient) {
        jack_deactivate(mClient);  // no process callback runs after this
        jack_client_close(mClient);
        mClient = nullptr;
        mPort.store(nullptr, std::memory_order_relaxed);
    }
    mQuit.store(true);
    if (mThread.joinable()) mThread.join();
    if (mSystem && mSource) mSystem->removeEndpoint(mSource);
    mSource = 0;
    mSystem = nullptr;
}

int JackMidiDriver::process(uint32_t frames, void* arg) {
    auto* self = static_cast<JackMidiDriver*>(arg);
    _jack_port* port = self->mPort.load(std::memory_order_acquire);
    if (!port) return 0;  // active, port not registered yet
    const uint64_t now = hostTimeNow();
    const uint64_t cycleStart = self->cycleStartTime(jack_last_frame_time(self->mClient), frames, now);
    void* buffer = jack_port_get_buffer(port, frames);
    const uint32_t count = jack_midi_get_event_count(buffer);
    for (uint32_t i = 0; i < count; ++i) {
        jack_midi_event_t ev;
        if (jack_midi_event_get(&ev, buffer, i) != 0) continue;
        const uint64_t head = self->mHead.load(std::memory_order_relaxed);
        const bool marksWait = self->mMarksMade.load(std::memory_order_relaxed) !=
                               self->mMarksDelivered.load(std::memory_order_acquire);
        const bool room = head - self->mTail.load(std::memory_order_acquire) < kRingSize;
        // Never earlier than a stamp already given: the order of arrival is kept.
        const uint64_t time =
            std::max(cycleStart + secondsToHostTicks(double(ev.time) / self->mSampleRate), self->mLastStamp);
        self->mLastStamp = time;
        if (ev.size == 0 || ev.size > kMaxEventBytes || !room || marksWait) {
            if (!self->mark(ev.buffer, ev.size, time)) self->mDropped.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        Slot& slot = (*self->mRing)[head & (kRingSize - 1)];
        slot.time = time;
        slot.length = uint32_t(ev.size);
        for (std::size_t k = 0; k < ev.size; ++k) slot.bytes[k] = ev.buffer[k];
        self->mHead.store(head + 1, std::memory_order_release);
    }
    return 0;
}

uint64_t JackMidiDriver::cycleStartTime(uint32_t frameTime, uint32_t frames, uint64_t now) {
    // The window over which the smallest lateness is caught up with.
    constexpr uint32_t kWindowCycles = 4;
    const uint64_t windowTicks = secondsToHostTicks(0.05);
    const auto anchorAt = [&](uint64_t time) {
        mAnchorFrame = mCycleFrame;
        mAnchorTime = time;
        mWindowStart = now;
        mWindowCycles = 0;
        mWindowLateness = UINT64_MAX;
    };
    const bool xrun = mXrun.exchange(false, std::memory_order_relaxed);
    const bool continuous = mClockAnchored && frameTime == mNextFrameTime && !xrun;
    // Counted on from the last cycle (after a break too: the anchor starts over there anyway).
    if (mClockAnchored) mCycleFrame += mLastCycleFrames;
    mNextFrameTime = frameTime + frames;
    mLastCycleFrames = frames;
    if (!continuous) {
        mClockAnchored = true;
        anchorAt(now);
        return now;
    }
    const uint64_t predicted =
        mAnchorTime + secondsToHostTicks(double(mCycleFrame - mAnchorFrame) / mSampleRate);
    if (now < predicted) {
        // Woke earlier than foreseen: the cycle began no later than now.
        anchorAt(now);
        return now;
    }
    mWindowLateness = std::min(mWindowLateness, now - predicted);
    if (++mWindowCycles >= kWindowCycles && now - mWindowStart >= windowTicks) {
        // No callback of the window woke earlier than this much after its cycle's foreseen start.
        anchorAt(predicted + mWindowLateness);
        return mAnchorTime;
    }
    return predicted;
}

bool JackMidiDriver::mark(const uint8_t* bytes, std::size_t size, uint64_t time) {
    if (bytes == nullptr || size != 3) return false;
    const std::size_t channel = bytes[0] & 0x0F;
    const uint8_t kind = bytes[0] & 0xF0;
    const uint8_t data1 = bytes[1] & 0x7F;
    const uint8_t data2 = bytes[2] & 0x7F;
    const auto markEnd = [&](EndMark end) {
        changeChannelMarks(channel, [&](uint32_t word) { return word | (uint32_t{1} << end); });
    };
    switch (soundEndingOf(bytes, 3)) {
        case SoundEnding::NoteOff: {
            // Counted before the bit shows: the drain thread that sees the bit finds the count
            // (or a later pass does).
            std::atomic<uint8_t>& count = mNoteOffCounts[channel * 128 + data1];
            uint8_t was = count.load(std::memory_order_relaxed);
            while (was < kMaxNoteOffCount &&
                   !count.compare_exchange_weak(was, uint8_t(was + 1), std::memory_order_acq_rel)) {
            }
            mNoteOffMarks[channel * 2 + data1 / 64].fetch_or(uint64_t{1} << (data1 % 64), std::memory_order_acq_rel);
            break;
        }
        case SoundEnding::AllNotesOff:
        case SoundEnding::AllSoundOff: {
            const EndMark end = soundEndingOf(bytes, 3) == SoundEnding::AllNotesOff ? kAllNotesOffMark : kAllSoundOffMark;
            // Every note of the channel stops and its wheel is centred: its note-offs and bend
            // marked before are not needed. The bend goes in the same step as the flag is set.
            changeChannelMarks(channel, [&](uint32_t word) { return (word | (uint32_t{1} << end)) & ~kBendBits; });
            mNoteOffMarks[channel * 2].store(0, std::memory_order_release);
            mNoteOffMarks[channel * 2 + 1].store(0, std::memory_order_release);
            for (std::size_t note = 0; note < 128; ++note) {
                mNoteOffCounts[channel * 128 + note].store(0, std::memory_order_release);
            }
            break;
        }
        case SoundEnding::DamperUp: markEnd(kDamperUpMark); break;
        case SoundEnding::ResetControllers: markEnd(kResetControllersMark); break;
        case SoundEnding::None:
            if (kind == 0xE0) {
                const uint32_t bend = kBendMarked | ((data1 | (uint32_t{data2} << 7)) << kBendShift);
                changeChannelMarks(channel, [&](uint32_t word) { return (word & ~kBendBits) | bend; });
            } else if (kind == 0xB0 && data1 < 120 && data1 != 64) {
                // The value before the flag: the drain thread that sees the flag reads this value
                // or a newer one.
                mControllerValues[channel * 128 + data1].store(data2, std::memory_order_release);
                mControllerMarks[channel * 2 + data1 / 64].fetch_or(uint64_t{1} << (data1 % 64),
                                                                     std::memory_order_acq_rel);
            } else {
                return false;
            }
            break;
    }
    if (time > mMarkTime.load(std::memory_order_relaxed)) mMarkTime.store(time, std::memory_order_relaxed);
    // Counted after the mark shows: the drain thread that sees the count sees the mark.
    mMarksMade.fetch_add(1, std::memory_order_acq_rel);
    return true;
}

template <typename Change>
void JackMidiDriver::changeChannelMarks(std::size_t channel, Change&& change) {
    std::atomic<uint32_t>& marks = mChannelMarks[channel];
    uint32_t word = marks.load(std::memory_order_relaxed);
    while (!marks.compare_exchange_weak(word, change(word), std::memory_order_acq_rel)) {
    }
}

void JackMidiDriver::drain() {
    // The count first: the ring read below then holds everything received before those marks.
    const uint64_t made = mMarksMade.load(std::memory_order_acquire);
    uint64_t tail = mTail.load(std::memory_order_relaxed);
    const uint64_t head = mHead.load(std::memory_order_acquire);
    while (tail != head) {
        const Slot& slot = (*mRing)[tail & (kRingSize - 1)];
        mSystem->deliverBytes(mSource, slot.time, slot.bytes.data(), slot.length);
        if (slot.time > mLastDeliveredTime) mLastDeliveredTime = slot.time;
        ++tail;
        mTail.store(tail, std::memory_order_release);
    }
    if (made != mMarksDelivered.load(std::memory_order_relaxed)) {
        deliverMarks();
        // Marks made after the count was read keep the other events out until the next pass.
        mMarksDelivered.store(made, std::memory_order_release);
    }
    const uint64_t dropped = mDropped.load(std::memory_order_relaxed);
    if (dropped > 0 && !mDropReported) {
        mDropReported = true;
        std::fprintf(stderr,
                     "veldrin: JACK MIDI input fell behind: %llu events dropped (note-offs and other messages that "
                     "end a sound are kept)\n",
                     static_cast<unsigned long long>(dropped));
    }
}

void JackMidiDriver::deliverMark(uint8_t status, uint8_t data1, uint8_t data2, uint64_t time) {
    const uint8_t bytes[3] = {status, data1, data2};
    mSystem->deliverBytes(mSource, time, bytes, 3);
}

void JackMidiDriver::deliverMarks() {
    // Never earlier than what was delivered before: a receiver that plays by time stamp must not
    // play a mark ahead of an event that arrived before it (a note-on late in its period is
    // stamped up to a period ahead).
    const uint64_t time = std::max(mMarkTime.load(std::memory_order_relaxed), mLastDeliveredTime);
    mLastDeliveredTime = time;
    for (std::size_t channel = 0; channel < kChannels; ++channel) {
        // The end flags and the bend in one step (see the top of the header).
        const uint32_t marks = mChannelMarks[channel].exchange(0, std::memory_order_acq_rel);
        if (mAfterChannelTaken) mAfterChannelTaken(*this, channel);
        const auto control = static_cast<uint8_t>(0xB0 | channel);
        const auto deliverEnd = [&](EndMark kind, uint8_t controller) {
            if ((marks & (uint32_t{1} << kind)) != 0) deliverMark(control, controller, 0, time);
        };
        deliverEnd(kAllSoundOffMark, 120);
        deliverEnd(kAllNotesOffMark, 123);
        for (std::size_t word = channel * 2; word < channel * 2 + 2; ++word) {
            const uint64_t notes = mNoteOffMarks[word].exchange(0, std::memory_order_acq_rel);
            for (uint64_t left = notes; left != 0; left &= left - 1) {
                const auto note = static_cast<uint8_t>((word % 2) * 64 + static_cast<std::size_t>(std::countr_zero(left)));
                // Each note-off as if it had come alone (a note held twice is released twice).
                const uint8_t count = mNoteOffCounts[channel * 128 + note].exchange(0, std::memory_order_acq_rel);
                for (uint8_t k = 0; k < count; ++k) deliverMark(static_cast<uint8_t>(0x80 | channel), note, 64, time);
            }
        }
        deliverEnd(kResetControllersMark, 121);
        deliverEnd(kDamperUpMark, 64);
        for (std::size_t word = channel * 2; word < channel * 2 + 2; ++word) {
            const uint64_t controllers = mControllerMarks[word].exchange(0, std::memory_order_acq_rel);
            for (uint64_t left = controllers; left != 0; left &= left - 1) {
                const auto controller =
                    static_cast<uint8_t>((word % 2) * 64 + static_cast<std::size_t>(std::countr_zero(left)));
                const uint8_t value = mControllerValues[channel * 128 + controller].load(std::memory_order_acquire);
                deliverMark(control, controller, value, time);
            }
        }
        if ((marks & kBendMarked) != 0) {
            const uint32_t bend = (marks >> kBendShift) & 0x3FFF;
            deliverMark(static_cast<uint8_t>(0xE0 | channel), static_cast<uint8_t>(bend & 0x7F),
                        static_cast<uint8_t>((bend >> 7) & 0x7F), time);
        }
    }
}

}  // namespace platform
