#pragma once
// Free text to usable file names, and free paths in the manner "Name - 2".

#include <cstdint>
#include <string>

namespace platform {
class FileSystem;
}

class Y3FileName {
public:
    // The nine characters never used in a file name: " \ / < > ? : * |
    static constexpr const char* kIllegalCharacters = "\"\\/<>?:*|";

    // The text with every illegal character replaced by replacement. A replacement that itself
    // holds an illegal character would never finish; it is refused and "_" is used instead.
    static std::string stringByReplacingIllegalPathCharactersWithString(const std::string& text,
                                                                        const std::string& replacement);

    // A path at which nothing exists yet: the path itself, else "<core> - <n>.<ext>" in the same
    // folder with n counting up from coreName's number. A last component without extension gets
    // no trailing ".". Uses the machine's files unless given others.
    static std::string getGoodPath(const std::string& path);
    static std::string getGoodPath(const std::string& path, platform::FileSystem& files);

    // Splits a trailing " - <digits>" from name: returns the text before it and sets number to
    // the digits' value plus 1 (saturating); without such a suffix returns name and sets 1.
    static std::string coreName(const std::string& name, int64_t& number);
};
