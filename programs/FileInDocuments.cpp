/*
 * Builds a filtered, sorted list of regular files drawn from one or more folders, then renames or
 * deletes entries on disk and tells observers. fetch trims the query and calls fetchFileAt for
 * each location in order. fetchFileAt keeps non-directory entries whose names contain the query,
 * case ignored, and whose extension is in mExtensions; fetch then sorts them and replaces mFiles_.
 * The index accessors read that list. renameFileAt and removeFileAt change the disk through
 * mFiles, update the list, and post a notice with the row through mCenter, whose registrations the
 * destructor removes.
 */
#include "programs/FileInDocuments.h"

#include "programs/Y3ApplicationPaths.h"

#include <unicode/unistr.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Text after the last '/', or the whole string when there is none; "a/b/" gives "" since nothing
// follows the slash.
std::string lastComponent(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "name" gives ".", "/name" gives "/" so the root is not lost to an empty prefix, and "a/b/c"
// gives "a/b".
std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Case folding follows Unicode, not just ASCII; isOk and isValidType only ever compare folded
// strings with each other.
icu::UnicodeString folded(const std::string& text) {
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(text);
    s.foldCase();
    return s;
}

std::string trimmed(const std::string& text) {
    // White space and line breaks at both ends, of any script.
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(text);
    s.trim();
    std::string out;
    s.toUTF8String(out);
    return out;
}

// A name that stays in its folder: one path component, not "." or "..", no NUL.
bool isPlainFileName(const std::string& name) {
    // Rejecting "/" keeps joinPath(folderOf(url), name) in the file's own folder; "." or ".."
    // would name the folder itself or its parent.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

}  // namespace

// ---- FileInDocuments ----

bool FileInDocuments::isValid(const std::string& path) {
    // is_regular_file follows symbolic links, so a link to a regular file passes; errors such as a
    // missing path land in ec and give false instead of throwing.
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(path, ec);
}

std::shared_ptr<FileInDocuments> FileInDocuments::fileWithURL(const std::string& path) {
    if (!isValid(path)) return nullptr;
    return std::make_shared<FileInDocuments>(path);
}

// The old time is cleared first, so when the new path's attributes can't be read, modified is
// empty rather than keeping the previous file's time.
void FileInDocuments::setURL(const std::string& path) {
    mProperties.url = path;
    mProperties.time = "1";
    mProperties.modified.reset();
    std::error_code ec;
    const auto t = fs::last_write_time(path, ec);
    // file_clock::to_sys converts the file system's clock to the system clock; the cast matches
    // Time's duration.
    if (!ec)
        mProperties.modified =
            std::chrono::time_point_cast<std::chrono::system_clock::duration>(std::chrono::file_clock::to_sys(t));
}

std::string FileInDocuments::fileName() const { return lastComponent(mProperties.url); }

std::string FileInDocuments::name() const { return deletingPathExtension(fileName()); }

// rfind takes the last dot, and a dot at index 0 marks a hidden name such as ".profile", which has
// no extension; "a." gives "".
std::string FileInDocuments::pathExtension(const std::string& fileName) {
    const size_t dot = fileName.rfind('.');
    if (dot == std::string::npos || dot == 0) return {};
    return fileName.substr(dot + 1);
}

// Mirror of pathExtension: "a.b.c" gives "a.b", ".profile" stays whole.
std::string FileInDocuments::deletingPathExtension(const std::string& fileName) {
    const size_t dot = fileName.rfind('.');
    if (dot == std::string::npos || dot == 0) return fileName;
    return fileName.substr(0, dot);
}

// ---- FileInDocumentsManagedContext ----

std::string FileInDocumentsManagedContext::documentsDirectory() { return Y3ApplicationPaths::documentsDirectory(); }

FileInDocumentsManagedContext::FileInDocumentsManagedContext(std::vector<std::string> extensions)
    : FileInDocumentsManagedContext(std::move(extensions), std::vector<std::string>{documentsDirectory()}) {}

// Delegation sets up mFiles and mCenter with an empty location list; the single location is then
// chosen, falling back to Documents when path is empty, not a directory or can't be checked.
FileInDocumentsManagedContext::FileInDocumentsManagedContext(std::vector<std::string> extensions, const std::string& path)
    : FileInDocumentsManagedContext(std::move(extensions), std::vector<std::string>{}) {
    std::error_code ec;
    mLocations = {!path.empty() && fs::is_directory(path, ec) ? path : documentsDirectory()};
}

FileInDocumentsManagedContext::FileInDocumentsManagedContext(std::vector<std::string> extensions,
                                                             std::vector<std::string> paths)
    : mExtensions(std::move(extensions)),
      mLocations(std::move(paths)),
      mFiles(&platform::LocalFileSystem::shared()),
      mCenter(&platform::NotificationCenter::defaultCenter()) {}

// Unregisters every observer still recorded, so no callback registered by this context stays in
// the center after it is gone.
FileInDocumentsManagedContext::~FileInDocumentsManagedContext() {
    for (const FileInDocumentsObserver* o : mObservers) mCenter->removeObserver(o);
}

// Calling removeObserver first makes a repeated add replace the earlier pair of registrations. The
// callbacks hold only a weak_ptr, so a destroyed observer is skipped at delivery; the raw pointer
// kept in mObservers serves only as the key for removal. The last argument is this, the same
// sender that post uses.
void FileInDocumentsManagedContext::addObserver(const std::shared_ptr<FileInDocumentsObserver>& observer) {
    if (!observer) return;
    removeObserver(observer.get());
    std::weak_ptr<FileInDocumentsObserver> weak = observer;
    mCenter->addObserver(
        observer.get(), kFileUpdatedNotification,
        [weak](const platform::Notification& n) {
            if (auto o = weak.lock()) o->fileInDocumentsFileWasUpdated(n);
        },
        this);
    mCenter->addObserver(
        observer.get(), kFileRemoveNotification,
        [weak](const platform::Notification& n) {
            if (auto o = weak.lock()) o->fileInDocumentsFileWasRemoved(n);
        },
        this);
    mObservers.push_back(observer.get());
}

// A pointer that was never added is ignored; otherwise both of its notice registrations are
// dropped.
void FileInDocumentsManagedContext::removeObserver(const FileInDocumentsObserver* observer) {
    auto it = std::find(mObservers.begin(), mObservers.end(), observer);
    if (it == mObservers.end()) return;
    mObservers.erase(it);
    mCenter->removeObserver(observer, kFileUpdatedNotification);
    mCenter->removeObserver(observer, kFileRemoveNotification);
}

bool FileInDocumentsManagedContext::isOk(const std::string& fileName, const std::string& query) {
    if (query.empty()) return true;
    // Example: "Report.TXT" with query "report" folds both sides and matches at index 0.
    return folded(fileName).indexOf(folded(query)) >= 0;
}

// "PNG" matches "png". A name without an extension yields "", which matches only an empty entry,
// and an empty mExtensions accepts nothing.
bool FileInDocumentsManagedContext::isValidType(const std::string& fileName) const {
    const icu::UnicodeString ext = folded(FileInDocuments::pathExtension(fileName));
    for (const std::string& e : mExtensions)
        if (folded(e) == ext) return true;
    return false;
}

// Appends rather than replaces, so fetch can gather several folders into one list. The name
// filters run before any object is built, and fileWithURL then drops entries that are not regular
// files and reads each modification time.
void FileInDocumentsManagedContext::fetchFileAt(const std::string& folder, const std::string& query,
                                                std::vector<std::shared_ptr<FileInDocuments>>& out) {
    const platform::DirectoryListing listing = mFiles->listDirectory(folder);
    for (const platform::DirectoryEntry& entry : listing.entries) {
        if (entry.isDirectory || !isOk(entry.name, query) || !isValidType(entry.name)) continue;
        if (auto file = FileInDocuments::fileWithURL(platform::joinPath(folder, entry.name))) out.push_back(file);
    }
}

// The new list is built aside and swapped in at the end; stable_sort keeps listing order among
// equal keys, and any other sort value leaves listing order.
void FileInDocumentsManagedContext::fetch(const std::string& query, int sort) {
    const std::string q = trimmed(query);
    std::vector<std::shared_ptr<FileInDocuments>> list;
    for (const std::string& location : mLocations) fetchFileAt(location, q, list);
    if (sort == ByDateNewestFirst) {
        std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
            // min() is the oldest possible time, so files without one sort last under
            // newest-first.
            const auto ta = a->modifiedDate().value_or(FileInDocuments::Time::min());
            const auto tb = b->modifiedDate().value_or(FileInDocuments::Time::min());
            return ta > tb;
        });
    } else if (sort == ByName) {
        // Plain byte comparison: upper-case letters sort before lower-case ones, and the order
        // ignores locale.
        std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a->fileName() < b->fileName(); });
    }
    mFiles_ = std::move(list);
}

