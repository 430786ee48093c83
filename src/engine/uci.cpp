/*
 * Interprets the host's UCI command lines. Interpret splits off the first word and runs stop,
 * isready and uci in every state, and setoption only when idle. While a search runs, it holds back
 * a position and the go that follows it; otherwise it splits the rest into words for the command
 * functions. CommandGo reads its limits through ParseGo, runs search::Think to completion and
 * prints bestmove. Interpret can be reached again from within that search, which is why held lines
 * are replayed by RunHeldCommands once the go returns idle. Messages and the assembled FEN share
 * the static buffer messageText.
 */
#include "engine/uci.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "bitbases/hooks.h"
#include "board/movegen.h"
#include "board/position.h"
#include "book/hooks.h"
#include "core/platform.h"
#include "core/settings.h"
#include "engine/gamemove.h"
#include "engine/options.h"
#include "engine/shell.h"
#include "eval/cache.h"
#include "search/limits.h"
#include "search/record.h"
#include "search/state.h"
#include "search/think.h"
#include "search/tt.h"
#include "tablebases/tbprobe.h"

namespace engine {

namespace {

constexpr int MaxWords = 2100;  // a 4095-character line has at most 2048 words

// Splits in place on spaces only (tabs stay inside words), writing a terminator over the space
// after each word. It stops at MaxWords words, so callers pass arrays of MaxWords+1 with slot 0
// kept for the command; a blank text gives 0.
int SplitWords(char* text, char** words) {
    int count = 0;
    char* p = text;
    while (*p && count < MaxWords) {
        while (*p == ' ') p++;
        if (!*p) break;
        words[count++] = p;
        while (*p && *p != ' ') p++;
        if (*p) *p++ = 0;
    }
    return count;
}

// Decimal integer with optional sign; anything else reads as 0. Saturates
// instead of overflowing.
int32_t ReadNumber(const char* text) {
    const char* p = text;
    bool negative = false;
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    int64_t value = 0;
    // Digits are read up to the first other character, so "12ms" gives 12, and "-" or "abc" give
    // 0.
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + (*p++ - '0');
        if (value > INT32_MAX) {
            // A negative number is pinned one above INT32_MAX so its negation lands exactly on
            // INT32_MIN; "-99999999999" gives INT32_MIN and "3000000000" gives INT32_MAX.
            value = int64_t(INT32_MAX) + (negative ? 1 : 0);
            break;
        }
    }
    if (negative) value = -value;
    if (value < INT32_MIN) value = INT32_MIN;
    return int32_t(value);
}

int GameSide() {
    const board::GameRecord& game = board::Game;
    // The side to move after the game's last state, or the starting side when no move has been
    // played. ParseGo matches it against 0 for wtime/winc and 1 for btime/binc.
    return game.states.empty() ? int(game.startSide) : game.states.back().side;
}

char messageText[4200];

// A `position` that arrives during a search waits for its end, and so does a
// `go` sent after it: the host meant that go for that position.
constexpr int LineSize = 4096;
// A new held position replaces the old one and drops any held go, since that go belonged to the
// replaced position.
char pendingPosition[LineSize];
char pendingGo[LineSize];
bool positionPending = false, goPending = false;

// The copy is cut to LineSize-1 characters.
void Hold(char* target, const char* rest) { std::snprintf(target, LineSize, "%s", rest); }

// A move that cannot be played ends the list: playing the ones after it
// would leave a position the host never had.
void PlayMoveWords(char** words, int first, int count) {
    for (int i = first; i < count; i++) {
        board::Move move = LegalGameMove(words[i]);
        if (!move) {
            std::snprintf(messageText, sizeof messageText, "illegal move %.32s, the moves from it on are not played",
                          words[i]);
            core::SendInfoString(messageText);
            return;
        }
        board::PlayGameMove(board::Game, move);
    }
}

// With "fen", the words up to "moves" are joined with single spaces into messageText and read as
// the FEN. Any other second word, "startpos" or unknown, sets the start position, but only
// "startpos" and "fen" look for a move list.
void CommandPosition(char** words, int count) {
    if (count < 2) return;
    int index = 2;
    if (std::strcmp(words[1], "fen") == 0) {
        messageText[0] = 0;
        size_t length = 0;
        while (index < count && std::strcmp(words[index], "moves") != 0) {
            size_t wordLength = std::strlen(words[index]);
            // A FEN too long for the buffer is cut after the last word that fits. The word left at
            // index is then not "moves", so any move list is skipped.
            if (length + wordLength + 2 >= sizeof messageText) break;
            if (length) messageText[length++] = ' ';
            std::memcpy(messageText + length, words[index], wordLength + 1);
            length += wordLength;
            index++;
        }
        if (!board::ReadFen(messageText, board::Game)) {
            // The engine cannot hold that board: keep the last good position.
            core::SendInfoString("illegal position, the previous position is kept");
            return;
        }
    } else {
        board::SetStartPosition(board::Game);
    }
    board::StartGame(board::Game);
    bool hasMoves = false;
    if (std::strcmp(words[1], "startpos") == 0 || std::strcmp(words[1], "fen") == 0)
        hasMoves = index < count && std::strcmp(words[index], "moves") == 0;
    if (hasMoves) PlayMoveWords(words, index + 1, count);
    // The game record is copied into the search tree, so the next go searches the position just
    // set.
    if (board::MainTree) {
        board::CopyGameBoard(board::Game, *board::MainTree);
        board::SetUpTree(*board::MainTree);
    }
}

void CommandIsReady() {
    // Tablebase changes are applied here, one re-registration per isready however many options
    // changed. Bitbases are loaded on the first isready only.
    if (shell.tablebaseReopen) {
        // Path and cache changes take effect here, in one re-registration.
        shell.tablebaseReopen = 0;
        tablebases::VTbCloseAll();
        if (core::settings.nalimovPath[0])
            tablebases::IInitializeTb(core::settings.nalimovPath, core::settings.nalimovCacheMb);
    }
    if (!shell.bitbasesLoaded) {
        shell.bitbasesLoaded = 1;
        bitbases::LoadBitbases(0);
    }
    // readyok is sent only after the tablebase and bitbase loading have returned, so a host
    // waiting for it waits for them too.
    core::SendLine("readyok\n");
}

void CommandGo(char** words, int count) {
    // A go during a search is ignored. A go that follows a held position never gets here, because
    // Interpret holds it first.
    if (search::searchState != search::Idle) return;
    int ponder = ParseGo(words + 1, count - 1);

    // Strength limit: cut the search off after a random number of nodes.
    if (core::settings.limitStrength) {
        // The strength budget overrides the node limit set by ParseGo. It can only shorten the
        // fast poll interval.
        StrengthBudget budget = StrengthNodeBudget(core::settings.elo, core::RandomNext());
        // When keepHashSearch is set, the search and evaluation tables are cleared before each
        // strength-limited search.
        if (core::settings.keepHashSearch) {
            search::ClearSearchTables();
            eval::ClearEvalTables();
        }
        if (budget.interval < search::pollSchedule.pollIntervalFast) search::pollSchedule.pollIntervalFast = budget.interval;
        search::limits.nodeLimit = budget.nodes;
    }

    search::limits.sideAtGo = GameSide();
    search::searchState = ponder ? search::Pondering : search::Searching;
    // Think runs the whole search. Without a tree the move is 0, which is printed as "0000".
    board::Move best = board::MainTree ? search::Think(*board::MainTree) : 0;
    search::searchState = search::Idle;

    char moveText[16];
    // The analysis mode mutes output, so the mute is lifted for this one line: the move without
    // its leading blank, and with "eval" the white-view score. The mute is then restored, so the
    // bestmove line stays silent.
    if (core::platform.commandLineMode) {
        MoveTextWithBlank(moveText, best);
        core::platform.commandLineMode = 0;
        if (shell.evalPrint)
            std::snprintf(messageText, sizeof messageText, "%s %d\n", moveText + 1, search::whiteViewScore);
        else
            std::snprintf(messageText, sizeof messageText, "%s\n", moveText + 1);
        core::SendLine(messageText);
        core::platform.commandLineMode = 1;
    }
    MoveTextWithBlank(moveText, best);
    int length = std::snprintf(messageText, sizeof messageText, "bestmove%s", moveText);
    // A ponder move is only named after a real best move.
    if (best && search::ponderMove) {
        char ponderText[16];
        MoveTextWithBlank(ponderText, search::ponderMove);
        std::snprintf(messageText + length, sizeof messageText - size_t(length), " ponder%s",
                      ponderText);
    }
    std::strncat(messageText, "\n", sizeof messageText - std::strlen(messageText) - 1);
    core::SendLine(messageText);
    // With autoquit on, the main loop ends after the first bestmove.
    if (shell.autoQuit) shell.quit = 1;
}

void CommandCpuTime(char** words, int count) {
    if (count > 1) {
        // A word other than "on" or "off" leaves the setting as it is; the state is reported
        // either way.
        if (std::strcmp(words[1], "on") == 0) core::platform.cpuTime = 1;
        else if (std::strcmp(words[1], "off") == 0) core::platform.cpuTime = 0;
    }
    core::SendInfoString(core::platform.cpuTime ? "cputime is on" : "cputime is off");
}

// After a search: the position (and go) held back while it ran.
void RunHeldCommands() {
    static char line[LineSize + 16];
    // The held go can itself start a search, during which a newer position may be held. Each round
    // runs the latest one, and the loop ends at a position held without a go, or on quit.
    while (positionPending && !shell.quit) {
        positionPending = false;
        std::snprintf(line, sizeof line, "position %s", pendingPosition);
        Interpret(line);
        if (!goPending) break;
        goPending = false;
        std::snprintf(line, sizeof line, "go %s", pendingGo);
        char* words[MaxWords + 1];
        words[0] = line;
        // The line reads "go <rest>"; the blank after "go" becomes a terminator, so words[0] is
        // "go". Calling CommandGo directly keeps this loop, not a nested RunHeldCommands, in
        // charge of later holds.
        char* rest = line + 2;
        *rest++ = 0;
        int count = 1 + SplitWords(rest, words + 1);
        CommandGo(words, count);
    }
}

}  // namespace

