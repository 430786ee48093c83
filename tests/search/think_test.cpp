/*
 * Tests the search controller's time planning and its whole think loop. The TimeBudget tests fill
 * search::limits the way a clock level leaves it. They then call ComputeTimeBudget,
 * HardMaxAfterScoreChange, IterationTimeUsedUp or AddExtension and compare the results with worked
 * values. ThinkSearch starts the engine once and swaps standard input for a silent pipe. For each
 * test it installs its own tree and board tables, sets a FEN position, runs Think under a fixed
 * depth or a clock, and captures the printed info lines. The globals each fixture changes are
 * copied when it is constructed and put back in TearDown.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <thread>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include "../engine/start.h"
#include "engine/shell.h"
#include "board/makemove.h"
#include "board/movegen.h"
#include "board/position.h"
#include "core/platform.h"
#include "engine/report.h"
#include "core/settings.h"
#include "eval/eval.h"
#include "search/record.h"
#include "search/limits.h"
#include "search/root.h"
#include "search/state.h"
#include "search/think.h"
#include "search/tt.h"

namespace {

using search::limits;

// A clock level as `go` leaves it before the budget is computed.
void SuddenDeath(int time, int inc) {
    // Resetting to a default Limits first keeps fields left by an earlier call, such as extension
    // or movesToGo, out of the computed budget.
    limits = search::Limits{};
    limits.levelMode = 3;
    limits.clockMode = 1;
    limits.suddenTime = limits.suddenTime2 = time;
    limits.suddenInc = inc;
}

// A moves-to-go level, in which the clock and increment cover movesToGo moves; the tests below
// show movesToGo 0 falling back to the sudden-death plan.
void MovesToGo(int time, int inc, int movesToGo) {
    limits = search::Limits{};
    limits.levelMode = 2;
    limits.clockMode = 1;
    limits.clockTime = time;
    limits.clockInc = inc;
    limits.movesToGo = movesToGo;
}

// ComputeTimeBudget reads core::settings such as ponder and timeUsage, which several tests change;
// the copy taken at construction is restored in TearDown so later tests see the defaults.
struct TimeBudget : ::testing::Test {
    core::Settings saved = core::settings;
    void TearDown() override { core::settings = saved; }
};

TEST_F(TimeBudget, SuddenDeathWithoutIncrement) {
    SuddenDeath(60000, 0);
    search::ComputeTimeBudget();
    EXPECT_EQ(limits.target, 944);
    // 14750 is a quarter of the clock less one second: (60000 − 1000) × 25 / 100; extra starts
    // equal to target and no extension is granted yet.
    EXPECT_EQ(limits.hardMax, 14750);
    EXPECT_EQ(limits.extra, 944);
    EXPECT_EQ(limits.extension, 0);

    SuddenDeath(300000, 0);  // long games plan (2.2 T + 110000) / 100
    search::ComputeTimeBudget();
    EXPECT_EQ(limits.target, 7700);
    // 74750 = (300000 − 1000) × 25 / 100, the same quarter rule as in the shorter game.
    EXPECT_EQ(limits.hardMax, 74750);
}

TEST_F(TimeBudget, MovesToGoDependsOnPonder) {
    core::settings.ponder = 1;
    MovesToGo(300000, 0, 40);
    search::ComputeTimeBudget();
    EXPECT_EQ(limits.target, 9375);  // 300000 / (0.75 x 40 + 2)

    core::settings.ponder = 0;
    MovesToGo(300000, 0, 40);
    search::ComputeTimeBudget();
    EXPECT_EQ(limits.target, 7142);  // 300000 / 42
    // 33214 equals (27000000 − 300000 / 42 × 39 × 85) / 100: ninety percent of the clock less 85
    // percent of the per-move plan for the other 39 moves.
    EXPECT_EQ(limits.hardMax, 33214);

    core::settings.ponder = 1;  // few moves to go: no ponder discount
    MovesToGo(30000, 1000, 5);
    search::ComputeTimeBudget();
    // The divisor is movesToGo + 2 = 7, with no 0.75 factor, and 900 is 90 percent of the 1000
    // increment: 4285 + 900.
    EXPECT_EQ(limits.target, 30000 / 7 + 900);
}

TEST_F(TimeBudget, MovesToGoHardMaxKeepsASecond) {
    MovesToGo(5000, 0, 1);  // 90 percent would leave less than a second
    search::ComputeTimeBudget();
    // With one move to go, 90 percent of 5000 is 4500, which would leave only 500; the limit
    // becomes 5000 − 1000 = 4000 instead.
    EXPECT_EQ(limits.hardMax, 4000);
    MovesToGo(300, 0, 1);
    search::ComputeTimeBudget();
    // At 300 ms not even a second can be kept, and hardMax ends at 58, the same value a 500 ms
    // sudden-death clock gets, while target is 100.
    EXPECT_EQ(limits.hardMax, 58);
    EXPECT_EQ(limits.target, 100);
}

TEST_F(TimeBudget, MovesToGoZeroFallsBackToTheClock) {
    MovesToGo(60000, 5000, 0);  // no increment is used without moves to go
    search::ComputeTimeBudget();
    // The 5000 increment changes nothing: both values match SuddenDeath(60000, 0) exactly.
    EXPECT_EQ(limits.target, 944);
    EXPECT_EQ(limits.hardMax, 14750);
}

TEST_F(TimeBudget, SuddenDeathWithIncrement) {
    SuddenDeath(30000, 1000);
    search::ComputeTimeBudget();
    EXPECT_EQ(limits.target, (45000 + 92800) / 100);

    SuddenDeath(2500, 1000);  // clock below three increments
    search::ComputeTimeBudget();
    EXPECT_EQ(limits.target, 48);

    SuddenDeath(120000, 2000);
    search::ComputeTimeBudget();
    EXPECT_EQ(limits.target, 7020);
    // 29750 = (120000 − 1000) × 25 / 100: the increment leaves the quarter rule of the hard limit
    // unchanged.
    EXPECT_EQ(limits.hardMax, 29750);
}

TEST_F(TimeBudget, FloorsAndTimeUsage) {
    SuddenDeath(500, 0);
    search::ComputeTimeBudget();
    // A half-second clock ends on fixed minimums of 28 and 58 rather than on shares of 500.
    EXPECT_EQ(limits.target, 28);
    EXPECT_EQ(limits.hardMax, 58);

    core::settings.timeUsage = 50;
    SuddenDeath(60000, 0);
    search::ComputeTimeBudget();
    // timeUsage 50 halves both the target and the extra time, 944 to 472.
    EXPECT_EQ(limits.target, 472);
    EXPECT_EQ(limits.extra, 472);
    EXPECT_EQ(limits.hardMax, 14750);  // the hard limit ignores the option
}

TEST_F(TimeBudget, HardMaxFollowsScoreChanges) {
    SuddenDeath(60000, 0);
    // Called straight after SuddenDeath without ComputeTimeBudget, so the limit is worked out from
    // the clock fields alone; a drop of 100 raises the share of 59000 from 25 to 35 percent.
    search::HardMaxAfterScoreChange(-100);
    EXPECT_EQ(limits.hardMax, 59000 * 35 / 100);
    search::HardMaxAfterScoreChange(500);  // rising scores never cut below 25 percent
    EXPECT_EQ(limits.hardMax, 14750);
    search::HardMaxAfterScoreChange(-1000);
    EXPECT_EQ(limits.hardMax, 59000 * 75 / 100);

    MovesToGo(300000, 0, 40);
    // In moves-to-go mode the per-move plan is 300000 / 42; a drop of 200 gives (27000000 −
    // 7142.857 × 39 × 65) / 100 = 88928, above the 33214 of a steady score.
    search::HardMaxAfterScoreChange(-200);
    EXPECT_EQ(limits.hardMax, 88928);
    search::HardMaxAfterScoreChange(100);
    // A rising score returns the limit to the 33214 that ComputeTimeBudget sets.
    EXPECT_EQ(limits.hardMax, 33214);
    search::HardMaxAfterScoreChange(-10000);
    // A fall of 10000 keeps only 15 percent of the remaining plan in reserve.
    EXPECT_EQ(limits.hardMax, int((27000000.0 - 300000.0 / 42 * 39 * 15) / 100));
}

TEST(ThinkTime, IterationStopsLateOnlyWhileTheBestMoveChanges) {
    // Ponder on: 75 and 90 percent of the planned time.
    EXPECT_FALSE(search::IterationTimeUsedUp(750, 1000, false, true));
    // The arguments are elapsed time, planned time, whether the best move is still changing, and
    // ponder; a changing best move lets the iteration run on to the higher mark.
    EXPECT_TRUE(search::IterationTimeUsedUp(751, 1000, false, true));
    EXPECT_FALSE(search::IterationTimeUsedUp(899, 1000, true, true));
    EXPECT_TRUE(search::IterationTimeUsedUp(900, 1000, true, true));
    // Ponder off: 70 and 85 percent.
    EXPECT_TRUE(search::IterationTimeUsedUp(701, 1000, false, false));
    EXPECT_FALSE(search::IterationTimeUsedUp(849, 1000, true, false));
    EXPECT_TRUE(search::IterationTimeUsedUp(850, 1000, true, false));
}

// Two additions of 1.5 billion would pass INT_MAX; extension and extensionTotal must stay positive
// rather than wrap, and a small negative addition afterwards must not flip the sign.
TEST(ThinkTime, ExtensionSaturates) {
    limits = search::Limits{};
    search::AddExtension(1500000000);
    search::AddExtension(1500000000);
    EXPECT_GT(limits.extension, 1500000000);
    EXPECT_GT(limits.extensionTotal, 1500000000);
    search::AddExtension(-5);
    EXPECT_GT(limits.extension, 0);
}

// Searches through the whole controller on real positions.
struct ThinkSearch : ::testing::Test {
    // The test's tree takes the place of board::MainTree during each test; the fields below copy
    // the globals that the tests or Think change, so TearDown can put them back.
    std::unique_ptr<board::Tree> tree{new board::Tree()};
    board::Tree* savedTree = board::MainTree;
    core::Settings savedSettings = core::settings;
    engine::ShellState savedShell = engine::shell;
    search::PollSchedule savedPoll = search::pollSchedule;
    search::Limits savedLimits = search::limits;
    // Descriptor of the real standard input, duplicated so TearDownTestSuite can restore it.
    static int savedInput;
    static int feed;  // write end of the pipe that stands in for standard input

    static void SetUpTestSuite() {
        enginetest::StartEngine();
        search::SetHashSize(4);
        // The search polls standard input: give it a pipe nobody writes to.
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        savedInput = dup(0);
        // The pipe's read end becomes descriptor 0; until a test writes to feed, the search's
        // input checks find no command.
        dup2(ends[0], 0);
        close(ends[0]);
        feed = ends[1];
        // Standard input is made unbuffered so no stdio buffer sits between the pipe and the
        // engine's reads of stdin.
        std::setvbuf(stdin, nullptr, _IONBF, 0);
    }
    static void TearDownTestSuite() {
        dup2(savedInput, 0);
        close(savedInput);
        close(feed);
    }
    void SetUp() override {
        board::MainTree = tree.get();
        // Board tables belong to the tree and are freed in TearDown; a failure here ends the test
        // before any search.
        ASSERT_TRUE(search::AllocateBoardTables(*tree));
        // Book and position learning are off so moves come from Think; multiPv 1 is the baseline
        // that MultiPvLinesComeBestFirst raises.
        core::settings.ownBook = 0;
        core::settings.positionLearning = 0;
        core::settings.multiPv = 1;
        search::pollSchedule.pollIntervalFast = 1 << 20;
        search::pollSchedule.pollIntervalSlow = 1 << 22;
        // A zero first entry ends the searchMoves list at once, so the root is not restricted.
        search::searchMoves[0] = 0;
    }
    void TearDown() override {
        search::FreeBoardTables(*tree);
        board::MainTree = savedTree;
        core::settings = savedSettings;
        engine::shell = savedShell;
        search::pollSchedule = savedPoll;
        search::limits = savedLimits;
        search::searchMoves[0] = 0;
        search::searchState = search::Idle;
    }
    // The FEN is read into board::Game and then copied into the test's tree, which the search
    // works on; SetUpTree runs after the copy.
    void Position(const char* fen) {
        ASSERT_TRUE(board::ReadFen(fen, board::Game)) << fen;
        board::StartGame(board::Game);
        board::CopyGameBoard(board::Game, *tree);
        board::SetUpTree(*tree);
    }
    board::Move MoveOf(const char* text) {
        // Move text is read against the game board for the side to move in the FEN; a 0 result
        // fails the expectation and shows the text.
        board::Move m = board::ReadMoveText(text, board::Game.board, int(board::Game.startSide));
        EXPECT_NE(m, 0u) << text;
        return m;
    }
    // levelMode 1 with every time limit at INT_MAX leaves depthLimit as the only stop.
    void FixedDepth(int depth) {
        search::limits = search::Limits{};
        search::limits.levelMode = 1;
        search::limits.target = search::limits.extra = search::limits.hardMax = INT_MAX;
        search::limits.depthLimit = depth;
    }
    // Think is given the search state before the call, so Pondering selects a ponder search; the
    // state returns to Idle afterwards.
    board::Move Go(int state = search::Searching) {
        search::searchState = state;
        board::Move best = search::Think(*tree);
        search::searchState = search::Idle;
        return best;
    }
    std::string GoCaptured(int state = search::Searching) {
        ::testing::internal::CaptureStdout();
        // The move is kept in played so a test can check it together with the captured output.
        played = Go(state);
        return ::testing::internal::GetCapturedStdout();
    }
    bool IsRootMove(board::Move m) { return search::FindRootMove(m) != nullptr; }
    board::Move played = 0;
};
int ThinkSearch::savedInput = -1;
int ThinkSearch::feed = -1;

TEST_F(ThinkSearch, FixedDepthReachesItsDepthAndReportsIt) {
    Position("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    FixedDepth(4);
    std::string out = GoCaptured();
    // The start position has 20 legal moves, and each of them is a root move.
    EXPECT_EQ(search::rootMoveCount, 20);
    EXPECT_EQ(search::sg.iterationDepth, 4);
    ASSERT_NE(played, 0u);
    EXPECT_TRUE(IsRootMove(played));
    EXPECT_EQ(search::pvMoves[0], played);
    EXPECT_NE(out.find("info depth 4 seldepth "), std::string::npos) << out;
    // The depth limit of 4 must end the iterations before any depth 5 line is printed.
    EXPECT_EQ(out.find("info depth 5 "), std::string::npos);
    EXPECT_NE(out.find("info nodes "), std::string::npos);
    // The statistics line comes last.
    EXPECT_EQ(out.rfind("info nps "), out.rfind("info "));
}

TEST_F(ThinkSearch, PonderMoveIsALegalReply) {
    Position("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3");
    FixedDepth(5);
    GoCaptured();
    ASSERT_NE(played, 0u);
    ASSERT_NE(search::ponderMove, 0u);
    // Rebuilds a root from the game, plays the best move and then the ponder move on the child; a
    // non-null record from MakeMove counts as the reply being legal. The unmakes run innermost
    // first.
    board::NodeRecord* root = search::SetUpRoot(*tree, board::Game);
    root->currentMove = played;
    board::NodeRecord* child = board::MakeMove(*tree, root);
    ASSERT_NE(child, nullptr);
    child->currentMove = search::ponderMove;
    board::NodeRecord* grandChild = board::MakeMove(*tree, child);
    EXPECT_NE(grandChild, nullptr);
    if (grandChild) board::UnmakeMove(*tree, child);
    board::UnmakeMove(*tree, root);
}

TEST_F(ThinkSearch, RootResultIsStoredInTheHash) {
    Position("r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4");
    FixedDepth(4);
    GoCaptured();
    board::NodeRecord* root = &tree->nodeArray[0];
    search::ProbeResult hit;
    ASSERT_TRUE(search::ProbeSearch(root, hit));
    EXPECT_EQ(hit.move, played);
    EXPECT_EQ(hit.depth, 4);
    // With neither bound bit set the root value was stored as exact, at the finished depth and
    // under the current search number.
    EXPECT_EQ(hit.flags & (search::EntryUpper | search::EntryLower), 0);
    EXPECT_EQ(hit.sn, search::searchNumber);
}

TEST_F(ThinkSearch, SearchMovesRestrictTheRoot) {
    Position("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    // The zero at index 2 ends the list, so only these two moves enter the root.
    search::searchMoves[0] = MoveOf("a2a3");
    search::searchMoves[1] = MoveOf("h2h4");
    search::searchMoves[2] = 0;
    FixedDepth(4);
    GoCaptured();
    EXPECT_EQ(search::rootMoveCount, 2);
    EXPECT_TRUE(played == search::searchMoves[0] || played == search::searchMoves[1]);
    // A word without the double-step bit still names the root move.
    search::searchMoves[0] = board::MakeMoveWord(12, 28, board::WPawn);  // d2d4
    search::searchMoves[1] = 0;
    GoCaptured();
    EXPECT_EQ(search::rootMoveCount, 1);
    EXPECT_EQ(board::MoveTo(played), 28);
}

TEST_F(ThinkSearch, SingleLegalMoveOnTheClockStopsAfterTenIterations) {
    // White's king on a1 is in check from the unguarded rook on b2, and capturing it is the only
    // legal reply.
    Position("k7/8/8/8/8/8/1r6/K7 w - - 0 1");
    search::limits = search::Limits{};
    search::limits.levelMode = 3;
    search::limits.clockMode = 1;
    search::limits.depthLimit = 99;
    search::limits.suddenTime = search::limits.suddenTime2 = 600000;
    GoCaptured();
    EXPECT_EQ(played, MoveOf("a1b2"));
    EXPECT_EQ(search::sg.singleMove, 1);
    // With a single legal move on a ten-minute clock the controller stops after ten iterations,
    // far below depthLimit 99.
    EXPECT_EQ(search::sg.iterationDepth, 10);
}

TEST_F(ThinkSearch, MateInOneEndsTheIterationsEarly) {
    Position("6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1");
    FixedDepth(12);
    GoCaptured();
    EXPECT_EQ(played, MoveOf("a1a8"));
    // Finding the mate stops the deepening before the limit of 12, and the root value lies beyond
    // MateBound.
    EXPECT_LT(search::sg.iterationDepth, 12);
    EXPECT_GT(tree->nodeArray[0].bestValue, board::MateBound);
}

TEST_F(ThinkSearch, DeadDrawsPlayWithoutSearchingAndOnlyNoMovesAnswerNone) {
    FixedDepth(6);
    // Dead draws answer a legal move without a search.
    Position("8/8/4k3/8/8/3K4/8/8 w - - 0 1");  // bare kings
    board::Move move = Go();
    EXPECT_EQ(board::MovePiece(move), board::WKing);
    EXPECT_EQ(board::MoveFrom(move), board::SquareAt(4, 3));
    // A zero node count shows that the move came without a search.
    EXPECT_EQ(tree->nodes, 0u);
    Position("8/8/4k3/8/8/3KN3/8/8 b - - 0 1");  // a lone knight cannot mate
    move = Go();
    EXPECT_EQ(board::MovePiece(move), board::BKing);
    EXPECT_EQ(tree->nodes, 0u);
    Position("rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3");  // mated
    // The mated and stalemated positions have no legal move, and these are the cases that answer
    // 0.
    EXPECT_EQ(Go(), 0u);
    Position("7k/5Q2/6K1/8/8/8/8/8 b - - 0 1");  // stalemate
    EXPECT_EQ(Go(), 0u);
    Position("8/8/4k3/8/8/3K1R2/8/8 w - - 0 1");  // a rook can mate: search it
    // King and rook against king can still be won, so this position is searched and a move is
    // returned.
    EXPECT_NE(Go(), 0u);
}

TEST_F(ThinkSearch, MultiPvLinesComeBestFirst) {
    Position("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3");
    core::settings.multiPv = 3;
    FixedDepth(5);
    std::string out = GoCaptured();
    // The last block of the output holds lines 1, 2 and 3 of the last report.
    size_t last = out.rfind("info multipv 1 ");
    ASSERT_NE(last, std::string::npos) << out;
    std::istringstream lines(out.substr(last));
    std::string line;
    int previous = 1 << 30, number = 0;
    // The loop stops at the first line that does not start with "info multipv", such as the
    // statistics line.
    while (std::getline(lines, line) && line.rfind("info multipv ", 0) == 0) {
        number++;
        EXPECT_EQ(line.rfind("info multipv " + std::to_string(number) + " depth 5 ", 0), 0u) << line;
        size_t at = line.find(" score cp ");
        ASSERT_NE(at, std::string::npos) << line;
        // The offset 10 is the length of " score cp ", so atoi reads the centipawn number;
        // previous starts at 1 << 30 so the first line always passes.
        int score = std::atoi(line.c_str() + at + 10);
        EXPECT_LE(score, previous);
        previous = score;
    }
    EXPECT_EQ(number, 3);
    EXPECT_EQ(out.find("info multipv 1 depth 3 "), std::string::npos);  // too shallow to show
    EXPECT_EQ(played, search::MultiPvMove(0));
}

// A ponder search answers only after the host's word, however fast it is done.
void PonderUntil(ThinkSearch& t, const char* command) {
    // A depth-3 search is done long before the host thread writes, so the elapsed time shows that
    // Think waited for the command.
    t.Position("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3");
    t.FixedDepth(3);
    std::thread host([command] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // The command goes into the pipe on descriptor 0 after 300 ms; the check below allows 250
        // ms, leaving 50 ms of slack.
        ssize_t written = write(ThinkSearch::feed, command, std::strlen(command));
        (void)written;
    });
    auto start = std::chrono::steady_clock::now();
    t.GoCaptured(search::Pondering);
    auto waited = std::chrono::steady_clock::now() - start;
    host.join();
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count(), 250);
    EXPECT_NE(t.played, 0u);
    EXPECT_GE(search::sg.iterationDepth, 1);
}

TEST_F(ThinkSearch, PonderWaitsForPonderhit) { PonderUntil(*this, "ponderhit\n"); }
TEST_F(ThinkSearch, PonderWaitsForStop) { PonderUntil(*this, "stop\n"); }

}  // namespace

// Short clocks: the formulas' reserve and floors would use more than is left.
TEST_F(TimeBudget, ShortClockNeverPlansBeyondTheClock) {
    // With 50 ms and a 10 ms increment the usual minimums of 28 and 58 would exceed what is left;
    // both limits are cut to at most (50 − 20) × 2 / 5 = 12, and safetyMax records that cut.
    SuddenDeath(50, 10);
    search::ComputeTimeBudget();
    EXPECT_LE(limits.hardMax, 12);  // (50 - 20) * 2 / 5
    EXPECT_LE(limits.target, 6);
    EXPECT_GT(limits.target, 0);
    EXPECT_EQ(limits.safetyMax, 12);

    // Five milliseconds is below the move overhead, so both limits shrink to 1.
    SuddenDeath(5, 0);  // less than the move overhead: answer at once
    search::ComputeTimeBudget();
    EXPECT_EQ(limits.hardMax, 1);
    EXPECT_EQ(limits.target, 1);

    // At 900 ms the minimums of 28 and 58 fit on the clock and stand.
    SuddenDeath(900, 10);
    search::ComputeTimeBudget();
    EXPECT_EQ(limits.target, 28);  // the floor still fits
    EXPECT_EQ(limits.hardMax, 58);

    // Long clocks are untouched by the safety limit.
    SuddenDeath(60000, 0);
    search::ComputeTimeBudget();
    EXPECT_EQ(limits.target, 944);
    EXPECT_EQ(limits.hardMax, 14750);
    // safetyMax 0 marks that no safety cut was applied.
    EXPECT_EQ(limits.safetyMax, 0);
}
