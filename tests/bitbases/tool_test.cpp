// kestrion-tool bitbases: probe, info and bench on a set written by the test.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "bitbases/format.h"
#include "tbe_writer.h"

namespace {

// Runs a shell command and returns everything it writes to standard output; empty if popen fails.
std::string Shell(const std::string& command) {
    std::string out;
    // Standard error is discarded, so only the tool's answers reach the comparisons.
    FILE* p = popen((command + " 2>/dev/null").c_str(), "r");
    if (!p) return out;
    char buf[512];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
    return out;
}

TEST(BitbaseTool, ProbeInfoAndBench) {
    bbtest::TempDir dir;
    const std::string path = dir / "krk.tbe";
    bbtest::WriteFile(path, bbtest::FileBytes({bbtest::RawEntry("krk.wtm.0w", bbtest::Constant(bitbases::Win)),
                                               bbtest::RawEntry("krk.btm.0w", bbtest::Constant(bitbases::Loss))}));
    const std::string tool = KESTRION_TOOL;
    // Either colour may hold the rook; other materials and bad text answer none.
    const std::string fens =
        "4k3/8/8/8/8/8/8/R3K3 w - - 0 1\\n4k3/8/8/8/8/8/8/R3K3 b - - 0 1\\n"
        "4k2r/8/8/8/8/8/8/4K3 w - - 0 1\\n4k3/8/8/8/8/8/8/Q3K3 w - - 0 1\\nnot a fen\\n";
    // With the rook on Black's side and White to move the answer is loss, so the krk table also
    // answers for the colours reversed.
    EXPECT_EQ(Shell("printf '" + fens + "' | " + tool + " bitbases probe " + path), "win\nloss\nloss\nnone\nnone\n");

    const std::string info = Shell(tool + " bitbases info " + path);
    EXPECT_NE(info.find("krk    white to move: 1 of 1 sub-tables"), std::string::npos) << info;
    EXPECT_NE(info.find("tables 1, largest 3 men\nbytes "), std::string::npos) << info;

    const std::string bench = Shell(tool + " bitbases bench " + path + " 2000");
    // All 2000 positions are answered.
    EXPECT_NE(bench.find("krk    2000 positions, 2000 answered"), std::string::npos) << bench;
    EXPECT_NE(bench.find("us per probe "), std::string::npos) << bench;

    // Nothing to load is an error.
    const std::string missing = Shell(tool + " bitbases info " + (dir / "missing.tbe") + "; echo status $?");
    EXPECT_NE(missing.find("error in kestrionbase"), std::string::npos) << missing;
    EXPECT_EQ(missing.substr(missing.size() - 9), "status 1\n") << missing;
}

// verify probes every position against the solver: the constant rook table
// is wrong exactly where the rook hangs, a built one nowhere.
TEST(BitbaseTool, VerifyFindsEveryWrongVerdict) {
    bbtest::TempDir dir;
    const std::string tool = KESTRION_TOOL, solved = dir / "solved";
    bbtest::WriteFile(dir / "krk.tbe", bbtest::FileBytes({bbtest::RawEntry("krk.wtm.0w", bbtest::Constant(bitbases::Win)),
                                                          bbtest::RawEntry("krk.btm.0w", bbtest::Constant(bitbases::Loss))}));
    // The constant table says loss for every Black-to-move position. The solver disagrees where
    // Black can take the rook, so verify reports wrong verdicts and exits with 1.
    std::string out = Shell(tool + " bitbases verify " + (dir / "krk.tbe") + " --solver-dir " + solved + "; echo status $?");
    EXPECT_NE(out.find("krk    51044 positions in"), std::string::npos) << out;
    EXPECT_NE(out.find(", first "), std::string::npos) << out;
    EXPECT_NE(out.find("the set says loss, the solver draw"), std::string::npos) << out;  // Black takes the rook
    EXPECT_EQ(out.find("\nwrong 0\n"), std::string::npos) << out;
    EXPECT_EQ(out.substr(out.size() - 9), "status 1\n") << out;

    const std::string built = dir / "built";
    // The build uses the same solver directory, and its output is then verified with two threads
    // and must show none wrong.
    Shell("mkdir " + built + " && " + tool + " bitbases build krk --out " + built + " --solver-dir " + solved);
    out = Shell(tool + " bitbases verify " + built + "/krk.tbe --solver-dir " + solved + " --threads 2; echo status $?");
    EXPECT_NE(out.find("krk    51044 positions in"), std::string::npos) << out;
    EXPECT_NE(out.find("\nwrong 0\nstatus 0\n"), std::string::npos) << out;

    // Where the bytes go: per sub-table from the solver, per level from a file.
    out = Shell(tool + " bitbases sizes krk --solver-dir " + solved + " --levels");
    EXPECT_NE(out.find("krk black to move: fold by the "), std::string::npos) << out;
    EXPECT_NE(out.find("  sub 0: 65536 keys, free "), std::string::npos) << out;
    EXPECT_NE(out.find("    level 15: "), std::string::npos) << out;
    EXPECT_NE(out.find("\nbytes "), std::string::npos) << out;
    // --levels adds a line for each level of each sub-table, starting at level 0.
    out = Shell(tool + " bitbases info " + built + "/krk.tbe --levels");
    EXPECT_NE(out.find("  sub 0 (fold by the "), std::string::npos) << out;
    EXPECT_NE(out.find("    level  0: "), std::string::npos) << out;
}

}  // namespace