void MoveTextWithBlank(char* buffer, board::Move move) {
    // The leading blank lets callers append the text straight after "bestmove" or " ponder";
    // buffers are 16 bytes.
    buffer[0] = ' ';
    if (!move) {
        std::strcpy(buffer + 1, "0000");
        return;
    }
    board::WriteMoveText(buffer + 1, move);
}

StrengthBudget StrengthNodeBudget(int elo, uint32_t random) {
    // n is 10 nodes at 1000 Elo and doubles every 100 Elo. The absolute value of the draw as a
    // signed number picks the branch (odd or even) and the offset.
    int64_t n = int64_t(std::pow(2.0, (elo - 1000) / 100.0) * 10.0);
    int64_t d = int64_t(int32_t(random));
    if (d < 0) d = -d;
    int64_t lo = (3 * n) / 4;
    int64_t hi = n - lo;
    // The fallback applies for n of 8 or less, where a quarter of n rounds to 2 or less; for
    // example, n=8 gives lo=5 and hi=3.
    if (hi <= 2) {
        lo = n - 3;
        hi = 3;
    }
    int64_t interval = -1;
    // An odd draw raises n by less than m-n, where m is n*n/hi, about 4n; an even draw lowers it
    // by less than lo. For example, at 1000 Elo n=10, lo=7 and hi=3, so odd draws give 10 to 32
    // nodes and even ones 4 to 10, each with interval 1.
    if (d & 1) {
        int64_t m = int64_t(double(n) * (double(n) / double(hi)));
        if (m != n && m > n) n = n + d % (m - n);
    } else {
        if (lo > 0) n = n - d % lo;
        if (n <= 2) {
            n = 3;
            interval = 1;
        }
    }
    if (interval < 0) interval = n / 50 + 1;
    return {int32_t(n), int32_t(interval)};
}

