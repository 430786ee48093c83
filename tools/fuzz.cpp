// fuzz: drives an engine binary over UCI with a seeded mixture of valid and
// broken commands, as a careless or hostile host would, and checks that it
// holds up: every `go` answered by exactly one legal `bestmove`, every
// `isready` by `readyok`, nothing on standard error (where the sanitizers
// report), and `quit` ending the process with status 0.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "board/makemove.h"
#include "board/movegen.h"
#include "board/position.h"
#include "command.h"
#include "core/platform.h"
#include "engine/gamemove.h"
#include "uci_process.h"

namespace {

// The longest wait for one bestmove, for uciok while reading options, for the readyok lines still
// owed at the end of a run, and the time Quit is given to end the engine.
constexpr double AnswerSeconds = 60;  // a sanitizer build is slow, but not this slow

// Positions worth reaching: openings, castling and en passant, promotions,
// dead draws, mates and stalemates, endings within the databases' reach.
const char* const Fens[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "rnbqkb1r/pp1p1ppp/4pn2/2pP4/2P5/8/PP2PPPP/RNBQKBNR w KQkq c6 0 4",
    "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1",
    "8/2P5/8/8/8/8/5p2/K6k w - - 0 1",
    "4k3/8/8/8/8/8/8/4K3 w - - 0 1",
    "4k3/8/8/8/8/8/8/4KB2 b - - 0 1",
    "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1",
    "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3",
    "8/8/4k3/8/8/3K1R2/8/8 w - - 0 1",
    "8/8/8/4k3/8/8/4P3/4K3 w - - 0 1",
    "8/8/3k4/8/8/2RK4/8/6r1 w - - 0 1",
    "8/5k2/8/8/2B5/8/1N6/K7 w - - 0 1",
    "6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1",
    "nrkbbqrn/pppppppp/8/8/8/8/PPPPPPPP/NRKBBQRN w GBgb - 0 1",
    "r3k2r/8/8/8/8/8/8/R3K2R w HAha - 0 1",
    "8/8/8/8/8/8/6k1/4K2R w K - 0 1",
    "1k6/8/8/8/8/8/8/K7 w - - 99 80",
};

// Derived from the size of Fens, so a FEN added to the list is picked by Below(FenCount) with no
// other change.
constexpr int FenCount = int(sizeof Fens / sizeof Fens[0]);

// The first words GarbageLine will not let a line start with; matching is exact and
// case-sensitive, so "Go" or "STOP" still go out as they are.
const char* const Commands[] = {"stop", "isready", "uci", "setoption", "go", "ponderhit", "quit",
                                "ucinewgame", "debug", "cputime", "autoquit", "position"};

// One `option name` line of the engine's `uci` reply, as ReadOptions parses it; min and max stay 0
// when the line gives none, and vars gets each word that follows a `var`.
struct OptionInfo {
    std::string name, type, defaultValue;
    int min = 0, max = 0;
    std::vector<std::string> vars;
};

// Send forwards every line and drains the engine's replies into Note, which matches each bestmove
// against the count of searches still owed; AwaitBestMove checks the queued answers against the
// model position in board::Game, and failure keeps the first problem found.
struct Fuzzer {
    tools::EngineProcess engine;
    std::mt19937_64 rng;
    std::vector<OptionInfo> options;
    // lines counts every line sent and ends Run at the target; goes counts searches whose answer
    // was awaited, answers the bestmoves checked; readySent and readySeen must agree at the end of
    // Run.
    long lines = 0, goes = 0, answers = 0, readySent = 0, readySeen = 0;
    std::string failure;
    // Scratch tree for LegalTexts; FuzzMain allocates it before Run and deletes it afterwards.
    board::Tree* tree = nullptr;

    // Every random choice comes from this generator, and no reply of the engine feeds it, so the
    // same seed reproduces the same choices for a failing run.
    explicit Fuzzer(uint64_t seed) : rng(seed) {}

    // Returns 0 to n-1, e.g. Below(6) gives 0..5; for n of 0 or 1 it returns 0 without dividing,
    // which keeps the picks on empty strings or lists well defined.
    int Below(int n) { return n <= 1 ? 0 : int(rng() % uint64_t(n)); }
    // True when Below(100) falls in 0..percent-1, so Chance(30) holds about 30 times in 100.
    bool Chance(int percent) { return Below(100) < percent; }

    FILE* log = nullptr;  // every line both ways, for replaying a failure

