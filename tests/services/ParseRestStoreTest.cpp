// The store's REST protocol as the client speaks it, the download policy, and a real HTTP
// transfer to a loopback server that accepts and never answers.

#include "CloudTestSupport.h"

#include "services/CloudHttp.h"
#include "services/CloudStore.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace {

using cloud::HttpRequest;
using cloud::HttpResponse;

// A fake transport that records every request and hands back queued answers in the order they were
// queued, so a test can script a conversation and then inspect exactly what was sent.
class ScriptedTransport final : public cloud::HttpTransport {
public:
    // Records the request before answering, so even requests that get a failing answer can be
    // checked. Answers are taken from the front so the first request gets the first answer.
    HttpResponse perform(const HttpRequest& r) override {
        requests.push_back(r);
        // With nothing queued the answer is status 500 with body "{}". A test that queues too few
        // answers then sees a failure instead of reusing an older answer.
        if (answers.empty()) return HttpResponse{500, "{}", ""};
        HttpResponse a = answers.front();
        answers.erase(answers.begin());
        return a;
    }
    // Every request performed, in the order sent; tests clear it between phases.
    std::vector<HttpRequest> requests;
    // Answers still to give, consumed front first.
    std::vector<HttpResponse> answers;
};

// Builds a query-result body of count objects numbered from `from`. For example, page(4, 2) gives
// objectId "id4" with card 4 and "id5" with card 5, so a test can tell whether pages were joined
// in order.
std::string page(int from, int count) {
    nlohmann::json results = nlohmann::json::array();
    for (int i = 0; i < count; ++i) results.push_back({{"objectId", "id" + std::to_string(from + i)}, {"card", from + i}});
    return nlohmann::json{{"results", results}}.dump();
}

// Headers are kept as whole "Name: value" lines, so this matches the full line exactly.
bool hasHeader(const HttpRequest& r, const std::string& h) {
    return std::find(r.headers.begin(), r.headers.end(), h) != r.headers.end();
}

// The store asks again with skip raised by the page size until a page comes back shorter than that
// size. With the 500 the URLs show, answers of 500, 500 and 3 objects give three requests and 1003
// objects.
TEST(ParseRestStore, QueriesPageWithAnExplicitLimitUntilAShortPage) {
    auto transport = std::make_shared<ScriptedTransport>();
    // This base URL ends in a slash and the next test's does not, yet both give the same
    // ".../parse/classes/..." path, so joining must not double the slash.
    cloud::ParseRestStore store(transport, "http://127.0.0.1:1/parse/", "app", "inst");
    const int n = cloud::ParseRestStore::kPageSize;
    // Two full pages followed by a short page of 3, which is what ends the paging.
    transport->answers = {{200, page(0, n), ""}, {200, page(n, n), ""}, {200, page(2 * n, 3), ""}};
    // The nullptr filter leaves out the where parameter, and the order "-count" is sent with
    // objectId appended as a tiebreaker, as the expected URLs show.
    cloud::Query q{"Program", nullptr, {"card", "index"}, "-count"};
    const cloud::QueryResult r = store.find(q);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.objects.size(), size_t(2 * n + 3));
    // The third page starts at 2n = 1000 with 3 objects (cards 1000 to 1002), so the last card
    // being 1002 shows the pages were appended in request order.
    EXPECT_EQ(r.objects.back()["card"], 2 * n + 2);
    ASSERT_EQ(transport->requests.size(), 3u);
    // The first request carries no skip. The comma between keys and in the order is
    // percent-encoded as %2C.
    EXPECT_EQ(transport->requests[0].url,
              "http://127.0.0.1:1/parse/classes/Program?limit=500&keys=card%2Cindex&order=-count%2CobjectId");
    // The third request skips 1000 = 2 × 500, the two full pages already read.
    EXPECT_EQ(transport->requests[2].url,
              "http://127.0.0.1:1/parse/classes/Program?limit=500&skip=1000&keys=card%2Cindex&order=-count%2CobjectId");
    // The application and installation ids from the constructor go on every request as headers.
    EXPECT_TRUE(hasHeader(transport->requests[0], "X-Parse-Application-Id: app"));
    EXPECT_TRUE(hasHeader(transport->requests[0], "X-Parse-Installation-Id: inst"));

    // A failing page fails the whole query: no partial list.
    transport->requests.clear();
    // A full first page makes the store ask again. The second request then fails at the transport
    // (status 0 with an error text), and the 500 objects already read are dropped.
    transport->answers = {{200, page(0, n), ""}, {0, "", "timed out"}};
    const cloud::QueryResult failed = store.find(q);
    EXPECT_FALSE(failed.ok);
    EXPECT_TRUE(failed.objects.empty());

    // A body whose "results" is not an array counts as a failed query even with status 200.
    transport->answers = {{200, "{\"results\": 3}", ""}};
    EXPECT_FALSE(store.find(q).ok);
}

