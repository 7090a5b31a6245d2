// End to end against the real object store: scripts/cloud-backend.sh starts it on loopback with
// a private PostgreSQL cluster, the test seeds popular rows and a zipped resource through the
// REST interface with the master key, then the client (and once the veldrin program, configured
// through its settings) fetches, counts and reports against it, and the results are checked on
// both sides. Skipped, saying why, where PostgreSQL or Node.js cannot be installed.

#include "CloudTestSupport.h"
#include "ZipTestSupport.h"
#include "tests/support/ChildProcess.h"

#include "services/CloudHttp.h"
#include "services/CloudStore.h"
#include "services/Y3ErrorReporter.h"
#include "tests/support/TextFile.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <latch>
#include <random>
#include <thread>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;

using vex_test::readText;

std::string randomHex(int bytes) {
    std::random_device random;
    std::string out;
    static const char* kHex = "0123456789abcdef";
    for (int i = 0; i < bytes; ++i) {
        const unsigned v = random() & 0xFF;
        out.push_back(kHex[v >> 4]);
        out.push_back(kHex[v & 15]);
    }
    return out;
}

// Runs a shell command; its exit status and everything it printed.
std::pair<int, std::string> run(const std::string& command) {
    std::string output;
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p) return {-1, ""};
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) output.append(buf, n);
    const int status = ::pclose(p);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// One request by plain curl as an anonymous client (loopback only, ten seconds at most): its
// HTTP status, 0 when there was no answer.
int anonymousRequest(const std::string& method, const std::string& url, const std::string& body = "") {
    EXPECT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;
    std::string command = "curl -s -o /dev/null -w '%{http_code}' --max-time 10 -X " + method +
                          " -H 'X-Parse-Application-Id: veldrin-e2e' -H 'Content-Type: application/json' '" + url + "'";
    if (!body.empty()) command = "printf '%s' '" + body + "' | " + command + " --data-binary @-";
    const auto [rc, out] = run(command);
    return std::atoi(out.c_str());
}

bool refused(int status) { return status >= 400; }

class Backend {
public:
    static constexpr const char* kAppId = "veldrin-e2e";

    explicit Backend(fs::path state) : mState(std::move(state)), mMasterKey(randomHex(24)) {}
    ~Backend() { stop(); }

    // 0: running; 3: cannot be installed here; else failed. The master key reaches the script
    // through its environment only.
    int start(std::string* output) {
        ::setenv("CLOUD_BACKEND_MASTER_KEY", mMasterKey.c_str(), 1);
        const auto [rc, out] = run(command("start"));
        ::unsetenv("CLOUD_BACKEND_MASTER_KEY");
        *output = out;
        mStarted = rc == 0;
        if (mStarted) {
            mURL = readText(mState / "ready");
            while (!mURL.empty() && (mURL.back() == '\n' || mURL.back() == '\r')) mURL.pop_back();
        }
        return rc;
    }
    void stop() {
        if (mStarted) run(command("stop"));
        mStarted = false;
    }
    const std::string& url() const { return mURL; }
    const std::string& masterKey() const { return mMasterKey; }

    // The master key's view of the store.
    cloud::ParseRestStore master() const {
        return cloud::ParseRestStore(std::make_shared<cloud::CurlTransport>(), mURL, kAppId, "", mMasterKey);
    }
    // An anonymous client's view.
    cloud::ParseRestStore anonymous(const std::string& installationId) const {
        return cloud::ParseRestStore(std::make_shared<cloud::CurlTransport>(), mURL, kAppId, installationId);
    }
    // Uploads bytes as a file; its name on the store.
    std::string upload(const std::string& name, const std::string& bytes) const {
        cloud::CurlTransport transport;
        cloud::HttpRequest r;
        r.method = "POST";
        r.url = mURL + "/files/" + name;
        r.headers = {std::string("X-Parse-Application-Id: ") + kAppId, "X-Parse-Master-Key: " + mMasterKey,
                     "Content-Type: application/zip"};
        r.body = bytes;
        const cloud::HttpResponse response = transport.perform(r);
        EXPECT_TRUE(response.ok()) << response.status << " " << response.body << response.error;
        const auto json = nlohmann::json::parse(response.body, nullptr, false);
        return json.is_object() ? json.value("name", std::string()) : std::string();
    }

private:
    std::string command(const char* verb) const {
        return std::string("CLOUD_BACKEND_DIR='") + mState.string() + "' CLOUD_BACKEND_APP_ID=" + kAppId + " '" +
               VELDRIN_SOURCE_DIR + "/scripts/cloud-backend.sh' " + verb;
    }

