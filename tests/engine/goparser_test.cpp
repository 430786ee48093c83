// The go parser and the position command against the game record.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "board/movegen.h"
#include "board/position.h"
#include "core/platform.h"
#include "core/settings.h"
#include "engine/uci.h"
#include "search/limits.h"

namespace {

// Fixture for go and position parsing. Each test starts from the start position at level 1, depth
// 3, with known poll intervals.
class GoParser : public ::testing::Test {
protected:
    void SetUp() override {
        board::InitBoardTables();
        // Known poll values, so a test can see that go overwrote them.
        search::pollSchedule.pollIntervalSlow = 40000;
        search::pollSchedule.pollIntervalFast = 123;
        search::SetLevel(1, 3);
        SetPosition("position startpos");
    }

    // Interpret gets a writable, NUL-terminated copy of the command.
    void SetPosition(const std::string& command) {
        std::vector<char> text(command.begin(), command.end());
        text.push_back(0);
        engine::Interpret(text.data());
    }

    // Splits the arguments on spaces in place, as a command line would arrive. Each space becomes
    // a NUL, so every word pointer is its own C string. The buffer is a member so the pointers
    // stay valid while ParseGo runs. Returns ParseGo's result.
    int Go(const std::string& arguments) {
        storage.assign(arguments.begin(), arguments.end());
        storage.push_back(0);
        std::vector<char*> words;
        char* p = storage.data();
        while (*p) {
            while (*p == ' ') *p++ = 0;
            if (!*p) break;
            words.push_back(p);
            while (*p && *p != ' ') p++;
        }
        return engine::ParseGo(words.data(), int(words.size()));
    }

    std::vector<char> storage;
};

}  // namespace

// After e2e4 Black is to move, so btime and binc are used (1000 and 7) and White's values are
// ignored. With movestogo the mode becomes 2 and uses the mover's clock, 300000.
TEST_F(GoParser, OwnClockIsTheSideToMove) {
    SetPosition("position startpos moves e2e4");
    Go("wtime 9000 btime 1000 winc 50 binc 7");
    EXPECT_EQ(search::limits.levelMode, 3);
    EXPECT_EQ(search::limits.suddenTime, 1000);
    EXPECT_EQ(search::limits.suddenInc, 7);
    EXPECT_EQ(search::limits.clockMode, 1);

    SetPosition("position startpos");
    Go("wtime 300000 btime 1 movestogo 40");
    EXPECT_EQ(search::limits.levelMode, 2);
    EXPECT_EQ(search::limits.clockTime, 300000);
    EXPECT_EQ(search::limits.clockInc, 0);
    EXPECT_EQ(search::limits.movesToGo, 40);
}

// White is to move, so btime alone sets nothing, and depth 7 from SetLevel survives.
TEST_F(GoParser, OpponentClockAloneKeepsPreviousLimits) {
    search::SetLevel(1, 7);
    Go("btime 500");
    EXPECT_EQ(search::limits.levelMode, 1);
    EXPECT_EQ(search::limits.depthLimit, 7);
    // A keyword without its value ends the reading and is not applied.
    Go("depth");
    EXPECT_EQ(search::limits.depthLimit, 7);
    Go("wtime");
    EXPECT_EQ(search::limits.levelMode, 1);
}

// movetime beats the clock: mode 0, target 2000, and the depth is still kept. depth with nodes
// gives mode 1 and target INT_MAX. ponder with infinite returns 1 and depth 99, and mate leaves
// depth 99.
TEST_F(GoParser, PrecedenceOfLimits) {
    Go("movetime 2000 depth 8 wtime 5000");
    EXPECT_EQ(search::limits.levelMode, 0);
    EXPECT_EQ(search::limits.target, 2000);
    EXPECT_EQ(search::limits.depthLimit, 8);

    Go("depth 5 nodes 100");
    EXPECT_EQ(search::limits.levelMode, 1);
    EXPECT_EQ(search::limits.depthLimit, 5);
    EXPECT_EQ(search::limits.target, INT_MAX);

    EXPECT_EQ(Go("ponder infinite wtime 1000"), 1);
    EXPECT_EQ(search::limits.depthLimit, 99);
    EXPECT_EQ(search::limits.infinite, 1);

    Go("mate 3");
    EXPECT_EQ(search::limits.depthLimit, 99);
    EXPECT_EQ(search::limits.levelMode, 1);
}

