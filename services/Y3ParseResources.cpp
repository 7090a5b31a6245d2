// Resource files of the cloud client: one file per resource in the resource folder, named
// "<name>.<ext>.<version>", zip archives unpacked beside it into "<name>.<ext>.<version>.dir".
//
// What comes from the store is checked before it becomes part of a path: a name, extension or
// version that is not one plain path component skips its object. A download goes to one of the
// program's own temporary files (".#<file name>.XXXXXX", outside every resource's prefix, since
// names never start with a dot) and replaces the resource's earlier entries only once it is
// complete and the disk has room for it; only https, or http from the store's own loopback
// address, is fetched, up to a size cap per file and per refresh; archives are unpacked by
// unzipSafely.

#include "services/Y3Parse.h"
#include "services/Y3ParseFiles.h"
#include "services/SafeUnzip.h"

#include "platform/files/FileSystem.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace cloud {

HeldTemporary::HeldTemporary(const fs::path& target, std::string_view bytes) {
    // ".#<name>.XXXXXX" beside the target: one of the program's own temporaries (marked, and
    // locked while this descriptor is open), a new file's usual mode less the umask.
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    std::string pattern = (folder / (".#" + target.filename().string() + ".XXXXXX")).string();
    const int fd = platform::createOwnTemporaryFile(pattern);
    if (fd < 0) return;
    mFd = fd;
    mPath = pattern;
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t w = ::write(fd, p, left);
        if (w < 0) {
            if (errno == EINTR) continue;
            drop();
            return;
        }
        p += w;
        left -= std::size_t(w);
    }
    if (::fsync(fd) != 0) drop();
}

HeldTemporary::~HeldTemporary() { drop(); }

void HeldTemporary::drop() {
    if (mFd < 0) return;
    // Unlinked before the descriptor (and so the lock) goes: a sweep never finds it free.
    ::unlink(mPath.c_str());
    ::close(mFd);
    mFd = -1;
    mPath.clear();
}

bool HeldTemporary::putInPlace(const fs::path& target) {
    if (mFd < 0) return false;
    platform::unmarkTemporaryFile(mFd);  // the finished file carries no mark
    if (::rename(mPath.c_str(), target.c_str()) != 0) {
        drop();
        return false;
    }
    ::close(mFd);
    mFd = -1;
    mPath.clear();
    return true;
}

bool writeFileAtomically(const fs::path& path, std::string_view bytes) {
    return platform::writeFileThroughTemporary(path.string(), bytes.data(), bytes.size(), {}).ok();
}

bool hasRoomFor(const fs::path& folder, std::size_t bytes) {
    // Room left for everything else on the disk once the file is written.
    constexpr unsigned long long kSpare = 16ull << 20;
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0) return false;
    const unsigned long long available = static_cast<unsigned long long>(info.f_bavail) * info.f_frsize;
    return available >= kSpare && available - kSpare >= bytes;
}

}  // namespace cloud

namespace {

constexpr std::size_t kMaxFieldBytes = 64;
constexpr const char* kDirSuffix = ".dir";

bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string prefixOf(const std::string& name, const std::string& ext) { return name + "." + ext + "."; }

// The entries of a folder, sorted by name; an unreadable folder lists nothing.
std::vector<std::string> listNames(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The download URL of a file-valued key, or none.
std::optional<std::string> fileURL(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_object()) return std::nullopt;
    const auto url = it->find("url");
    if (url == it->end() || !url->is_string() || url->get<std::string>().empty()) return std::nullopt;
    return url->get<std::string>();
}

}  // namespace

Y3Parse::ResourceList Y3Parse::wantedResources() { return {{"info", "json"}, {"info-icon", "zip"}}; }

bool Y3Parse::isSafeResourceField(const std::string& text, bool isVersion) {
    if (text.empty() || text.size() > kMaxFieldBytes || text.front() == '.') return false;
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f || c == '/' || c == '\\') return false;
        if (c == '.' && !isVersion) return false;
    }
    if (text.find("..") != std::string::npos) return false;
    return !(isVersion && endsWith(text, kDirSuffix));
}

fs::path Y3Parse::resourceDirectory() {
    if (mPaths.resourceDirectory.empty()) return {};
    std::error_code ec;
    fs::create_directories(mPaths.resourceDirectory, ec);
    return mPaths.resourceDirectory;
}

void Y3Parse::removeUnusedResourceFiles(const ResourceList& wanted) {
    const fs::path folder = resourceDirectory();
    if (folder.empty()) return;
    for (const std::string& entry : listNames(folder)) {
        bool keep = false;
        for (const auto& [name, ext] : wanted) keep = keep || entry.rfind(prefixOf(name, ext), 0) == 0;
        std::error_code ec;
        if (!keep) fs::remove_all(folder / entry, ec);  // a link is removed, not followed
    }
}

void Y3Parse::removeResourceFile(const std::string& name, const std::string& ext) {
    const fs::path folder = resourceDirectory();
    if (folder.empty() || !isSafeResourceField(name, false) || !isSafeResourceField(ext, false)) return;
    const std::string prefix = prefixOf(name, ext);
    for (const std::string& entry : listNames(folder)) {
        std::error_code ec;
        if (entry.rfind(prefix, 0) == 0) fs::remove_all(folder / entry, ec);
    }
}

