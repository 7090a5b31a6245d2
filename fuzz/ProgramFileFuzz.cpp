// Feeds arbitrary bytes to the program-file reader and to the file-name decoding of a scan.
// Run: fuzz_program_file [corpus folder] (see libFuzzer's options).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "programs/ProgramIndex.h"
#include "programs/ProgramLog.h"
#include "programs/ProgramParameters.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        setProgramLogSink([](const std::string&) {});
        return true;
    }();
    (void)quiet;
    if (size == 0) return 0;

    // First byte picks the selected bank (any number, out of range included).
    const int64_t bank = static_cast<int64_t>(static_cast<int8_t>(data[0]));
    StoredProgram p = readStoredProgram(data + 1, size - 1, bank);
    if (p.valid) {
        if (p.record.version != 3 || p.record.skin == 3) std::abort();
        if (p.record.nameText().size() > ProgramParameters::kNameSize) std::abort();
        auto bytes = p.record.encodeForWriting();
        auto again = readStoredProgram(bytes.data(), bytes.size(), bank);
        if (!again.valid || again.record.nameText() != p.record.nameText()) std::abort();
    }

    // The same bytes as a file name.
    const std::string name(reinterpret_cast<const char*>(data + 1), size - 1);
    (void)ProgramIndex::getfileHeaderNumber(name);
    const std::string base = ProgramIndex::deleteSharpNumber(name);
    if (auto decoded = ProgramIndex::decodePercent(base)) {
        // Whatever decodes encodes back to something that decodes to the same text.
        if (ProgramIndex::decodePercent(ProgramIndex::encodePercent(*decoded)) != decoded) std::abort();
    }
    const std::string encoded = ProgramIndex::encodePercent(name);
    if (encoded.find('/') != std::string::npos || encoded.find(':') != std::string::npos) std::abort();
    return 0;
}
