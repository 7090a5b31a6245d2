#pragma once
// HTTP for the cloud client: one blocking request at a time, made on the client's worker thread,
// never on the main thread.
//
// CurlTransport speaks http and https only, follows no redirect, gives up on a connection after
// a few seconds and on a transfer that stalls, stops reading a response beyond its size cap, and
// can be cancelled from any thread (a transfer in progress ends within a fraction of a second).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cloud {

struct HttpRequest {
    std::string method = "GET";  // GET, POST, PUT, DELETE
    std::string url;
    std::vector<std::string> headers;  // "Name: value"
    std::string body;
    std::size_t maxResponseBytes = 8u << 20;
};

struct HttpResponse {
    long status = 0;    // 0: no response (refused, timed out, cancelled, too large)
    std::string body;   // the bytes as they came
    std::string error;  // why there was no response
    bool ok() const noexcept { return status >= 200 && status < 300; }
};

class HttpTransport {
public:
    virtual ~HttpTransport() = default;
    virtual HttpResponse perform(const HttpRequest& request) = 0;
    // Ends the transfer in progress and every later one at once (any thread).
    virtual void cancel() {}
};

class CurlTransport final : public HttpTransport {
public:
    struct Timeouts {
        long connectSeconds = 10;
        // A transfer slower than lowSpeedBytes per second for lowSpeedSeconds ends.
        long lowSpeedBytes = 16;
        long lowSpeedSeconds = 20;
        long totalSeconds = 120;
    };
    CurlTransport();
    explicit CurlTransport(Timeouts timeouts);
    HttpResponse perform(const HttpRequest& request) override;
    void cancel() override { mCancelled.store(true, std::memory_order_relaxed); }

private:
    Timeouts mTimeouts;
    std::atomic<bool> mCancelled{false};
};

// Whether the store may be reached at `serverURL`: https anywhere, plain http only on this
// machine (127.0.0.0/8, ::1, localhost), where nobody on the way can read or change the traffic.
// Anything else (other schemes, credentials in the URL, a malformed URL) is refused.
bool isAllowedServerURL(const std::string& serverURL);

// Whether a download of the store at `serverURL` may be fetched from `url`: https anywhere;
// plain http only from the store's own loopback address and port (so a store cannot make this
// machine send requests to its other local services). Other schemes, credentials in the URL and
// malformed URLs are refused.
bool isFetchableURL(const std::string& url, const std::string& serverURL);

// Percent-encodes every byte but the unreserved ones (RFC 3986), for query parameters.
std::string percentEncode(const std::string& text);

}  // namespace cloud