TEST(ParseRestStore, FiltersWritesAndDeletes) {
    auto transport = std::make_shared<ScriptedTransport>();
    cloud::ParseRestStore store(transport, "http://127.0.0.1:1/parse", "app", "inst");
    // One answer for each of the four calls below, in call order; 201 for the create.
    transport->answers = {{200, page(0, 0), ""}, {201, "{}", ""}, {200, "{}", ""}, {200, "{}", ""}};
    // The filter {"hash":5} is sent as JSON, percent-encoded into where. With no order given, the
    // order is objectId alone, and empty keys leave out the keys parameter.
    EXPECT_TRUE(store.find({"Scale", {{"hash", 5}}, {}, ""}).ok);
    EXPECT_EQ(transport->requests[0].url,
              "http://127.0.0.1:1/parse/classes/Scale?limit=500&where=%7B%22hash%22%3A5%7D&order=objectId");
    // create sends the object as the POST body to the class path.
    EXPECT_TRUE(store.create("Error", {{"code", -42721582}}));
    EXPECT_EQ(transport->requests[1].method, "POST");
    EXPECT_EQ(nlohmann::json::parse(transport->requests[1].body), (nlohmann::json{{"code", -42721582}}));
    // increment sends a PUT to classes/<class>/<id> whose body uses the "Increment" operation with
    // the amount, rather than writing a new value.
    EXPECT_TRUE(store.increment("Scale", "abc123", "count", 3));
    EXPECT_EQ(transport->requests[2].method, "PUT");
    EXPECT_EQ(transport->requests[2].url, "http://127.0.0.1:1/parse/classes/Scale/abc123");
    EXPECT_EQ(nlohmann::json::parse(transport->requests[2].body),
              (nlohmann::json{{"count", {{"__op", "Increment"}, {"amount", 3}}}}));
    EXPECT_TRUE(store.remove("Scale", "abc123"));
    EXPECT_EQ(transport->requests[3].method, "DELETE");

    // Ids that would change the request's path are refused before anything is sent.
    const size_t sent = transport->requests.size();
    EXPECT_FALSE(store.remove("Scale", "../schemas/Scale"));
    EXPECT_FALSE(store.increment("Scale", "a?b", "count", 1));
    EXPECT_FALSE(store.find({"../x", nullptr, {}, ""}).ok);
    // The request count is unchanged, so the class names and ids were refused before the transport
    // was called. A slash, a "..", or a "?" that would start a query string all cause refusal.
    EXPECT_EQ(transport->requests.size(), sent);
}

