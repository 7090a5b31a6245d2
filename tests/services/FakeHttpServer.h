/*
 * Runs one background thread that accepts loopback connections one at a time. For each, it reads
 * the request up to its declared body, records the target and replies with whatever the handler
 * returns. The constructor binds and starts the thread, so port() and url() are usable at once.
 * The destructor signals stop, joins the thread and only then closes the listening socket.
 * targets() and requests() read the shared record under a mutex while serving goes on.
 */
#pragma once
// A hostile or misbehaving web server for the cloud client's tests: it listens on 127.0.0.1 on a
// free port, answers each request with what the test's handler returns (Connection: close), and
// stops by itself after a number of requests or a number of seconds, whichever comes first.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace cloudtest {

class FakeHttpServer {
public:
    // The server adds Connection: close and a Content-Length taken from the body's size, so
    // headers need not carry them.
    struct Reply {
        int status = 200;
        std::string body;
        std::vector<std::string> headers;  // "Name: value"
    };
    // method and target ("/parse/classes/Program?limit=500...") of each request.
    using Handler = std::function<Reply(const std::string& method, const std::string& target)>;

    // With the port left at zero the kernel picks a free one, which getsockname reads back; a
    // failed bind or listen aborts the whole test process.
    FakeHttpServer(Handler handler, int maxRequests = 50, int maxSeconds = 30) : mHandler(std::move(handler)) {
        mFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(mFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(mFd, 16) != 0) std::abort();
        socklen_t len = sizeof a;
        ::getsockname(mFd, reinterpret_cast<sockaddr*>(&a), &len);
        mPort = ntohs(a.sin_port);
        mThread = std::thread([this, maxRequests, maxSeconds] { serve(maxRequests, maxSeconds); });
    }
    // serve() and answer() recheck mStop between 50 ms polls, so the join returns soon. Closing
    // after the join keeps the thread from polling a closed descriptor.
    ~FakeHttpServer() {
        mStop = true;
        mThread.join();
        ::close(mFd);
    }
    int port() const { return mPort; }
    std::string url(const std::string& path = "") const { return "http://127.0.0.1:" + std::to_string(mPort) + path; }
    // The targets asked for so far.
    std::vector<std::string> targets() const {
        std::lock_guard<std::mutex> lock(mMutex);
        return mTargets;
    }
    int requests() const {
        std::lock_guard<std::mutex> lock(mMutex);
        return int(mTargets.size());
    }

private:
    // Only accepted connections count toward maxRequests. The 50 ms poll lets an idle loop recheck
    // mStop and the deadline, and a slow client delays the next connection.
    void serve(int maxRequests, int maxSeconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(maxSeconds);
        for (int served = 0; served < maxRequests && !mStop && std::chrono::steady_clock::now() < deadline;) {
            pollfd p{mFd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const int c = ::accept4(mFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            ++served;
            answer(c, deadline);
            ::close(c);
        }
    }
    // Needs the head plus Content-Length body bytes: a head ending at offset 100 with
    // Content-Length 20 needs 124 bytes. A peer that closes first gets no reply and is not
    // recorded.
    void answer(int c, std::chrono::steady_clock::time_point deadline) {
        std::string in;
        char buf[4096];
        std::size_t headEnd = std::string::npos;
        std::size_t bodyLength = 0;
        while (std::chrono::steady_clock::now() < deadline && !mStop) {
            if (headEnd != std::string::npos && in.size() >= headEnd + 4 + bodyLength) break;
            pollfd p{c, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const ssize_t n = ::read(c, buf, sizeof buf);
            if (n <= 0) return;
            in.append(buf, std::size_t(n));
            if (headEnd == std::string::npos && (headEnd = in.find("\r\n\r\n")) != std::string::npos) {
                const auto cl = in.find("Content-Length: ");
                // Only this exact spelling inside the head is read; otherwise bodyLength stays 0
                // and no body is waited for.
                if (cl != std::string::npos && cl < headEnd) bodyLength = std::strtoul(in.c_str() + cl + 16, nullptr, 10);
            }
        }
        const auto sp1 = in.find(' ');
        const auto sp2 = in.find(' ', sp1 + 1);
        // A request line without two spaces is dropped, unanswered and unrecorded.
        if (sp1 == std::string::npos || sp2 == std::string::npos) return;
        const std::string method = in.substr(0, sp1);
        const std::string target = in.substr(sp1 + 1, sp2 - sp1 - 1);
        {
            std::lock_guard<std::mutex> lock(mMutex);
            // Recorded before the handler runs, so requests() also counts replies that are never
            // fully sent.
            mTargets.push_back(target);
        }
        const Reply r = mHandler(method, target);
        std::string out = "HTTP/1.1 " + std::to_string(r.status) + " X\r\nConnection: close\r\nContent-Length: " +
                          std::to_string(r.body.size()) + "\r\n";
        for (const std::string& h : r.headers) out += h + "\r\n";
        out += "\r\n";
        out += r.body;
        const char* p = out.data();
        std::size_t left = out.size();
        while (left > 0 && std::chrono::steady_clock::now() < deadline) {
            // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE;
            // partial sends resume from the unsent rest until the deadline.
            const ssize_t w = ::send(c, p, left, MSG_NOSIGNAL);
            if (w <= 0) return;  // the client hung up (a size cap, say)
            p += w;
            left -= std::size_t(w);
        }
    }

    Handler mHandler;
    int mFd = -1;
    int mPort = 0;
    std::atomic<bool> mStop{false};
    // Mutable so the const accessors can lock it; it guards only mTargets.
    mutable std::mutex mMutex;
    std::vector<std::string> mTargets;
    std::thread mThread;
};

}  // namespace cloudtest
