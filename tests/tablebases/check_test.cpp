// The sample check before a table side's first use: true tables pass, and a
// file that holds other values under the right name and size (random bytes,
// another material's table) is dropped with one message, never answering.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "board/position.h"
#include "core/platform.h"
#include "solver_check.h"
#include "tablebases/tbprobe.h"
#include "tablebases/tbtables.h"
#include "tb_writer.h"

using namespace tablebases;

namespace {

std::vector<std::string> said;
void Collect(const char* text) { said.push_back(text); }

class TbCheckTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        VInitTbDescriptors();
        solver = new endgame::Solver{endgame::SolveOptions()};
        good = new tbtest::ScratchDir;
        packed = good->Sub("packed");
        // Three men, and krkn for a table whose children reach smaller ones.
        ASSERT_TRUE(tbtest::WriteTables(*solver, 1, 5, good->path, false));
        ASSERT_TRUE(tbtest::WriteTables(*solver, 2, 5, packed, true));
        ASSERT_TRUE(tbtest::WriteTables(*solver, tbtest::TableNumber("krkn"), tbtest::TableNumber("krkn"), good->path,
                                        false));
    }
    static void TearDownTestSuite() {
        delete solver;
        delete good;
    }
    void SetUp() override {
        said.clear();
        core::SetOutputSink(Collect);
    }
    void TearDown() override {
        core::SetOutputSink(nullptr);
        VTbCloseAll();
    }

    // A copy of `from` (links to its files) in which `name` is replaced.
    std::string CopyWith(const std::string& from, const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string dir = scratch.Sub("copy" + std::to_string(copies++));
        for (const auto& e : std::filesystem::directory_iterator(from))
            if (e.is_regular_file() && e.path().filename() != name)
                std::filesystem::create_symlink(e.path(), dir + "/" + e.path().filename().string());
        FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f) {
            EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
            std::fclose(f);
        }
        return dir;
    }

    static std::vector<uint8_t> Bytes(const std::string& path) {
        std::vector<uint8_t> out(std::filesystem::file_size(path));
        FILE* f = std::fopen(path.c_str(), "rb");
        EXPECT_NE(f, nullptr);
        if (f) {
            EXPECT_EQ(std::fread(out.data(), 1, out.size(), f), out.size());
            std::fclose(f);
        }
        return out;
    }

    static int Probe(const char* fen) {
        board::GameRecord game;
        EXPECT_TRUE(board::ReadFen(fen, game)) << fen;
        return TbProbeScore(game.board, int(game.startSide), int(game.startFlags & board::EpMask));
    }

    int Messages() const {
        int n = 0;
        for (const std::string& s : said) n += s.find("does not match this engine's numbering, not used") != std::string::npos;
        return n;
    }

    static endgame::Solver* solver;
    static tbtest::ScratchDir* good;
    static std::string packed;
    tbtest::ScratchDir scratch;
    int copies = 0;
};

endgame::Solver* TbCheckTest::solver = nullptr;
tbtest::ScratchDir* TbCheckTest::good = nullptr;
std::string TbCheckTest::packed;

// Black to move in krk, mated in 12 moves (the figure the solver gives).
const char* const RookFen = "8/8/8/4k3/8/8/8/R3K3 b - - 0 1";
const char* const KnightFen = "8/8/8/4k3/2n5/8/8/R3K3 w - - 0 1";

}  // namespace

TEST_F(TbCheckTest, TrueTablesPassEveryCheck) {
    ASSERT_EQ(IInitializeTb(good->path.c_str(), 1), 4);
    for (int t : {1, 2, 3, 4, 5, tbtest::TableNumber("krkn")})
        for (int side = 0; side < 2; side++) EXPECT_TRUE(FTbSideUsable(t, side)) << TbDescriptors[t].name << side;
    const int krk = Probe(RookFen);
    EXPECT_LT(krk, -29000);
    EXPECT_NE(Probe(KnightFen), TbNoAnswer);
    EXPECT_EQ(Messages(), 0);
    VTbCloseAll();
    ASSERT_EQ(IInitializeTb(packed.c_str(), 1), 3);
    EXPECT_EQ(Probe(RookFen), krk);
    EXPECT_EQ(Messages(), 0);
}

