// The UCI fuzzer must catch an engine that breaks the protocol: a run that
// passes proves nothing unless a broken engine fails it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

struct FuzzRun {
    int status = -1;
    std::string output;
};

FuzzRun Fuzz(const std::string& engine, int lines) {
    FuzzRun run;
    std::string command = std::string(KESTRION_TOOL) + " fuzz --engine " + engine + " --lines " +
                          std::to_string(lines) + " --seed 3 2>&1";
    std::FILE* p = popen(command.c_str(), "r");
    char buffer[512];
    while (p && std::fgets(buffer, sizeof buffer, p)) run.output += buffer;
    if (p) run.status = WEXITSTATUS(pclose(p));
    return run;
}

// A stand-in engine in the shell: `answer` is what it says to every go.
std::string FakeEngine(const std::string& name, const std::string& answer, const std::string& extra = "") {
    const std::string path = ::testing::TempDir() + name;
    std::ofstream script(path);
    script << "#!/bin/sh\n" << extra
           << "while IFS= read -r line; do\n"
              "  case \"$line\" in\n"
              "    uci) echo 'option name Hash type spin default 4 min 1 max 64'; echo uciok;;\n"
              "    isready) echo readyok;;\n"
              "    go|go\\ *) echo '"
           << answer
           << "';;\n"
              "    quit) exit 0;;\n"
              "  esac\n"
              "done\n";
    script.close();
    chmod(path.c_str(), 0755);
    return path;
}

}  // namespace

TEST(UciFuzzer, CatchesEnginesThatBreakTheProtocol) {
    // Every answer illegal.
    FuzzRun illegal = Fuzz(FakeEngine("fuzz-illegal.sh", "bestmove a1a1"), 2000);
    EXPECT_EQ(illegal.status, 1) << illegal.output;
    EXPECT_NE(illegal.output.find("illegal answer"), std::string::npos) << illegal.output;

    // Two answers to one go.
    FuzzRun twice = Fuzz(FakeEngine("fuzz-twice.sh", "bestmove 0000\nbestmove 0000"), 2000);
    EXPECT_EQ(twice.status, 1) << twice.output;

    // A report on standard error, as the sanitizers make.
    FuzzRun noisy = Fuzz(FakeEngine("fuzz-noisy.sh", "bestmove e2e4", "echo 'ERROR: AddressSanitizer' >&2\n"), 200);
    EXPECT_EQ(noisy.status, 1) << noisy.output;
    EXPECT_NE(noisy.output.find("wrote to standard error"), std::string::npos) << noisy.output;
}