    // Counts the line, and counts each `isready` for the final check in Run, before reading
    // whatever the engine has already written.
    void Send(const std::string& line) {
        // Lines sent are logged with "> ", replies (in Note) with "< ", in the order they
        // happened.
        if (log) std::fprintf(log, "> %s\n", line.c_str());
        engine.Send(line);
        lines++;
        if (line == "isready") readySent++;
        // What the engine says is read as it comes, so that its pipe never
        // fills while it waits for input of ours.
        std::string reply;
        while (engine.ReadLine(reply, 0)) Note(reply);
    }

    // A `readyok` raises readySeen; a bestmove is accepted only while owed is above zero, and is
    // then queued in arrived; one with nothing owed sets stray and records a failure if there is
    // none yet, which ends Run after the current step.
    void Note(const std::string& reply) {
        if (log) std::fprintf(log, "< %s\n", reply.c_str());
        if (reply == "readyok") readySeen++;
        if (reply.rfind("bestmove", 0) == 0) {
            if (owed > 0) {
                owed--;
                arrived.push_back(reply);
            } else {
                if (failure.empty()) failure = "\"" + reply + "\" without a go";
                stray = true;
            }
        }
    }
    // Set by a bestmove nobody asked for; Run checks it after every step.
    bool stray = false;
    int owed = 0;                      // answers the engine still owes
    std::vector<std::string> arrived;  // answers read but not yet checked

    // The engine's reading of a `position` line, kept in this process by the
    // same interpreter, so that answers can be checked against it.
    void Model(const std::string& line) { tools::SendCommand("%s", line.c_str()); }

    // Copies the model game into the scratch tree, sets up its root node and lists the legal moves
    // as text; an empty list means the model position has no legal move, which AwaitBestMove and
    // RandomMoves both treat specially.
    std::vector<std::string> LegalTexts() {
        board::CopyGameBoard(board::Game, *tree);
        board::SetUpTree(*tree);
        board::NodeRecord* root = board::SetUpSearchNodes(*tree, board::Game);
        board::Move legal[256];
        int count = board::LegalMoves(*tree, root, legal, 256);
        std::vector<std::string> texts;
        for (int i = 0; i < count; i++) {
            char text[16];
            board::WriteMoveText(text, legal[i]);
            texts.push_back(text);
        }
        return texts;
    }

    // Moves from the model's position, left as it was: the line they go
    // into is read by the model afterwards, refused or not.
    std::string RandomMoves(int count, bool corrupt) {
        // Playing the moves changes board::Game so that each next move is chosen from the position
        // the previous one reached; the copy restores it, and SendPosition's Model call afterwards
        // reads the whole line itself.
        const board::GameRecord saved = board::Game;
        std::string text;
        for (int i = 0; i < count; i++) {
            std::vector<std::string> legal = LegalTexts();
            std::string move;
            // A broken move text is taken when no legal move is left, and in about one move in ten
            // when corrupt is set.
            if (legal.empty() || (corrupt && Chance(10))) {
                static const char* const Broken[] = {"zz", "e2e9", "e1g1", "e7e8x", "a1a1", "0000", "e2e4e5",
                                                     "E2E4", "h7h8q", "e1h1"};
                move = Broken[Below(10)];
            } else {
                move = legal[size_t(Below(int(legal.size())))];
            }
            text += " " + move;
            // The list ends with the first move the model cannot play, so no later move is chosen
            // from a position the engine would not reach; the bad text stays in the line.
            if (!engine::LegalGameMove(move.c_str())) break;
            board::PlayGameMove(board::Game, engine::LegalGameMove(move.c_str()));
        }
        board::Game = saved;
        return text;
    }

    // Below(6) picks one damage: a random character replaced by printable ASCII 33 to 126, the
    // text cut to a random length, the text before the first '/' replaced by "PK3" or "kkk5", an
    // extra "/8" inserted, or a bare " moves" appended.
    std::string CorruptFen(std::string fen) {
        switch (Below(6)) {
        case 0: fen[size_t(Below(int(fen.size())))] = char(33 + Below(94)); break;
        case 1: fen.resize(size_t(Below(int(fen.size())))); break;
        case 2: fen.replace(0, fen.find('/'), "PK3"); break;
        case 3: fen.replace(0, fen.find('/'), "kkk5"); break;
        case 4: fen.insert(size_t(Below(int(fen.size()))), "/8"); break;
        default: fen += " moves"; break;
        }
        return fen;
    }

