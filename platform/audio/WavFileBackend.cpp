#include "platform/audio/WavFileBackend.h"
#include "platform/foundation/ThreadStart.h"

#include "platform/files/FileSystem.h"
#include "platform/files/FolderLock.h"
#include "platform/foundation/HostClock.h"

#include <sndfile.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace platform {
namespace {

std::string systemReason(int error) { return std::strerror(error != 0 ? error : EIO); }

}  // namespace

void WavFileBackend::removeStaleTemporaries(const std::filesystem::path& target) {
    // The temporaries are made beside the file a link leads to.
    const std::filesystem::path file = followLinks(target.string());
    const std::string folder = file.parent_path().empty() ? std::string(".") : file.parent_path().string();
    removeStaleTemporaryFiles(folder, file.filename().string());
}

WavFileBackend::WavFileBackend(std::filesystem::path file, Pace pace, uint64_t frameLimit)
    : mPath(std::move(file)), mPace(pace), mLimit(frameLimit) {}

WavFileBackend::~WavFileBackend() {
    close();
    removeTemporary();  // prepared but never opened
}

bool WavFileBackend::needsRf64(uint64_t frames, uint32_t channels) {
    // A WAV header counts the bytes after its first eight in 32 bits; leave room for the chunks
    // before the data.
    constexpr uint64_t kWavLimit = 0xFFFFFFFFull - 4096;
    if (frames == kNoLimit || channels == 0) return true;
    const uint64_t bytesPerFrame = uint64_t(channels) * sizeof(float);
    return frames > kWavLimit / bytesPerFrame;
}

void WavFileBackend::fail(const std::string& reason) {
    std::lock_guard lock(mDoneMutex);
    if (!mError.empty()) return;
    mError = "cannot write " + mPath.string();
    if (!mDestination.empty() && mDestination != mPath) mError += " (a link to " + mDestination.string() + ")";
    mError += ": " + reason;
}

bool WavFileBackend::failed() const {
    std::lock_guard lock(mDoneMutex);
    return !mError.empty();
}

std::string WavFileBackend::error() const {
    std::lock_guard lock(mDoneMutex);
    return mError;
}