TEST_F(TbCheckTest, RandomBytesOfTheRightSizeAreDropped) {
    const int krk = tbtest::TableNumber("krk"), krkn = tbtest::TableNumber("krkn");
    std::mt19937 rng(5);
    for (const char* name : {"krk.nbb", "krkn.nbw"}) {
        std::vector<uint8_t> bytes = Bytes(good->path + "/" + name);
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
        const std::string dir = CopyWith(good->path, name, bytes);
        said.clear();
        ASSERT_EQ(IInitializeTb(dir.c_str(), 1), 4);
        const int iTb = name[2] == 'k' && name[3] == '.' ? krk : krkn;
        const int side = std::string(name).find(".nbb") != std::string::npos ? 1 : 0;
        EXPECT_FALSE(FTbSideUsable(iTb, side)) << name;
        EXPECT_FALSE(FTbSideRegistered(iTb, side)) << name;
        // Told once, however often the table is asked for afterwards.
        Probe(iTb == krk ? RookFen : KnightFen);
        Probe(iTb == krk ? RookFen : KnightFen);
        EXPECT_GE(Messages(), 1) << name;
        EXPECT_LE(Messages(), 2) << name;   // its other side too, when the two disagreed
        EXPECT_NE(said[0].find(name), std::string::npos) << said[0];
        EXPECT_EQ(Probe(iTb == krk ? RookFen : KnightFen), TbNoAnswer) << name;
        VTbCloseAll();
    }
}

TEST_F(TbCheckTest, AnotherMaterialsTableUnderThisNameIsDropped) {
    // knk's file has the size of krk's, and holds draws everywhere: taken
    // for krk it would call a lost position drawn.
    for (const std::string& from : {good->path, packed}) {
        const std::string ext = from == packed ? ".emd" : "";
        const std::string knk = from + "/knk.nbb" + ext;
        ASSERT_EQ(std::filesystem::file_size(knk) > 0, true);
        const std::string dir = CopyWith(from, "krk.nbb" + ext, Bytes(knk));
        said.clear();
        ASSERT_GE(IInitializeTb(dir.c_str(), 1), 3);
        ASSERT_TRUE(FTbSideRegistered(tbtest::TableNumber("krk"), 1)) << "registered by its size";
        EXPECT_EQ(Probe(RookFen), TbNoAnswer) << from;
        EXPECT_GE(Messages(), 1) << from;
        // The smaller tables it was checked against stay in use.
        EXPECT_NE(Probe("8/8/8/4k3/8/8/8/Q3K3 b - - 0 1"), TbNoAnswer) << from;
        VTbCloseAll();
    }
}

TEST_F(TbCheckTest, ShuffledEntriesAreDropped) {
    // Every value is one the table holds, only at the wrong entries: the
    // draws agree with draws, so the decisive values (and the marks of no
    // position, now at legal ones) must be the ones found and played out.
    const int krk = tbtest::TableNumber("krk"), kbk = tbtest::TableNumber("kbk"), krkn = tbtest::TableNumber("krkn");
    const struct { const char* name; int iTb, side; } sides[] = {
        {"krk.nbb", krk, 1}, {"krk.nbw", krk, 0}, {"kbk.nbw", kbk, 0}, {"krkn.nbw", krkn, 0}, {"krkn.nbb", krkn, 1}};
    for (const auto& s : sides)
        for (uint32_t seed = 1; seed <= 3; seed++) {
            std::vector<uint8_t> bytes = Bytes(good->path + "/" + s.name);
            std::mt19937 rng(seed);
            std::shuffle(bytes.begin(), bytes.end(), rng);
            const std::string dir = CopyWith(good->path, s.name, bytes);
            ASSERT_EQ(IInitializeTb(dir.c_str(), 1), 4);
            EXPECT_FALSE(FTbSideUsable(s.iTb, s.side)) << s.name << " seed " << seed;
            VTbCloseAll();
        }
}