// Negative or too-large indexes return null instead of reaching the vector; the other index
// accessors rely on this.
std::shared_ptr<FileInDocuments> FileInDocumentsManagedContext::fileObjectAt(int index) const {
    if (index < 0 || index >= count()) return nullptr;
    return mFiles_[static_cast<size_t>(index)];
}

std::string FileInDocumentsManagedContext::fileUrlAt(int index) const {
    auto f = fileObjectAt(index);
    return f ? f->URL() : std::string();
}

std::string FileInDocumentsManagedContext::fileNameAt(int index) const {
    auto f = fileObjectAt(index);
    return f ? f->name() : std::string();
}

std::optional<FileInDocuments::Time> FileInDocumentsManagedContext::fileModifiedAt(int index) const {
    auto f = fileObjectAt(index);
    return f ? f->modifiedDate() : std::nullopt;
}

// Only the last component is compared, so when two locations both hold "a.txt", the earlier index
// wins.
int FileInDocumentsManagedContext::indexForFileURL(const std::string& url) const {
    const std::string name = lastComponent(url);
    for (int i = 0; i < count(); ++i)
        if (mFiles_[static_cast<size_t>(i)]->fileName() == name) return i;
    return -1;
}

// Section is always 0, and the row is the list index the change happened at.
void FileInDocumentsManagedContext::post(const char* name, int row) {
    platform::UserInfo info;
    info.set(kFileIndexPathKey, platform::ObjectRef::shared(std::make_shared<FileIndexPath>(FileIndexPath{0, row})));
    mCenter->post(name, this, std::move(info));
}

// On success the same object is updated in place (path and time re-read), keeping its index; the
// list is not re-sorted. Every failure returns the current name without its extension.
std::string FileInDocumentsManagedContext::renameFileAt(int index, const std::string& name) {
    auto file = fileObjectAt(index);
    if (!file) return {};
    if (!isPlainFileName(name)) return file->name();
    const std::string target = platform::joinPath(folderOf(file->URL()), name);
    // The move never replaces: a file already called so makes it fail.
    if (mFiles->exists(target) || !mFiles->moveItem(file->URL(), target)) return file->name();
    file->setURL(target);
    post(kFileUpdatedNotification, index);
    return target;
}

// The entry is erased only after the disk removal succeeds; the notice carries its old index, and
// later rows have moved up by one.
bool FileInDocumentsManagedContext::removeFileAt(int index) {
    auto file = fileObjectAt(index);
    if (!file) return false;
    // Only the regular file that was listed (a folder put in its place stays).
    if (!FileInDocuments::isValid(file->URL())) return false;
    if (!mFiles->removeItem(file->URL())) return false;
    mFiles_.erase(mFiles_.begin() + index);
    post(kFileRemoveNotification, index);
    return true;
}