bool WavFileBackend::prepare() {
    if (mFd >= 0) return true;
    if (failed()) return false;
    // A symbolic link stays: the file it leads to (through a chain of links, each relative one
    // from its own folder) is the one written, with its temporary beside it. A link whose chain
    // does not end is refused rather than replaced.
    if (mDestination.empty()) {
        mDestination = followLinks(mPath.string());
        struct stat st {};
        if (::lstat(mDestination.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            fail(systemReason(ELOOP));
            return false;
        }
    }
    // The finished file is renamed over what the path leads to: only nothing or a regular file
    // may be there (never a device, a FIFO, a socket or a directory), and nothing is made beside it.
    if (!refuseOddTarget()) return false;
    unsigned mode = 0;
    gid_t group = 0;
    const bool replacing = targetMode(&mode, &group);
    if (failed()) return false;
    removeStaleTemporaries(mDestination);
    const std::filesystem::path folder = mDestination.parent_path();
    std::string temp = ((folder.empty() ? std::filesystem::path(".") : folder) /
                        (".#" + mDestination.filename().string() + ".XXXXXX"))
                           .string();
    // A new file gets the usual permissions, less the umask; a replaced one keeps its own. The
    // temporary stays locked (and so out of every sweep's reach) until it is renamed or removed.
    const int fd = platform::createOwnTemporaryFile(temp, replacing ? mode : 0666);
    if (fd < 0) {
        fail(systemReason(errno));
        return false;
    }
    mFd = fd;
    mTempPath = temp;
    if (replacing && !keepOwnership(mode, group)) {
        removeTemporary();
        return false;
    }
    return true;
}

bool WavFileBackend::keepOwnership(unsigned mode, gid_t group) {
    // The group first (a change of group can take mode bits off), then the mode. Only a group the
    // owner belongs to (any, for root) can be given: otherwise the file keeps the new one's group.
    if (::fchown(mFd, uid_t(-1), group) != 0 && errno != EPERM) {
        fail(systemReason(errno));
        return false;
    }
    if (::fchmod(mFd, mode) != 0) {
        fail(systemReason(errno));
        return false;
    }
    return true;
}

bool WavFileBackend::targetMode(unsigned* mode, gid_t* group) {
    struct stat st {};
    if (::stat(mDestination.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    *group = st.st_gid;
    // Its owner's write permission, not access(2): a process that may write anything (root)
    // still leaves alone a file its owner has made read-only, as cp does.
    if ((st.st_mode & S_IWUSR) == 0) {
        char bits[16];
        std::snprintf(bits, sizeof bits, "%04o", unsigned(st.st_mode & 07777));
        fail(std::string("the file is read-only (mode ") + bits + ")");
        return false;
    }
    *mode = st.st_mode & 0777;
    return true;
}

bool WavFileBackend::refuseOddTarget() {
    const std::string obstacle = outputTargetObstacle(mDestination.string());
    if (obstacle.empty()) return true;
    fail("it is " + obstacle + ", not a regular file");
    return false;
}

void WavFileBackend::removeTemporary() {
    // Unlinked before its descriptor (and so its lock) goes: a sweep never sees it unlocked.
    if (!mTempPath.empty()) {
        ::unlink(mTempPath.c_str());
        mTempPath.clear();
    }
    if (mFd >= 0) {
        ::close(mFd);
        mFd = -1;
    }
}

AudioStatus WavFileBackend::open(const AudioStreamConfig& config, AudioProcessFunction process, void* context) {
    if (mFile) return kAudioErrInvalidState;
    if (!process || config.channels == 0 || config.bufferFrames == 0 || !(config.sampleRate > 0.0))
        return kAudioErrInvalidParameter;
    if (!prepare()) return kAudioErrNoDevice;
    SF_INFO info{};
    info.samplerate = int(config.sampleRate + 0.5);
    info.channels = int(config.channels);
    const bool rf64 = needsRf64(mLimit, config.channels);
    info.format = (rf64 ? SF_FORMAT_RF64 : SF_FORMAT_WAV) | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open_fd(mFd, SFM_WRITE, &info, SF_FALSE);
    if (!f) {
        fail(sf_strerror(nullptr));
        removeTemporary();
        return kAudioErrNoDevice;
    }
    if (rf64) sf_command(f, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    // The peak chunk carries the time of writing: without it the same samples make the same file.
    sf_command(f, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    mFile = f;
    mConfig = config;
    mProcess = process;
    mContext = context;
    mBuffer.assign(size_t(config.bufferFrames) * config.channels, 0.0f);
    mFrames.store(0);
    mFinished.store(mLimit == 0);
    rearmStreamEnded();
    return kAudioNoErr;
}

AudioStatus WavFileBackend::start() {
    if (!mFile) return kAudioErrInvalidState;
    if (mGate.isOpen()) return kAudioNoErr;
    if (mFinished.load()) return kAudioNoErr;
    mGate.open();
    if (mPace != Pace::Driven) {
        mThreadRun.store(true);
        mThread = std::thread([this] {
            platform::threadStarted();
            loop();
        });
    }
    return kAudioNoErr;
}

AudioStatus WavFileBackend::stop() {
    if (!mFile) return kAudioErrInvalidState;
    mThreadRun.store(false);
    {
        std::lock_guard lock(mDoneMutex);  // wakes a held thread
    }
    mDone.notify_all();
    mGate.close();
    if (mThread.joinable()) mThread.join();
    return kAudioNoErr;
}

void WavFileBackend::close() {
    if (!mFile) return;
    stop();
    // The header is written now: a failure here is as fatal as a failed buffer.
    errno = 0;
    const int closed = sf_close(static_cast<SNDFILE*>(mFile));
    int error = closed != 0 ? (errno != 0 ? errno : EIO) : 0;
    if (closed != 0 && errno == 0) fail(sf_error_number(closed));
    mFile = nullptr;
    mProcess = nullptr;
    if (error == 0 && ::fsync(mFd) != 0) error = errno;
    if (error != 0) fail(systemReason(error));
    // The temporary stays open (and locked) until it is under the target's name.
    if (!failed() && !mDiscard && refuseOddTarget()) {
        unsigned mode = 0;
        gid_t group = 0;
        const bool replacing = targetMode(&mode, &group);
        if (!failed() && replacing) keepOwnership(mode, group);
        if (!failed()) {
            unmarkTemporaryFile(mFd);
            if (::rename(mTempPath.c_str(), mDestination.c_str()) == 0) {
                mCommitted = true;
                mTempPath.clear();
            } else {
                fail(systemReason(errno));
            }
        }
    }
    removeTemporary();
    markFinished();
}

void WavFileBackend::hold() { mHeld.store(true); }

uint64_t WavFileBackend::release(uint64_t delayNanos) {
    const uint64_t first = hostTimeNow() + nanosToHostTicks(delayNanos);
    {
        std::lock_guard lock(mDoneMutex);
        mReleaseTicks.store(first);
        mHeld.store(false);
    }
    mDone.notify_all();
    return first;
}

bool WavFileBackend::waitFinished(double timeoutSeconds) {
    std::unique_lock lock(mDoneMutex);
    return mDone.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), [this] { return mFinished.load(); });
}

void WavFileBackend::markFinished() {
    {
        std::lock_guard lock(mDoneMutex);
        mFinished.store(true);
    }
    mDone.notify_all();
}

bool WavFileBackend::writeBuffer(uint32_t frames) {
    auto* file = static_cast<SNDFILE*>(mFile);
    errno = 0;
    if (sf_writef_float(file, mBuffer.data(), sf_count_t(frames)) == sf_count_t(frames)) return true;
    const int error = errno;
    fail(error != 0 ? systemReason(error) : std::string(sf_strerror(file)));
    return false;
}

uint32_t WavFileBackend::renderNext(uint32_t frames, uint64_t hostTime) {
    if (mPace != Pace::Driven || !mFile || mFinished.load()) return 0;
    const uint64_t written = mFrames.load();
    uint32_t n = std::min(frames, mConfig.bufferFrames);
    if (mLimit != kNoLimit) n = uint32_t(std::min<uint64_t>(n, mLimit - written));
    if (n == 0 || !mGate.enter()) return 0;
    setDenormalsOff();
    mProcess(mContext, mBuffer.data(), n, hostTime);
    mGate.leave();
    if (!writeBuffer(n)) {
        markFinished();
        return 0;
    }
    mFrames.fetch_add(n);
    if (mLimit != kNoLimit && mFrames.load() >= mLimit) markFinished();
    return n;
}

void WavFileBackend::loop() {
    using Clock = std::chrono::steady_clock;
    bool released = false;
    if (mHeld.load()) {
        std::unique_lock lock(mDoneMutex);
        mDone.wait(lock, [this] { return !mHeld.load() || !mThreadRun.load(); });
        released = !mHeld.load();
        // The first buffer is rendered when its host time comes.
        const uint64_t first = mReleaseTicks.load(), now = hostTimeNow();
        if (released && first > now)
            mDone.wait_for(lock, std::chrono::nanoseconds(hostTicksToNanos(first - now)),
                           [this] { return !mThreadRun.load(); });
    }
    const auto period = std::chrono::duration<double>(mConfig.bufferFrames / mConfig.sampleRate);
    auto next = Clock::now();
    // The file's clock is its sample count: each buffer's host time is the start time plus the
    // frames written so far, so timed MIDI lands at the same place at any rendering speed.
    const uint64_t startTicks = released ? mReleaseTicks.load() : hostTimeNow();
    const uint64_t startFrames = mFrames.load();
    while (mThreadRun.load()) {
        const uint64_t written = mFrames.load();
        uint32_t n = mConfig.bufferFrames;
        if (mLimit != kNoLimit) n = uint32_t(std::min<uint64_t>(n, mLimit - written));
        if (n > 0 && mGate.enter()) {
            setDenormalsOff();
            const double ns = double(written - startFrames) * 1e9 / mConfig.sampleRate;
            mProcess(mContext, mBuffer.data(), n, startTicks + nanosToHostTicks(uint64_t(ns)));
            mGate.leave();
            if (!writeBuffer(n)) {
                markFinished();
                notifyStreamEnded("the WAV file could not be written");
                return;
            }
            mFrames.fetch_add(n);
        }
        if (mLimit != kNoLimit && mFrames.load() >= mLimit) {
            // The threaded paces stop calling back here; a driven render's driver knows it ends.
            markFinished();
            notifyStreamEnded("the WAV file is complete");
            return;
        }
        if (mPace == Pace::RealTime) {
            next += std::chrono::duration_cast<Clock::duration>(period);
            std::this_thread::sleep_until(next);
        }
    }
}

}  // namespace platform
