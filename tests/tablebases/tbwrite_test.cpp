// The tablebase writer: stored values that the reader turns back into the
// solver's distances, table names, and three-men tables probed in every
// position.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "solver_check.h"
#include "tablebases/tbprobe.h"
#include "tablebases/tbtables.h"
#include "tb_writer.h"
#include "tbgen/writer.h"

using namespace tablebases;

// Every ply count from 0 to MaxPlies goes solver score, stored value, reader's distance, reader's
// score, and must come back as the score the probe is expected to give.
TEST(TablebaseWriter, StoredValuesReadBackAsTheSolverSays) {
    // Every distance the solver gives, through both entry widths.
    for (int plies = 0; plies <= endgame::MaxPlies; plies++) {
        const int score = endgame::ScoreOf(endgame::Encode(plies));
        const int raw = tbgen::RawFromScore(score);
        EXPECT_EQ(TbScore(TbDistance(raw)), tbtest::ExpectedScore(score)) << plies;
        int8_t byte;
        // 8-bit entries hold wins up to 127 moves and losses up to 126.
        const bool fits = score > 0 ? (plies + 1) / 2 <= 127 : plies / 2 <= 126;
        // ByteFromRaw must succeed exactly when the value fits an 8-bit entry.
        ASSERT_EQ(tbgen::ByteFromRaw(raw, byte), fits) << plies;
        if (fits) {
            // A byte that fits must map back to the same stored value.
            EXPECT_EQ(TbMapByte(byte), raw) << plies;
        }
    }
    EXPECT_EQ(tbgen::RawFromScore(0), 0);
    // Being mated now, and mate in one.
    EXPECT_EQ(tbgen::RawFromScore(endgame::ScoreOf(endgame::Encode(0))), -32766);
    EXPECT_EQ(tbgen::RawFromScore(endgame::ScoreOf(endgame::Encode(1))), 32766);
    int8_t byte;
    // The value kept for broken entries must fit a byte and read back as a draw score.
    ASSERT_TRUE(tbgen::ByteFromRaw(tbgen::BrokenRaw, byte));
    EXPECT_EQ(TbScore(TbDistance(TbMapByte(byte))), 0);
}

TEST(TablebaseWriter, MaterialNames) {
    const int kqkr = tbgen::TableNumber("kqkr");
    ASSERT_GT(kqkr, 0);
    // The table's own name is the lowercase one.
    EXPECT_STREQ(TbDescriptors[kqkr].name, "kqkr");
    // Lookup ignores case and which side is named first, so "krkq" and "kkp" find the same tables
    // as "kqkr" and "kpk".
    EXPECT_EQ(tbgen::TableNumber("KQKR"), kqkr);
    EXPECT_EQ(tbgen::TableNumber("krkq"), kqkr);
    EXPECT_EQ(tbgen::TableNumber("kkp"), tbgen::TableNumber("kpk"));
    // Refused, with 0 returned: an empty name, fewer than two kings, an unknown letter, a name not
    // starting with a king, too many men and a trailing space.
    for (const char* bad : {"", "k", "kk", "kxk", "qkk", "kqqqqk", "kqk "}) EXPECT_EQ(tbgen::TableNumber(bad), 0) << bad;
    // Material counts for three, four and five men.
    EXPECT_EQ(tbgen::TablesWithMen(3).size(), 5u);
    EXPECT_EQ(tbgen::TablesWithMen(4).size(), 30u);
    EXPECT_EQ(tbgen::TablesWithMen(5).size(), 110u);
}

