/*
 * Implements the REST store client. Every call first checks its identifiers or URL, builds its
 * request through request(), which adds the application headers, and goes out through send(). send
 * fails everything when the constructor found the server URL disallowed. find pages through a
 * class with queryURL and gathers objects under caps on entries, pages and bytes. parseReply
 * checks the nesting depth of every JSON reply while parsing it.
 */
#include "services/CloudStore.h"

#include <cctype>

namespace cloud {

bool isSafeIdentifier(const std::string& text) {
    // Length 1 to 128 and only letters, digits and "_", so an id cannot add path segments or query
    // parameters to a URL.
    if (text.empty() || text.size() > 128) return false;
    for (unsigned char c : text) {
        if (!std::isalnum(c) && c != '_') return false;
    }
    return true;
}

nlohmann::json parseReply(const std::string& text, int maxDepth) {
    bool tooDeep = false;
    // The callback sees each parse event with its depth; returning false drops that value, and the
    // flag records that something was dropped.
    nlohmann::json::parser_callback_t limit = [&tooDeep, maxDepth](int depth, nlohmann::json::parse_event_t,
                                                                    nlohmann::json&) {
        if (depth <= maxDepth) return true;
        tooDeep = true;
        return false;  // deeper values are skipped, never built
    };
    // Exceptions are off: malformed text gives a discarded value instead of throwing.
    nlohmann::json value = nlohmann::json::parse(text, limit, false);
    // A single part that is too deep discards the whole reply, rather than returning it with
    // values missing.
    if (tooDeep) return nlohmann::json(nlohmann::json::value_t::discarded);
    return value;
}

ParseRestStore::ParseRestStore(std::shared_ptr<HttpTransport> transport, std::string serverURL,
                               std::string applicationId, std::string installationId, std::string masterKey)
    : mTransport(std::move(transport)),
      mServerURL(std::move(serverURL)),
      mApplicationId(std::move(applicationId)),
      mInstallationId(std::move(installationId)),
      mMasterKey(std::move(masterKey)) {
    while (!mServerURL.empty() && mServerURL.back() == '/') mServerURL.pop_back();
    // Plain http to another machine would hand the installation id, and every answer, to anyone
    // on the way: such a store is never asked.
    mAllowed = isAllowedServerURL(mServerURL);
}

HttpResponse ParseRestStore::send(const HttpRequest& r) const {
    // A status-0 response: callers see it as not ok, with this text as the error.
    if (!mAllowed) return HttpResponse{0, {}, "the store's URL is neither https nor on this machine"};
    return mTransport->perform(r);
}

HttpRequest ParseRestStore::request(std::string method, std::string url) const {
    HttpRequest r;
    r.method = std::move(method);
    r.url = std::move(url);
    r.headers.push_back("X-Parse-Application-Id: " + mApplicationId);
    // An empty installation id or master key sends no header at all.
    if (!mInstallationId.empty()) r.headers.push_back("X-Parse-Installation-Id: " + mInstallationId);
    if (!mMasterKey.empty()) r.headers.push_back("X-Parse-Master-Key: " + mMasterKey);
    r.headers.push_back("Content-Type: application/json");
    return r;
}

std::string ParseRestStore::classURL(const std::string& className) const {
    return mServerURL + "/classes/" + className;
}

std::string ParseRestStore::queryURL(const Query& query, int limit, std::size_t skip) const {
    // The limit is always set, so find can tell a short last page from a full one.
    std::string url = classURL(query.className) + "?limit=" + std::to_string(limit);
    if (skip > 0) url += "&skip=" + std::to_string(skip);
    // A null, empty or non-object where is left out, which asks for every object.
    if (query.where.is_object() && !query.where.empty()) url += "&where=" + percentEncode(query.where.dump());
    if (!query.keys.empty()) {
        std::string keys;
        for (const std::string& k : query.keys) keys += (keys.empty() ? "" : ",") + k;
        url += "&keys=" + percentEncode(keys);
    }
    // Pages are cut from one fixed order: the object id breaks ties (and orders an unordered query).
    const std::string order = query.order.empty() ? std::string("objectId") : query.order + ",objectId";
    url += "&order=" + percentEncode(order);
    return url;
}

QueryResult ParseRestStore::find(const Query& query) {
    QueryResult result;
    if (!isSafeIdentifier(query.className)) {
        result.error = "bad class name";
        return result;
    }
    // Every failure returns with objects cleared, so a partly read answer never looks complete.
    const auto fail = [&result](std::string why) {
        result.error = std::move(why);
        result.objects.clear();
        return result;
    };
    std::size_t skip = 0;
    std::size_t entries = 0;
    std::size_t bytes = 0;
    // Paging stops at kMaxPages (200) pages or kMaxObjects entries, whichever comes first.
    for (std::size_t pages = 0; pages < kMaxPages && entries < kMaxObjects; ++pages) {
        if (bytes >= kMaxQueryBytes) return fail("answer too large");
        HttpRequest r = request("GET", queryURL(query, kPageSize, skip));
        // Each page may use only the byte budget left; e.g. after 10 MiB of pages the next reply
        // is capped at 6 MiB, and the transport fails it beyond that.
        r.maxResponseBytes = kMaxQueryBytes - bytes;
        const HttpResponse response = send(r);
        // A transport error keeps its own text; an error status without text becomes e.g. "HTTP
        // 404".
        if (!response.ok()) return fail(response.error.empty() ? "HTTP " + std::to_string(response.status) : response.error);
        bytes += response.body.size();
        const nlohmann::json body = parseReply(response.body);
        if (!body.is_object() || !body.contains("results") || !body["results"].is_array()) return fail("malformed answer");
        // Every entry counts toward the caps, objects or not.
        const auto& page = body["results"];
        std::size_t added = 0;
        for (const auto& entry : page) {
            // Stops in the middle of a page at the entry cap; the loop condition then ends paging.
            if (entries == kMaxObjects) break;
            ++entries;
            if (entry.is_object()) {
                result.objects.push_back(entry);
                ++added;
            }
        }
        // A short page is the last; so is a longer one (a store that ignores the limit cannot be
        // paged) and one that adds nothing.
        if (page.size() != std::size_t(kPageSize) || added == 0) break;
        // skip advances by the entries seen, not by the objects added, so non-object entries still
        // take their places in the store's order.
        skip += page.size();
    }
    // Reaching the page or entry cap still counts as success with what was gathered.
    result.ok = true;
    return result;
}

bool ParseRestStore::create(const std::string& className, const nlohmann::json& fields) {
    if (!isSafeIdentifier(className)) return false;
    HttpRequest r = request("POST", classURL(className));
    r.body = fields.dump();
    return send(r).ok();
}

bool ParseRestStore::increment(const std::string& className, const std::string& objectId, const std::string& key,
                               int64_t amount) {
    if (!isSafeIdentifier(className) || !isSafeIdentifier(objectId)) return false;
    HttpRequest r = request("PUT", classURL(className) + "/" + objectId);
    // e.g. key "count" and amount 2 give {"count":{"__op":"Increment","amount":2}}; the key goes
    // in the body and is not checked like the ids.
    r.body = nlohmann::json{{key, {{"__op", "Increment"}, {"amount", amount}}}}.dump();
    return send(r).ok();
}

bool ParseRestStore::remove(const std::string& className, const std::string& objectId) {
    if (!isSafeIdentifier(className) || !isSafeIdentifier(objectId)) return false;
    return send(request("DELETE", classURL(className) + "/" + objectId)).ok();
}

std::optional<std::string> ParseRestStore::download(const std::string& url, std::size_t maxBytes) {
    // Checked against the store URL, so plain-http downloads come only from the store's own
    // loopback host and port.
    if (!isFetchableURL(url, mServerURL)) return std::nullopt;
    HttpRequest r;
    r.url = url;  // a file URL: no application headers
    r.maxResponseBytes = maxBytes;
    // send still refuses a download when the store's own URL is disallowed.
    HttpResponse response = send(r);
    if (!response.ok()) return std::nullopt;
    return std::move(response.body);
}

}  // namespace cloud
