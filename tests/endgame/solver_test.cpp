// Solver values on known facts, symmetry and colour swaps, and the solve
// command's probe mode and refusals.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <unistd.h>

#include "endgame_helpers.h"

namespace {

using namespace endgame;
using namespace endgametest;

int LongestWin(const Table& t, Colour side) {
    int longest = 0;
    for (uint32_t i = 0; i < t.Size(); i++) {
        int s = ScoreOf(t.Value(side, i));
        if (s > 0) longest = std::max(longest, Plies(s));
    }
    return (longest + 1) / 2;
}

std::string ProbeText(const Solver& solver, const std::string& fen) {
    Position p;
    int score;
    if (!ReadFen(fen, p) || !solver.Probe(p, score)) return "none";
    return Describe(score);
}

TEST(EndgameSolver, KnownLongestMates) {
    Solver solver{SolveOptions()};
    EXPECT_EQ(LongestWin(*Solve(solver, "KQK"), White), 10);
    EXPECT_EQ(LongestWin(*Solve(solver, "KRK"), White), 16);
    // The lone king never wins, and the bishop or knight alone never mates.
    EXPECT_EQ(LongestWin(*Solve(solver, "KQK"), Black), 0);
    EXPECT_EQ(LongestWin(*Solve(solver, "KBK"), White), 0);
    EXPECT_EQ(LongestWin(*Solve(solver, "KNK"), White), 0);
}

TEST(EndgameSolver, HandCheckedPositions) {
    Solver solver{SolveOptions()};
    Solve(solver, "KQK");
    Solve(solver, "KPK");
    EXPECT_EQ(ProbeText(solver, "k7/1Q6/1K6/8/8/8/8/8 b - - 0 1"), "loss 0");   // checkmated
    EXPECT_EQ(ProbeText(solver, "k7/8/1QK5/8/8/8/8/8 b - - 0 1"), "draw");     // stalemated
    EXPECT_EQ(ProbeText(solver, "k7/8/1QK5/8/8/8/8/8 w - - 0 1"), "win 1");
    EXPECT_EQ(ProbeText(solver, "kQ6/8/1K6/8/8/8/8/8 b - - 0 1"), "draw");     // the queen falls
    // Either colour may hold the queen.
    EXPECT_EQ(ProbeText(solver, "8/8/8/8/8/1k6/q7/K7 w - - 0 1"), "loss 0");
    EXPECT_EQ(ProbeText(solver, "8/8/8/8/8/1k6/2q5/K7 w - - 0 1"), "draw");
    // A rook pawn against a king in its corner is a draw; outside the
    // pawn's square the king is too late.
    EXPECT_EQ(ProbeText(solver, "k7/8/8/8/8/8/P7/K7 w - - 0 1"), "draw");
    EXPECT_EQ(ProbeText(solver, "7k/8/8/8/8/8/P7/K7 w - - 0 1").substr(0, 4), "win ");
    EXPECT_EQ(ProbeText(solver, "8/8/8/8/8/8/P7/K6k w - - 0 1").substr(0, 4), "win ");
    // Illegal: the side not to move is in check, or kings touch.
    EXPECT_EQ(ProbeText(solver, "k7/1Q6/1K6/8/8/8/8/8 w - - 0 1"), "none");
    EXPECT_EQ(ProbeText(solver, "kK6/8/8/8/8/8/8/1Q6 w - - 0 1"), "none");
}

// Applies a board symmetry (and optionally the colour swap) to a position.
Position Transformed(const Position& p, int transform, bool swapColours) {
    Position q = p;
    for (int i = 0; i < p.count; i++) {
        q.square[i] = Transform[transform][p.square[i]];
        if (swapColours) {
            q.square[i] ^= 56;
            q.colour[i] = Colour(q.colour[i] ^ 1);
        }
    }
    if (swapColours) q.stm = Colour(p.stm ^ 1);
    return q;
}

// Every position of the table, mirrored and colour-swapped, probes the same.
void CheckSymmetries(const Solver& solver, const Table& t, bool pawns) {
    uint8_t sq[MaxMen];
    uint64_t checked = 0;
    for (uint32_t i = 0; i < t.Size(); i += 3) {
        if (!t.Decode(i, sq)) continue;
        for (int side = White; side <= Black; side++) {
            uint8_t v = t.Value(Colour(side), i);
            if (v == Broken) continue;
            Position p = t.ToPosition(sq, Colour(side));
            for (int transform = 0; transform < (pawns ? 2 : 8); transform++)
                for (bool swap : {false, true}) {
                    int score;
                    Position q = Transformed(p, transform, swap);
                    ASSERT_TRUE(solver.Probe(q, score)) << WriteFen(q);
                    ASSERT_EQ(score, ScoreOf(v)) << WriteFen(p) << " against " << WriteFen(q);
                    checked++;
                }
        }
    }
    EXPECT_GT(checked, 100000u);
}

TEST(EndgameSolver, MirrorsAndColourSwapAgree) {
    Solver solver{SolveOptions()};
    CheckSymmetries(solver, *Solve(solver, "KRK"), false);
    CheckSymmetries(solver, *Solve(solver, "KPK"), true);
}

// Losses are found by counting moves down as their successors are won: a
// move met twice or never as an un-move would show here as a wrong value.
// The queen and knight tables have positions that are their own mirror
// image and positions with two entries; the knights' has identical men and
// the pawn's double steps.
TEST(EndgameSolver, CountedLossesAgreeWithOnePlyOfMoves) {
    for (int threads = 1; threads <= 2; threads++) {
        SolveOptions options;
        options.threads = threads;
        Solver solver(options);
        for (const char* m : {"KQK", "KPK", "KNNK"}) {
            if (threads == 1 && m[2] == 'N') continue;  // the larger table once is enough
            const Table* t = Solve(solver, m);
            ASSERT_NE(t, nullptr);
            std::string first;
            EXPECT_EQ(OnePlyMismatches(solver, *t, first), 0u) << m << ", " << threads << " threads: " << first;
        }
    }
}

// Decode divides by a multiply: its digits must come back through Index
// on every layout, up to the largest five-men indices.
TEST(EndgameTable, DecodeAndIndexAgreeOnEveryLayout) {
    for (const char* name : {"KQRKR", "KRPKR", "KPPKP", "KRKP"}) {
        Material m;
        std::string error;
        ASSERT_TRUE(ParseMaterial(name, m, error)) << error;
        Table t(m);
        uint8_t sq[MaxMen];
        uint64_t checked = 0;
        // A prime step reaches every digit's values; the last entry holds
        // the largest digits.
        auto check = [&](uint32_t i) {
            if (!t.Decode(i, sq)) return;
            EXPECT_EQ(t.Index(sq), i) << name;
            checked++;
        };
        for (uint32_t i = 0; i < t.Size(); i += 7919) check(i);
        check(t.Size() - 1);
        EXPECT_GT(checked, t.Size() / 7919 / 2) << name;
    }
}

TEST(EndgameTool, ProbeMode) {
    std::string out;
    std::string input =
        "k7/1Q6/1K6/8/8/8/8/8 b - - 0 1\n"
        "8/8/8/8/8/1k6/q7/K7 w - - 0 1\n"
        "k7/8/1QK5/8/8/8/8/8 w - - 0 1\n"
        "k7/8/1QK5/8/8/8/8/8 b - - 0 1\n"
        "k7/1R6/1K6/8/8/8/8/8 b - - 0 1\n"   // another material
        "k7/1Q6/1K6/8/8/8/8 b - - 0 1\n"     // seven ranks
        "k7/1Q6/1K6/8/8/8/8/8 w - - 0 1\n"   // side not to move in check
        "k7/1Q6/1K6/8/8/8/8/8 b KQ - 0 1\n"  // castling rights without rooks
        "\n";
    EXPECT_EQ(RunTool("KQK --probe", input, out), 0);
    EXPECT_EQ(out, "loss 0\nloss 0\nwin 1\ndraw\nnone\nnone\nnone\nnone\nnone\n");
}

TEST(EndgameTool, SummaryEndsWithPositions) {
    std::string out;
    ASSERT_EQ(RunTool("KQK --threads 2", "", out), 0);
    EXPECT_NE(out.find("longest win 10 moves"), std::string::npos) << out;
    EXPECT_NE(out.find("\npositions "), std::string::npos) << out;
    EXPECT_EQ(out.find('\n', out.find("\npositions ") + 1), out.size() - 1) << out;
}

TEST(EndgameTool, RefusesBadMaterials) {
    for (const char* material : {"KKK", "KQ", "QKK", "KQRBNK", "KPPPPPPPPPK", "KXK", "K", ""}) {
        std::string out;
        EXPECT_EQ(RunTool(std::string("'") + material + "'", "", out), 2) << material << ": " << out;
        EXPECT_NE(out.find("solve:"), std::string::npos) << material << ": " << out;
    }
    std::string out;
    RunTool("KPPPPPPPPPK", "", out);
    EXPECT_NE(out.find("8 pawns"), std::string::npos) << out;
    RunTool("KQRBNK", "", out);
    EXPECT_NE(out.find("3 to 5 men"), std::string::npos) << out;
}

class EndgameDir : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/kestrion-endgame-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
    }
    void TearDown() override { EXPECT_EQ(std::system(("rm -rf " + dir).c_str()), 0); }
    std::string dir;
};

