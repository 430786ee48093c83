/*
 * Builds and keeps every table in a map keyed by canonical material key, depth first. Get() first
 * obtains each child material a capture or promotion leads into and wires it in with a Link. It
 * then reuses a checked file from the directory, or solves, saves and maps the table, and inserts
 * it only after its children. Probe() reads a position's value from a loaded table, and OnePly()
 * looks one move ahead through Probe().
 */
#include "solver.h"

#include <sys/stat.h>

#include <chrono>
#include <set>

namespace endgame {

namespace {

// For each child slot j, takes the first unused parent slot that is not the captured man and whose
// type and colour match. The promoter counts as the promoted type, and colour is inverted when
// flip is set. Example: KPK whose pawn (slot 2) becomes a queen leads to KQK, and without a flip
// from = {0, 1, 2}.
Link MakeLink(const Table& parent, const Table* child, bool flip, const Table::Conversion& c) {
    Link link;
    link.table = child;
    link.flip = flip;
    if (!child) return link;
    bool used[MaxMen] = {};
    for (int j = 0; j < child->Men(); j++)
        for (int s = 0; s < parent.Men(); s++) {
            PieceType type = s == c.promoter ? c.promo : parent.Type(s);
            if (used[s] || s == c.victim || type != child->Type(j) || (parent.ColourOf(s) ^ flip) != child->ColourOf(j))
                continue;
            used[s] = true;
            link.from[j] = uint8_t(s);
            break;
        }
    return link;
}

bool FileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

}  // namespace

const Table* Solver::Find(const Material& m) const {
    bool swapped;
    auto it = tables.find(m.Canonical(swapped).Key());
    return it == tables.end() ? nullptr : it->second.get();
}

std::string Solver::PathOf(const Material& m) const {
    bool swapped;
    return options.dir + "/" + m.Canonical(swapped).Name() + ".egt";
}

// Maps a released table back, with the tables its links point at.
bool Solver::MakeResident(Table& t, std::string& error) {
    // The file is mapped as trusted, since Get() checked or wrote it before storing the table.
    if (!t.Resident() && !t.Map(PathOf(t.GetMaterial()), true, error)) return false;
    for (const Table::Conversion& c : t.Conversions()) {
        const Table* child = t.LinkFor(c.victim, c.promoter, c.promo).table;
        if (child && !child->Resident()) {
            bool swapped;
            // The link holds a const pointer, so the owning entry is found again through the
            // child's canonical key; only direct children are mapped here.
            Table& own = *tables[child->GetMaterial().Canonical(swapped).Key()];
            if (!own.Map(PathOf(own.GetMaterial()), true, error)) return false;
        }
    }
    return true;
}

void Solver::Release() {
    // Without a directory the values live only in memory and could not be brought back, so nothing
    // is dropped.
    if (options.dir.empty()) return;
    for (auto& entry : tables) entry.second->Release();
}

const Table* Solver::Get(const Material& given, std::string& error) {
    bool swapped;
    Material m = given.Canonical(swapped);
    auto found = tables.find(m.Key());
    if (found != tables.end()) return MakeResident(*found->second, error) ? found->second.get() : nullptr;
    std::unique_ptr<Table> t(new Table(m));
    for (const Table::Conversion& c : t->Conversions()) {
        bool flip;
        // flip says whether reaching the canonical form swapped colours, which MakeLink needs to
        // pair slots. A child of bare kings has no table and its link stays null.
        Material cm = c.material.Canonical(flip);
        const Table* child = nullptr;
        if (cm.Men() > 2 && !(child = Get(cm, error))) return nullptr;
        t->SetLink(c.victim, c.promoter, c.promo, MakeLink(*t, child, flip, c));
    }
    auto start = std::chrono::steady_clock::now();
    auto seconds = [&]() { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    TableReport report;
    report.table = m.Name();
    report.entries = t->Size();
    std::string path = options.dir.empty() ? "" : PathOf(m);
    bool reused = false;
    // An existing file is mapped untrusted, so its checksum is checked too; a failure is reported
    // through notice and the table is solved anew rather than ending the run.
    if (!path.empty() && FileExists(path)) {
        std::string problem;
        reused = t->Map(path, false, problem);
        if (!reused && options.notice) options.notice(problem + "; solving it again");
    }
    if (!reused) {
        // On failure the new table is dropped with t and nothing is stored, though children added
        // on the way stay.
        if (!SolveTable(*t, options, error)) return nullptr;
        if (!path.empty()) {
            if (!t->Save(path, error)) return nullptr;
            // From here on the page cache holds the values, not this process.
            if (!t->Map(path, true, error)) return nullptr;
        }
    }
    report.solved = !reused;
    report.seconds = seconds();
    if (options.finished) options.finished(report);
    Table* raw = t.get();
    tables[m.Key()] = std::move(t);
    return raw;
}

bool Solver::Probe(const Position& p, int& score) const {
    if (!IsLegal(p)) return false;
    if (p.count == 2) {
        score = 0;
        return true;
    }
    // Table entries carry no en-passant right, so such positions are answered from their moves.
    if (p.ep >= 0) return OnePly(p, score);
    Material m;
    for (int i = 0; i < p.count; i++) m.count[p.colour[i]][p.type[i]]++;
    const Table* t = Find(m);
    uint8_t sq[MaxMen];
    bool flip;
    if (!t || !t->Place(p, sq, flip)) return false;
    // A flip means the stored entry has colours swapped, so the side to move is swapped before
    // reading.
    uint8_t v = t->Value(Colour(p.stm ^ flip), t->Index(sq));
    if (v == Broken) return false;
    score = ScoreOf(v);
    return true;
}

bool Solver::OnePly(const Position& p, int& score) const {
    Move moves[256];
    int n = GenerateMoves(p, moves);
    if (n == 0) {
        score = Attacked(p, p.KingSquare(p.stm), Colour(p.stm ^ 1)) ? -WinScore : 0;
        return true;
    }
    // Takes the best Parent() over all moves. A child that is checkmated (-1000) scores 999 here,
    // mate in one ply, and a child scoring 999 gives -998. One child that cannot be probed fails
    // the whole answer.
    score = -WinScore;
    for (int i = 0; i < n; i++) {
        int child;
        if (!Probe(MakeMove(p, moves[i]), child)) return false;
        if (Parent(child) > score) score = Parent(child);
    }
    return true;
}

std::vector<Material> AllMaterials(int men) {
    std::vector<Material> out;
    std::set<uint64_t> seen;
    const int n = men - 2;
    if (n < 1 || n > MaxMen - 2) return out;
    // Every multiset of n men, split in every way between the sides.
    int pick[MaxMen] = {};
    for (int i = 0; i < n; i++) pick[i] = Queen;
    for (;;) {
        for (int mask = 0; mask < (1 << n); mask++) {
            Material m;
            m.count[White][King] = m.count[Black][King] = 1;
            for (int i = 0; i < n; i++) m.count[(mask >> i) & 1][pick[i]]++;
            bool swapped;
            m = m.Canonical(swapped);
            if (seen.insert(m.Key()).second) out.push_back(m);
        }
        // pick stays a non-decreasing run of types from Queen to Pawn: the rightmost entry below
        // Pawn is advanced and every later one set equal to it, so each multiset appears once.
        int i = n - 1;
        while (i >= 0 && pick[i] == Pawn) i--;
        if (i < 0) break;
        pick[i]++;
        for (int j = i + 1; j < n; j++) pick[j] = pick[i];
    }
    return out;
}

}  // namespace endgame
