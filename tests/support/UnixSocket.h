#pragma once
// A listening-side UNIX socket bound at a path of the test's own folder, for cases that need a
// socket in the file system; closed when it goes.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace vex_test {

class BoundUnixSocket {
public:
    explicit BoundUnixSocket(const std::string& path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof address.sun_path) return;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        mFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (mFd >= 0 && ::bind(mFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(mFd);
            mFd = -1;
        }
    }
    ~BoundUnixSocket() {
        if (mFd >= 0) ::close(mFd);
    }
    BoundUnixSocket(const BoundUnixSocket&) = delete;
    BoundUnixSocket& operator=(const BoundUnixSocket&) = delete;

    // False when the path was too long or the socket could not be made or bound.
    bool bound() const { return mFd >= 0; }

private:
    int mFd = -1;
};

}  // namespace vex_test
