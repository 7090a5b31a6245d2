/*
 * Plays a MidiFileSong as a source of a MidiSystem. start reads the song if needed, registers the
 * source and, when threaded, starts a thread. A first connection (through sourceInUse) or the
 * owner's play call fixes the start time. After that, nextDueTicks and pump send each group of
 * same-time events as one packet list stamped with its host time. mMutex guards mNext, mStartTicks
 * and mQuit, which the thread, pump and play share. mWake wakes the thread for play and stop.
 */
#include "platform/midi/MidiFilePlayer.h"
#include "platform/foundation/ThreadStart.h"

#include "platform/foundation/HostClock.h"

#include <chrono>
#include <limits>
#include <vector>

namespace platform {

MidiFilePlayer::MidiFilePlayer(std::string path) : MidiFilePlayer(std::move(path), Options{}) {}

MidiFilePlayer::MidiFilePlayer(std::string path, Options options) : mPath(std::move(path)), mOptions(options) {}

MidiFilePlayer::MidiFilePlayer(std::string path, MidiFileSong song, Options options)
    : mPath(std::move(path)), mOptions(options), mSong(std::move(song)), mLoaded(true) {}

// Joins the thread and removes the source before any member is destroyed.
MidiFilePlayer::~MidiFilePlayer() { stop(); }

bool MidiFilePlayer::start(MidiSystem& system, const std::string&) {
    if (!mLoaded && !MidiFileReader::load(mPath, mSong, mError)) return false;
    mSystem = &system;
    // The source is named after the last path component: "/songs/a.mid" gives "MIDI File a.mid".
    std::string base = mPath.substr(mPath.find_last_of('/') == std::string::npos ? 0 : mPath.find_last_of('/') + 1);
    mSource = system.addSource(this, "MIDI File " + base);
    if (mOptions.threaded) mThread = std::thread([this] {
        platform::threadStarted();
        threadMain();
    });
    return true;
}

void MidiFilePlayer::stop() {
    {
        std::lock_guard lock(mMutex);
        // Set under the lock so the thread cannot miss it between checking mQuit and starting to
        // wait.
        mQuit = true;
    }
    mWake.notify_all();
    if (mThread.joinable()) mThread.join();
    // Removed only after the join, so the thread cannot deliver from a source that is gone.
    if (mSystem && mSource) mSystem->removeEndpoint(mSource);
    mSource = 0;
    mSystem = nullptr;
}

void MidiFilePlayer::sourceInUse(MidiEndpointRef source, bool inUse) {
    // Only a connection of this source starts the song, and only while it is not playing. With the
    // default 0.25 s, the first tick falls a quarter second after the connection.
    if (!mOptions.startOnConnect || !inUse || source != mSource || playing()) return;
    play(hostTimeNow() + secondsToHostTicks(mOptions.leadInSeconds));
}

void MidiFilePlayer::play(uint64_t startTicks) {
    {
        std::lock_guard lock(mMutex);
        if (mPlaying.load()) return;
        mStartTicks = startTicks;
        mNext = 0;
        mPlaying.store(true, std::memory_order_release);
        // An empty song counts as finished as soon as it plays.
        if (mSong.events.empty()) mFinished.store(true, std::memory_order_release);
    }
    mWake.notify_all();
}

uint64_t MidiFilePlayer::nextDueTicks() const {
    std::lock_guard lock(mMutex);
    if (!mPlaying.load() || mNext >= mSong.events.size()) return std::numeric_limits<uint64_t>::max();
    uint64_t offset = nanosToHostTicks(mSong.events[mNext].timeNanos);
    // When start plus offset would overflow, UINT64_MAX is returned instead of a wrapped time, and
    // callers read that as nothing due.
    return offset > std::numeric_limits<uint64_t>::max() - mStartTicks ? std::numeric_limits<uint64_t>::max()
                                                                       : mStartTicks + offset;
}

std::size_t MidiFilePlayer::pump(uint64_t nowTicks) {
    std::size_t sent = 0;
    std::vector<MidiPacket> packets;
    for (;;) {
        uint64_t due = nextDueTicks();
        if (due == std::numeric_limits<uint64_t>::max() || due > nowTicks) break;
        // Every message of this moment in one packet list.
        std::size_t first, last;
        {
            std::lock_guard lock(mMutex);
            // mNext moves past the group under the lock, and delivery happens after the lock is
            // released, so read procedures never run with mMutex held.
            first = mNext;
            last = first;
            uint64_t t = mSong.events[first].timeNanos;
            while (last < mSong.events.size() && mSong.events[last].timeNanos == t) ++last;
            mNext = last;
        }
        packets.clear();
        for (std::size_t i = first; i < last; ++i) {
            const auto& ev = mSong.events[i];
            // The packets point into mSong's bytes without copying and carry the group's due time,
            // not nowTicks.
            packets.push_back(MidiPacket{due, uint32_t(ev.bytes.size()), ev.bytes.data()});
        }
        if (mSystem) mSystem->deliver(mSource, MidiPacketList{packets.data(), uint32_t(packets.size())});
        sent += last - first;
        if (last >= mSong.events.size()) mFinished.store(true, std::memory_order_release);
    }
    return sent;
}

void MidiFilePlayer::threadMain() {
    for (;;) {
        // nextDueTicks takes mMutex itself, so it has to be called before the lock below.
        uint64_t due = nextDueTicks();
        {
            std::unique_lock lock(mMutex);
            if (mQuit) return;
            if (due == std::numeric_limits<uint64_t>::max()) {
                // Not playing yet, or done: sleep until play() or stop().
                if (mPlaying.load() && mNext >= mSong.events.size()) {
                    // Everything has been sent, and play ignores calls while playing, so only stop
                    // ends this wait.
                    mWake.wait(lock, [this] { return mQuit; });
                } else {
                    mWake.wait(lock, [this] { return mQuit || mPlaying.load(); });
                }
                continue;
            }
            uint64_t now = hostTimeNow();
            if (due > now) {
                // Asleep until the next message is due (stop() wakes it earlier); a long gap is
                // slept in steps of a minute at most so the wait stays within its clock's range.
                auto wait = std::chrono::nanoseconds(std::min<uint64_t>(hostTicksToNanos(due - now), 60'000'000'000));
                mWake.wait_for(lock, wait, [this] { return mQuit; });
                continue;
            }
        }
        // pump locks mMutex itself, so it runs unlocked. After a late wake-up it sends every group
        // that is due, not only the first.
        pump(hostTimeNow());
    }
}

}  // namespace platform
