/*
 * Test helpers for the endgame solver. They solve a material string through a Solver, run a
 * two-ply check of a table, and turn a score into "win N", "loss N" or "draw" counted in moves.
 * They also run the external solve tool on given input and return its output and exit status.
 * Parse or solve failures are reported as gtest failures, and a null table is still returned to
 * the caller.
 */
#include "endgame_helpers.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

namespace endgametest {

using namespace endgame;

const Table* Solve(Solver& solver, const std::string& material) {
    Material m;
    std::string error;
    EXPECT_TRUE(ParseMaterial(material, m, error)) << error;
    const Table* t = solver.Get(m, error);
    EXPECT_NE(t, nullptr) << error;
    return t;
}

uint64_t OnePlyMismatches(const Solver& solver, const Table& t, std::string& first) {
    return VerifyTable(solver, t, 2, first);
}

std::string Describe(int score) {
    if (score == 0) return "draw";
    int plies = Plies(score);
    // A win rounds odd plies up to whole moves: 3 plies gives "win 2". A loss rounds down: 4 plies
    // gives "loss 2", and a mated position with 0 plies gives "loss 0".
    return score > 0 ? "win " + std::to_string((plies + 1) / 2) : "loss " + std::to_string(plies / 2);
}

int RunTool(const std::string& args, const std::string& input, std::string& output) {
    char inName[] = "/tmp/kestrion-solve-in-XXXXXX";
    int fd = mkstemp(inName);
    if (fd < 0) return -1;
    FILE* f = fdopen(fd, "w");
    std::fputs(input.c_str(), f);
    std::fclose(f);
    // The tool reads the temporary file as its standard input, and stderr is merged into the
    // output so refusal messages can be checked.
    std::string command = std::string(KESTRION_TOOL) + " solve " + args + " < " + inName + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    output.clear();
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    int status = pclose(pipe);
    std::remove(inName);
    // -1 means the tool did not exit normally, or the input file could not be made.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace endgametest
