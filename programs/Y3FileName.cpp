/*
 * Turns free text into names without the nine reserved characters, and finds a free path by adding
 * a " - <n>" suffix until the file system reports nothing there. Each taken candidate is split by
 * coreName into its core and next number, so a taken "Song - 1" leads to "Song - 2" rather than
 * "Song - 1 - 1".
 */
#include "programs/Y3FileName.h"

#include <cstring>
#include <filesystem>
#include <limits>

#include "platform/files/FileSystem.h"

std::string Y3FileName::stringByReplacingIllegalPathCharactersWithString(const std::string& text,
                                                                         const std::string& replacement) {
    const bool replacementIsLegal = replacement.find_first_of(kIllegalCharacters) == std::string::npos;
    const std::string& with = replacementIsLegal ? replacement : std::string("_");
    // One left-to-right pass gives the same result as replacing the first illegal character and
    // searching again from the start, because the replacement adds no illegal character.
    std::string result;
    result.reserve(text.size());
    for (char c : text) {
        // strchr also matches the string's terminating NUL, so without the '\0' test every NUL
        // byte in text would count as illegal and be replaced.
        if (c != '\0' && std::strchr(kIllegalCharacters, c) != nullptr) {
            result += with;
        } else {
            result += c;
        }
    }
    return result;
}

std::string Y3FileName::coreName(const std::string& name, int64_t& number) {
    // " - [0-9]+$": walk back over the trailing digits, then look for " - " before them.
    size_t digitsStart = name.size();
    while (digitsStart > 0 && name[digitsStart - 1] >= '0' && name[digitsStart - 1] <= '9') --digitsStart;
    // At least one digit and the three characters " - " before it are needed: "-12" and "Song - "
    // both come back unchanged with number 1.
    if (digitsStart == name.size() || digitsStart < 3 || name.compare(digitsStart - 3, 3, " - ") != 0) {
        number = 1;
        return name;
    }
    int64_t value = 0;
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max() - 1;
    for (size_t i = digitsStart; i < name.size(); ++i) {
        const int digit = name[i] - '0';
        // Saturates one below the maximum so that the +1 below cannot overflow. For "A - 42" value
        // ends at 42 and number is 43.
        value = (value > (kMax - digit) / 10) ? kMax : value * 10 + digit;
    }
    number = value + 1;
    return name.substr(0, digitsStart - 3);
}

std::string Y3FileName::getGoodPath(const std::string& path) {
    return getGoodPath(path, platform::LocalFileSystem::shared());
}

std::string Y3FileName::getGoodPath(const std::string& path, platform::FileSystem& files) {
    namespace fs = std::filesystem;
    std::string candidate = path;
    while (files.exists(candidate)) {
        const fs::path p(candidate);
        const std::string extension = p.extension().string();  // with its ".", or ""
        int64_t number = 1;
        // Trace: "/d/Song.syx" is taken, the stem "Song" gives number 1 and "/d/Song - 1.syx". If
        // that is taken too, the stem "Song - 1" gives "Song" and 2, so the next candidate is
        // "/d/Song - 2.syx".
        const std::string core = coreName(p.stem().string(), number);
        const std::string name = core + " - " + std::to_string(number) + extension;
        // A bare name has an empty parent_path, so the candidate stays relative: "Song.syx"
        // becomes "Song - 1.syx".
        candidate = (p.parent_path() / name).string();
    }
    return candidate;
}