    // A `position` line; the model follows it.
    void SendPosition() {
        std::string line;
        // 40 in 100 lines use the start position; of the rest, 90 in 100 take a listed FEN,
        // corrupted one time in seven or so (15%), and the remaining few take one of the odd lines
        // below.
        if (Chance(40)) {
            line = "position startpos";
        } else if (Chance(90)) {
            std::string fen = Fens[Below(FenCount)];
            line = "position fen " + (Chance(15) ? CorruptFen(fen) : fen);
        } else {
            static const char* const Odd[] = {"position", "position fen", "position moves e2e4",
                                              "position startpos moves", "position banana moves e2e4",
                                              "position fen   8/8/8/8/8/8/8/8   w"};
            line = Odd[Below(6)];
        }
        // For 70% of lines without a moves part, the model first reads the bare line so that
        // RandomMoves starts from its position; Below(30) gives 0 to 29 moves, and 0 leaves just "
        // moves" appended.
        if (Chance(70) && line.find(" moves") == std::string::npos) {
            Model(line);
            line += " moves" + RandomMoves(Below(30), Chance(20));
        }
        Send(line);
        // After the engine gets it, the model reads the same full line, so both should now hold
        // the same position whether it was accepted or refused.
        Model(line);
    }

    // A value for `go` fields: mostly 0 to 4999, one time in ten a negative, overflowing,
    // non-numeric or empty text.
    std::string Number() {
        static const char* const Odd[] = {"-1", "0", "2147483647", "99999999999", "-2147483648", "x", "", "1e3"};
        if (Chance(10)) return Odd[Below(8)];
        return std::to_string(Below(5000));
    }

    // "go" plus 0 to 4 random fields; depth, nodes and movetime stay small 80% of the time so
    // searches end fast. `searchmoves` gets 1 to 4 moves (k runs from Below(4) down to 0), each
    // one the impossible "a9b1" one time in five.
    std::string GoLine() {
        std::string line = "go";
        int parts = Below(5);
        for (int i = 0; i < parts; i++) {
            switch (Below(12)) {
            case 0: line += " depth " + (Chance(80) ? std::to_string(1 + Below(5)) : Number()); break;
            case 1: line += " nodes " + (Chance(80) ? std::to_string(1 + Below(20000)) : Number()); break;
            case 2: line += " movetime " + (Chance(80) ? std::to_string(Below(60)) : Number()); break;
            case 3: line += " wtime " + Number() + " btime " + Number(); break;
            case 4: line += " winc " + std::to_string(Below(100)) + " binc " + std::to_string(Below(100)); break;
            case 5: line += " movestogo " + Number(); break;
            case 6: line += " infinite"; break;
            case 7: line += " ponder"; break;
            case 8: line += " mate " + Number(); break;
            case 9: {
                line += " searchmoves";
                std::vector<std::string> legal = LegalTexts();
                for (int k = Below(4); k >= 0; k--)
                    line += " " + (legal.empty() || Chance(20) ? std::string("a9b1") : legal[size_t(Below(int(legal.size())))]);
                break;
            }
            case 10: line += Chance(50) ? " depth" : " wtime"; break;  // a keyword without its value
            // Only case 11 reaches here, as cases 0 to 10 are all listed.
            default: line += " " + Garbage(8); break;
            }
        }
        return line;
    }

    // 1 to maxLength bytes in 1..255: NUL never appears, and CR and LF become spaces so the text
    // stays one line.
    std::string Garbage(int maxLength) {
        std::string text;
        int length = 1 + Below(maxLength);
        for (int i = 0; i < length; i++) {
            char c = char(1 + Below(255));
            if (c == '\n' || c == '\r') c = ' ';
            text += c;
        }
        return text;
    }

    // A line no command word starts, so that garbage never quits or searches.
    std::string GarbageLine() {
        std::string line;
        // Four kinds: random bytes; a run of 4000 to 6999 copies of one letter ending in " quit";
        // blanks and a tab before garbage, ending in CR; and near misses of command words.
        switch (Below(4)) {
        case 0: line = Garbage(80); break;
        case 1: line = std::string(size_t(4000 + Below(3000)), char('a' + Below(26))) + " quit"; break;
        case 2: line = "   \t" + Garbage(20) + "\r"; break;
        default: {
            static const char* const Near[] = {"Go", "isready!", "STOP", "position2", "setoptionname", "goo",
                                               "ponderhit now", "uci extra words", "ucinewgame please"};
            line = Near[Below(9)];
        }
        }
        // The first word is taken up to the first space, tab or CR, then, if the line holds a
        // non-space character, again from there to the next space; e.g. "ponderhit now" gives
        // "ponderhit", which matches and goes out as "#ponderhit now", while "goo" stays as it is.
        std::string first = line.substr(0, line.find_first_of(" \t\r"));
        size_t lead = line.find_first_not_of(' ');
        if (lead != std::string::npos) first = line.substr(lead, line.find(' ', lead) - lead);
        for (const char* word : Commands)
            if (first == word) return "#" + line;
        return line;
    }

