#pragma once
// Standard MIDI files: reading Format 0 and Format 1 files into one time-ordered list of
// messages with their times in nanoseconds from the start of the song.
//
// Times follow the file's division: ticks per quarter note with the tempo map (set-tempo meta
// events from any track, 120 bpm until the first), or SMPTE frames and ticks per frame.
// Running status is honoured inside each track (a meta or system-exclusive event cancels it).
// Channel messages, system exclusive (0xF0 events get their 0xF0 back; 0xF7 escapes are passed
// as they stand) are kept; meta events are consumed. Messages at the same time keep the order of
// their tracks, then their order within a track.
//
// A file that is not a MIDI file, is cut short, or breaks the format is refused with a one-line
// error; nothing is thrown. load() names the path and the reason: "MIDI file <path>: <reason>"
// (a system error such as "No such file or directory", or what breaks the format). It reads
// regular files only: a directory, a FIFO, a device or a socket is refused by its kind before
// it is opened for reading ("it is a socket, not a regular file"), so nothing waits for a writer.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct MidiFileEvent {
    uint64_t timeNanos = 0;
    std::vector<uint8_t> bytes;
};

struct MidiFileSong {
    int format = 0;
    int trackCount = 0;
    std::vector<MidiFileEvent> events;  // in time order
    uint64_t lengthNanos = 0;           // time of the last event of any kind (end-of-track included)
};

class MidiFileReader {
public:
    static constexpr std::size_t kMaxFileBytes = 32u * 1024u * 1024u;
    static constexpr std::size_t kMaxSysexBytes = 64u * 1024u;  // longer ones are dropped

    // False with a message in error when the bytes are not a playable MIDI file.
    static bool parse(const uint8_t* data, std::size_t size, MidiFileSong& song, std::string& error);
    // Reads and parses the file; false with the one-line message in error when it cannot be played.
    static bool load(const std::string& path, MidiFileSong& song, std::string& error);
};

}  // namespace platform