std::string Slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

TEST_F(EndgameDir, SavedTablesAreReusedAndBadOnesSolvedAgain) {
    std::string first, second, out;
    ASSERT_EQ(RunTool("KPK --dir " + dir, "", first), 0) << first;
    // What the material leads into was saved as well, and is reused.
    for (const char* name : {"KPK", "KQK", "KRK", "KBK", "KNK"})
        EXPECT_TRUE(std::ifstream(dir + "/" + name + ".egt").good()) << name;
    ASSERT_EQ(RunTool("KPK --dir " + dir, "", second), 0) << second;
    EXPECT_EQ(first, second);
    ASSERT_EQ(RunTool("--men 3 --dir " + dir, "", out), 0) << out;
    EXPECT_NE(out.find("tables 5 (solved 0)"), std::string::npos) << out;

    // A flipped bit, a cut file, a foreign file, and a half-written file
    // under the temporary name: none is trusted, each table is solved again
    // and comes out as it was.
    const std::string path = dir + "/KRK.egt", good = Slurp(path);
    {
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(5000);
        char c = 0;
        f.read(&c, 1);
        f.seekp(5000);
        c ^= 4;
        f.write(&c, 1);
    }
    ASSERT_EQ(RunTool("KPK --dir " + dir, "", out), 0) << out;
    EXPECT_NE(out.find("corrupt table file " + path + ": checksum mismatch; solving it again"), std::string::npos)
        << out;
    EXPECT_EQ(Slurp(path), good);

    ASSERT_EQ(truncate(path.c_str(), 1000), 0);
    EXPECT_EQ(RunTool("KRK --dir " + dir + " --probe", "8/8/8/8/8/8/8/KRk5 b - - 0 1\n", out), 0);
    EXPECT_NE(out.find("truncated; solving it again"), std::string::npos) << out;
    EXPECT_NE(out.find("\nloss 15\n"), std::string::npos) << out;
    EXPECT_EQ(Slurp(path), good);

    std::ofstream(dir + "/KQK.egt") << "not a table";
    EXPECT_EQ(RunTool("KQK --dir " + dir, "", out), 0);
    EXPECT_NE(out.find("not a table file; solving it again"), std::string::npos) << out;

    const std::string bishop = dir + "/KBK.egt";
    ASSERT_EQ(std::rename(bishop.c_str(), (bishop + ".tmp").c_str()), 0);
    ASSERT_EQ(truncate((bishop + ".tmp").c_str(), 100), 0);
    ASSERT_EQ(RunTool("--men 3 --dir " + dir, "", out), 0) << out;
    EXPECT_NE(out.find("tables 5 (solved 1)"), std::string::npos) << out;
    EXPECT_FALSE(std::ifstream(bishop + ".tmp").good());
    EXPECT_TRUE(std::ifstream(bishop).good());
}

