/*
 * Checks the option handler end to end: SetOption reads "name … value …" text and writes
 * core::settings and the hash, eval, shell and book globals, and DeclareOptions prints the `uci`
 * reply through whatever output callback is installed. The fixture routes that output into
 * `captured`, so Reply() can return exactly the lines of one declaration. SetUp restores start
 * settings and the Idle search state before any Set call, because SetOption ignores changes during
 * a search. TearDown removes the callback and frees the hash tables that some tests allocate.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "eval/cache.h"
#include "engine/shell.h"
#include "book/learn.h"
#include "engine/options.h"
#include "core/settings.h"
#include "search/limits.h"
#include "search/tt.h"

namespace {

// Shared by Capture and Reply; it is cleared in SetUp and again at each Reply, so it never holds
// lines from an earlier declaration.
std::vector<std::string> captured;
void Capture(const char* text) { captured.emplace_back(text); }

// The reply to `uci` with the engine's start values.
std::vector<std::string> DefaultReply() {
    // Index map used below: 0–1 the id lines, 2–22 these options (16 is the Kestrionbases path, 20
    // Use Opening Advice), 23–32 the piece weights, 33 Draw Score, 34–35 the buttons, 36–43 the
    // positional weights, 44–45 Time Usage and Knowledge or Speed, 46 uciok.
    std::vector<std::string> lines = {
        "id name Kestrion 3",
        "id author Vastel",
        "option name Hash type spin min 4 max 4096 default 64",
        "option name NalimovPath type string default <empty>",
        "option name NalimovCache type spin min 1 max 256 default 1",
        "option name OwnBook type check default true",
        "option name Ponder type check default true",
        "option name MultiPV type spin min 1 max 20 default 1",
        "option name UCI_EngineAbout type string default Kestrion 3 by Vastel, https://kestrion-chess.org",
        "option name UCI_Chess960 type check default false",
        "option name UCI_AnalyseMode type check default false",
        "option name UCI_ShowCurrLine type check default false",
        "option name UCI_ShowRefutations type check default false",
        "option name UCI_LimitStrength type check default false",
        "option name UCI_Elo type spin min 850 max 2400 default 1400",
        "option name UCI_SetPositionValue type string default <empty>",
        "option name UCI_KestrionbasesPath type string default /kestrionbases/bases.ini",
        "option name Keep Hash Tables type check default true",
        "option name Position Learning type check default true",
        "option name Prefer Open Positions type check default false",
        "option name Use Opening Advice type check default true",
        "option name Use Kestrionbases type combo default Always var Never var LikeTB var Normal var Always",
        "option name Use Tablebases type combo default Normal var Never var Late var Normal var Early",
    };
    for (const char* w : {"Queen", "Queen (Endgame)", "Rook", "Rook (Endgame)", "Bishop",
                          "Bishop (Endgame)", "Knight", "Knight (Endgame)", "Pawn", "Pawn (Endgame)"})
        lines.push_back(std::string("option name ") + w + " type spin min 25 max 400 default 100");
    lines.push_back("option name Draw Score type spin min -300 max 300 default 0");
    lines.push_back("option name Clear Hash type button");
    lines.push_back("option name Clear PosLearning type button");
    for (const char* w : {"King Safety", "Center Control", "Pawn Structure", "Pawn Structure (Endgame)",
                          "Passed Pawns", "Passed Pawns (Endgame)", "Bishop Pair", "Bishop Pair (Endgame)"})
        lines.push_back(std::string("option name ") + w + " type spin min 25 max 400 default 100");
    lines.push_back("option name Time Usage type spin min 25 max 400 default 100");
    lines.push_back("option name Knowledge or Speed type spin min -500 max 500 default 0");
    lines.push_back("uciok");
    // Captured text includes the line end, so the expected lines need it too.
    for (auto& line : lines) line += "\n";
    return lines;
}

class Options : public ::testing::Test {
protected:
    void SetUp() override {
        core::settings = core::Settings();
        search::searchState = search::Idle;
        engine::SetOptionOutput(Capture);
        captured.clear();
    }
    void TearDown() override {
        engine::SetOptionOutput(nullptr);
        core::settings = core::Settings();
        search::searchState = search::Idle;
        search::FreeHashTables();
    }
    // SetOption gets a writable, zero-terminated copy of the line rather than the string's own
    // buffer.
    static void Set(std::string line) {
        std::vector<char> text(line.begin(), line.end());
        text.push_back(0);
        engine::SetOption(text.data());
    }
    static std::vector<std::string> Reply() {
        captured.clear();
        engine::DeclareOptions();
        return captured;
    }
};

TEST_F(Options, UciReplyInOrder) {
    std::vector<std::string> got = Reply();
    std::vector<std::string> want = DefaultReply();
    // 23 fixed lines, 10 piece weights, Draw Score, 2 buttons, 8 positional weights, 2 more spins
    // and uciok make 47.
    ASSERT_EQ(got.size(), 47u);
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]) << "line " << i;
}

TEST_F(Options, UciReplyShowsCurrentValues) {
    Set("name Queen value 150");
    Set("name Pawn (Endgame) value 25");
    Set("name Bishop Pair (Endgame) value 400");
    Set("name Use Opening Advice value false");
    Set("name Time Usage value 250");
    Set("name Knowledge or Speed value -500");
    // The Draw Score line always prints default 0, so want[33] keeps its start text although the
    // setting is -300.
    Set("name Draw Score value -300");  // stored, but declared as 0
    // The UCI_Elo and Keep Hash Tables lines (14 and 17) are fixed text and do not follow the
    // stored values.
    Set("name UCI_Elo value 2000");     // a fixed line
    Set("name Keep Hash Tables value false");  // a fixed line
    Set("name UCI_KestrionbasesPath value /data/bb/bases.ini");
    EXPECT_EQ(core::settings.drawScore, -300);

    std::vector<std::string> want = DefaultReply();
    want[16] = "option name UCI_KestrionbasesPath type string default /data/bb/bases.ini\n";
    want[20] = "option name Use Opening Advice type check default false\n";
    want[23] = "option name Queen type spin min 25 max 400 default 150\n";
    want[32] = "option name Pawn (Endgame) type spin min 25 max 400 default 25\n";
    want[43] = "option name Bishop Pair (Endgame) type spin min 25 max 400 default 400\n";
    want[44] = "option name Time Usage type spin min 25 max 400 default 250\n";
    want[45] = "option name Knowledge or Speed type spin min -500 max 500 default -500\n";
    std::vector<std::string> got = Reply();
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]) << "line " << i;

    // `<EMPTY>` in any case empties the bitbase path, and an empty path is declared as `<empty>`.
    Set("name UCI_KestrionbasesPath value <EMPTY>");
    EXPECT_EQ(core::settings.bitbasePath[0], 0);
    EXPECT_EQ(Reply()[16], "option name UCI_KestrionbasesPath type string default <empty>\n");
}

TEST_F(Options, NamesIgnoreCaseAndSpaces) {
    // A value below the minimum of 4 still gives 3277 + 819 = 4096 KB, the 4 MB minimum, split
    // about four to one between search and eval tables.
    Set("name hash value 2");
    EXPECT_EQ(search::searchKilobytes, 3277);
    EXPECT_EQ(eval::evalKilobytes, 819);
    Set("name OwnBook value false");
    EXPECT_EQ(core::settings.ownBook, 0);
    Set("NAME ownbook VALUE TRUE");
    // A true check stores 3 for OwnBook, not 1.
    EXPECT_EQ(core::settings.ownBook, 3);
    Set("  name   Passed    Pawns   value   300  ");
    EXPECT_EQ(core::settings.passedPawns, 300);
    Set("name king SAFETY value 55");
    EXPECT_EQ(core::settings.kingSafety, 55);
    // Ponder stays at its start value 1 after a bad value and after a missing one.
    Set("name Ponder value maybe");  // checks know only true and false
    EXPECT_EQ(core::settings.ponder, 1);
    Set("name Ponder");  // a check without a value
    EXPECT_EQ(core::settings.ponder, 1);
    // Neither an unknown name nor a line without a name changes anything; MultiPV keeps its start
    // value 1.
    Set("name No Such Option value 5");
    Set("value 5");
    EXPECT_EQ(core::settings.multiPv, 1);
}

TEST_F(Options, NewTablesDropProtectedEntries) {
    ASSERT_EQ(search::AllocateHash(search::StartHashKilobytes), 1);
    book::ForgetAll();
    // One entry in slot [0][1][5] is registered as protected, holding a pointer into the current
    // tables.
    search::SearchEntry image = search::EncodeEntry(77, 0, 0, 15, 100, search::LearnedSn);
    book::Protect(&search::SearchTables[0][1][5], image);
    Set("name Hash value 3");  // same size: the slots stay valid
    EXPECT_EQ(book::ProtectedCount(), 1);
    // A new table size reallocates the tables, so the protected slots are dropped rather than left
    // pointing at freed memory.
    Set("name Hash value 8");
    EXPECT_EQ(book::ProtectedCount(), 0);
}

TEST_F(Options, CombosCompareExactly) {
    Set("name Use Tablebases value Early");
    EXPECT_EQ(core::settings.tablebaseMargin, -5);
    EXPECT_EQ(core::settings.tablebaseHitLimit, 40);
    EXPECT_EQ(core::settings.tablebaseUse, 1);
    // Combo values compare case-sensitively, unlike names: "normal" matches nothing and the Early
    // settings stay.
    Set("name Use Tablebases value normal");
    EXPECT_EQ(core::settings.tablebaseMargin, -5);

    Set("name Use Kestrionbases value LikeTB");
    EXPECT_EQ(core::settings.bitbaseUse, 1);
    EXPECT_EQ(core::settings.bitbaseMargin, 0);
    EXPECT_EQ(core::settings.bitbaseLikeTb, 1);
    EXPECT_EQ(core::settings.bitbaseAlways, 0);
    // "always" fails the same way, so bitbaseAlways stays 0 from LikeTB.
    Set("name Use Kestrionbases value always");
    EXPECT_EQ(core::settings.bitbaseAlways, 0);
}

TEST_F(Options, SpinRanges) {
    // Out-of-range spins are refused whole, not clamped: 401 leaves 100, and MultiPV 21 and 0 both
    // leave 1.
    Set("name Queen value 401");
    EXPECT_EQ(core::settings.queen, 100);
    Set("name Queen value 25");
    EXPECT_EQ(core::settings.queen, 25);
    Set("name MultiPV value 21");
    Set("name MultiPV value 0");
    EXPECT_EQ(core::settings.multiPv, 1);
    Set("name MultiPV value 20");
    EXPECT_EQ(core::settings.multiPv, 20);
    // UCI_Elo is the exception here: 3000 clamps to 2400 and 100 to 850.
    Set("name UCI_Elo value 3000");
    EXPECT_EQ(core::settings.elo, 2400);
    Set("name UCI_Elo value 100");
    EXPECT_EQ(core::settings.elo, 850);
    Set("name Draw Score value 301");
    EXPECT_EQ(core::settings.drawScore, 0);
    Set("name Draw Score value -300");
    EXPECT_EQ(core::settings.drawScore, -300);
    // Text that is not a number reads as 0.
    Set("name Draw Score value many");
    EXPECT_EQ(core::settings.drawScore, 0);
    // Only the leading digits count, so "77x" reads 77.
    Set("name Knowledge or Speed value 77x");
    EXPECT_EQ(core::settings.knowledgeOrSpeed, 77);
    // "lots" reads 0, below the minimum 1, so the change is refused and no reopen is flagged.
    Set("name NalimovCache value lots");
    EXPECT_EQ(core::settings.nalimovCacheMb, 1);
    engine::shell.tablebaseReopen = 0;
    Set("name NalimovCache value 64");
    EXPECT_EQ(core::settings.nalimovCacheMb, 64);
    EXPECT_EQ(engine::shell.tablebaseReopen, 1);
}

TEST_F(Options, PathsAndOverlongText) {
    engine::shell.tablebaseReopen = 0;
    // Unlike the bitbase path, this path keeps `<empty>` as literal lowercased text, and any
    // accepted change sets tablebaseReopen.
    Set("name NalimovPath value <Empty>");
    EXPECT_STREQ(core::settings.nalimovPath, "<empty>");
    EXPECT_EQ(engine::shell.tablebaseReopen, 1);
    Set("name NalimovPath value /tb one;/tb two");
    EXPECT_STREQ(core::settings.nalimovPath, "/tb one;/tb two");

    // Exactly MaxNalimovPath characters fit; one more is refused and the previous path stays.
    std::string longest(engine::MaxNalimovPath, 'p');
    Set("name NalimovPath value " + longest);
    EXPECT_EQ(std::string(core::settings.nalimovPath), longest);
    Set("name NalimovPath value " + longest + "q");
    EXPECT_EQ(std::string(core::settings.nalimovPath), longest);

    // Start from no pending reload, whatever earlier tests in this process left.
    engine::shell.bitbasesLoaded = 0;
    // An overlong bitbase path leaves the old path and bitbasesLoaded at 0; a path of exactly the
    // maximum is stored and sets it to 1.
    std::string bb(engine::MaxBitbasePath, 'b');
    Set("name UCI_KestrionbasesPath value " + bb + "x");
    EXPECT_STREQ(core::settings.bitbasePath, "/kestrionbases/bases.ini");
    EXPECT_EQ(engine::shell.bitbasesLoaded, 0);
    Set("name UCI_KestrionbasesPath value " + bb);
    EXPECT_EQ(std::string(core::settings.bitbasePath), bb);
    EXPECT_EQ(engine::shell.bitbasesLoaded, 1);

    // Names over 255 and values over 799 characters are refused whole.
    Set("name Queen " + std::string(250, 'x') + " value 200");
    Set("name Queen value 30 " + std::string(800, '7'));
    EXPECT_EQ(core::settings.queen, 100);
    // This is accepted although 801 characters follow "value", so the blanks before the number
    // evidently do not count toward the limit.
    Set("name Queen value " + std::string(799, ' ') + "30");
    EXPECT_EQ(core::settings.queen, 30);
}

TEST_F(Options, ButtonsTakeNoValue) {
    search::FreeHashTables();
    ASSERT_EQ(search::AllocateHash(search::StartHashKilobytes), 1);
    board::NodeRecord node{};
    node.key[0] = 17;
    node.key[1] = 23;
    // One search entry and one eval entry are stored so the Clear Hash button has something
    // visible to clear.
    search::StoreSearch(&node, 0x111, 1, -5, 5, 3, 0, 0);
    eval::EvalTables[1][9].data = 44;
    search::ProbeResult r{};

    // A button given a value is ignored, so the stored entry is still found.
    Set("name Clear Hash value now");  // no option of that name takes a value
    EXPECT_EQ(search::ProbeSearch(&node, r), 1);
    // A bare button name, matched ignoring case and extra blanks, clears both the search and eval
    // tables.
    Set("name clear   hash");
    EXPECT_EQ(search::ProbeSearch(&node, r), 0);
    EXPECT_EQ(eval::EvalTables[1][9].data, 0u);

    // Clear PosLearning removes the learning file in the working directory.
    char dir[] = "/tmp/kestrion-options-XXXXXX";
    // The file is removed from the working directory, so the test works in a scratch directory and
    // returns to the start directory afterwards; getcwd's buffer is allocated and freed here.
    ASSERT_NE(mkdtemp(dir), nullptr);
    char* home = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(dir), 0);
    FILE* f = std::fopen("kestrion.pl2", "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    // With a value the button is ignored and the file remains.
    Set("name Clear PosLearning value yes");
    EXPECT_EQ(access("kestrion.pl2", F_OK), 0);
    Set("name Clear PosLearning");
    EXPECT_NE(access("kestrion.pl2", F_OK), 0);
    EXPECT_EQ(chdir(home), 0);
    std::free(home);
    rmdir(dir);
}

TEST_F(Options, IgnoredDuringASearch) {
    // Both Searching and Pondering block every change; searchKilobytes 0 shows the Hash request
    // was never applied.
    search::searchState = search::Searching;
    Set("name MultiPV value 4");
    Set("name Hash value 16");
    search::searchState = search::Pondering;
    Set("name Queen value 200");
    search::searchState = search::Idle;
    EXPECT_EQ(core::settings.multiPv, 1);
    EXPECT_EQ(core::settings.queen, 100);
    EXPECT_EQ(search::searchKilobytes, 0);
    Set("name MultiPV value 4");
    EXPECT_EQ(core::settings.multiPv, 4);
}

TEST_F(Options, HiddenSwitchesAndKeepHash) {
    // test1 + 2 * test2 == 2 means only test2 was switched on.
    Set("name TEST2 value true");
    EXPECT_EQ(core::settings.test1 + 2 * core::settings.test2, 2);
    Set("name Keep Hash Tables value false");
    EXPECT_EQ(core::settings.keepHashSearch + core::settings.keepHashEval, 0);
    // Hidden switches are never declared in the reply.
    for (const std::string& line : Reply()) EXPECT_EQ(line.find("test"), std::string::npos);
}

}  // namespace