int ParseGo(char** words, int count) {
    using search::limits;
    // The move restriction, node limit and fast poll interval are reset on every go, so limits
    // from an earlier go never carry over.
    search::searchMoves[0] = 0;
    limits.nodeLimit = 0;
    search::pollSchedule.pollIntervalFast = search::pollSchedule.pollIntervalSlow / 4;

    enum {
        BitPonder = 1, BitInfinite = 2, BitOwnTime = 4, BitInc = 8, BitMovesToGo = 16,
        BitDepth = 32, BitMoveTime = 64, BitNodes = 128, BitMate = 256, BitSearchMoves = 512
    };
    int bits = 0;
    int32_t ownTime = 0, ownInc = 0, movesToGo = 0, depth = 0, moveTime = 0, nodes = 0;
    int searchMoveCount = 0;
    int side = GameSide();
    static const char* const ValueWords[] = {"wtime", "btime", "winc", "binc", "movestogo",
                                             "depth", "movetime", "nodes", "mate"};

    for (int i = 0; i < count; i++) {
        const char* w = words[i];
        if (std::strcmp(w, "ponder") == 0) { bits |= BitPonder; continue; }
        if (std::strcmp(w, "infinite") == 0) { bits |= BitInfinite; continue; }
        if (std::strcmp(w, "searchmoves") == 0) { bits |= BitSearchMoves; continue; }
        int valueWord = -1;
        for (int k = 0; k < 9; k++)
            if (std::strcmp(w, ValueWords[k]) == 0) valueWord = k;
        if (valueWord >= 0) {
            // A keyword left without a value ends the reading; what came before it still counts.
            if (i + 1 >= count) break;  // a keyword without its value ends the reading
            int32_t v = ReadNumber(words[++i]);
            switch (valueWord) {
                case 0: case 1:
                    // Only the clock and increment of the side to move are kept.
                    if (valueWord == side) { ownTime = v; bits |= BitOwnTime; }
                    break;
                case 2: case 3:
                    if (valueWord - 2 == side) { ownInc = v; bits |= BitInc; }
                    break;
                case 4: movesToGo = v; bits |= BitMovesToGo; break;
                case 5: depth = v; bits |= BitDepth; break;
                case 6: moveTime = v; bits |= BitMoveTime; break;
                case 7: nodes = v; bits |= BitNodes; break;
                // Mate's number is consumed, but only the flag counts: the search runs at depth 99
                // with limits.infinite set.
                case 8: bits |= BitMate; break;
            }
            continue;
        }
        // After "searchmoves", every other word is tried as a move. Illegal moves and those past
        // MaxSearchMoves are dropped, and the list stays zero-terminated.
        if (bits & BitSearchMoves) {
            board::Move move = LegalGameMove(w);
            if (move && searchMoveCount < search::MaxSearchMoves) {
                search::searchMoves[searchMoveCount++] = move;
                search::searchMoves[searchMoveCount] = 0;
            }
        }
    }

    // When several limits are given, they take effect in this order: infinite, movetime, depth,
    // nodes, mate, then the clock. With none of them, the level set earlier is kept.
    if (bits & BitInfinite) {
        search::SetLevel(1, 99);
    } else if (bits & BitMoveTime) {
        search::SetLevel(0, moveTime);
        // With movetime, a given depth replaces the depth limit that SetLevel chose.
        if (bits & BitDepth) limits.depthLimit = depth;
    } else if (bits & BitDepth) {
        search::SetLevel(1, depth);
    } else if (bits & BitNodes) {
        // Polls come at least every nodes/50+1 nodes, so a limit of 1000 nodes is checked every 21
        // nodes; the depth cap is 98.
        int64_t interval = int64_t(nodes) / 50 + 1;
        if (interval < search::pollSchedule.pollIntervalFast) search::pollSchedule.pollIntervalFast = interval;
        limits.nodeLimit = nodes;
        search::SetLevel(1, 98);
    } else if (bits & BitMate) {
        search::SetLevel(1, 99);
    } else if (bits & BitOwnTime) {
        // With movestogo the clock is read as level 2, a number of moves in a time; without it, as
        // level 3, sudden death with increment.
        if (bits & BitMovesToGo) {
            limits.movesToGo = movesToGo;
            limits.clockTime = ownTime;
            limits.clockInc = (bits & BitInc) ? ownInc : 0;
            search::SetLevel(2, 0);
        } else {
            limits.suddenTime = ownTime;
            limits.suddenInc = (bits & BitInc) ? ownInc : 0;
            limits.suddenTime2 = ownTime;
            search::SetLevel(3, 0);
        }
    }
    // KeepForOwedAnswers stops a search with this flag set when input ends, rather than waiting
    // for it.
    limits.infinite = (bits & (BitInfinite | BitMate)) ? 1 : 0;
    return (bits & BitPonder) ? 1 : 0;
}

