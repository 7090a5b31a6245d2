#pragma once
// Once-per-run reporter of internal errors to the cloud client.
//
// Each error is remembered the first time it is met, before the client looks at its report
// switch: an error met while reports are off is not sent later in the same run either.
// Main thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class Y3Parse;

enum Y3InternalErrorCode : int32_t {
    Y3InternalErrorTest = 0,
    Y3InternalErrorInvalidHash = 6,
    Y3InternalErrorResourceCopyNoSource = 7,
    Y3InternalErrorResourceCopyDestNotFound = 8,
    Y3InternalErrorResourceCopyDestSizeZero = 9,
    Y3InternalErrorResourceCopyDestSizeInvalid = 10,
    Y3InternalErrorResourceCopyDestBlank = 11,
    Y3InternalErrorResourceCopyThrow = 12,
    Y3InternalErrorResourceRemoveThrow = 13,
    Y3InternalErrorResourceDetectBroken = 14,
    Y3InternalErrorLibraryCopyFail = 15,
    Y3InternalErrorLibraryRemoveFail = 16,
};

class Y3ErrorReporter {
public:
    struct Entry {
        const char* name;
        int32_t code;
    };

    // The single reporter of the run, made on first use.
    static Y3ErrorReporter& sharedInstance();
    // Reports the error through the shared client once per run.
    static void reportError(Y3InternalErrorCode error);
    // The version this build was made as (the project version of the build files).
    static std::optional<std::string> versionString();
    // Table row of an error; none for a value outside the table.
    static std::optional<Entry> entryFor(Y3InternalErrorCode error);

    // A reporter that sends through `client` (for tests; the shared one uses the shared client).
    explicit Y3ErrorReporter(Y3Parse* client = nullptr) : mClient(client) {}
    // Sends `error` through this reporter's client unless already seen in this run.
    void report(Y3InternalErrorCode error);

    // True when `error` was seen before; otherwise records it and returns false.
    bool isAlreadyReported(Y3InternalErrorCode error);
    const std::vector<Y3InternalErrorCode>& reportedErrors() const noexcept { return mReportedErrors; }
    void setReportedErrors(std::vector<Y3InternalErrorCode> errors) { mReportedErrors = std::move(errors); }

private:
    Y3Parse* mClient;
    std::vector<Y3InternalErrorCode> mReportedErrors;
};