    fs::path mState;
    std::string mMasterKey;
    std::string mURL;
    bool mStarted = false;
};

class CloudBackendEndToEnd : public cloudtest::ClientFixture {
protected:
    void pumpUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            client.waitForBackgroundWork();
            loop.runUntilIdle();
        }
    }
    std::vector<nlohmann::json> rows(const char* className, nlohmann::json where = nullptr) {
        const cloud::QueryResult r = backend->master().find({className, where, {}, ""});
        EXPECT_TRUE(r.ok) << r.error;
        return r.objects;
    }

    // The rows of one "Scale" hash, oldest first (by creation date, then object id).
    std::vector<nlohmann::json> scaleRows(int hash) {
        auto r = rows("Scale", {{"hash", hash}});
        std::sort(r.begin(), r.end(), [](const nlohmann::json& a, const nlohmann::json& b) {
            return std::make_pair(a.value("createdAt", ""), a.value("objectId", "")) <
                   std::make_pair(b.value("createdAt", ""), b.value("objectId", ""));
        });
        return r;
    }

    // Starts the store: skips the test, saying why, where it cannot run here, and fails it when
    // it does not start. The caller returns after it when IsSkipped() or HasFatalFailure().
    void startBackend() {
        backend = std::make_unique<Backend>(stateDir.path());
        std::string output;
        const auto started = std::chrono::steady_clock::now();
        const int rc = backend->start(&output);
        if (rc == 3) GTEST_SKIP() << "the object store cannot run here: " << output;
        ASSERT_EQ(rc, 0) << output;
        std::printf("object store started in %.1f s at %s\n",
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(),
                    backend->url().c_str());
        ASSERT_EQ(backend->url().rfind("http://127.0.0.1:", 0), 0u) << backend->url();
    }

    void checkCountersKeepTheirNameAndCount();

    cloudtest::TempDir stateDir;
    std::unique_ptr<Backend> backend;
};