// nodes 10000 gives depth 98 and a fast poll interval of 201.
TEST_F(GoParser, NodesSetLimitAndPollInterval) {
    search::pollSchedule.pollIntervalSlow = 40000;
    Go("nodes 10000");
    EXPECT_EQ(search::limits.nodeLimit, 10000);
    EXPECT_EQ(search::limits.depthLimit, 98);
    EXPECT_LE(search::pollSchedule.pollIntervalFast, 201);
    EXPECT_EQ(search::pollSchedule.pollIntervalFast, 201);
    // Every go starts again from the long interval and without a node limit.
    Go("depth 4");
    EXPECT_EQ(search::limits.nodeLimit, 0);
    EXPECT_EQ(search::pollSchedule.pollIntervalFast, 10000);
}

// zz is unreadable, e2e5 is illegal, and e7e5 is Black's move, so only e2e4 and d2d4 are kept,
// followed by a 0 terminator. The next go clears the list.
TEST_F(GoParser, SearchMovesKeepsOnlyLegalMoves) {
    Go("searchmoves e2e4 zz d2d4 e2e5 e7e5 depth 5");
    ASSERT_NE(search::searchMoves[0], 0u);
    char text[8];
    board::WriteMoveText(text, search::searchMoves[0]);
    EXPECT_STREQ(text, "e2e4");
    ASSERT_NE(search::searchMoves[1], 0u);
    board::WriteMoveText(text, search::searchMoves[1]);
    EXPECT_STREQ(text, "d2d4");
    EXPECT_EQ(search::searchMoves[2], 0u);
    EXPECT_EQ(search::limits.depthLimit, 5);
    Go("depth 2");
    EXPECT_EQ(search::searchMoves[0], 0u);
}

// e9e5 is off the board, so the list stops after three moves: four states, with Black to move.
TEST_F(GoParser, PositionStopsAtTheFirstMoveItCannotPlay) {
    SetPosition("position startpos moves e2e4 e7e5 g1f3 e9e5 b8c6");
    ASSERT_EQ(board::Game.states.size(), 4u);
    EXPECT_EQ(board::Game.board[board::SquareAt(6, 3)], board::WKnight);
    EXPECT_EQ(board::Game.board[board::SquareAt(2, 8)], board::BKnight);  // b8c6 not played
    EXPECT_EQ(board::Game.states.back().side, 1);
    // An illegal move and a standard castling move in Chess960 stop the list too.
    SetPosition("position startpos moves e2e4 e2e4 e7e5");
    EXPECT_EQ(board::Game.states.size(), 2u);
    SetPosition("position fen r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1 moves e1g1 e8c8");
    EXPECT_EQ(board::Game.states.size(), 3u);
    // Chess960 is on for one command only, so later tests keep standard castling. There e1g1 is
    // refused and no move is played.
    core::settings.chess960 = 1;
    SetPosition("position fen r3k2r/8/8/8/8/8/8/R3K2R w HAha - 0 1 moves e1g1 e8g8");
    core::settings.chess960 = 0;
    EXPECT_EQ(board::Game.states.size(), 1u);
    // Garbage after "position" gives the start position with no moves.
    SetPosition("position nonsense moves e2e4");
    EXPECT_EQ(board::Game.states.size(), 1u);
    EXPECT_EQ(board::Game.board[board::SquareAt(5, 2)], board::WPawn);
}