TEST_F(EndgameDir, VerifyFindsAWrongValueWithAGoodChecksum) {
    std::string out;
    ASSERT_EQ(RunTool("--men 3 --dir " + dir + " --threads 2", "", out), 0) << out;
    ASSERT_EQ(RunTool("--verify --men 3 --dir " + dir, "", out), 0) << out;
    EXPECT_NE(out.find("KPK    98304 entries per side checked"), std::string::npos) << out;
    EXPECT_EQ(out.substr(out.size() - 13), "mismatches 0\n") << out;

    // Rewrite KRK with one value changed; the file itself is sound.
    SolveOptions options;
    options.dir = dir;
    {
        Solver solver(options);
        Material m;
        std::string error;
        ASSERT_TRUE(ParseMaterial("KRK", m, error));
        Table t(m);
        ASSERT_TRUE(t.Load(dir + "/KRK.egt", error)) << error;
        uint32_t i = 0;
        while (t.values[White][i] == Broken || t.values[White][i] == 0) i++;
        t.values[White][i] = uint8_t(t.values[White][i] + 2);
        ASSERT_TRUE(t.Save(dir + "/KRK.egt", error)) << error;
    }
    EXPECT_EQ(RunTool("--verify KRK KQK --dir " + dir, "", out), 1) << out;
    EXPECT_NE(out.find("KRK    29568 entries per side checked in"), std::string::npos) << out;
    EXPECT_NE(out.find(": mismatches "), std::string::npos) << out;
    EXPECT_NE(out.find("one ply gives"), std::string::npos) << out;
    EXPECT_NE(out.find("KQK    29568 entries per side checked in"), std::string::npos) << out;
    EXPECT_EQ(out.find("mismatches 0\n"), std::string::npos) << out;
    EXPECT_EQ(RunTool("--verify KRPKR --dir " + dir, "", out), 1) << out;
    EXPECT_NE(out.find("KRPKR is not solved in this directory"), std::string::npos) << out;
}

