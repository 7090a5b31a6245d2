#include "services/Y3Parse.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

class RecordingBackend final : public CloudBackend {
public:
    void queryPopularList(const std::string& className) override { queries.push_back(className); }
    void queryWantedResources() override { queries.push_back("resources"); }
    std::vector<std::string> queries;
};

TEST(Y3ParseClient, SharedInstanceIsMadeOnce) {
    Y3Parse::prepareInstance();
    Y3Parse* first = &Y3Parse::sharedInstance();
    Y3Parse::prepareInstance();
    EXPECT_EQ(&Y3Parse::sharedInstance(), first);
}

TEST(Y3ParseClient, FetchRunsOnceAndQueriesOnlyWithABackend) {
    Y3Parse bare;
    bare.fetch();  // no backend configured: nothing to start
    EXPECT_TRUE(bare.hasFetched());

    Y3Parse client;
    auto backend = std::make_shared<RecordingBackend>();
    client.setBackend(backend);
    client.fetch();
    client.fetch();
    EXPECT_EQ(backend->queries, (std::vector<std::string>{"Program", "Combination", "resources"}));
}

TEST(Y3ParseClient, ReportsSwitch) {
    Y3Parse client;
    EXPECT_TRUE(client.isEnabled());
    client.setIsEnabled(false);
    EXPECT_FALSE(client.isEnabled());
}

}  // namespace
