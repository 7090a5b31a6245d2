/*
 * Tests that the reporter turns an internal error code into an "Error" object with a name, a
 * signed code and the build's version, and sends it through the client's store. pump lets the
 * posted work reach the store. A code counts as reported on its first report even while reporting
 * is off, so later reports of it in the same run send nothing. Codes outside the table send
 * nothing.
 */
#include "CloudTestSupport.h"
#include "services/Y3ErrorReporter.h"

#include <cstdlib>
#include <optional>
#include <string>

namespace {

using Y3ErrorReporterTest = cloudtest::ClientFixture;

TEST_F(Y3ErrorReporterTest, EachErrorIsSentOncePerRun) {
    client.setIsEnabled(true);
    Y3ErrorReporter reporter(&client);
    reporter.report(Y3InternalErrorLibraryCopyFail);
    // The repeat of the same code is not sent again.
    reporter.report(Y3InternalErrorLibraryCopyFail);
    pump();
    auto errors = store->objects("Error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0]["name"], "app_group.library_copy_fail");
    EXPECT_EQ(errors[0]["code"], -42721582);
    EXPECT_EQ(errors[0]["version"], VELDRIN_BUILD_VERSION);
    reporter.report(Y3InternalErrorLibraryRemoveFail);
    pump();
    errors = store->objects("Error");
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[1]["code"], -1504192348);
    // reportedErrors lists each code once, in the order first reported.
    EXPECT_EQ(reporter.reportedErrors(),
              (std::vector<Y3InternalErrorCode>{Y3InternalErrorLibraryCopyFail, Y3InternalErrorLibraryRemoveFail}));
}

TEST_F(Y3ErrorReporterTest, ReportsCarryTheBuildsOwnVersion) {
    // Neither a variable of the environment nor a fixed text: the version the program was built as.
    ::setenv("VELDRIN_SHORT_VERSION", "9.9.9", 1);
    client.setIsEnabled(true);
    Y3ErrorReporter reporter(&client);
    reporter.report(Y3InternalErrorLibraryCopyFail);
    pump();
    ::unsetenv("VELDRIN_SHORT_VERSION");
    const auto errors = store->objects("Error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0]["version"], VELDRIN_BUILD_VERSION);
    EXPECT_EQ(Y3ErrorReporter::versionString(), std::optional<std::string>(VELDRIN_BUILD_VERSION));
}

TEST_F(Y3ErrorReporterTest, AnErrorMetWhileReportsAreOffIsNotSentLater) {
    client.setIsEnabled(false);
    Y3ErrorReporter reporter(&client);
    reporter.report(Y3InternalErrorLibraryCopyFail);
    client.setIsEnabled(true);
    // The code was recorded during the first, disabled report, so this report sends nothing even
    // though reporting is now on.
    reporter.report(Y3InternalErrorLibraryCopyFail);
    pump();
    EXPECT_TRUE(store->objects("Error").empty());
}

TEST_F(Y3ErrorReporterTest, TableGivesNamesAndSignedCodes) {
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
    // Values between and past the table's entries have no entry.
    EXPECT_FALSE(Y3ErrorReporter::entryFor(static_cast<Y3InternalErrorCode>(3)).has_value());
    EXPECT_FALSE(Y3ErrorReporter::entryFor(static_cast<Y3InternalErrorCode>(17)).has_value());
}

TEST_F(Y3ErrorReporterTest, ValueOutsideTheTableSendsNothing) {
    client.setIsEnabled(true);
    Y3ErrorReporter reporter(&client);
    // An unknown value sends nothing.
    reporter.report(static_cast<Y3InternalErrorCode>(99));
    pump();
    EXPECT_TRUE(store->objects("Error").empty());
}

}  // namespace