// A counter row keeps its name and its count whatever anonymous clients send: a duplicate must
// repeat the counter's name and index, an anonymous delete removes only a newer duplicate, and
// deletes sent at once for every row of a hash leave the oldest row with the whole count. The
// synth's own counting (create, +1, clean-up of a duplicate) works throughout; the master key
// passes the rules.
void CloudBackendEndToEnd::checkCountersKeepTheirNameAndCount() {
    constexpr int kHash = 2;
    const std::string scale = backend->url() + "/classes/Scale";
    const std::string duplicate = R"({"hash":2,"name":"Dorian","index":2,"count":1})";

    // The synth creates the counter, then adds 1.
    client.reportScaleSelected("Dorian", kHash);
    pumpUntil([this] { return scaleRows(kHash).size() == 1; });
    client.reportScaleSelected("Dorian", kHash);
    pumpUntil([this] {
        const auto r = scaleRows(kHash);
        return r.size() == 1 && r[0]["count"] == 2;
    });
    const auto created = scaleRows(kHash);
    ASSERT_EQ(created.size(), 1u);
    ASSERT_EQ(created[0]["count"], 2);
    const std::string originalId = created[0]["objectId"];
    int count = 2;
    const auto original = [&]() -> nlohmann::json {
        const auto r = scaleRows(kHash);
        return r.empty() ? nlohmann::json() : r[0];
    };

    // The rename: a duplicate under a name or index of one's own is refused; a true duplicate is
    // taken, but the original row cannot be deleted in its favour.
    const struct {
        const char* what;
        const char* body;
    } renames[] = {
        {"another name", R"({"hash":2,"name":"ATTACKER","index":2,"count":1})"},
        {"another index", R"({"hash":2,"name":"Dorian","index":9,"count":1})"},
        {"another name and index", R"({"hash":2,"name":"ATTACKER","index":9,"count":1})"},
        {"a name differing in case", R"({"hash":2,"name":"dorian","index":2,"count":1})"},
    };
    for (const auto& rename : renames) EXPECT_TRUE(refused(anonymousRequest("POST", scale, rename.body))) << rename.what;
    ASSERT_EQ(anonymousRequest("POST", scale, duplicate), 201);
    EXPECT_TRUE(refused(anonymousRequest("DELETE", scale + "/" + originalId)));
    auto both = scaleRows(kHash);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0]["objectId"], originalId);
    EXPECT_EQ(both[0]["count"], count);
    for (const auto& row : both) {
        EXPECT_EQ(row["name"], "Dorian");
        EXPECT_EQ(row["index"], kHash);
    }
    // The newer duplicate may go; its count joins the original row.
    EXPECT_EQ(anonymousRequest("DELETE", scale + "/" + std::string(both[1]["objectId"])), 200);
    count += 1;
    EXPECT_EQ(original()["objectId"], originalId);
    EXPECT_EQ(original()["count"], count);
    EXPECT_EQ(scaleRows(kHash).size(), 1u);

    // The wipe: a duplicate, then every row of the hash deleted twice at once. The original row
    // stays with every count, once: no delete passes for another's duplicate, and no row's count
    // is added twice.
    for (int round = 0; round < 5; ++round) {
        ASSERT_EQ(anonymousRequest("POST", scale, duplicate), 201) << "round " << round;
        std::vector<std::string> ids;
        for (const auto& row : scaleRows(kHash)) ids.push_back(row["objectId"]);
        ASSERT_EQ(ids.size(), 2u) << "round " << round;
        std::latch start(int(ids.size()) * 2);
        std::vector<std::thread> deleters;
        for (int copy = 0; copy < 2; ++copy) {
            for (const std::string& id : ids) {
                deleters.emplace_back([&, id] {
                    cloud::ParseRestStore store = backend->anonymous("wipe");
                    start.arrive_and_wait();
                    store.remove("Scale", id);
                });
            }
        }
        for (auto& t : deleters) t.join();
        count += 1;
        const auto left = scaleRows(kHash);
        ASSERT_EQ(left.size(), 1u) << "round " << round;
        EXPECT_EQ(left[0]["objectId"], originalId) << "round " << round;
        EXPECT_EQ(left[0]["name"], "Dorian") << "round " << round;
        EXPECT_EQ(left[0]["count"], count) << "round " << round;
    }

    // The synth's clean-up of a duplicate another installation made: the duplicate goes, its
    // count and the new report reach the original row.
    ASSERT_EQ(anonymousRequest("POST", scale, duplicate), 201);
    ASSERT_EQ(scaleRows(kHash).size(), 2u);
    client.reportScaleSelected("Dorian", kHash);
    count += 2;
    pumpUntil([&] {
        const auto r = scaleRows(kHash);
        return r.size() == 1 && r[0]["count"] == count;
    });
    const auto cleaned = scaleRows(kHash);
    ASSERT_EQ(cleaned.size(), 1u);
    EXPECT_EQ(cleaned[0]["objectId"], originalId);
    EXPECT_EQ(cleaned[0]["count"], count);

    // The master key passes the rules: a row under another name, and the deletion of the oldest
    // row (its count then goes to the oldest row left).
    cloud::ParseRestStore master = backend->master();
    ASSERT_TRUE(master.create("Scale", {{"hash", kHash}, {"name", "Renamed"}, {"index", 9}, {"count", 1}}));
    EXPECT_TRUE(master.remove("Scale", originalId));
    const auto renamed = scaleRows(kHash);
    ASSERT_EQ(renamed.size(), 1u);
    EXPECT_EQ(renamed[0]["name"], "Renamed");
    EXPECT_EQ(renamed[0]["count"], count + 1);
}