// Downloads: https anywhere, plain http only from the store's own loopback address and port.
TEST(ParseRestStore, DownloadsOnlyHttpsOrFromTheStoresOwnLoopbackAddress) {
    const std::string local = "http://127.0.0.1:1337/parse";
    const std::string remote = "https://store.example/parse";
    const struct {
        const char* url;
        const std::string& server;
        bool fetchable;
    } cases[] = {
        {"https://files.example/x.zip", local, true},
        {"https://files.example/x.zip", remote, true},
        {"http://127.0.0.1:1337/parse/files/app/x.zip", local, true},
        {"HTTP://127.0.0.1:1337/x", local, true},
        {"http://127.0.0.1:1338/x", local, false},  // another local service
        {"http://127.0.0.1/x", local, false},
        {"http://127.4.5.6:1337/x", local, false},
        {"http://localhost:1337/x", local, false},
        {"http://[::1]:1337/x", local, false},
        {"http://127.0.0.1:1337/x", remote, false},
        {"http://store.example/parse/files/x", remote, false},
        {"http://files.example/x.zip", local, false},
        {"http://10.0.0.1/x", local, false},
        {"file:///etc/passwd", local, false},
        {"ftp://127.0.0.1:1337/x", local, false},
        {"https://user:pw@files.example/x", local, false},
        {"http://user@127.0.0.1:1337/x", local, false},
        {"not a url", local, false},
        {"", local, false},
    };
    auto transport = std::make_shared<ScriptedTransport>();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.url) + " from " + c.server);
        // A fresh store per case with that server URL; the one transport is shared and reset each
        // round.
        cloud::ParseRestStore store(transport, c.server, "app", "inst");
        // The policy function is checked directly and again through download, so the two must
        // agree.
        EXPECT_EQ(cloud::isFetchableURL(c.url, c.server), c.fetchable);
        transport->requests.clear();
        // A good answer is queued, so an allowed download succeeds. A refused one must return no
        // bytes without sending anything, which the request count checks.
        transport->answers = {{200, "bytes", ""}};
        const auto bytes = store.download(c.url, 100);
        EXPECT_EQ(bytes.has_value(), c.fetchable);
        EXPECT_EQ(transport->requests.size(), c.fetchable ? 1u : 0u);
    }
}

// The store itself: https anywhere, plain http only on this machine; a store at any other
// address is never asked.
TEST(ParseRestStore, PlainHttpOnlyToThisMachine) {
    // Unlike downloads, any loopback form is accepted for the store itself: other 127.x addresses,
    // localhost and [::1]. "127.0.0.1.example" is a domain name that merely starts with loopback
    // digits and is refused.
    const struct {
        const char* url;
        bool allowed;
    } cases[] = {
        {"https://store.example/parse", true},
        {"http://127.0.0.1:1337/parse", true},
        {"http://127.9.9.9/parse", true},
        {"http://localhost:1337/parse", true},
        {"http://[::1]:1337/parse", true},
        {"http://store.example/parse", false},
        {"http://127.0.0.1.example/parse", false},
        {"http://192.168.1.2:1337/parse", false},
        {"ftp://127.0.0.1/parse", false},
        {"https://user:pw@store.example/parse", false},
        {"store.example/parse", false},
        {"", false},
    };
    auto transport = std::make_shared<ScriptedTransport>();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(cloud::isAllowedServerURL(c.url), c.allowed);
        cloud::ParseRestStore store(transport, c.url, "app", "inst");
        transport->requests.clear();
        // A one-object page is short, so find stops after one request. With the 201 for create, an
        // allowed store sends exactly two requests and a refused one sends none.
        transport->answers = {{200, page(0, 1), ""}, {201, "{}", ""}};
        EXPECT_EQ(store.find({"Program", nullptr, {}, ""}).ok, c.allowed);
        EXPECT_EQ(store.create("Error", {{"code", 1}}), c.allowed);
        EXPECT_EQ(transport->requests.size(), c.allowed ? 2u : 0u);
    }
}

