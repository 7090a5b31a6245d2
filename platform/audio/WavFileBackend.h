#pragma once
// A device that writes what it renders into a WAV file (32-bit float).
//
// Paces:
//   RealTime          a thread pulls buffer after buffer at the pace of real time;
//   AsFastAsPossible  a thread pulls buffers as fast as the process function allows;
//   Driven            no thread: the owner calls renderNext() with each buffer's host time, on
//                     a thread of its choice, so the file has a clock of its own.
// The threads stop at the frame limit (kNoLimit: never, until stop()); their host times follow
// the frames written, not the wall clock. A real-time thread can be held before its first
// buffer (hold() before start(), release() when the program is ready) so that the file starts
// at a moment the owner chooses.
//
// The file is written under a temporary name beside the target (".#<name>.XXXXXX") and renamed
// onto the target when it is closed: a reader of the target never sees half a file. A target
// that is a symbolic link stays one: the file it leads to (through every link of a chain, a
// relative one from its own folder; created when the link dangles) is the one written and
// replaced, with its temporary beside it, as the settings file is. A chain that never ends is
// refused. A file that is replaced keeps its permissions and, where its owner may give it, its
// group; one its owner has made read-only is refused. The temporary is one of the program's own
// (createOwnTemporaryFile): the writer holds a lock on it until it is renamed or removed, and it
// carries the program's mark, so a temporary left by a render that was killed is known by its
// mark and a lock anyone can take: the next render to the same name removes those before it
// starts, and nothing else (a user's look-alike, a file someone holds). A write
// that fails (disk full, file size limit, an I/O error) stops the stream, and close() removes
// the temporary file and leaves the target as it was; error() then says which path and why.
// A file that may grow past the 4 GiB a WAV header can describe is written as RF64, which
// libsndfile turns into a plain WAV on close when it stayed small.
//
// Stopping keeps the file open (a later start goes on writing it); close() finishes it.

#include "platform/audio/AudioBackend.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace platform {

class WavFileBackend final : public AudioBackend {
public:
    enum class Pace { RealTime, AsFastAsPossible, Driven };
    static constexpr uint64_t kNoLimit = std::numeric_limits<uint64_t>::max();

    // frameLimit: the frames the file will hold at most (kNoLimit for no limit).
    WavFileBackend(std::filesystem::path file, Pace pace, uint64_t frameLimit);
    ~WavFileBackend() override;

    const char* name() const override { return "wav"; }
    // Creates the temporary file now (open() does it otherwise), so that a path that cannot be
    // written is known before anything else starts. False with error() set when it fails.
    bool prepare();
    // Starts the file; fails with kAudioErrNoDevice when it cannot be created.
    AudioStatus open(const AudioStreamConfig& config, AudioProcessFunction process, void* context) override;
    AudioStatus start() override;
    AudioStatus stop() override;
    // Finishes the file and renames it onto the target (or removes it after a failure or
    // discard()).
    void close() override;
    bool isOpen() const override { return mFile != nullptr; }
    bool isRunning() const override { return mGate.isOpen(); }
    uint32_t bufferFrames() const override { return isOpen() ? mConfig.bufferFrames : 0; }
    double sampleRate() const override { return isOpen() ? mConfig.sampleRate : 0.0; }
    bool keepsStreamWhenStopped() const override { return true; }

    // Driven pace: renders and writes one buffer of at most `frames` frames (no more than the
    // stream's buffer size or what the limit leaves), with `hostTime` as its host time. Returns
    // the frames written: 0 when the stream is not running, the limit is reached or a write
    // failed. lastBuffer() holds them, interleaved, until the next call.
    uint32_t renderNext(uint32_t frames, uint64_t hostTime);
    const float* lastBuffer() const noexcept { return mBuffer.data(); }

    // RealTime pace: hold() before start() keeps the thread from rendering until release(). The
    // file's first frame then has the host time delayNanos from now, and is rendered at that
    // moment; release() returns that host time.
    void hold();
    uint64_t release(uint64_t delayNanos = 0);

    // The file is to be removed rather than kept when it is closed.
    void discard() { mDiscard = true; }

    uint64_t frameLimit() const noexcept { return mLimit; }
    uint64_t framesWritten() const noexcept { return mFrames.load(); }
    // True once the frame limit has been written or a write failed.
    bool finished() const noexcept { return mFinished.load(); }
    // Waits until finished() or the timeout; true when finished.
    bool waitFinished(double timeoutSeconds);
    // True when a write failed (or the file could not be created or finished).
    bool failed() const;
    // "cannot write <path>: <reason>" after a failure ("cannot write <path> (a link to <file>):
    // <reason>" for a link); empty otherwise.
    std::string error() const;
    // True once close() has put the finished file under the target name.
    bool committed() const noexcept { return mCommitted; }
    const std::filesystem::path& path() const noexcept { return mPath; }
    // True when a file of this many frames (kNoLimit: unknown) is written as RF64.
    static bool needsRf64(uint64_t frames, uint32_t channels);
    // Removes the temporaries of the target that a render killed part-way left (".#<name>." and
    // six letters or digits, in the folder of the file the target leads to through its links;
    // regular files, never reached through a link of their own, with the program's mark and
    // without any lock: see removeStaleTemporaryFiles). prepare() does it first.
    static void removeStaleTemporaries(const std::filesystem::path& target);

private:
    void loop();
    bool writeBuffer(uint32_t frames);
    void fail(const std::string& reason);
    void markFinished();
    void removeTemporary();
    // Fails (once) when something other than nothing or a regular file is at the target path.
    bool refuseOddTarget();
    // True when a regular file is at the target path, with its permission bits in *mode and its
    // group in *group; fails (once) when its owner may not write it.
    bool targetMode(unsigned* mode, gid_t* group);
    // Gives the temporary the replaced file's group (where that is allowed) and mode.
    bool keepOwnership(unsigned mode, gid_t group);

    std::filesystem::path mPath;
    // What the path leads to through its links (the path itself when it is no link), known from
    // prepare() on: the file that is written and replaced, with its temporary beside it.
    std::filesystem::path mDestination;
    std::filesystem::path mTempPath;
    Pace mPace;
    uint64_t mLimit;
    AudioStreamConfig mConfig;
    AudioProcessFunction mProcess = nullptr;
    void* mContext = nullptr;
    int mFd = -1;
    void* mFile = nullptr;  // SNDFILE*
    std::vector<float> mBuffer;
    CallbackGate mGate;
    std::atomic<bool> mThreadRun{false};
    std::thread mThread;
    std::atomic<uint64_t> mFrames{0};
    std::atomic<bool> mFinished{false};
    bool mDiscard = false;
    bool mCommitted = false;

    // Hold before the first real-time buffer.
    std::atomic<bool> mHeld{false};
    std::atomic<uint64_t> mReleaseTicks{0};

    mutable std::mutex mDoneMutex;
    std::condition_variable mDone;
    std::string mError;  // guarded by mDoneMutex
};

}  // namespace platform
