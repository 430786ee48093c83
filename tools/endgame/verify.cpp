// The check of a finished table: every entry against one ply of legal
// moves into the tables. Scores are distances to mate, so a table that
// agrees everywhere is the only one that can (by induction on distance).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "solver.h"

namespace endgame {

namespace {

std::string Describe(int score) {
    if (score == 0) return "draw";
    int plies = Plies(score);
    return score > 0 ? "win in " + std::to_string((plies + 1) / 2) : "loss in " + std::to_string(plies / 2);
}

// Like Solver::OnePly, with the plain moves looked up in the table directly
// (most moves; the generic probe does the rest).
bool OnePly(const Solver& solver, const Table& t, const Position& p, const uint8_t* sq, int& score) {
    Move moves[256];
    int n = GenerateMoves(p, moves);
    if (n == 0) return solver.OnePly(p, score);
    score = -WinScore;
    uint8_t after[MaxMen];
    for (int k = 0; k < n; k++) {
        const Move& m = moves[k];
        int child;
        if (m.victim < 0 && m.promo == NoPiece && !m.doubleStep) {
            std::copy(sq, sq + t.Men(), after);
            after[m.man] = m.to;
            child = ScoreOf(t.Value(Colour(p.stm ^ 1), t.Index(after)));
        } else if (!solver.Probe(MakeMove(p, m), child)) {
            return false;
        }
        score = std::max(score, Parent(child));
    }
    return true;
}

}  // namespace

uint64_t VerifyTable(const Solver& solver, const Table& t, int threads, std::string& first,
                     const std::function<void(double)>& progress) {
    std::atomic<uint64_t> bad{0};
    std::atomic<uint32_t> next{0}, done{0};
    std::mutex lock;
    const uint32_t chunk = 1 << 14;
    auto work = [&]() {
        uint8_t sq[MaxMen];
        for (uint32_t begin; (begin = next.fetch_add(chunk)) < t.Size();) {
            uint32_t end = std::min(t.Size(), begin + chunk);
            for (uint32_t i = begin; i < end; i++) {
                const bool placed = t.Decode(i, sq);
                for (int side = White; side <= Black; side++) {
                    uint8_t v = t.Value(Colour(side), i);
                    if (!placed) {
                        // Entries with touching kings or shared squares
                        // must be marked as no position.
                        if (v != Broken && bad.fetch_add(1) == 0) {
                            std::lock_guard<std::mutex> g(lock);
                            first = "entry " + std::to_string(i) + " is no position but holds a value";
                        }
                        continue;
                    }
                    Position p = t.ToPosition(sq, Colour(side));
                    int score;
                    if (v == Broken) {
                        if (!IsLegal(p)) continue;
                        score = 0;
                        if (bad.fetch_add(1) == 0) {
                            std::lock_guard<std::mutex> g(lock);
                            first = WriteFen(p) + " is legal but stored as no position";
                        }
                        continue;
                    }
                    if (OnePly(solver, t, p, sq, score) && score == ScoreOf(v)) continue;
                    if (bad.fetch_add(1) == 0) {
                        std::lock_guard<std::mutex> g(lock);
                        first = WriteFen(p) + " stored " + Describe(ScoreOf(v)) + ", one ply gives " + Describe(score);
                    }
                }
            }
            done.fetch_add(end - begin);
        }
    };
    std::vector<std::thread> helpers;
    for (int i = 1; i < threads; i++) helpers.emplace_back(work);
    if (!progress) {
        work();
    } else {
        std::thread last(work);
        while (done.load() < t.Size()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            progress(double(done.load()) / t.Size());
        }
        last.join();
    }
    for (std::thread& h : helpers) h.join();
    return bad.load();
}

}  // namespace endgame
