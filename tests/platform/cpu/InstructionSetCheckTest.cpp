// The processor check: a program built for AVX2 and FMA, started on a processor without them,
// says so in one line and ends with status 1 before any of its own code runs (its static
// initialisers use AVX2); a baseline build runs there. The processors are those of the
// user-mode emulator: one without AVX at all, one with AVX but neither AVX2 nor FMA, and one
// with both.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace {

namespace fs = std::filesystem;

struct Ran {
    int status = -1;  // wait status
    std::string out;
    std::string err;  // without the emulator's own warnings
};

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The emulator's lines ("qemu-x86_64: warning: TCG doesn't support ...") left out.
std::string WithoutEmulatorLines(const std::string& text) {
    std::istringstream in(text);
    std::string kept, line;
    while (std::getline(in, line)) {
        if (line.rfind("qemu-x86_64:", 0) == 0) continue;
        kept += line;
        if (!in.eof()) kept += '\n';
    }
    return kept;
}

class InstructionSetCheck : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/veldrin-isa-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        mDir = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(mDir, ec);
    }

    // The probe under the emulator as processor `cpu`.
    Ran RunProbeOn(const std::string& cpu) {
        const fs::path out = mDir / "out", err = mDir / "err";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<std::string> args{"qemu-x86_64", "-cpu", cpu, VELDRIN_ISA_PROBE};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        Ran r;
        if (rc != 0) {
            ADD_FAILURE() << "qemu-x86_64 (the qemu-user package) cannot be started";
            return r;
        }
        if (!vex_test::WaitExit(pid, std::chrono::seconds(60), &r.status)) {
            vex_test::Finish(pid);
            ADD_FAILURE() << "the probe did not end on " << cpu;
            return r;
        }
        r.out = ReadFile(out);
        r.err = WithoutEmulatorLines(ReadFile(err));
        return r;
    }

    fs::path mDir;
};

TEST_F(InstructionSetCheck, AProgramStopsWithOneLineOnAProcessorWithoutWhatItWasBuiltFor) {
    struct Processor {
        const char* model;
        bool avx2AndFma;
    };
    const Processor processors[] = {{"Nehalem", false}, {"SandyBridge", false}, {"Haswell", true}};
    for (const Processor& p : processors) {
        SCOPED_TRACE(p.model);
        const Ran r = RunProbeOn(p.model);
        ASSERT_TRUE(WIFEXITED(r.status)) << "ended by signal " << (WIFSIGNALED(r.status) ? WTERMSIG(r.status) : 0);
        if (VELDRIN_BUILT_FOR_AVX2 && !p.avx2AndFma) {
            EXPECT_EQ(WEXITSTATUS(r.status), 1);
            EXPECT_EQ(r.out, "");  // nothing of the program ran
            EXPECT_EQ(r.err,
                      "veldrin_isa_probe: this processor lacks AVX2 and FMA, which this build needs; build it "
                      "on this machine, or with -DVELDRIN_ISA=baseline\n");
        } else {
            EXPECT_EQ(WEXITSTATUS(r.status), 0) << r.err;
            EXPECT_EQ(r.out, "ran\n");
        }
    }
}

}  // namespace
