// The cloud client against a server that misbehaves (a compromised one, a mistyped address,
// anyone on the path of a plain-http address): the program keeps running, the worker comes
// free, memory and disk stay bounded, and what was cached stays.

#include "CloudTestSupport.h"
#include "FakeHttpServer.h"

#include "services/CloudHttp.h"
#include "services/CloudStore.h"

namespace {

using cloudtest::FakeHttpServer;
using Reply = FakeHttpServer::Reply;
using Pairs = std::vector<Y3Parse::PopularPair>;
namespace fs = std::filesystem;

std::string nested(int depth) { return std::string(std::size_t(depth), '[') + std::string(std::size_t(depth), ']'); }

class HostileServer : public cloudtest::ClientFixture {
protected:
    std::shared_ptr<cloud::ParseRestStore> restStore(const FakeHttpServer& server) {
        return std::make_shared<cloud::ParseRestStore>(std::make_shared<cloud::CurlTransport>(), server.url("/parse"),
                                                       "app", "inst");
    }
    void keepCachedLists() {
        client.setPrograms({{3, 1}});
        client.setCombinations({{39, 0}});
    }
};

// A reply nested far deeper than any answer of the store is a failed query, not a crash.
TEST_F(HostileServer, ADeeplyNestedReplyFailsTheQueryAndTheCachedListsStay) {
    const std::string deep = "{\"results\":[{\"card\":1,\"x\":" + nested(100000) + "}]}";
    FakeHttpServer server([&deep](const std::string&, const std::string&) { return Reply{200, deep, {}}; }, 10, 20);
    keepCachedLists();
    client.setStore(restStore(server));
    client.fetch();
    pump();
    EXPECT_EQ(client.programs(), (Pairs{{3, 1}}));
    EXPECT_EQ(client.combinations(), (Pairs{{39, 0}}));
    EXPECT_EQ(popularPosts, 0);
    EXPECT_EQ(resourcePosts, 0);

    // Answers nested as deep as a real one could be are read as before.
    const auto withDepth = [](int depth) {
        FakeHttpServer one([depth](const std::string&, const std::string&) {
            return Reply{200, "{\"results\":[{\"card\":1,\"x\":" + nested(depth) + "}]}", {}};
        }, 1, 10);
        return cloud::ParseRestStore(std::make_shared<cloud::CurlTransport>(), one.url("/parse"), "app", "inst")
            .find({"Program", nullptr, {}, ""});
    };
    const cloud::QueryResult shallow = withDepth(cloud::kMaxReplyDepth - 3);
    ASSERT_TRUE(shallow.ok) << shallow.error;
    EXPECT_EQ(shallow.objects.size(), 1u);
    EXPECT_FALSE(withDepth(cloud::kMaxReplyDepth).ok);
}

// Pages of entries that are not objects count toward the caps, and a page that adds nothing
// ends the query; however the pages come, one query reads a bounded number of bytes.
TEST_F(HostileServer, EndlessOrHugePagesEndTheQuery) {
    const int n = cloud::ParseRestStore::kPageSize;
    std::string numbers = "{\"results\":[1";
    for (int i = 1; i < n; ++i) numbers += ",1";
    numbers += "]}";
    {
        FakeHttpServer server([&numbers](const std::string&, const std::string&) { return Reply{200, numbers, {}}; },
                              50, 20);
        const cloud::QueryResult r = restStore(server)->find({"Program", nullptr, {}, ""});
        EXPECT_TRUE(r.ok) << r.error;
        EXPECT_TRUE(r.objects.empty());
        EXPECT_EQ(server.requests(), 1);
    }
    // Full pages of 5 MB each: the query stops at its byte cap and fails; the cached list stays.
    nlohmann::json results = nlohmann::json::array();
    for (int i = 0; i < n; ++i) results.push_back({{"card", i}, {"pad", std::string(10000, 'p')}});
    const std::string big = nlohmann::json{{"results", results}}.dump();
    FakeHttpServer server([&big](const std::string&, const std::string&) { return Reply{200, big, {}}; }, 50, 30);
    keepCachedLists();
    client.setStore(restStore(server));
    client.fetchPopularSound("Program", true);
    pump();
    EXPECT_EQ(client.programs(), (Pairs{{3, 1}}));
    EXPECT_LE(server.requests(), int(cloud::ParseRestStore::kMaxQueryBytes / big.size()) + 1);
}

// A store listing thousands of large resources, pointing downloads at other services of this
// machine and redirecting to them: only the wanted resources come from the store's own address,
// nothing else on this machine is asked, and a second refresh with the same versions downloads
// nothing.
TEST_F(HostileServer, ResourcesComeOnlyFromTheStoreAndOnlyWhenWanted) {
    int bystanderRequests = 0;
    FakeHttpServer bystander([&bystanderRequests](const std::string&, const std::string&) {
        ++bystanderRequests;
        return Reply{200, "secret", {}};
    }, 5, 20);
    std::string answer;
    FakeHttpServer server([&](const std::string&, const std::string& target) {
        if (target.rfind("/parse/classes/Resource", 0) == 0) return Reply{200, answer, {}};
        if (target == "/files/redirect") return Reply{302, "", {"Location: " + bystander.url("/secret")}};
        if (target.rfind("/files/big", 0) == 0) return Reply{200, std::string(1u << 20, 'b'), {}};
        return Reply{200, "file " + target, {}};
    }, 30, 30);
    const auto file = [](const std::string& url) { return nlohmann::json{{"__type", "File"}, {"name", "f"}, {"url", url}}; };
    nlohmann::json list = nlohmann::json::array();
    for (int i = 0; i < 2000; ++i)
        list.push_back({{"name", "big" + std::to_string(i)}, {"ext", "zip"}, {"version", "1"},
                        {"data", file(server.url("/files/big" + std::to_string(i)))}});
    list.push_back({{"name", "info"}, {"ext", "json"}, {"version", "1"}, {"data", file(bystander.url("/x"))}});
    list.push_back({{"name", "info-icon"}, {"ext", "zip"}, {"version", "1"}, {"data", file(server.url("/files/redirect"))}});
    answer = nlohmann::json{{"results", list}}.dump();
    client.setStore(restStore(server));
    client.fetchResourceFiles(Y3Parse::wantedResources());
    pump();
    EXPECT_EQ(bystanderRequests, 0);
    EXPECT_EQ(server.requests(), 2);  // the query and the redirect, not followed
    EXPECT_TRUE(!fs::exists(resources()) || fs::is_empty(resources()));

    list.erase(list.end() - 2, list.end());
    list.push_back({{"name", "info"}, {"ext", "json"}, {"version", "2"}, {"data", file(server.url("/files/info"))}});
    answer = nlohmann::json{{"results", list}}.dump();
    client.fetchResourceFiles(Y3Parse::wantedResources());
    pump();
    EXPECT_EQ(server.requests(), 4);
    client.fetchResourceFiles(Y3Parse::wantedResources());
    pump();
    EXPECT_EQ(server.requests(), 5);  // the same version: only the query
    EXPECT_EQ(bystanderRequests, 0);
    EXPECT_EQ(resourcePosts, 3);
}

}  // namespace