    // A setoption for a random option the engine advertised, or a fixed Hash line when it
    // advertised none. Search never passes option lines to the model, so UCI_Chess960 is swapped
    // out during a search, keeping the model reading moves the way the engine does.
    std::string OptionLine(bool duringSearch) {
        if (options.empty()) return "setoption name Hash value 8";
        const OptionInfo& o = options[size_t(Below(int(options.size())))];
        if (duringSearch && o.name == "UCI_Chess960") return "setoption name MultiPV value 2";
        std::string value;
        // Spin values: 20% an odd text, then 20% one past min or max, otherwise uniform in
        // min..max; e.g. min 1, max 1024 gives 1 + Below(1024), so 1..1024.
        if (o.type == "spin") {
            static const char* const Odd[] = {"-1", "x", "", "99999999999", "2147483648", "-2147483649"};
            if (Chance(20)) value = Odd[Below(6)];
            else if (Chance(20)) value = std::to_string(Chance(50) ? o.min - 1 : o.max + 1);
            else value = std::to_string(o.min + Below(o.max - o.min + 1));
            // Large hash sizes only cost time here.
            if (o.name == "Hash" && std::atoll(value.c_str()) > 64) value = std::to_string(1 + Below(64));
        } else if (o.type == "check") {
            // Besides true and false, forms an engine might not accept: upper case, "1" and empty.
            static const char* const Values[] = {"true", "false", "TRUE", "1", ""};
            value = Values[Below(5)];
        } else if (o.type == "combo") {
            // Combo values are random text one time in five, or always when the engine listed no
            // vars.
            value = o.vars.empty() || Chance(20) ? Garbage(12) : o.vars[size_t(Below(int(o.vars.size())))];
        } else if (o.type == "string") {
            // String values: 300 random bytes at most, the literal "<empty>", or a path under
            // "/nonexistent/".
            value = Chance(50) ? Garbage(300) : (Chance(50) ? "<empty>" : "/nonexistent/" + Garbage(10));
        }
        // A button takes no value; other types drop their value 5% of the time, and a type not
        // handled above gets an empty one.
        if (o.type == "button") return "setoption name " + o.name;
        return Chance(5) ? "setoption name " + o.name : "setoption name " + o.name + " value " + value;
    }

    // Reads up to the next bestmove and checks it against the model; counts
    // readyok lines on the way.
    bool AwaitBestMove() {
        std::string line;
        // The deadline is fixed once and the time left is recomputed for each read, so the whole
        // wait stays within AnswerSeconds however many other lines arrive.
        double deadline = tools::NowSeconds() + AnswerSeconds;
        while (arrived.empty() && engine.ReadLine(line, deadline - tools::NowSeconds())) Note(line);
        // Answers are taken oldest first, in the order their go lines were sent.
        if (!arrived.empty()) {
            line = arrived.front();
            arrived.erase(arrived.begin());
            answers++;
            std::istringstream words(line);
            std::string word, move, ponderWord, ponder;
            // The second word is the move; it must be one of the model's legal moves, or "0000"
            // when the model has none.
            words >> word >> move >> ponderWord >> ponder;
            std::vector<std::string> legal = LegalTexts();
            bool found = false;
            for (const std::string& m : legal) found |= m == move;
            if (legal.empty() ? move != "0000" : !found) {
                failure = "illegal answer \"" + line + "\" in " + CurrentFen();
                return false;
            }
            return true;
        }
        failure = "no bestmove within " + std::to_string(int(AnswerSeconds)) + " s after go " +
                  std::to_string(goes) + " in " + CurrentFen();
        return false;
    }

    // Returns "a position" followed by the moves of the model game, one from each state after the
    // first, for failure messages.
    std::string CurrentFen() {
        std::string moves;
        for (size_t i = 1; i < board::Game.states.size(); i++) {
            char text[16];
            board::WriteMoveText(text, board::Game.states[i].move);
            moves += std::string(" ") + text;
        }
        return "a position" + (moves.empty() ? std::string() : " after" + moves);
    }

