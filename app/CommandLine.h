#pragma once
// Reading the program's options.

#include <cstdio>
#include <string>

namespace cli {

// The value of the option at argv[i] (the next argument, which i moves on to); false, with a
// message on standard error, when the option is the last argument.
inline bool takeValue(int argc, char** argv, int& i, std::string& out) {
    if (i + 1 >= argc) {
        std::fprintf(stderr, "veldrin: %s needs a value\n", argv[i]);
        return false;
    }
    out = argv[++i];
    return true;
}

}  // namespace cli
