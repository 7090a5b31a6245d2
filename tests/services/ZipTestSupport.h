#pragma once
// Builds zip archives for the tests with minizip's zip writer, hostile ones included: any entry
// name, symbolic-link entries (Unix mode in the external attributes), and entries whose declared
// size is a lie (raw deflate data closed with a made-up size).

#include <minizip/zip.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace cloudtest {

struct ZipEntry {
    std::string name;
    std::string data;
    enum Kind { File, Directory, Symlink } kind = File;
    // Non-zero: the entry's data are stored as raw deflate output and its size declared as this.
    unsigned long declaredSize = 0;
};

inline std::string rawDeflate(const std::string& data) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, data.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

inline void makeZip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries) {
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr);
    for (const ZipEntry& e : entries) {
        zip_fileinfo info{};
        const unsigned mode = e.kind == ZipEntry::Symlink ? 0120777u : e.kind == ZipEntry::Directory ? 0040755u : 0100644u;
        info.external_fa = uLong(mode) << 16;
        const bool raw = e.declaredSize != 0;
        ASSERT_EQ(zipOpenNewFileInZip4_64(zip, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 9,
                                          raw ? 1 : 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0,
                                          (3u << 8) | 20u, 0, 0),
                  ZIP_OK)
            << e.name;
        const std::string bytes = raw ? rawDeflate(e.data) : e.data;
        if (!bytes.empty()) zipWriteInFileInZip(zip, bytes.data(), unsigned(bytes.size()));
        if (raw) {
            const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(e.data.data()), uInt(e.data.size()));
            zipCloseFileInZipRaw64(zip, e.declaredSize, crc);
        } else {
            zipCloseFileInZip(zip);
        }
    }
    zipClose(zip, nullptr);
}

}  // namespace cloudtest