TEST(TablebaseWriter, ThreeMenTablesProbeAsSolvedPlainAndCompressed) {
    endgame::Solver solver{endgame::SolveOptions()};
    tbtest::ScratchDir dir;
    const std::string plain = dir.Sub("plain"), packed = dir.Sub("packed");
    // Tables 1 to 5, the ones the loop below checks, written once plain and once compressed into
    // their own directories.
    ASSERT_TRUE(tbtest::WriteTables(solver, 1, 5, plain, false));
    ASSERT_TRUE(tbtest::WriteTables(solver, 1, 5, packed, true));
    for (const std::string& path : {plain, packed}) {
        VTbCloseAll();
        ASSERT_EQ(IInitializeTb(path.c_str(), 1), 3);
        for (int t = 1; t <= 5; t++) {
            // Each table's probes are compared with the solver; the position count must also pass
            // 40000, so a check that visits few positions cannot pass.
            const tbtest::CheckCounts c = tbtest::CheckTable(solver, t, 1);
            EXPECT_EQ(c.mismatches, 0) << TbDescriptors[t].name;
            EXPECT_GT(c.positions, 40000) << TbDescriptors[t].name;
        }
    }
    // Closes every table before the files are read back as bytes.
    VTbCloseAll();

    // The same input gives the same files; nothing temporary is left over.
    const std::string again = dir.Sub("again");
    ASSERT_TRUE(tbtest::WriteTables(solver, 1, 5, again, true));
    // Reads a whole file; a file that is missing gives an empty vector, which then differs from a
    // written one.
    auto bytes = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(again)) {
        const std::string name = e.path().filename().string();
        // No name may still carry the temporary ".tmp" suffix used while writing.
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
        // A second compressed run must match the first byte for byte.
        EXPECT_EQ(bytes(e.path().string()), bytes(packed + "/" + name)) << name;
        files++;
    }
    // Five tables with a file for each side.
    EXPECT_EQ(files, 10);

    // Both sides at once (one on a thread of its own): the same files again.
    const std::string twoThreads = dir.Sub("threads");
    tbgen::WriteOptions options;
    options.dir = twoThreads;
    options.compress = true;
    // Two threads build the two sides of each table at the same time.
    options.threads = 2;
    tbgen::WriteStats stats;
    std::string error;
    for (const char* name : {"kpk", "kqk"})
        ASSERT_TRUE(tbgen::WriteTable(solver, tbgen::TableNumber(name), options, stats, error)) << error;
    // Two tables with two sides each; `stats` adds up over the two calls.
    EXPECT_EQ(stats.files, 4);
    uint64_t entries = 0;
    for (const char* name : {"kpk", "kqk"})
        entries += TbDescriptors[tbgen::TableNumber(name)].entriesW + TbDescriptors[tbgen::TableNumber(name)].entriesB;
    EXPECT_EQ(stats.entries, entries);
    for (const char* name : {"kpk.nbw.emd", "kpk.nbb.emd", "kqk.nbw.emd", "kqk.nbb.emd"})
        EXPECT_EQ(bytes(twoThreads + "/" + name), bytes(packed + "/" + name)) << name;
}

TEST(TablebaseWriter, FailuresAreReportedAndLeaveNothingBehind) {
    endgame::Solver solver{endgame::SolveOptions()};
    tbtest::ScratchDir dir;
    tbgen::WriteOptions options;
    tbgen::WriteStats stats;
    std::string error;
    // Six men are beyond the solver.
    options.dir = dir.path;
    // A six-men table must be refused with a message containing "at most".
    EXPECT_FALSE(tbgen::WriteTable(solver, tbgen::TableNumber("kqrkqr"), options, stats, error));
    EXPECT_NE(error.find("at most"), std::string::npos) << error;
    // Also when the sides are built at once: each side's failure is reported.
    options.threads = 2;
    error.clear();
    EXPECT_FALSE(tbgen::WriteTable(solver, tbgen::TableNumber("kqrkqr"), options, stats, error));
    EXPECT_NE(error.find("at most"), std::string::npos) << error;
    // A directory that cannot be written.
    const std::string locked = dir.Sub("locked");
    // Read and execute only, so no file can be made inside.
    chmod(locked.c_str(), 0555);
    options.dir = locked;
    error.clear();
    const bool wrote = tbgen::WriteTable(solver, tbgen::TableNumber("kqk"), options, stats, error);
    if (geteuid() != 0) {   // root writes anyway
        EXPECT_FALSE(wrote);
        EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
        // A failed write must leave not even a temporary file.
        EXPECT_TRUE(std::filesystem::is_empty(locked));
    }
    // Restores write access so the scratch directory can remove it.
    chmod(locked.c_str(), 0755);
    // The six-men failures added no files; the kqk write counts its two files only when it went
    // through.
    EXPECT_EQ(stats.files, wrote ? 2 : 0);
}

