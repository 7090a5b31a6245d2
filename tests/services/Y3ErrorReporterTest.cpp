#include "services/Y3ErrorReporter.h"
#include "services/Y3Parse.h"

#include <gtest/gtest.h>

namespace {

TEST(Y3ErrorReporterTest, EachErrorIsSentOncePerRun) {
    Y3Parse client;
    client.setIsEnabled(true);
    Y3ErrorReporter reporter(&client);
    reporter.report(Y3InternalErrorLibraryCopyFail);
    reporter.report(Y3InternalErrorLibraryCopyFail);
    EXPECT_EQ(client.internalErrorReportsSent(), 1u);
    reporter.report(Y3InternalErrorLibraryRemoveFail);
    EXPECT_EQ(client.internalErrorReportsSent(), 2u);
    EXPECT_EQ(reporter.reportedErrors(),
              (std::vector<Y3InternalErrorCode>{Y3InternalErrorLibraryCopyFail, Y3InternalErrorLibraryRemoveFail}));
}

TEST(Y3ErrorReporterTest, AnErrorMetWhileReportsAreOffIsNotSentLater) {
    Y3Parse client;
    client.setIsEnabled(false);
    Y3ErrorReporter reporter(&client);
    reporter.report(Y3InternalErrorLibraryCopyFail);
    client.setIsEnabled(true);
    reporter.report(Y3InternalErrorLibraryCopyFail);
    EXPECT_EQ(client.internalErrorReportsSent(), 0u);
}

TEST(Y3ErrorReporterTest, TableGivesNamesAndSignedCodes) {
    struct Case {
        Y3InternalErrorCode error;
        const char* name;
        int32_t code;
    };
    const Case cases[] = {
        {Y3InternalErrorTest, "test.test", 1467241831},
        {Y3InternalErrorInvalidHash, "app_group.invalid_hash", -987612483},
        {Y3InternalErrorResourceDetectBroken, "app_group.resource_detect_broken", -2146777641},
        {Y3InternalErrorLibraryCopyFail, "app_group.library_copy_fail", -42721582},
        {Y3InternalErrorLibraryRemoveFail, "app_group.library_remove_fail", -1504192348},
    };
    for (const Case& c : cases) {
        const auto entry = Y3ErrorReporter::entryFor(c.error);
        ASSERT_TRUE(entry.has_value());
        EXPECT_STREQ(entry->name, c.name);
        EXPECT_EQ(entry->code, c.code);
    }
    EXPECT_FALSE(Y3ErrorReporter::entryFor(static_cast<Y3InternalErrorCode>(3)).has_value());
    EXPECT_FALSE(Y3ErrorReporter::entryFor(static_cast<Y3InternalErrorCode>(17)).has_value());
}

TEST(Y3ErrorReporterTest, ValueOutsideTheTableSendsNothing) {
    Y3Parse client;
    client.setIsEnabled(true);
    Y3ErrorReporter reporter(&client);
    reporter.report(static_cast<Y3InternalErrorCode>(99));
    EXPECT_EQ(client.internalErrorReportsSent(), 0u);
}

}  // namespace