TEST_F(CloudBackendEndToEnd, ClientAndProgramAgainstTheRealStore) {
    startBackend();
    if (IsSkipped() || HasFatalFailure()) return;

    // Seed: popular rows, a duplicated scale counter, and two resources (one a zip file).
    cloud::ParseRestStore master = backend->master();
    ASSERT_TRUE(master.create("Program", {{"card", 26}, {"index", 4}, {"count", 9}}));
    ASSERT_TRUE(master.create("Program", {{"card", 3}, {"index", 1}, {"count", 20}}));
    ASSERT_TRUE(master.create("Combination", {{"card", 39}, {"index", 0}, {"count", 1}}));
    ASSERT_TRUE(master.create("Scale", {{"hash", 7}, {"name", "Lydian"}, {"index", 7}, {"count", 3}}));
    ASSERT_TRUE(master.create("Scale", {{"hash", 7}, {"name", "Lydian"}, {"index", 7}, {"count", 2}}));
    const fs::path zipPath = dir() / "icon.zip";
    cloudtest::makeZip(zipPath, {{"icon/", "", cloudtest::ZipEntry::Directory}, {"icon/a.txt", "resource text"}});
    const std::string zipName = backend->upload("icon.zip", readText(zipPath));
    const std::string jsonName = backend->upload("info.json", "{\"news\":1}");
    ASSERT_FALSE(zipName.empty());
    ASSERT_TRUE(master.create("Resource", {{"name", "info-icon"}, {"ext", "zip"}, {"version", "2.0"},
                                           {"data", {{"__type", "File"}, {"name", zipName}}}}));
    ASSERT_TRUE(master.create("Resource", {{"name", "info"}, {"ext", "json"}, {"version", "5"},
                                           {"data", {{"__type", "File"}, {"name", jsonName}}}}));

    // What an anonymous client may not do.
    cloud::ParseRestStore anonymous = backend->anonymous("probe");
    EXPECT_FALSE(anonymous.create("Program", {{"card", 1}}));
    EXPECT_FALSE(anonymous.find({"Error", nullptr, {}, ""}).ok);
    EXPECT_FALSE(anonymous.create("NewClass", {{"a", 1}}));
    EXPECT_FALSE(anonymous.create("Scale", {{"hash", 1}, {"unknownField", 1}}));

    // The client: the run's fetch, then a scale report and an error report.
    client.setStore(std::make_shared<cloud::ParseRestStore>(std::make_shared<cloud::CurlTransport>(), backend->url(),
                                                           Backend::kAppId, "install-e2e"));
    client.setInstallationId("install-e2e");
    client.setIsEnabled(true);
    client.fetch();
    pumpUntil([this] { return popularPosts == 2 && resourcePosts == 1; });
    EXPECT_EQ(popularPosts, 2);
    EXPECT_EQ(resourcePosts, 1);
    using Pairs = std::vector<Y3Parse::PopularPair>;
    EXPECT_EQ(client.programs(), (Pairs{{3, 1}, {26, 4}}));
    EXPECT_EQ(client.combinations(), (Pairs{{39, 0}}));
    Y3Parse reread;
    reread.loadPopularCache(dir() / "EditBuffer");
    EXPECT_EQ(reread.programs(), client.programs());
    EXPECT_EQ(readText(resources() / "info-icon.zip.2.0.dir" / "icon" / "a.txt"), "resource text");
    EXPECT_EQ(readText(resources() / "info.json.5"), "{\"news\":1}");

    client.reportScaleSelected("Lydian", 7);
    client.reportScaleSelected("Ionian", 0);
    Y3ErrorReporter reporter(&client);
    reporter.report(Y3InternalErrorLibraryCopyFail);
    reporter.report(Y3InternalErrorLibraryCopyFail);  // once per run
    pumpUntil([this] { return rows("Error").size() == 1 && rows("Scale", {{"hash", 0}}).size() == 1; });
    const auto lydian = rows("Scale", {{"hash", 7}});
    ASSERT_EQ(lydian.size(), 1u);
    EXPECT_EQ(lydian[0]["count"], 3 + 2 + 1);  // the duplicate's count is folded in
    const auto ionian = rows("Scale", {{"hash", 0}});
    ASSERT_EQ(ionian.size(), 1u);
    EXPECT_EQ(ionian[0]["count"], 1);
    EXPECT_EQ(ionian[0]["name"], "Ionian");
    const auto errors = rows("Error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0]["name"], "app_group.library_copy_fail");
    EXPECT_EQ(errors[0]["code"], -42721582);
    EXPECT_EQ(errors[0]["version"], Y3ErrorReporter::versionString().value_or(""));
    EXPECT_EQ(errors[0]["installationId"], "install-e2e");

    // What an anonymous client may not do, beyond the class permissions: each probe by plain curl,
    // and the synth's own counter still works afterwards.
    const std::string lydianId = lydian[0]["objectId"];
    const std::string ionianId = ionian[0]["objectId"];
    const std::string scale = backend->url() + "/classes/Scale";
    const std::string lydianURL = scale + "/" + lydianId;
    const std::string bigName = std::string(100000, 'n');
    const struct {
        const char* what;
        const char* method;
        std::string url;
        std::string body;
    } probes[] = {
        {"another field changed", "PUT", lydianURL, R"({"name":"x"})"},
        {"a count set outright", "PUT", lydianURL, R"({"count":1000})"},
        {"a decrement", "PUT", lydianURL, R"({"count":{"__op":"Increment","amount":-1}})"},
        {"an increment by more than 1", "PUT", lydianURL, R"({"count":{"__op":"Increment","amount":5}})"},
        {"the deletion of a lone row", "DELETE", scale + "/" + ionianId, ""},
        {"a new row with a count", "POST", scale, R"({"hash":3,"name":"x","index":3,"count":50})"},
        {"a new row with an extra field", "POST", scale, R"({"hash":3,"name":"x","index":3,"count":1,"card":1})"},
        {"an empty ACL", "PUT", lydianURL, R"({"ACL":{}})"},
        {"a new row with an ACL", "POST", scale, R"({"hash":3,"name":"x","index":3,"count":1,"ACL":{}})"},
        {"a changed objectId", "PUT", lydianURL, R"({"objectId":"abc"})"},
        {"a deleted field", "PUT", lydianURL, R"({"name":{"__op":"Delete"}})"},
        {"a method override", "POST", scale, R"({"_method":"GET","where":{"name":{"$regex":"(a+)+$"}}})"},
        {"a huge name", "POST", scale, R"({"hash":3,"name":")" + bigName + R"(","index":3,"count":1})"},
        {"a long name", "POST", scale, R"({"hash":3,"name":")" + std::string(200, 'n') + R"(","index":3,"count":1})"},
        {"a huge report", "POST", backend->url() + "/classes/Error",
         R"({"name":")" + bigName + R"(","code":1,"version":"1","installationId":"p"})"},
        {"a report with an extra field", "POST", backend->url() + "/classes/Error",
         R"({"name":"x","code":1,"version":"1","installationId":"p","more":1})"},
        {"a $regex", "GET", scale + "?where=%7B%22name%22%3A%7B%22%24regex%22%3A%22(a%2B)%2B%24%22%7D%7D", ""},
        {"a $where", "GET", scale + "?where=%7B%22%24where%22%3A%22sleep(1)%22%7D", ""},
        {"a comparison", "GET", scale + "?where=%7B%22hash%22%3A%7B%22%24gt%22%3A0%7D%7D", ""},
        {"a bracketed where", "GET", scale + "?where%5Bname%5D%5B%24regex%5D=a", ""},
        {"a count", "GET", scale + "?count=1", ""},
        {"a batch", "POST", backend->url() + "/batch",
         R"({"requests":[{"method":"PUT","path":"/parse/classes/Scale/)" + lydianId + R"(","body":{"count":9}}]})"},
        {"the schemas", "GET", backend->url() + "/schemas", ""},
        {"a cloud function", "POST", backend->url() + "/functions/x", "{}"},
        {"the configuration", "GET", backend->url() + "/config", ""},
    };
    for (const auto& probe : probes) {
        EXPECT_TRUE(refused(anonymousRequest(probe.method, probe.url, probe.body))) << probe.what;
    }
    // Batches in a transaction once held a database connection each for good: however many
    // come, none reaches the database.
    for (int i = 0; i < 12; ++i) {
        EXPECT_TRUE(refused(anonymousRequest("POST", backend->url() + "/batch",
                                             R"({"transaction":true,"requests":[{"method":"POST","path":"/parse/classes/Scale","body":{"hash":1}}]})")));
    }
    // Reports are rate-limited: one client cannot flood the class.
    int accepted = 0;
    for (int i = 0; i < 30; ++i) {
        const int status = anonymousRequest("POST", backend->url() + "/classes/Error",
                                            R"({"name":"flood","code":1,"version":"1","installationId":"p"})");
        accepted += status >= 200 && status < 300;
    }
    EXPECT_GT(accepted, 0);
    EXPECT_LE(accepted, 20);
    // A legitimate increment by plain curl still counts.
    EXPECT_EQ(anonymousRequest("PUT", lydianURL, R"({"count":{"__op":"Increment","amount":1}})"), 200);

    // Nothing changed but what the counter may do, and the synth's own counter still works.
    client.reportScaleSelected("Ionian", 0);
    pumpUntil([this] {
        const auto r = rows("Scale", {{"hash", 0}});
        return r.size() == 1 && r[0]["count"] == 2;
    });
    const auto lydianAfter = rows("Scale", {{"hash", 7}});
    ASSERT_EQ(lydianAfter.size(), 1u);
    EXPECT_EQ(lydianAfter[0]["count"], 3 + 2 + 1 + 1);
    EXPECT_EQ(lydianAfter[0]["name"], "Lydian");
    EXPECT_FALSE(lydianAfter[0].contains("ACL") && lydianAfter[0]["ACL"].empty()) << lydianAfter[0].dump();
    const auto ionianAfter = rows("Scale", {{"hash", 0}});
    ASSERT_EQ(ionianAfter.size(), 1u);
    EXPECT_EQ(ionianAfter[0]["count"], 2);
    EXPECT_TRUE(rows("Scale", {{"hash", 3}}).empty());
    EXPECT_TRUE(rows("Scale", {{"hash", 1}}).empty());
    checkCountersKeepTheirNameAndCount();

    // The program itself, pointed at the store through its settings.
    const fs::path program = vex_test::VeldrinProgram();
    if (!program.empty()) {
        const fs::path home = dir() / "veldrin-home";
        fs::create_directories(home / "config");
        std::ofstream(home / "config" / "defaults.json")
            << nlohmann::json{{"cloud_server_url", backend->url()}, {"cloud_application_id", Backend::kAppId}}.dump();
        const auto [code, out] = run("VELDRIN_CONFIG_HOME='" + (home / "config").string() + "' VELDRIN_DATA_HOME='" +
                                     (home / "data").string() + "' '" + program.string() +
                                     "' --backend null --no-midi --seconds 5");
        EXPECT_EQ(code, 0) << out;
        reread.loadPopularCache(home / "data" / "EditBuffer");
        EXPECT_EQ(reread.programs(), (Pairs{{3, 1}, {26, 4}})) << out;
        EXPECT_EQ(readText(home / "data" / "Resource" / "info-icon.zip.2.0.dir" / "icon" / "a.txt"), "resource text");
        const auto settings = nlohmann::json::parse(readText(home / "config" / "defaults.json"), nullptr, false);
        EXPECT_TRUE(settings.is_object() && settings.contains("cloud_installation_id")) << settings.dump();
    }

    // The server's database sessions carry timeouts: no statement and no open transaction can
    // hold a connection of its pool for good.
    {
        const std::string owner = ::getuid() == 0 ? "postgres" : "\"$(id -un)\"";
        const std::string port = std::to_string(std::atoi(readText(stateDir.path() / "pg.port").c_str()));
        const auto [rc, out] = run(std::string(::getuid() == 0 ? "runuser -u postgres -- " : "") +
                                   "/usr/lib/postgresql/15/bin/psql -X -A -t -h '" + (stateDir.path() / "pg-socket").string() +
                                   "' -p " + port + " -U " + owner +
                                   " -d veldrin -c \"SELECT array_to_string(setconfig, ',') FROM pg_db_role_setting s "
                                   "JOIN pg_roles r ON r.oid = s.setrole WHERE r.rolname = 'veldrin'\"");
        EXPECT_EQ(rc, 0) << out;
        EXPECT_NE(out.find("statement_timeout=5s"), std::string::npos) << out;
        EXPECT_NE(out.find("idle_in_transaction_session_timeout=5s"), std::string::npos) << out;
    }

    // The state folder and everything the server writes into it (logs of client-supplied text
    // included) are private to their owner; as root the cluster's owner may pass through.
    struct stat folder {};
    ASSERT_EQ(::stat(stateDir.path().c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 07777, ::getuid() == 0 ? 0710u : 0700u);
    for (const auto& entry : fs::recursive_directory_iterator(stateDir.path())) {
        if (entry.path().string().find("/pg/") != std::string::npos) continue;
        struct stat st {};
        ASSERT_EQ(::lstat(entry.path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0077, 0u) << entry.path() << " mode " << std::oct << (st.st_mode & 07777);
    }

    backend->stop();
    // The master key never reached a file of the store's state folder (logs included).
    for (const auto& entry : fs::recursive_directory_iterator(stateDir.path())) {
        if (!entry.is_regular_file() || entry.path().string().find("/pg/") != std::string::npos) continue;
        EXPECT_EQ(readText(entry.path()).find(backend->masterKey()), std::string::npos) << entry.path();
    }
}

// Increments that arrive while duplicates of their hash are being deleted: each duplicate is
// deleted once while clients keep adding 1 to it (until it is gone) and to the original row. An
// increment answered with success always counts: the original row ends with the counts it and
// the deleted duplicates had, plus every increment answered.
TEST_F(CloudBackendEndToEnd, EveryAnsweredIncrementCountsWhileDuplicatesAreDeleted) {
    startBackend();
    if (IsSkipped() || HasFatalFailure()) return;
    constexpr int kHash = 11;
    constexpr int kRounds = 3;
    constexpr int kDuplicates = 4;
    constexpr int kIncrementersPerRow = 3;
    constexpr int kMaxIncrements = 10;  // per incrementer; the store allows 600 counter writes a minute
    // Every request is bounded in time; none waits for long on a busy machine either.
    cloud::CurlTransport::Timeouts timeouts;
    timeouts.totalSeconds = 40;
    const auto anonymous = [&] {
        return cloud::ParseRestStore(std::make_shared<cloud::CurlTransport>(timeouts), backend->url(),
                                     Backend::kAppId, "race");
    };
    const nlohmann::json duplicate = {{"hash", kHash}, {"name", "Phrygian"}, {"index", kHash}, {"count", 1}};
    ASSERT_TRUE(backend->master().create("Scale", {{"hash", kHash}, {"name", "Phrygian"}, {"index", kHash}, {"count", 5}}));
    const std::string originalId = scaleRows(kHash).at(0)["objectId"];

    const auto total = [](const std::vector<nlohmann::json>& rows) {
        int64_t sum = 0;
        for (const auto& row : rows) sum += row.value("count", int64_t(0));
        return sum;
    };
    for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < kDuplicates; ++i) ASSERT_TRUE(anonymous().create("Scale", duplicate)) << "round " << round;
        const auto before = scaleRows(kHash);
        ASSERT_EQ(before.size(), std::size_t(kDuplicates + 1)) << "round " << round;
        ASSERT_EQ(before[0]["objectId"], originalId) << "round " << round;

        std::atomic<int> answered{0};
        std::atomic<int> deleted{0};
        std::vector<std::thread> threads;
        std::latch start(int(before.size()) * kIncrementersPerRow + kDuplicates);
        for (std::size_t i = 0; i < before.size(); ++i) {
            const std::string id = before[i]["objectId"];
            for (int k = 0; k < kIncrementersPerRow; ++k) {
                threads.emplace_back([&, id] {
                    cloud::ParseRestStore store = anonymous();
                    start.arrive_and_wait();
                    // Adds 1 until the row is gone (a refused increment of a deleted row).
                    for (int n = 0; n < kMaxIncrements && store.increment("Scale", id, "count", 1); ++n) ++answered;
                });
            }
            if (i == 0) continue;
            threads.emplace_back([&, id] {
                cloud::ParseRestStore store = anonymous();
                start.arrive_and_wait();
                deleted += store.remove("Scale", id);
            });
        }
        for (auto& t : threads) t.join();

        EXPECT_EQ(deleted, kDuplicates) << "round " << round;
        const auto after = scaleRows(kHash);
        ASSERT_EQ(after.size(), 1u) << "round " << round;
        EXPECT_EQ(after[0]["objectId"], originalId) << "round " << round;
        EXPECT_EQ(after[0]["name"], "Phrygian") << "round " << round;
        EXPECT_EQ(total(after), total(before) + answered) << "round " << round << ": " << answered << " increments answered";
    }
}

// The state folder is never one another user could have prepared: a symbolic link or a folder
// owned by someone else is refused before anything is changed or removed in it.
TEST(CloudBackendScript, RefusesAStateFolderItDoesNotOwn) {
    cloudtest::TempDir dir;
    const fs::path target = dir.path() / "target";
    fs::create_directories(target / "pg");
    std::ofstream(target / "keep") << "k";
    fs::permissions(target, fs::perms(0755));
    fs::create_directory_symlink(target, dir.path() / "link");
    const auto script = [](const fs::path& state, const char* verb) {
        return run("CLOUD_BACKEND_DIR='" + state.string() + "' '" + VELDRIN_SOURCE_DIR + "/scripts/cloud-backend.sh' " + verb);
    };
    for (const char* verb : {"start", "stop"}) {
        const auto [rc, out] = script(dir.path() / "link", verb);
        EXPECT_NE(rc, 0) << verb << ": " << out;
        EXPECT_NE(out.find("symbolic link"), std::string::npos) << out;
    }
    EXPECT_EQ(fs::status(target).permissions(), fs::perms(0755));
    EXPECT_TRUE(fs::exists(target / "keep"));
    EXPECT_TRUE(fs::exists(target / "pg"));
    if (::getuid() == 0) {
        ASSERT_EQ(::chown(target.c_str(), 65534, 65534), 0);
        const auto [rc, out] = script(target, "start");
        EXPECT_NE(rc, 0) << out;
        EXPECT_NE(out.find("not owned"), std::string::npos) << out;
        EXPECT_EQ(fs::status(target).permissions(), fs::perms(0755));
        ASSERT_EQ(::chown(target.c_str(), 0, 0), 0);
    }
}

}  // namespace