    // A search, with noise while it runs, always ended by a stop; now and
    // then a position and go that wait for its end.
    bool Search() {
        std::string go = GoLine();
        // owed is raised before Send because Send already reads replies: a bestmove that arrives
        // during that read would otherwise count as stray.
        owed++;
        Send(go);
        goes++;
        bool held = false;
        std::string heldPosition;
        int noise = Below(6);
        for (int i = 0; i < noise; i++) {
            // About three times in ten, a pause of up to 20 ms lets the search get going before
            // the next line.
            if (Chance(30)) usleep(useconds_t(Below(20000)));
            switch (Below(9)) {
            case 0: Send("isready"); break;
            case 1: Send(GarbageLine()); break;
            case 2: Send(OptionLine(true)); break;
            case 3: Send("ponderhit"); break;
            case 4: Send(Chance(50) ? "debug on" : "debug off"); break;
            case 5: Send(Chance(50) ? "cputime" : "ucinewgame"); break;
            case 6: Send("uci"); break;
            // At most one second go per search, sent while the first runs; owed is raised before
            // it for the same reason as above, and the engine is expected to take it up only after
            // the first search ends.
            case 7:
                if (!held) {
                    // Held until the search ends, and the go with it.
                    heldPosition = Chance(50) ? "position startpos moves e2e4" : "position fen " + std::string(Fens[Below(FenCount)]);
                    Send(heldPosition);
                    owed++;
                    Send("go depth " + std::to_string(1 + Below(3)));
                    held = true;
                }
                break;
            default: Send("stop"); break;
            }
        }
        // A pause of up to 30 ms, then a final stop, so that even an infinite or ponder search
        // gives its answer.
        usleep(useconds_t(Below(30000)));
        Send("stop");
        // The first answer is checked before the model reads the held position, so it is judged in
        // the position the first go searched.
        if (!AwaitBestMove()) return false;
        if (held) {
            // Only now does the model move to the held position, where the second answer is
            // checked.
            Model(heldPosition);
            goes++;
            if (!AwaitBestMove()) return false;
        }
        return true;
    }

    // Sends `uci` and parses option lines until `uciok`, each read waiting up to AnswerSeconds;
    // the name runs from after "option name " (12 characters) to " type ", so it may hold spaces.
    // E.g. "option name Hash type spin default 16 min 1 max 1024" gives name Hash, type spin, min
    // 1, max 1024.
    bool ReadOptions() {
        Send("uci");
        std::string line;
        while (engine.ReadLine(line, AnswerSeconds)) {
            if (line == "uciok") return true;
            if (line.rfind("option name ", 0) != 0) continue;
            OptionInfo o;
            size_t type = line.find(" type ");
            o.name = line.substr(12, type - 12);
            std::istringstream rest(line.substr(type + 6));
            rest >> o.type;
            std::string word;
            while (rest >> word) {
                if (word == "min") rest >> o.min;
                else if (word == "max") rest >> o.max;
                else if (word == "var" && rest >> word) o.vars.push_back(word);
            }
            options.push_back(o);
        }
        failure = "no uciok";
        return false;
    }