TEST_F(EndgameDir, MappedTablesAnswerAsSolvedOnesAfterRelease) {
    Solver memory{SolveOptions()};
    const Table& fresh = *Solve(memory, "KPK");
    SolveOptions options;
    options.dir = dir;
    Solver disk(options);
    const Table* mapped = Solve(disk, "KPK");
    ASSERT_NE(mapped, nullptr);
    disk.Release();
    EXPECT_FALSE(disk.Find(fresh.GetMaterial())->Resident());
    mapped = Solve(disk, "KPK");
    ASSERT_TRUE(mapped->Resident());
    uint64_t differ = 0;
    for (int side = White; side <= Black; side++)
        for (uint32_t i = 0; i < fresh.Size(); i++) differ += fresh.Value(Colour(side), i) != mapped->Value(Colour(side), i);
    EXPECT_EQ(differ, 0u);
    // A table it leads into is mapped back with it: a promotion's probe.
    EXPECT_EQ(ProbeText(disk, "8/4P3/8/8/8/8/8/K6k w - - 0 1"), ProbeText(memory, "8/4P3/8/8/8/8/8/K6k w - - 0 1"));
    EXPECT_EQ(ProbeText(disk, "4Q3/8/8/8/8/8/8/K6k b - - 0 1"), ProbeText(memory, "4Q3/8/8/8/8/8/8/K6k b - - 0 1"));
}

TEST_F(EndgameDir, AFullDiskStopsTheRunAndKeepsFinishedTables) {
    std::string out, before;
    ASSERT_EQ(RunTool("KQK --dir " + dir, "", out), 0) << out;
    before = Slurp(dir + "/KQK.egt");
    // The next table's temporary file is a device that is always full.
    ASSERT_EQ(symlink("/dev/full", (dir + "/KRK.egt.tmp").c_str()), 0);
    EXPECT_EQ(RunTool("--men 3 --dir " + dir, "", out), 1) << out;
    EXPECT_NE(out.find("solve: cannot write " + dir + "/KRK.egt: No space left on device"), std::string::npos) << out;
    EXPECT_FALSE(std::ifstream(dir + "/KRK.egt").good());
    EXPECT_EQ(Slurp(dir + "/KQK.egt"), before);
    EXPECT_EQ(RunTool("--men 3 --dir " + dir, "", out), 0) << out;
    EXPECT_NE(out.find("tables 5 (solved 4)"), std::string::npos) << out;
}

TEST_F(EndgameDir, UnwritableDirectoryIsRefused) {
    std::string file = dir + "/plain-file";
    std::ofstream(file) << "x";
    std::string out;
    EXPECT_EQ(RunTool("KQK --dir " + file, "", out), 1);
    EXPECT_NE(out.find("cannot write to directory " + file), std::string::npos) << out;
    EXPECT_EQ(RunTool("KQK --dir " + file + "/sub", "", out), 1);
    EXPECT_NE(out.find("cannot create directory"), std::string::npos) << out;
}

}  // namespace
