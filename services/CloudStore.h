#pragma once
// The object store the cloud client uses, as the client sees it: blocking calls made on the
// client's worker thread (never the main thread).
//
// ParseRestStore speaks the store's REST protocol over an HttpTransport: class queries with
// "where", "keys", "order" and an explicit "limit", paged with "skip" until a short page or a
// page that adds no object, within caps on entries, pages and bytes; create;
// "count" increments with the "__op" form; delete; downloads of file URLs. Every request carries
// the application id and the installation id.

#include "services/CloudHttp.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cloud {

// Deepest nesting read from a reply of the store; a deeper reply is malformed.
constexpr int kMaxReplyDepth = 64;

// The JSON text as a value, or a discarded value when it is malformed or nested deeper than
// maxDepth (checked while parsing, so a hostile reply never becomes a deep value).
nlohmann::json parseReply(const std::string& text, int maxDepth = kMaxReplyDepth);

struct Query {
    std::string className;
    nlohmann::json where;           // equality filters ({"hash": 3}); null: every object
    std::vector<std::string> keys;  // empty: every key
    std::string order;              // "-count": descending by count; empty: the store's order
};

struct QueryResult {
    bool ok = false;
    std::string error;
    std::vector<nlohmann::json> objects;  // each with "objectId", "createdAt" and the keys asked for
};

class CloudStore {
public:
    virtual ~CloudStore() = default;
    virtual QueryResult find(const Query& query) = 0;
    virtual bool create(const std::string& className, const nlohmann::json& fields) = 0;
    // Adds amount to a numeric key on the store (atomically there).
    virtual bool increment(const std::string& className, const std::string& objectId, const std::string& key,
                           int64_t amount) = 0;
    virtual bool remove(const std::string& className, const std::string& objectId) = 0;
    // The bytes at url, or none (refused URL, failure, more than maxBytes).
    virtual std::optional<std::string> download(const std::string& url, std::size_t maxBytes) = 0;
    // Ends the call in progress and every later one quickly (any thread).
    virtual void cancel() {}
};

class ParseRestStore final : public CloudStore {
public:
    static constexpr int kPageSize = 500;
    // Upper bound of entries (objects or not) taken from one query (pages stop there), and so of
    // its pages.
    static constexpr std::size_t kMaxObjects = 100000;
    static constexpr std::size_t kMaxPages = kMaxObjects / kPageSize;
    // Upper bound of the bytes of all pages of one query; a query that needs more fails.
    static constexpr std::size_t kMaxQueryBytes = 16u << 20;

    // serverURL: the mount point, such as "http://127.0.0.1:1337/parse" (a trailing "/" is fine).
    // A store whose URL isAllowedServerURL refuses is never asked: every call fails at once.
    ParseRestStore(std::shared_ptr<HttpTransport> transport, std::string serverURL, std::string applicationId,
                   std::string installationId, std::string masterKey = {});

    QueryResult find(const Query& query) override;
    bool create(const std::string& className, const nlohmann::json& fields) override;
    bool increment(const std::string& className, const std::string& objectId, const std::string& key,
                   int64_t amount) override;
    bool remove(const std::string& className, const std::string& objectId) override;
    std::optional<std::string> download(const std::string& url, std::size_t maxBytes) override;
    void cancel() override { mTransport->cancel(); }

    // The URL of one page of a query (for tests).
    std::string queryURL(const Query& query, int limit, std::size_t skip) const;

private:
    HttpRequest request(std::string method, std::string url) const;
    HttpResponse send(const HttpRequest& r) const;
    std::string classURL(const std::string& className) const;

    std::shared_ptr<HttpTransport> mTransport;
    std::string mServerURL;
    std::string mApplicationId;
    std::string mInstallationId;
    std::string mMasterKey;
    bool mAllowed = false;
};

// Class and object ids go into URL paths: letters, digits and "_" only.
bool isSafeIdentifier(const std::string& text);

}  // namespace cloud