std::optional<std::string> Y3Parse::versionOfResourceFile(const std::string& name, const std::string& ext) {
    const fs::path folder = resourceDirectory();
    if (folder.empty() || !isSafeResourceField(name, false) || !isSafeResourceField(ext, false)) return std::nullopt;
    const std::string prefix = prefixOf(name, ext);
    for (const std::string& entry : listNames(folder)) {
        if (entry.rfind(prefix, 0) != 0 || endsWith(entry, kDirSuffix)) continue;
        // Names and extensions hold no dot, so everything after the prefix is the version.
        const std::string version = entry.substr(prefix.size());
        if (isSafeResourceField(version, true)) return version;
    }
    return std::nullopt;
}

std::optional<fs::path> Y3Parse::getResourceFilePath(const std::string& name, const std::string& ext) {
    const std::optional<std::string> version = versionOfResourceFile(name, ext);
    if (!version) return std::nullopt;
    return mPaths.resourceDirectory / (prefixOf(name, ext) + *version);
}

std::optional<fs::path> Y3Parse::getResourceDirPath(const std::string& name, const std::string& ext) {
    std::optional<fs::path> file = getResourceFilePath(name, ext);
    if (!file) return std::nullopt;
    return fs::path(file->string() + kDirSuffix);
}

std::optional<std::size_t> Y3Parse::saveResourceFile(const std::string& name, const std::string& ext,
                                                     const std::string& version, const std::optional<std::string>& url,
                                                     std::size_t maxBytes) {
    if (!isSafeResourceField(name, false) || !isSafeResourceField(ext, false) || !isSafeResourceField(version, true))
        return std::nullopt;
    const fs::path folder = resourceDirectory();
    if (folder.empty() || !url || !mStore || maxBytes == 0) return std::nullopt;
    const std::optional<std::string> bytes = mStore->download(*url, std::min(maxBytes, kMaxResourceBytes));
    if (!bytes) return std::nullopt;  // the earlier entries stay
    if (!cloud::hasRoomFor(folder, bytes->size())) {
        std::fprintf(stderr, "veldrin: no room on the disk for the resource %s.%s\n", name.c_str(), ext.c_str());
        return std::nullopt;
    }
    const fs::path target = folder / (prefixOf(name, ext) + version);
    cloud::HeldTemporary temp(target, *bytes);
    if (!temp.written()) return std::nullopt;
    removeResourceFile(name, ext);
    if (!temp.putInPlace(target)) return std::nullopt;
    return bytes->size();
}

void Y3Parse::prepareResourceFiles(const ResourceList& wanted) {
    for (const auto& [name, ext] : wanted) {
        if (ext != "zip") continue;
        const std::optional<fs::path> file = getResourceFilePath(name, ext);
        if (!file) continue;
        const fs::path dir(file->string() + kDirSuffix);
        const cloud::UnzipResult r = cloud::unzipSafely(file->string(), dir.string());
        if (r != cloud::UnzipResult::Ok) {
            std::fprintf(stderr, "veldrin: resource %s not unpacked: %s\n", file->filename().c_str(), cloud::describe(r));
        }
    }
}

void Y3Parse::fetchResourceFiles(const ResourceList& wanted) {
    cloud::Query q;
    q.className = "Resource";
    query(std::move(q), [wanted](Y3Parse& client, const cloud::QueryResult& result) {
        client.handleResources(wanted, result);
    });
}

void Y3Parse::handleResources(const ResourceList& wanted, const cloud::QueryResult& result) {
    if (!result.ok) return;  // nothing downloaded, unpacked or posted
    // One job per wanted resource at most, from the last object of the answer that names it.
    std::vector<std::optional<ResourceJob>> wantedJobs(wanted.size());
    for (const auto& object : result.objects) {
        ResourceJob job;
        const auto text = [&object](const char* key) -> std::optional<std::string> {
            const auto it = object.find(key);
            if (it == object.end() || !it->is_string()) return std::nullopt;
            return it->get<std::string>();
        };
        const std::optional<std::string> version = text("version");
        if (!version) continue;
        job.name = text("name").value_or("");
        job.ext = text("ext").value_or("");
        job.version = *version;
        const auto slot = std::find(wanted.begin(), wanted.end(), std::make_pair(job.name, job.ext));
        if (slot == wanted.end()) continue;  // not a resource of this program
        if (!isSafeResourceField(job.version, true)) {
            std::fprintf(stderr, "veldrin: a resource with an unusable version is skipped\n");
            continue;
        }
        job.url = fileURL(object, "data");
        if (!job.url) job.url = fileURL(object, "subdata");
        wantedJobs[std::size_t(slot - wanted.begin())] = std::move(job);
    }
    std::vector<ResourceJob> jobs;
    for (auto& job : wantedJobs) {
        // Versions compare as whole texts, dots and all.
        if (!job || versionOfResourceFile(job->name, job->ext) == job->version) continue;
        jobs.push_back(std::move(*job));
    }
    // Downloads, unpacking and the notification keep their order: the worker runs them one after
    // the other and posts the notification back to the main thread last.
    if (mShutDown || !mStore) return;
    std::weak_ptr<Y3Parse*> self = mSelf;
    Y3Parse* client = this;
    runInBackground([client, self, wanted, jobs = std::move(jobs)](cloud::CloudStore&) {
        std::size_t budget = kMaxRefreshBytes;
        for (const ResourceJob& job : jobs) {
            if (const auto stored = client->saveResourceFile(job.name, job.ext, job.version, job.url, budget))
                budget -= std::min(budget, *stored);
        }
        client->prepareResourceFiles(wanted);
        platform::mainQueue().post([self] {
            if (self.lock()) platform::NotificationCenter::defaultCenter().post(kResourceFileDidUpdate);
        });
    });
}
