/*
 * Implements the libcurl transport and the URL rules the cloud client checks before sending.
 * perform builds one easy handle per request and wires in two callbacks: a body sink with a size
 * cap, and a progress callback that reads the shared cancel flag. It then maps curl's outcome onto
 * HttpResponse. partsOf parses URLs with curl's URL API, and isAllowedServerURL and isFetchableURL
 * compare its scheme, host and port, with isLoopbackHost deciding which plain-http hosts count as
 * this machine. globalInit runs before the first easy handle or URL handle is made.
 */
#include "services/CloudHttp.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <optional>

namespace cloud {

namespace {

void globalInit() {
    // call_once runs the global setup exactly once, even when transports are built or URLs checked
    // on several threads.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Write-callback state: where the body goes, its byte cap, and whether the cap stopped the
// transfer, which perform reads to tell an overflow from other curl errors.
struct Sink {
    std::string* body;
    std::size_t cap;
    bool overflow = false;
};

size_t writeBody(char* data, size_t size, size_t count, void* user) {
    Sink* sink = static_cast<Sink*>(user);
    const size_t n = size * count;
    // The check comes before appending, so the body never exceeds cap; e.g. with cap 10 and 8
    // bytes held, a 4-byte chunk fails because 12 > 10.
    if (sink->body->size() + n > sink->cap) {
        sink->overflow = true;
        return 0;  // ends the transfer
    }
    sink->body->append(data, n);
    return n;
}

// A non-zero return aborts the transfer; curl calls this repeatedly while transferring, so
// cancel() also stops a transfer already running.
int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* cancelled = static_cast<const std::atomic<bool>*>(user);
    return cancelled->load(std::memory_order_relaxed) ? 1 : 0;
}

// Takes host by value because it is lower-cased in place; accepts localhost, ::1 bare or
// bracketed, or a four-part dotted IPv4 address whose first part is 127.
bool isLoopbackHost(std::string host) {
    std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (host == "localhost" || host == "[::1]" || host == "::1") return true;
    // 127.x.y.z in dotted decimal, each part 0..255.
    int parts = 0;
    size_t i = 0;
    unsigned first = 0;
    while (i <= host.size()) {
        size_t j = i;
        unsigned value = 0;
        // At most three digits are read per part, e.g. "1270.0.0.1" reads 127 and then finds '0'
        // where a dot must be, so it fails.
        while (j < host.size() && std::isdigit(static_cast<unsigned char>(host[j])) && j - i < 3) {
            value = value * 10 + unsigned(host[j] - '0');
            ++j;
        }
        // An empty part (leading dot, "..", trailing dot) or a value over 255 rejects the host.
        if (j == i || value > 255) return false;
        if (parts == 0) first = value;
        ++parts;
        // Ending right after a part stops the loop; four parts are then required, so "127.1" is
        // refused.
        if (j == host.size()) break;
        if (host[j] != '.') return false;
        i = j + 1;
    }
    return parts == 4 && first == 127;
}

}  // namespace

CurlTransport::CurlTransport() : CurlTransport(Timeouts{}) {}

CurlTransport::CurlTransport(Timeouts timeouts) : mTimeouts(timeouts) { globalInit(); }

HttpResponse CurlTransport::perform(const HttpRequest& request) {
    HttpResponse response;
    // After cancel() no handle is made at all: every later request fails at once with status 0.
    if (mCancelled.load(std::memory_order_relaxed)) {
        response.error = "cancelled";
        return response;
    }
    CURL* curl = curl_easy_init();
    if (!curl) {
        response.error = "no HTTP client";
        return response;
    }
    curl_slist* headers = nullptr;
    for (const std::string& h : request.headers) headers = curl_slist_append(headers, h.c_str());
    // The sink writes straight into response.body, so the body is in place when curl returns.
    Sink sink{&response.body, request.maxResponseBytes};

    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // No redirects: only the URL the caller passed is contacted.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps curl from using signals for its timeouts, since perform runs on a worker thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, mTimeouts.connectSeconds);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, mTimeouts.lowSpeedBytes);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, mTimeouts.lowSpeedSeconds);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, mTimeouts.totalSeconds);
    // Lets curl refuse early when the server announces a larger size; the write callback still
    // caps the bytes that actually arrive.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(request.maxResponseBytes));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &mCancelled);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "veldrin");
    // POST and PUT send the body with an explicit size, so NUL bytes in it survive; other non-GET
    // methods are sent by name with no body.
    if (request.method == "POST" || request.method == "PUT") {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
    } else if (request.method != "GET") {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    const CURLcode rc = curl_easy_perform(curl);
    if (rc == CURLE_OK) {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    } else {
        response.status = 0;
        response.body.clear();
        // The sink flag tells the cap's own abort apart from curl's generic write-error text.
        response.error = sink.overflow ? "response too large" : curl_easy_strerror(rc);
    }
    // The header list is freed only after the handle has finished using it.
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return response;
}

namespace {

struct URLParts {
    std::string scheme, host, port;
};

// Scheme, host (lower case) and port (the scheme's default when none is given) of an absolute
// URL without credentials; none for anything else.
std::optional<URLParts> partsOf(const std::string& url) {
    // Needed here too, since URL checks may run before any CurlTransport exists.
    globalInit();
    CURLU* u = curl_url();
    if (!u) return std::nullopt;
    std::optional<URLParts> parts;
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char* scheme = nullptr;
        char* host = nullptr;
        char* port = nullptr;
        char* user = nullptr;
        curl_url_get(u, CURLUPART_SCHEME, &scheme, 0);
        curl_url_get(u, CURLUPART_HOST, &host, 0);
        curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT);
        // Any user part in the URL counts as credentials and makes partsOf return none.
        const bool hasUser = curl_url_get(u, CURLUPART_USER, &user, 0) == CURLUE_OK;
        if (scheme && host && port && !hasUser) {
            parts = URLParts{scheme, host, port};
            std::transform(parts->host.begin(), parts->host.end(), parts->host.begin(),
                           [](unsigned char c) { return char(std::tolower(c)); });
        }
        curl_free(scheme);
        curl_free(host);
        curl_free(port);
        curl_free(user);
    }
    curl_url_cleanup(u);
    return parts;
}

}  // namespace

bool isAllowedServerURL(const std::string& serverURL) {
    const std::optional<URLParts> server = partsOf(serverURL);
    // The host from partsOf is already lower case, so "LOCALHOST" passes as well.
    return server && (server->scheme == "https" || (server->scheme == "http" && isLoopbackHost(server->host)));
}

bool isFetchableURL(const std::string& url, const std::string& serverURL) {
    const std::optional<URLParts> file = partsOf(url);
    if (!file) return false;
    if (file->scheme == "https") return true;
    // Plain http needs an allowed store URL; with the check below, that means a loopback http
    // store.
    if (file->scheme != "http" || !isAllowedServerURL(serverURL)) return false;
    const std::optional<URLParts> server = partsOf(serverURL);
    return server->scheme == "http" && file->host == server->host && file->port == server->port;
}

// Every other byte becomes %XX in upper-case hex, e.g. a space becomes %20 and '{' becomes %7B;
// the reserve covers the case where every byte is encoded.
std::string percentEncode(const std::string& text) {
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(char(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

}  // namespace cloud