// A loopback server that accepts connections and never answers.
class SilentServer {
public:
    // The address is zeroed, so the port is 0 and the system picks a free loopback port.
    // getsockname then reads that port back for port().
    SilentServer() {
        mFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(mFd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(mFd, 16);
        socklen_t len = sizeof a;
        ::getsockname(mFd, reinterpret_cast<sockaddr*>(&a), &len);
        mPort = ntohs(a.sin_port);
    }
    // Only the listening socket is closed here; accepted connections are closed by closeClients.
    ~SilentServer() { ::close(mFd); }
    int port() const { return mPort; }
    // True once a client has connected (the connection is then held open, unanswered).
    bool waitForConnection() {
        // Blocks until a client connects. The connection is kept open and never read or written,
        // so the client's request waits for an answer that never comes.
        const int c = ::accept(mFd, nullptr, nullptr);
        if (c < 0) return false;
        mClients.push_back(c);
        return true;
    }
    // Ends the held connections; the test calls this only after shutdown, so the connection
    // closing cannot be what ended the transfer.
    void closeClients() {
        for (int c : mClients) ::close(c);
        mClients.clear();
    }

private:
    // Listening socket.
    int mFd = -1;
    int mPort = 0;
    // Accepted connections held open until closeClients.
    std::vector<int> mClients;
};

class HangingBackend : public cloudtest::ClientFixture {};

// A real curl transfer to a server that never answers. Waiting for the connection ensures the
// request is actually outstanding before the loop time is advanced.
TEST_F(HangingBackend, TheMainLoopRunsWhileARequestHangsAndShutdownCancelsIt) {
    SilentServer server;
    auto transport = std::make_shared<cloud::CurlTransport>();
    client.setStore(std::make_shared<cloud::ParseRestStore>(
        transport, "http://127.0.0.1:" + std::to_string(server.port()) + "/parse", "app", "inst"));
    client.fetch();
    ASSERT_TRUE(server.waitForConnection());  // the request is out and waiting for an answer
    int timerTicks = 0;
    // A repeating 0.01 s timer over 1.0 s of loop time gives 100 ticks, showing the hanging
    // transfer does not block the main loop.
    loop.addTimer(0.01, true, [&timerTicks] { ++timerTicks; });
    loop.advance(1.0);  // a second of main-loop time goes by while the request hangs
    EXPECT_EQ(timerTicks, 100);
    EXPECT_TRUE(client.programs().empty());
    // shutdown is called while the transfer is still pending and the connection still open.
    client.shutdown();  // returns once the transfer has been cancelled
    server.closeClients();
    // Drains anything left queued. The fixture's popularPosts staying 0 shows no result was
    // delivered after the cancel.
    loop.runUntilIdle();
    EXPECT_EQ(popularPosts, 0);
}

// Checks that an answer larger than the request's byte cap is dropped whole rather than cut short.
TEST(CurlTransport, AnswersBeyondTheCapAreDropped) {
    // A tiny loopback server that answers every request with 4 KiB.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ::listen(fd, 4);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    // Serves exactly two connections, one for each perform below. Each reads the request once,
    // sends a 4096-byte body with its length and closes, then the thread ends.
    std::thread serve([fd] {
        for (int i = 0; i < 2; ++i) {
            const int c = ::accept(fd, nullptr, nullptr);
            if (c < 0) return;
            char buf[4096];
            (void)!::read(c, buf, sizeof buf);
            const std::string body(4096, 'z');
            const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 4096\r\nConnection: close\r\n\r\n" + body;
            (void)!::write(c, reply.data(), reply.size());
            ::close(c);
        }
    });
    cloud::CurlTransport transport;
    HttpRequest r;
    r.url = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/f";
    // 1000 is below the 4096-byte body, so the answer is dropped entirely: status 0 and an empty
    // body, not a truncated one.
    r.maxResponseBytes = 1000;
    const HttpResponse small = transport.perform(r);
    EXPECT_EQ(small.status, 0);
    EXPECT_TRUE(small.body.empty());
    // 8192 leaves room for the 4096 bytes, so the same answer arrives whole.
    r.maxResponseBytes = 8192;
    const HttpResponse fits = transport.perform(r);
    EXPECT_EQ(fits.status, 200);
    EXPECT_EQ(fits.body.size(), 4096u);
    // The thread returns after its second connection, so joining here cannot hang once both
    // requests were made.
    serve.join();
    ::close(fd);
}

}  // namespace
