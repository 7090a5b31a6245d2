/*
 * Turns each internal error into a report name and a fixed 32-bit code through a constant table,
 * and sends each error at most once per reporter. report() first records the error through
 * isAlreadyReported, then looks up its row with entryFor, and passes the name, the code and the
 * build version to the client's reportInternalError. The client is the injected one or, when none
 * was given, the shared Y3Parse. The static reportError always goes through the reporter from
 * sharedInstance.
 */
#include "services/Y3ErrorReporter.h"

#include "services/Y3Parse.h"

#include <algorithm>
#include <array>

namespace {

struct Row {
    Y3InternalErrorCode error;
    const char* name;
    uint32_t code;
};

// A new error needs both a row here and a larger array bound. Without a row, entryFor returns none
// and report() records the error but never sends it.
constexpr std::array<Row, 12> kTable{{
    {Y3InternalErrorTest, "test.test", 0x57745567u},
    {Y3InternalErrorInvalidHash, "app_group.invalid_hash", 0xC5223ABDu},
    {Y3InternalErrorResourceCopyNoSource, "app_group.resource_copy_no_source", 0xD19146AFu},
    {Y3InternalErrorResourceCopyDestNotFound, "app_group.resource_copy_dest_not_found", 0x13FB4380u},
    {Y3InternalErrorResourceCopyDestSizeZero, "app_group.resource_copy_dest_size_zero", 0x77C4170Fu},
    {Y3InternalErrorResourceCopyDestSizeInvalid, "app_group.resource_copy_dest_size_invalid", 0xE04A356Cu},
    {Y3InternalErrorResourceCopyDestBlank, "app_group.resource_copy_dest_blank", 0xE71DF075u},
    {Y3InternalErrorResourceCopyThrow, "app_group.resource_copy_throw", 0xC0F50829u},
    {Y3InternalErrorResourceRemoveThrow, "app_group.resource_remove_throw", 0xF8D4181Eu},
    {Y3InternalErrorResourceDetectBroken, "app_group.resource_detect_broken", 0x800AC5D7u},
    {Y3InternalErrorLibraryCopyFail, "app_group.library_copy_fail", 0xFD741ED2u},
    {Y3InternalErrorLibraryRemoveFail, "app_group.library_remove_fail", 0xA657D8A4u},
}};

}  // namespace

std::optional<Y3ErrorReporter::Entry> Y3ErrorReporter::entryFor(Y3InternalErrorCode error) {
    // A linear scan where the first matching row wins, so a duplicated error value would only ever
    // use its first row.
    for (const Row& row : kTable) {
        // The code is a fixed 32-bit identifier, sent as a signed number (two's complement).
        if (row.error == error) return Entry{row.name, static_cast<int32_t>(row.code)};
    }
    return std::nullopt;
}

Y3ErrorReporter& Y3ErrorReporter::sharedInstance() {
    // Built with no client, so each report() looks up Y3Parse::sharedInstance() when it runs
    // rather than holding a client fixed at creation.
    static Y3ErrorReporter* reporter = new Y3ErrorReporter(nullptr);  // lives for the whole run
    return *reporter;
}

void Y3ErrorReporter::reportError(Y3InternalErrorCode error) { sharedInstance().report(error); }

// The build defines the version (the project's version in the build files).
std::optional<std::string> Y3ErrorReporter::versionString() { return std::string(VELDRIN_VERSION_STRING); }

bool Y3ErrorReporter::isAlreadyReported(Y3InternalErrorCode error) {
    // A linear search over the errors in the order they were first met; an error is stored once
    // and never removed.
    if (std::find(mReportedErrors.begin(), mReportedErrors.end(), error) != mReportedErrors.end()) return true;
    mReportedErrors.push_back(error);
    return false;
}

void Y3ErrorReporter::report(Y3InternalErrorCode error) {
    if (isAlreadyReported(error)) return;
    const std::optional<Entry> entry = entryFor(error);
    if (!entry) return;  // not an error of the table: remembered, never sent
    // The shared client is created on first use if none exists yet. It may still drop the report
    // (reports off or no store), and because the error is already recorded, it is not retried.
    Y3Parse& client = mClient ? *mClient : Y3Parse::sharedInstance();
    client.reportInternalError(entry->name, entry->code, versionString().value_or(std::string()));
}
