// Why a JACK client could not be opened, from the status bits the library returns: a server that
// runs but cannot take the client (its shared memory cannot be mapped under a tight address-space
// limit) was reported as "no JACK server is running".

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "platform/audio/JackStatus.h"

namespace {

struct StatusCase {
    int status;
    bool serverNotRunning;
    const char* says;
};

TEST(JackStatus, EachFailureIsNamedForWhatItIs) {
    const StatusCase cases[] = {
        {JackFailure | JackServerFailed, true, "no JACK server is running"},
        {JackFailure | JackServerError, false, "a JACK server runs but the client could not be set up"},
        {JackFailure | JackServerFailed | JackServerError, false, "could not be set up"},
        {JackFailure | JackShmFailure, false, "shared memory"},
        {JackFailure | JackServerFailed | JackShmFailure, false, "shared memory"},
        {JackFailure | JackVersionError, false, "protocol version"},
        {JackFailure | JackNameNotUnique, false, "name is already taken"},
        {JackFailure | JackInitFailure, false, "cannot initialise"},
        {JackFailure, false, "status 0x1"},
    };
    for (const StatusCase& c : cases) {
        const auto status = static_cast<jack_status_t>(c.status);
        EXPECT_EQ(platform::JackServerNotRunning(status), c.serverNotRunning) << std::hex << c.status;
        EXPECT_NE(platform::JackOpenFailure(status).find(c.says), std::string::npos)
            << std::hex << c.status << ": " << platform::JackOpenFailure(status);
    }
}

// The address-space limit is named when there is one (set in a child process, never in the test
// runner), and only then.
TEST(JackStatus, AnAddressSpaceLimitIsNamed) {
    const auto failure = static_cast<jack_status_t>(JackFailure | JackServerError);
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_AS, &limit), 0);
    if (limit.rlim_cur == RLIM_INFINITY) {
        EXPECT_EQ(platform::JackOpenFailure(failure).find("ulimit -v"), std::string::npos);
    }
    const pid_t child = ::fork();
    if (child == 0) {
        // A limit far above what any build maps (the sanitizers reserve terabytes).
        const rlimit tight{std::min(rlim_t(1) << 50, limit.rlim_max), limit.rlim_max};
        if (::setrlimit(RLIMIT_AS, &tight) != 0) ::_exit(2);
        const std::string said = platform::JackOpenFailure(failure);
        ::_exit(said.find("address space is limited to") != std::string::npos ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

}  // namespace