// Returns 1 for a known command, and 0 for an empty or unknown line.
int Interpret(char* line) {
    char* p = line;
    while (*p == ' ') p++;
    if (!*p) return 0;
    char* command = p;
    while (*p && *p != ' ') p++;
    char* rest = p;
    if (*p) *p = 0, rest = p + 1;

    if (std::strcmp(command, "stop") == 0) {
        search::stopFlag = 1;
        return 1;
    }
    if (std::strcmp(command, "isready") == 0) {
        CommandIsReady();
        return 1;
    }
    if (std::strcmp(command, "uci") == 0) {
        DeclareOptions();
        return 1;
    }
    if (std::strcmp(command, "setoption") == 0) {
        if (search::searchState == search::Idle) SetOption(rest);
        return 1;
    }
    // During a search, a position is held, and so is a go that follows a held position. Every
    // other command falls through; a go without a held position reaches CommandGo, which ignores
    // it.
    if (search::searchState != search::Idle) {
        if (std::strcmp(command, "position") == 0) {
            Hold(pendingPosition, rest);
            positionPending = true;
            goPending = false;
            return 1;
        }
        if (std::strcmp(command, "go") == 0 && positionPending) {
            Hold(pendingGo, rest);
            goPending = true;
            return 1;
        }
    }

    char* words[MaxWords + 1];
    words[0] = command;
    int count = 1 + SplitWords(rest, words + 1);

    if (std::strcmp(command, "go") == 0) {
        CommandGo(words, count);
        // Held lines run only when this go has brought the state back to idle, not from a go
        // nested inside a running search.
        if (search::searchState == search::Idle) RunHeldCommands();
        return 1;
    }
    if (std::strcmp(command, "ponderhit") == 0) {
        search::PonderHit();
        return 1;
    }
    if (std::strcmp(command, "quit") == 0) {
        // A search in progress is told to stop; the main loop then ends on shell.quit.
        if (search::searchState != search::Idle) search::stopFlag = 1;
        shell.quit = 1;
        return 1;
    }
    if (std::strcmp(command, "ucinewgame") == 0) {
        book::ForgetProtectedEntries();
        return 1;
    }
    if (std::strcmp(command, "debug") == 0) {
        if (count > 1 && std::strcmp(words[1], "on") == 0) shell.debug = 1;
        else if (count > 1 && std::strcmp(words[1], "off") == 0) shell.debug = 0;
        return 1;
    }
    if (std::strcmp(command, "cputime") == 0) {
        CommandCpuTime(words, count);
        return 1;
    }
    if (std::strcmp(command, "autoquit") == 0) {
        shell.autoQuit = 1;
        core::SendInfoString("AutoQuit switched on");
        return 1;
    }
    if (std::strcmp(command, "position") == 0) {
        CommandPosition(words, count);
        return 1;
    }
    return 0;
}

}  // namespace engine