TEST(TablebaseTool, BuildThenProbeFromStandardInput) {
    tbtest::ScratchDir dir;
    // Runs a shell command and returns all of its standard output; if popen fails the result is
    // empty.
    auto run = [](const std::string& command) {
        std::string out;
        FILE* p = popen(command.c_str(), "r");
        if (!p) return out;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        pclose(p);
        return out;
    };
    const std::string tool = KESTRION_TOOL;
    // Names are given in mixed case; the report must contain a line starting with "bytes ".
    const std::string built = run(tool + " tablebases build kqk KRK --out " + dir.path + " --compress");
    EXPECT_NE(built.find("\nbytes "), std::string::npos) << built;
    EXPECT_TRUE(std::filesystem::exists(dir.path + "/krk.nbb.emd"));
    // With --compress only compressed files are written, not plain ones.
    EXPECT_FALSE(std::filesystem::exists(dir.path + "/kqk.nbw"));
    {
        std::ofstream fens(dir.path + "/fens.txt");
        fens << "8/8/8/4k3/8/8/8/3QK3 w - - 0 1\n"     // the queen wins in 7
                "8/8/8/4k3/8/8/8/3QK3 b - - 0 1\n"
                "8/8/8/8/8/8/8/kq2K3 w - - 0 1\n"      // the queen on black's side
                "k7/1Q6/1K6/8/8/8/8/8 b - - 0 1\n"     // mated now
                "k7/8/1K6/8/8/8/7Q/8 w - - 0 1\n"      // mate in one
                "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1\n"     // stalemate
                "k7/8/1K6/8/8/8/P7/8 w - - 0 1\n"      // no table
                "not a position\n";
    }
    const std::string probed = run(tool + " tablebases probe " + dir.path + " < " + dir.path + "/fens.txt 2>&1");
    // One answer per input line; only kqk and krk were built, so the pawn position and the line
    // that is no position both answer "none", giving 6 of 8.
    EXPECT_EQ(probed, "mate 7\nmated 8\nmated 8\nmated 0\nmate 1\ndraw\nnone\nnone\nanswered 6 of 8\n");
    // Every block of the written files decodes, whole and in pieces; a
    // flipped byte in a block is found.
    const std::string verified = run(tool + " tablebases verify " + dir.path);
    // The report must start with the file count: two tables with two sides each.
    EXPECT_EQ(verified.rfind("files 4, blocks ", 0), 0u) << verified;
    EXPECT_NE(verified.find(", blocks with faults 0\n"), std::string::npos) << verified;
    {
        // Opened for reading and writing without truncation; one bit of the byte ten from the end
        // is flipped in place.
        std::fstream f(dir.path + "/krk.nbw.emd", std::ios::in | std::ios::out | std::ios::binary);
        f.seekg(-10, std::ios::end);
        const char c = static_cast<char>(f.get() ^ 0x20);
        f.seekp(-10, std::ios::end);
        f.put(c);
    }
    // The verifier must name the damaged file with one faulty block.
    EXPECT_NE(run(tool + " tablebases verify " + dir.path).find("krk.nbw.emd: 1 of "), std::string::npos);
    // An unknown material must give "no table", and a directory with no tables "no tables".
    EXPECT_NE(run(tool + " tablebases build kxk 2>&1").find("no table"), std::string::npos);
    EXPECT_NE(run(tool + " tablebases probe " + dir.path + "/none 2>&1 </dev/null").find("no tables"), std::string::npos);
}

TEST(TablebaseTool, BuildFromTheSolversFilesResumes) {
    tbtest::ScratchDir dir;
    auto run = [](const std::string& command) {
        std::string out;
        FILE* p = popen(command.c_str(), "r");
        if (!p) return out;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        pclose(p);
        return out;
    };
    const std::string tool = KESTRION_TOOL;
    const std::string solved = dir.path + "/solved", out = dir.path + "/out";
    // --solver-dir keeps the solver's solutions as files, so a later run can reuse them.
    const std::string build = tool + " tablebases build kqk krk --solver-dir " + solved + " --out " + out;
    const std::string first = run(build);
    // The first run writes all four files, with nothing from before.
    EXPECT_NE(first.find("(0 written before), files 4"), std::string::npos) << first;
    EXPECT_TRUE(std::filesystem::exists(out + "/krk.nbb"));
    int saved = 0;
    for (const auto& e : std::filesystem::directory_iterator(solved)) saved += e.path().extension() == ".egt";
    // One saved solution for each of the two materials.
    EXPECT_EQ(saved, 2);
    // A table lost since is made again, from the saved solution; the other stays.
    std::filesystem::remove(out + "/krk.nbw");
    const auto kqkTime = std::filesystem::last_write_time(out + "/kqk.nbw");
    const std::string again = run(build);
    // The second run keeps kqk and writes only the two krk files again.
    EXPECT_NE(again.find("kqk      written before"), std::string::npos) << again;
    EXPECT_NE(again.find("(1 written before), files 2"), std::string::npos) << again;
    EXPECT_TRUE(std::filesystem::exists(out + "/krk.nbw"));
    // The kept file must not have been rewritten.
    EXPECT_EQ(std::filesystem::last_write_time(out + "/kqk.nbw"), kqkTime);
}