    // Below(100) chooses each step: 0-14 position, 15-24 search, 25-44 option, 45-54 isready,
    // 55-59 ucinewgame, 60-62 stop or ponderhit, 63-65 debug, the rest garbage. lines grows with
    // every Send, so one search step can count many lines toward the target.
    bool Run(long target) {
        if (!ReadOptions()) return false;
        Send("isready");
        while (lines < target) {
            int pick = Below(100);
            if (pick < 15) SendPosition();
            else if (pick < 25) {
                if (!Search()) return false;
            } else if (pick < 45) {
                std::string line = OptionLine(false);
                Send(line);
                // The variant decides how moves read: the model follows it.
                if (line.find("name UCI_Chess960") != std::string::npos) Model(line);
            }
            else if (pick < 55) Send("isready");
            else if (pick < 60) Send("ucinewgame");
            else if (pick < 63) Send(Chance(50) ? "stop" : "ponderhit");
            else if (pick < 66) Send(Chance(50) ? "debug on" : "debug off");
            else Send(GarbageLine());
            // Checked after each step, so a crash is reported near the lines that caused it.
            if (!engine.alive) {
                failure = "the engine died";
                return false;
            }
            if (stray) return false;
        }
        // Every isready must have had its answer by the last one's.
        Send("isready");
        std::string line;
        while (readySeen < readySent && engine.ReadLine(line, AnswerSeconds)) Note(line);
        if (readySeen != readySent) {
            failure = std::to_string(readySent) + " isready, " + std::to_string(readySeen) + " readyok";
            return false;
        }
        return true;
    }
};

// Discards every line handed to it; FuzzMain installs it as the output sink, so text from the
// in-process code does not mix with the report.
void Drop(const char*) {}

// Flags are read in pairs of name and value; an unknown flag is skipped with its value, and a last
// flag without a value is ignored. Exit status is 2 for usage, 1 for any failure, 0 when the
// engine held up.
int FuzzMain(int argc, char** argv) {
    std::string enginePath, logPath;
    long target = 50000;
    uint64_t seed = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--engine") == 0) enginePath = argv[i + 1];
        else if (std::strcmp(argv[i], "--lines") == 0) target = std::atol(argv[i + 1]);
        else if (std::strcmp(argv[i], "--seed") == 0) seed = std::strtoull(argv[i + 1], nullptr, 10);
        else if (std::strcmp(argv[i], "--log") == 0) logPath = argv[i + 1];
    }
    if (enginePath.empty() || target <= 0) {
        std::fprintf(stderr, "usage: kestrion-tool fuzz --engine PATH [--lines N] [--seed S] [--log FILE]\n");
        return 2;
    }
    // Ignoring SIGPIPE makes a write to the pipe of an engine that has died fail instead of ending
    // this process.
    signal(SIGPIPE, SIG_IGN);
    if (tools::InitEngineTables() != 0) return 1;
    core::SetOutputSink(Drop);

    // The engine runs in a folder of its own: its learning file lands there.
    char dir[] = "/tmp/kestrion-fuzz-XXXXXX";
    // mkdtemp fills in the XXXXXX of dir itself, so dir names the new folder afterwards.
    if (!mkdtemp(dir)) {
        std::perror("fuzz: temporary folder");
        return 1;
    }
    const std::string errorPath = std::string(dir) + "/stderr.txt";
    // An absolute path is needed because the engine starts in the new folder; if realpath fails
    // the given path is used, and the quotes keep a path with spaces as one word.
    char* full = realpath(enginePath.c_str(), nullptr);
    std::string command = "'" + std::string(full ? full : enginePath.c_str()) + "'";
    std::free(full);

    Fuzzer fuzzer(seed);
    fuzzer.tree = new board::Tree();
    if (!logPath.empty()) fuzzer.log = std::fopen(logPath.c_str(), "w");
    double start = tools::NowSeconds();
    // Run goes ahead only if the engine started; Quit is called either way so no process is left
    // behind.
    bool ok = fuzzer.engine.Start(command, errorPath, dir) && fuzzer.Run(target);
    int status = fuzzer.engine.Quit(AnswerSeconds);
    // A bad exit status counts only against a run that passed, so the first failure message is
    // kept.
    if (ok && status != 0) {
        ok = false;
        fuzzer.failure = "quit ended the engine with status " + std::to_string(status);
    }
    // Anything at all the engine wrote to standard error fails the run; at most 4000 characters of
    // it are printed.
    std::ifstream errors(errorPath);
    std::string errorText((std::istreambuf_iterator<char>(errors)), std::istreambuf_iterator<char>());
    std::printf("goes %ld, bestmoves %ld, isready %ld, %.1f s\n", fuzzer.goes, fuzzer.answers, fuzzer.readySent,
                tools::NowSeconds() - start);
    if (!ok) std::printf("FAILED after %ld lines (seed %llu): %s\n", fuzzer.lines,
                         (unsigned long long)seed, fuzzer.failure.c_str());
    if (!errorText.empty()) {
        ok = false;
        std::printf("FAILED: the engine wrote to standard error:\n%s\n", errorText.substr(0, 4000).c_str());
    }
    delete fuzzer.tree;
    if (fuzzer.log) std::fclose(fuzzer.log);
    std::remove(errorPath.c_str());
    // Removing the learning file and the error file first lets rmdir remove the then-empty folder.
    std::string learn = std::string(dir) + "/kestrion.pl2";
    std::remove(learn.c_str());
    rmdir(dir);
    std::printf("lines %ld\n", fuzzer.lines);
    return ok ? 0 : 1;
}

}  // namespace

KESTRION_TOOL(fuzz, "fuzz", "fuzz --engine PATH [--lines N] [--seed S] [--log FILE]   UCI fuzzing of an engine binary, \"lines N\"",
              FuzzMain);
