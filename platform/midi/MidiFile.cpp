/*
 * Reads a Standard MIDI File into a MidiFileSong. Cursor walks a byte range with bounds-checked
 * reads; parseTrack uses one Cursor per MTrk chunk to turn that track's events into RawEvents with
 * absolute ticks. parse checks the MThd header, gathers the RawEvents of every track, merges them
 * by tick and turns each tick into nanoseconds through the tempo map or the SMPTE rate. load
 * checks what the path names, reads the file into memory within the size limit, hands the bytes to
 * parse and rewrites its error so that it names the path.
 */
#include "platform/midi/MidiFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace platform {
namespace {

// One event of one track before merging: its absolute tick, and then a tempo, an end-of-track mark
// or the bytes of a message to send.
struct RawEvent {
    uint64_t tick = 0;
    uint32_t tempo = 0;  // microseconds per quarter note, for set-tempo events; 0 otherwise
    bool endOfTrack = false;
    std::vector<uint8_t> bytes;
};

// Reads forward through a fixed byte range; each read returns false instead of going past the end,
// and the caller turns that into a message.
class Cursor {
public:
    Cursor(const uint8_t* p, std::size_t n) : mP(p), mN(n) {}
    bool atEnd() const { return mPos >= mN; }
    std::size_t left() const { return mN - mPos; }
    bool byte(uint8_t& b) {
        if (mPos >= mN) return false;
        b = mP[mPos++];
        return true;
    }
    bool peek(uint8_t& b) const {
        if (mPos >= mN) return false;
        b = mP[mPos];
        return true;
    }
    // Big-endian unsigned value of count bytes, at most four: 00 00 01 E0 gives 480.
    bool be(int count, uint32_t& v) {
        v = 0;
        for (int i = 0; i < count; ++i) {
            uint8_t b;
            if (!byte(b)) return false;
            v = (v << 8) | b;
        }
        return true;
    }
    // Variable-length quantity: at most four bytes, seven bits each.
    bool vlq(uint32_t& v, bool& tooLong) {
        v = 0;
        tooLong = false;
        for (int i = 0; i < 4; ++i) {
            uint8_t b;
            if (!byte(b)) return false;
            // The high bit of each byte means another follows: 0x81 0x00 gives 1 << 7 | 0 = 128.
            v = (v << 7) | (b & 0x7F);
            if (!(b & 0x80)) return true;
        }
        // The fourth byte still had its high bit set. tooLong lets the caller tell this apart from
        // bytes that ran out.
        tooLong = true;
        return false;
    }
    // Returns a pointer into the range and moves past n bytes, or nullptr without moving when
    // fewer than n remain; nothing is copied.
    const uint8_t* take(std::size_t n) {
        if (n > left()) return nullptr;
        const uint8_t* r = mP + mPos;
        mPos += n;
        return r;
    }

private:
    const uint8_t* mP;
    std::size_t mN;
    std::size_t mPos = 0;
};

// Data bytes that follow a channel status byte.
int dataBytesFor(uint8_t status) {
    // Program change (0xC0) and channel pressure (0xD0) carry one data byte; every other channel
    // kind, such as 0x90, carries two.
    uint8_t kind = status & 0xF0;
    return (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
}

// The Cursor is a copy that covers one track body only. Events are appended to out in file order.
// The first malformed event sets error, prefixed with the 1-based track number, and returns false
// with out partly filled. running holds the last channel status byte, so an event that starts with
// a data byte reuses it.
bool parseTrack(Cursor c, int track, std::vector<RawEvent>& out, std::string& error) {
    const std::string where = "MIDI file: track " + std::to_string(track + 1) + ": ";
    uint64_t tick = 0;
    uint8_t running = 0;
    while (!c.atEnd()) {
        uint32_t delta;
        bool tooLong;
        if (!c.vlq(delta, tooLong)) {
            error = where + (tooLong ? "delta time longer than four bytes" : "cut short in a delta time");
            return false;
        }
        // Deltas add up to the absolute tick; 64 bits keep a long run of four-byte deltas from
        // wrapping.
        tick += delta;
        uint8_t first;
        if (!c.peek(first)) {
            error = where + "cut short after a delta time";
            return false;
        }
        RawEvent ev;
        ev.tick = tick;
        if (first == 0xFF) {
            // Consumes the 0xFF that peek only looked at.
            c.byte(first);
            uint8_t type;
            uint32_t len;
            if (!c.byte(type) || !c.vlq(len, tooLong)) {
                error = where + "cut short in a meta event";
                return false;
            }
            const uint8_t* payload = c.take(len);
            if (!payload) {
                error = where + "meta event runs past the end of the track";
                return false;
            }
            // A meta event cancels running status, so a data byte that follows it without a status
            // byte is refused.
            running = 0;
            if (type == 0x51) {
                if (len != 3) {
                    error = where + "set-tempo event without three data bytes";
                    return false;
                }
                // Three bytes, big-endian, giving microseconds per quarter note; 500000 is 120
                // bpm.
                uint32_t us = (uint32_t(payload[0]) << 16) | (uint32_t(payload[1]) << 8) | payload[2];
                // With zero, every later tick would map to the same moment.
                if (us == 0) {
                    error = where + "tempo of zero";
                    return false;
                }
                ev.tempo = us;
                out.push_back(std::move(ev));
            } else if (type == 0x2F) {
                ev.endOfTrack = true;
                out.push_back(std::move(ev));
                return true;  // anything after the end of the track is ignored
            }
            // Every other meta type is consumed and dropped.
            continue;
        }
        if (first == 0xF0 || first == 0xF7) {
            c.byte(first);
            uint32_t len;
            if (!c.vlq(len, tooLong)) {
                error = where + "cut short in a system-exclusive length";
                return false;
            }
            const uint8_t* payload = c.take(len);
            if (!payload) {
                error = where + "system-exclusive event runs past the end of the track";
                return false;
            }
            running = 0;
            // A message that starts with 0xF0 gets its 0xF0 back in front of the payload, while an
            // 0xF7 escape is sent as its payload only. An 0xF0 event of length 5 becomes a 6-byte
            // message.
            std::size_t total = len + (first == 0xF0 ? 1u : 0u);
            // An empty escape, or one over kMaxSysexBytes, is dropped without an error; its bytes
            // have already been skipped.
            if (total == 0 || total > MidiFileReader::kMaxSysexBytes) continue;
            if (first == 0xF0) ev.bytes.push_back(0xF0);
            ev.bytes.insert(ev.bytes.end(), payload, payload + len);
            out.push_back(std::move(ev));
            continue;
        }
        // With no status byte here, the event uses running status.
        uint8_t status = running;
        if (first & 0x80) {
            c.byte(first);
            // 0xF0, 0xF7 and 0xFF were handled above, so a byte from 0xF1 to 0xFE here has no
            // length by which it could be skipped.
            if (first >= 0xF0) {
                error = where + "system message without a length in a track";
                return false;
            }
            status = first;
            running = first;
        } else if (status == 0) {
            error = where + "data byte without a status byte";
            return false;
        }
        ev.bytes.push_back(status);
        // Each data byte must have its high bit clear.
        for (int i = 0; i < dataBytesFor(status); ++i) {
            uint8_t d;
            if (!c.byte(d)) {
                error = where + "cut short inside a channel message";
                return false;
            }
            if (d & 0x80) {
                error = where + "status byte where a data byte belongs";
                return false;
            }
            ev.bytes.push_back(d);
        }
        out.push_back(std::move(ev));
    }
    // A track without its end-of-track event still plays what it holds.
    return true;
}

// Clamps a 128-bit time to UINT64_MAX instead of wrapping, so a very late event keeps its place
// after earlier ones.
uint64_t saturate(unsigned __int128 v) {
    return v > std::numeric_limits<uint64_t>::max() ? std::numeric_limits<uint64_t>::max() : uint64_t(v);
}

}  // namespace

// song and error are reset first, so any failure leaves an empty song.
bool MidiFileReader::parse(const uint8_t* data, std::size_t size, MidiFileSong& song, std::string& error) {
    song = MidiFileSong{};
    error.clear();
    if (!data || size == 0) {
        error = "MIDI file: empty";
        return false;
    }
    if (size > kMaxFileBytes) {
        error = "MIDI file: larger than 32 MiB";
        return false;
    }
    Cursor c(data, size);
    const uint8_t* magic = c.take(4);
    if (!magic || std::string(reinterpret_cast<const char*>(magic), 4) != "MThd") {
        error = "MIDI file: no MThd header (not a standard MIDI file)";
        return false;
    }
    uint32_t headerLen, format, tracks, division;
    // The header length must cover format, track count and division (6 bytes) and fit in what
    // remains, so the three be() calls below cannot run short.
    if (!c.be(4, headerLen) || headerLen < 6 || headerLen > c.left()) {
        error = "MIDI file: header cut short";
        return false;
    }
    c.be(2, format);
    c.be(2, tracks);
    c.be(2, division);
    // The extra bytes of a longer header are skipped.
    c.take(headerLen - 6);
    if (format > 1) {
        error = "MIDI file: format " + std::to_string(format) + " is not supported (only 0 and 1)";
        return false;
    }
    // Format 0 needs exactly one track; format 1 needs at least one.
    if (tracks == 0 || (format == 0 && tracks != 1)) {
        error = "MIDI file: format " + std::to_string(format) + " with " + std::to_string(tracks) + " tracks";
        return false;
    }
    const bool smpte = (division & 0x8000) != 0;
    uint32_t ticksPerQuarter = division;
    uint32_t fps = 0, ticksPerFrame = 0;
    if (smpte) {
        // With SMPTE division the high byte is the frame rate negated as a signed byte, and the
        // low byte is ticks per frame. 0xE728 gives int8 -25, so 25 fps, and 40 ticks per frame.
        fps = uint32_t(-int8_t(division >> 8));
        ticksPerFrame = division & 0xFF;
        if ((fps != 24 && fps != 25 && fps != 29 && fps != 30) || ticksPerFrame == 0) {
            error = "MIDI file: invalid SMPTE division";
            return false;
        }
    } else if (ticksPerQuarter == 0) {
        error = "MIDI file: division of zero ticks per quarter note";
        return false;
    }

    std::vector<RawEvent> all;
    int found = 0;
    // Only MTrk chunks count toward tracks. Other chunks are skipped unread, and chunks after the
    // announced count are never reached.
    while (found < int(tracks)) {
        const uint8_t* id = c.take(4);
        uint32_t len;
        if (!id || !c.be(4, len)) {
            error = "MIDI file: " + std::to_string(tracks) + " tracks announced, " + std::to_string(found) +
                    " found (file cut short)";
            return false;
        }
        const uint8_t* body = c.take(len);
        if (!body) {
            error = "MIDI file: track " + std::to_string(found + 1) + " cut short";
            return false;
        }
        if (std::string(reinterpret_cast<const char*>(id), 4) != "MTrk") continue;  // unknown chunk
        // found is the 0-based index, so messages name track found + 1.
        if (!parseTrack(Cursor(body, len), found, all, error)) return false;
        ++found;
    }
    // Merge the tracks: by tick, ties in track order then in order within the track.
    std::stable_sort(all.begin(), all.end(), [](const RawEvent& a, const RawEvent& b) { return a.tick < b.tick; });

    // Time of a tick = time of the last tempo change + ticks since it at that tempo, computed
    // afresh from each change so that rounding never accumulates.
    uint64_t changeTick = 0, changeNanos = 0;
    // The tempo used until the first set-tempo event.
    uint32_t tempo = 500000;  // 120 bpm
    auto nanosAt = [&](uint64_t tick) -> uint64_t {
        // Done in 128 bits so that dt * tempo * 1000, or dt * 1001 * 1e9, cannot overflow before
        // the division.
        unsigned __int128 dt = tick - changeTick;
        unsigned __int128 ns;
        // SMPTE time ignores tempo: at 25 fps and 40 ticks per frame, 1000 ticks give 1000 * 1e9 /
        // 1000 ns, one second.
        if (smpte) {
            // 29 stands for 30000/1001 frames per second.
            ns = fps == 29 ? dt * 1001u * 1000000000u / (30000u * ticksPerFrame)
                           : dt * 1000000000u / (fps * ticksPerFrame);
        } else {
            // At 480 ticks per quarter and 500000 µs, dt = 960 gives 960 * 500000 * 1000 / 480 =
            // 1000000000 ns, one second after the last change.
            ns = dt * tempo * 1000u / ticksPerQuarter;
        }
        return saturate(ns + changeNanos);
    };
    // Events come in tick order, so each tempo change is applied before any later event is timed.
    for (auto& ev : all) {
        uint64_t t = nanosAt(ev.tick);
        song.lengthNanos = std::max(song.lengthNanos, t);
        if (ev.tempo) {
            // With SMPTE division, tempo events change no times.
            if (!smpte) {
                // The change's own time becomes the new base for later ticks.
                changeNanos = t;
                changeTick = ev.tick;
                tempo = ev.tempo;
            }
            continue;
        }
        // End-of-track marks only extend lengthNanos; they are never sent.
        if (ev.endOfTrack || ev.bytes.empty()) continue;
        song.events.push_back(MidiFileEvent{t, std::move(ev.bytes)});
    }
    song.format = int(format);
    // The announced count, including tracks that held no events.
    song.trackCount = int(tracks);
    return true;
}

namespace {

// Why what the path names is not read as a song: "" for a regular file.
std::string notAFile(mode_t mode) {
    // Returns empty for a regular file, which is what load's callers test for.
    if (S_ISREG(mode)) return {};
    const char* kind = S_ISDIR(mode)                    ? "a directory"
                       : S_ISFIFO(mode)                 ? "a FIFO"
                       : S_ISSOCK(mode)                 ? "a socket"
                       : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
                                                        : "a special file";
    return std::string("it is ") + kind + ", not a regular file";
}

}  // namespace

bool MidiFileReader::load(const std::string& path, MidiFileSong& song, std::string& error) {
    song = MidiFileSong{};
    error.clear();
    const std::string where = "MIDI file " + path + ": ";
    // What the path names is looked at before it is opened for reading: opening a socket fails
    // with a reason that does not say what it is, and opening a FIFO or a device can wait or act.
    // An O_PATH descriptor reads nothing and never waits.
    struct stat st {};
    const int named = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    // The reason comes from errno, such as "No such file or directory". The descriptor is closed
    // when only fstat failed.
    if (named < 0 || ::fstat(named, &st) != 0) {
        error = where + std::strerror(errno);
        if (named >= 0) ::close(named);
        return false;
    }
    ::close(named);
    std::string refusal = notAFile(st.st_mode);
    if (!refusal.empty()) {
        error = where + refusal;
        return false;
    }
    // Opened without waiting, and looked at again: the path may name something else by now.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = where + std::strerror(errno);
        return false;
    }
    std::vector<uint8_t> bytes;
    int failure = 0;
    // A failed fstat goes through failure, so the read loop is skipped and the descriptor is
    // closed below.
    if (::fstat(fd, &st) != 0) {
        failure = errno;
    } else if (!(refusal = notAFile(st.st_mode)).empty()) {
        ::close(fd);
        error = where + refusal;
        return false;
    } else if (std::size_t(st.st_size) > kMaxFileBytes) {
        ::close(fd);
        error = where + "larger than 32 MiB";
        return false;
    }
    // Read to the end (the file may grow meanwhile), at most one byte past the limit.
    uint8_t buffer[16384];
    while (failure == 0) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            // A read cut short by a signal is retried; any other error ends the loop with its
            // errno.
            if (errno == EINTR) continue;
            failure = errno;
            break;
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), buffer, buffer + n);
        // Checked after each chunk is appended, so a file that grew past the limit after fstat is
        // still refused.
        if (bytes.size() > kMaxFileBytes) {
            ::close(fd);
            error = where + "larger than 32 MiB";
            return false;
        }
    }
    ::close(fd);
    if (failure != 0) {
        error = where + std::strerror(failure);
        return false;
    }
    if (!parse(bytes.data(), bytes.size(), song, error)) {
        // "MIDI file: <reason>" becomes "MIDI file <path>: <reason>".
        const std::string prefix = "MIDI file: ";
        error = where + (error.compare(0, prefix.size(), prefix) == 0 ? error.substr(prefix.size()) : error);
        return false;
    }
    return true;
}

}  // namespace platform
