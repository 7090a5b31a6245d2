// Writes the preset banks into the folder given as the only argument.
#include <cstdio>
#include <string>

#include "programs/factory/FactoryPrograms.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <presets folder>\n", argv[0]);
        return 2;
    }
    std::string error;
    if (!writeFactoryBanks(argv[1], platform::LocalFileSystem::shared(), &error)) {
        std::fprintf(stderr, "veldrin_make_presets: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
