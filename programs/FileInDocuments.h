#pragma once
// A list of the person's files in the Documents folder (or other folders): gathered by extension
// and an optional text filter, sorted by date or name, renamed and deleted with a notice to
// observers ("file_updated" after a rename, "file_remove" after a deletion; userInfo
// "FIDDUIIndexPath" holds a FileIndexPath with the file's row). Main thread only.
//
// A rename takes a plain file name: it never leaves the file's folder and never replaces another
// file. A deletion removes a regular file only.

#include "platform/files/FileSystem.h"
#include "platform/foundation/NotificationCenter.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

inline constexpr const char* kFileUpdatedNotification = "file_updated";
inline constexpr const char* kFileRemoveNotification = "file_remove";
inline constexpr const char* kFileIndexPathKey = "FIDDUIIndexPath";

struct FileIndexPath {
    int section = 0;
    int row = 0;
};

// One file, by its path.
class FileInDocuments {
public:
    using Time = std::chrono::system_clock::time_point;

    struct Properties {
        std::string url;              // the file's path
        std::string time = "1";
        std::optional<Time> modified;  // none when the file has no attributes
    };

    // A new instance when a regular file (not a directory) is at the path, else null.
    static std::shared_ptr<FileInDocuments> fileWithURL(const std::string& path);
    static bool isValid(const std::string& path);

    explicit FileInDocuments(const std::string& path) { setURL(path); }
    // Stores the path and reads its modification time (errors ignored).
    void setURL(const std::string& path);

    const std::string& URL() const { return mProperties.url; }
    // The last path component.
    std::string fileName() const;
    // The file name without its extension.
    std::string name() const;
    const std::optional<Time>& modifiedDate() const { return mProperties.modified; }
    // A fresh instance for the same path (null when the file is gone).
    std::shared_ptr<FileInDocuments> copy() const { return fileWithURL(mProperties.url); }

    const Properties& properties() const { return mProperties; }
    void setProperties(Properties properties) { mProperties = std::move(properties); }

    // "a.b.c" -> "c"; no dot, or only a leading one: "".
    static std::string pathExtension(const std::string& fileName);
    static std::string deletingPathExtension(const std::string& fileName);

private:
    Properties mProperties;
};

// Hears the notices of the contexts it was added to. Held weakly.
class FileInDocumentsObserver {
public:
    virtual ~FileInDocumentsObserver() = default;
    virtual void fileInDocumentsFileWasUpdated(const platform::Notification&) {}
    virtual void fileInDocumentsFileWasRemoved(const platform::Notification&) {}
};

class FileInDocumentsManagedContext {
public:
    enum SortMode : int { ByDateNewestFirst = 0, ByName = 1 };

    // Lists the Documents folder.
    explicit FileInDocumentsManagedContext(std::vector<std::string> extensions);
    // Lists `path` when it is a directory, else the Documents folder.
    FileInDocumentsManagedContext(std::vector<std::string> extensions, const std::string& path);
    // Lists these folders, in order.
    FileInDocumentsManagedContext(std::vector<std::string> extensions, std::vector<std::string> paths);
    ~FileInDocumentsManagedContext();
    FileInDocumentsManagedContext(const FileInDocumentsManagedContext&) = delete;
    FileInDocumentsManagedContext& operator=(const FileInDocumentsManagedContext&) = delete;

    // Files (tests fake failing disks with it); must outlive the context.
    void setFileSystem(platform::FileSystem& files) { mFiles = &files; }
    void setNotificationCenter(platform::NotificationCenter& center) { mCenter = &center; }

    void addObserver(const std::shared_ptr<FileInDocumentsObserver>& observer);
    void removeObserver(const FileInDocumentsObserver* observer);

    // Gathers the files of every location whose name passes the query (trimmed) and the
    // extensions, sorted by the mode (other modes: listing order); replaces the list.
    void fetch(const std::string& query, int sort);
    void fetchFileAt(const std::string& folder, const std::string& query, std::vector<std::shared_ptr<FileInDocuments>>& out);
    // True for an empty query, else whether the name contains it, letter case ignored.
    static bool isOk(const std::string& fileName, const std::string& query);
    bool isValidType(const std::string& fileName) const;

    int count() const { return static_cast<int>(mFiles_.size()); }
    // Index outside the list: null / "" / none.
    std::shared_ptr<FileInDocuments> fileObjectAt(int index) const;
    std::string fileUrlAt(int index) const;
    std::string fileNameAt(int index) const;
    std::optional<FileInDocuments::Time> fileModifiedAt(int index) const;
    // Index of the first file with the same last path component, else -1.
    int indexForFileURL(const std::string& url) const;

    // Renames the file to `name` in its own folder: the new full path, or, when the name is not
    // a plain file name, another file has it, or the move fails, the old name without extension.
    std::string renameFileAt(int index, const std::string& name);
    // Deletes the file; true when it was deleted.
    bool removeFileAt(int index);

    const std::vector<std::string>& extensions() const { return mExtensions; }
    void setExtensions(std::vector<std::string> e) { mExtensions = std::move(e); }
    const std::vector<std::string>& locations() const { return mLocations; }
    void setLocations(std::vector<std::string> l) { mLocations = std::move(l); }
    const std::vector<std::shared_ptr<FileInDocuments>>& files() const { return mFiles_; }
    void setFiles(std::vector<std::shared_ptr<FileInDocuments>> f) { mFiles_ = std::move(f); }

    // The person's Documents folder.
    static std::string documentsDirectory();

private:
    void post(const char* name, int row);

    std::vector<std::string> mExtensions;
    std::vector<std::string> mLocations;
    std::vector<std::shared_ptr<FileInDocuments>> mFiles_;
    platform::FileSystem* mFiles;
    platform::NotificationCenter* mCenter;
    std::vector<const FileInDocumentsObserver*> mObservers;
};
