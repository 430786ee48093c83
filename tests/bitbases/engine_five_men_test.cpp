// The engine with a five-men material loaded beside the shipped set: it says
// so, probes inside the search, and its best move keeps the verdict.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>

#include "../engine/engine_process.h"
#include "bb_support.h"
#include "bitbases/format.h"
#include "endgame/position.h"

namespace {

const std::string Data = KESTRION_SOURCE_DIR "/data/kestrionbases/";
const std::string FiveMen = KESTRION_SOURCE_DIR "/tests/data/bitbases/kqrkr.tbe";

// An index naming the shipped 3- and 4-men files and the 5-men one by full path.
std::string WriteIndex(const bbtest::TempDir& dir) {
    std::ifstream shipped(Data + "bases.ini");
    std::ofstream index(dir / "bases.ini");
    for (std::string line; std::getline(shipped, line);)
        if (!line.empty() && line[0] != '#') index << Data << line << "\n";
    index << FiveMen << "\n";
    return dir / "bases.ini";
}

int Verdict(const endgame::Position& p) {
    int wk = -1, bk = -1, n = 0, codes[4] = {}, squares[4] = {};
    for (int i = 0; i < p.count; i++) {
        bool black = p.colour[i] == endgame::Black;
        if (p.type[i] == endgame::King) {
            (black ? bk : wk) = p.square[i];
        } else {
            codes[n] = int(p.type[i]) + (black ? bitbases::BK : bitbases::WK);
            squares[n++] = p.square[i];
        }
    }
    return bitbases::Probe(bitbases::Set(), wk, bk, p.stm == endgame::White, 0, codes, squares);
}

// The position after a move given as "e2e4" text; false if no legal move.
bool Play(const endgame::Position& p, const std::string& text, endgame::Position& after) {
    endgame::Move moves[256];
    int n = endgame::GenerateMoves(p, moves);
    for (int i = 0; i < n; i++) {
        int from = p.square[moves[i].man], to = moves[i].to;
        std::string name = {char('a' + from % 8), char('1' + from / 8), char('a' + to % 8), char('1' + to / 8)};
        if (moves[i].promo != endgame::NoPiece) name += "qrbn"[moves[i].promo - endgame::Queen];
        if (name == text) {
            after = endgame::MakeMove(p, moves[i]);
            return true;
        }
    }
    return false;
}

TEST(EngineFiveMenBitbases, FoundProbedAndTheBestMoveKeepsTheVerdict) {
    bbtest::TempDir dir;
    const std::string index = WriteIndex(dir);
    bbtest::Session session;
    session.Load(index, 0);
    ASSERT_EQ(bitbases::LargestPieceCount(), 5);
    endgame::InitBoard();

    // A win of king, queen and rook against king and rook, and the first
    // drawn position of a fixed random sample (White to move).
    std::vector<std::string> fens = {"8/8/8/3k4/8/8/1r6/KQR5 w - - 0 1"};
    std::mt19937 rng(7);
    for (endgame::Position p; fens.size() < 2;) {
        ASSERT_TRUE(endgame::ReadFen("8/8/8/3k4/8/8/1r6/KQR5 w - - 0 1", p));
        for (int i = 0; i < p.count; i++) p.square[i] = uint8_t(rng() % 64);
        if (endgame::IsLegal(p) && Verdict(p) == bitbases::Draw) fens.push_back(endgame::WriteFen(p));
    }
    for (const std::string& fen : fens) {
        endgame::Position root;
        ASSERT_TRUE(endgame::ReadFen(fen, root));
        const int want = Verdict(root);
        ASSERT_GE(want, 0) << fen;
        std::string input = "setoption name OwnBook value false\nsetoption name UCI_KestrionbasesPath value " +
                            index + "\nisready\nposition fen " + fen + "\ngo depth 6\n";
        const std::string out = testing_support::RunEngine({"cs2000"}, input, 60.0, "bestmove").output;
        EXPECT_NE(out.find("info string kestrionbases with 5 pieces found"), std::string::npos) << out;
        EXPECT_NE(out.find(" sbhits "), std::string::npos) << out;
        size_t at = out.rfind("bestmove ");
        ASSERT_NE(at, std::string::npos) << out;
        const std::string move = out.substr(at + 9, out.find_first_of(" \n", at + 9) - at - 9);
        endgame::Position after;
        ASSERT_TRUE(Play(root, move, after)) << fen << " " << move;
        // The opponent's verdict after the move mirrors the root's.
        const int mirrored[3] = {bitbases::Loss, bitbases::Draw, bitbases::Win};
        EXPECT_EQ(Verdict(after), mirrored[want]) << fen << " " << move;
    }
}

}  // namespace
