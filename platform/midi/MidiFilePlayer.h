#pragma once
// A MIDI source that plays a standard MIDI file in real time.
//
// The file is read when the driver starts (unless the player was given the song read already);
// a file that cannot be read keeps the driver from starting and error() says why. Playback
// begins when the first input port connects to the source, a lead-in after that moment (or,
// with startOnConnect off, when the owner calls play() with the moment it chooses), and each
// message is sent at its own time with that time as its packet's time stamp (host ticks), so a
// receiver can place it exactly. Messages that share a time go out in one packet list.
//
// pump() does the sending for one moment of the host clock; the driver's own thread calls it as
// the messages fall due. A player made with Options::threaded = false has no thread: a test calls
// play() and pump() with the times it chooses.

#include "platform/midi/MidiFile.h"
#include "platform/midi/MidiSystem.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

namespace platform {

class MidiFilePlayer final : public MidiDriver {
public:
    struct Options {
        bool threaded = true;
        double leadInSeconds = 0.25;   // from the first connection to the first tick of the song
        bool startOnConnect = true;    // false: only play() starts the song
    };

    explicit MidiFilePlayer(std::string path);
    MidiFilePlayer(std::string path, Options options);
    // Plays a song its owner has read from the path already (the path names the source).
    MidiFilePlayer(std::string path, MidiFileSong song, Options options);
    ~MidiFilePlayer() override;

    const char* name() const override { return "midi-file"; }
    bool start(MidiSystem& system, const std::string& clientName) override;
    void stop() override;
    void sourceInUse(MidiEndpointRef source, bool inUse) override;

    const std::string& error() const { return mError; }
    MidiEndpointRef source() const { return mSource; }
    const MidiFileSong& song() const { return mSong; }

    // Starts the song with its first tick at the given host time (ignored once playing).
    void play(uint64_t startTicks);
    bool playing() const { return mPlaying.load(std::memory_order_acquire); }
    // Sends every message due at or before nowTicks; returns how many were sent.
    std::size_t pump(uint64_t nowTicks);
    // Host time at which the next message is due, or UINT64_MAX when none is left or not playing.
    uint64_t nextDueTicks() const;
    bool finished() const { return mFinished.load(std::memory_order_acquire); }

private:
    void threadMain();

    std::string mPath;
    Options mOptions;
    std::string mError;
    MidiFileSong mSong;
    bool mLoaded = false;  // mSong holds the song: start() does not read the file
    MidiSystem* mSystem = nullptr;
    MidiEndpointRef mSource = 0;

    mutable std::mutex mMutex;
    std::condition_variable mWake;
    bool mQuit = false;
    std::atomic<bool> mPlaying{false};
    std::atomic<bool> mFinished{false};
    uint64_t mStartTicks = 0;
    std::size_t mNext = 0;
    std::thread mThread;
};

}  // namespace platform
