/*
 * Implements the index layout and saved form the Table class describes. Shared king-pair tables
 * are built once, by the first Table constructed. Index() folds a position by a board symmetry
 * into its canonical entry and Decode() inverts the layout, both using the per-slot strides the
 * constructor derives. Conversions() lists the materials this one leads into, for the solver to
 * link. Save() writes through a temporary file, Load() reads into owned vectors and Map() maps the
 * file, and Values() reads whichever is present.
 */
#include "table.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace endgame {

namespace {

// BuildKingPairs numbers pawnless pairs from 0 up, and the layout sizes pawnless tables by this
// count.
const int PawnlessPairs = 462;
int16_t KKIndex[64][64];        // folded king pair -> 0..461, -1 none
// Inverse of KKIndex: the white and black king squares of each pair number.
uint8_t KKSquares[PawnlessPairs][2];
uint8_t KKSymmetry[64][64];     // transform that folds a king pair

// The a1-d1-d4 triangle: files a to d with the rank at most the file, ten squares.
bool InTriangle(int sq) { return FileOf(sq) <= 3 && RankOf(sq) <= FileOf(sq); }
bool OnDiagonal(int sq) { return FileOf(sq) == RankOf(sq); }
bool Touching(int a, int b) { return a == b || ((KingAttacks[a] >> b) & 1); }

// Pairs are numbered white square first, then black. Only non-touching pairs with the white king
// in the triangle are kept, and when that king is on the diagonal, only those with the black king
// on or below it. KKSymmetry then stores, for every square pair, the first of the eight transforms
// that brings it into that form.
void BuildKingPairs() {
    InitBoard();
    int n = 0;
    for (int w = 0; w < 64; w++)
        for (int b = 0; b < 64; b++) {
            KKIndex[w][b] = -1;
            if (!InTriangle(w) || Touching(w, b)) continue;
            if (OnDiagonal(w) && RankOf(b) > FileOf(b)) continue;
            KKIndex[w][b] = int16_t(n);
            KKSquares[n][0] = uint8_t(w);
            KKSquares[n][1] = uint8_t(b);
            n++;
        }
    for (int w = 0; w < 64; w++)
        for (int b = 0; b < 64; b++) {
            KKSymmetry[w][b] = 0;
            for (int t = 0; t < 8; t++) {
                int w2 = Transform[t][w], b2 = Transform[t][b];
                if (InTriangle(w2) && !(OnDiagonal(w2) && RankOf(b2) > FileOf(b2))) {
                    KKSymmetry[w][b] = uint8_t(t);
                    break;
                }
            }
        }
}

const char Magic[8] = {'K', 'E', 'S', 'T', 'E', 'G', 'T', '1'};
const uint32_t HeaderSize = 48;

// Little-endian whatever the host, as the saved header requires.
void Put(uint8_t* p, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; i++) p[i] = uint8_t(v >> (8 * i));
}

uint64_t Get(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; i++) v |= uint64_t(p[i]) << (8 * i);
    return v;
}

// What is wrong with a header for this table, or null.
const char* HeaderProblem(const uint8_t* header, const Material& material, uint32_t size) {
    if (std::memcmp(header, Magic, 8) != 0) return "not a table file";
    // The name is compared up to the first NUL in its 16 bytes, then the key and per-side count;
    // the checksum is left to the caller.
    if (std::string(reinterpret_cast<const char*>(header + 8), strnlen(reinterpret_cast<const char*>(header + 8), 16)) !=
            material.Name() ||
        Get(header + 32, 8) != material.Key())
        return "holds another material";
    if (Get(header + 24, 4) != size) return "wrong size";
    return nullptr;
}

}  // namespace

// Seeds with the key, then for the white array and then the black one, xors in each 8-byte word,
// multiplies and folds with a 29-bit shift. Leftover bytes go in one at a time without the shift.
// Any change here makes every saved file fail its check.
uint64_t TableChecksum(const uint8_t* const* values, uint64_t size, uint64_t key) {
    uint64_t h = 0xcbf29ce484222325ull ^ key;
    for (int s = 0; s < 2; s++) {
        const uint8_t* v = values[s];
        uint64_t i = 0;
        for (; i + 8 <= size; i += 8) {
            uint64_t w;
            std::memcpy(&w, v + i, 8);
            h = (h ^ w) * 0x100000001b3ull;
            h ^= h >> 29;
        }
        for (; i < size; i++) h = (h ^ v[i]) * 0x100000001b3ull;
    }
    return h;
}

Table::Table(const Material& m) : material(m), men(m.Men()), pawns(m.HasPawns()) {
    // The shared king-pair tables are filled once per process, even when Tables are made on
    // several threads.
    static std::once_flag once;
    std::call_once(once, BuildKingPairs);
    int n = 0;
    for (int c = 0; c < 2; c++) {
        type[n] = King;
        colour[n++] = Colour(c);
    }
    for (int c = 0; c < 2; c++)
        for (int t = Queen; t <= Pawn; t++)
            for (int k = 0; k < m.count[c][t]; k++) {
                type[n] = PieceType(t);
                colour[n++] = Colour(c);
            }
    // Strides are built from the last slot back, a pawn digit ranging over 48 and any other over
    // 64. Example KRPKR (slots K, k, R, P, r): r 1, P 64, R 3072, king pair 196608. With 2048 pawn
    // king pairs that makes 402,653,184 entries per side.
    uint32_t s = 1;
    for (int i = men - 1; i >= 2; i--) {
        stride[i] = s;
        s *= type[i] == Pawn ? 48 : 64;
    }
    stride[1] = stride[0] = s;
    // Exact for every 32-bit n once the stride exceeds 1; the last slot's
    // stride of 1 is never divided by.
    for (int i = 0; i < men; i++) reciprocal[i] = stride[i] > 1 ? ~uint64_t(0) / stride[i] + 1 : 0;
    size = s * (pawns ? 2048 : PawnlessPairs);
}

// The caller must pass a transform that lands the white king in the folded region: the triangle
// without pawns, files a to d with them. With pawns the pair number is (rank * 4 + file) of the
// white king times 64 plus the black king's square. Example: white king c2 gives 6 * 64 plus the
// black square.
uint32_t Table::Fold(const uint8_t* sq, int transform) const {
    const uint8_t* t = Transform[transform];
    uint32_t index;
    if (pawns) {
        int w = t[sq[0]];
        index = ((RankOf(w) * 4 + FileOf(w)) * 64 + t[sq[1]]) * stride[0];
        for (int i = 2; i < men; i++) index += (type[i] == Pawn ? t[sq[i]] - 8 : t[sq[i]]) * stride[i];
    } else {
        index = KKIndex[t[sq[0]]][t[sq[1]]] * stride[0];
        for (int i = 2; i < men; i++) index += t[sq[i]] * stride[i];
    }
    return index;
}

uint32_t Table::Index(const uint8_t* sq) const {
    // With pawns transform 1 is used when the white king stands on files e to h and transform 0
    // otherwise; without pawns KKSymmetry chooses it.
    return Fold(sq, pawns ? (FileOf(sq[0]) > 3 ? 1 : 0) : KKSymmetry[sq[0]][sq[1]]);
}

bool Table::MirrorIndex(const uint8_t* sq, uint32_t& index) const {
    // When both folded kings sit on the diagonal, folding with t ^ 4 gives another entry for the
    // same position; it counts only when the other men make that index differ.
    if (pawns) return false;
    int t = KKSymmetry[sq[0]][sq[1]];
    if (!OnDiagonal(Transform[t][sq[0]]) || !OnDiagonal(Transform[t][sq[1]])) return false;
    index = Fold(sq, t ^ 4);
    return index != Fold(sq, t);
}

bool Table::Decode(uint32_t index, uint8_t* sq) const {
    // The pair number is index / stride[0] by reciprocal multiply. The other digits are peeled off
    // left to right, and the last slot takes the remainder since its stride is 1. With pawns kk =
    // 390 gives w = 6 (white king c2, square 10) and a black king on square 6.
    uint32_t kk = Divide(index, 0), rest = index - kk * stride[0];
    if (pawns) {
        int w = kk >> 6;
        sq[0] = uint8_t((w >> 2) * 8 + (w & 3));
        sq[1] = uint8_t(kk & 63);
        // Touching or coincident kings are broken entries in the pawn layout; the pawnless pairs
        // already exclude them.
        if (Touching(sq[0], sq[1])) return false;
    } else {
        sq[0] = KKSquares[kk][0];
        sq[1] = KKSquares[kk][1];
    }
    Bitboard occ = Bit(sq[0]) | Bit(sq[1]);
    for (int i = 2; i < men; i++) {
        uint32_t digit = i + 1 < men ? Divide(rest, i) : rest;
        rest -= digit * stride[i];
        // Pawn digits 0 to 47 stand for squares 8 to 55, ranks 2 to 7.
        sq[i] = uint8_t(type[i] == Pawn ? digit + 8 : digit);
        if (occ & Bit(sq[i])) return false;
        occ |= Bit(sq[i]);
    }
    return true;
}

bool Table::Place(const Position& p, uint8_t* sq, bool& flip) const {
    if (p.count != men) return false;
    Material m;
    for (int i = 0; i < p.count; i++) m.count[p.colour[i]][p.type[i]]++;
    // A material equal to its own swap always matches here first, with no flip.
    if (m.Key() == material.Key()) flip = false;
    else if (m.Swapped().Key() == material.Key()) flip = true;
    else return false;
    bool used[MaxMen] = {};
    for (int s = 0; s < men; s++) {
        int found = -1;
        for (int i = 0; i < p.count && found < 0; i++)
            if (!used[i] && p.type[i] == type[s] && (p.colour[i] ^ flip) == colour[s]) found = i;
        if (found < 0) return false;
        used[found] = true;
        // A swapped position is mirrored top to bottom with colours exchanged, e.g. e2 (12) ^ 56 =
        // e7 (52), so the slot colours hold.
        sq[s] = uint8_t(flip ? p.square[found] ^ 56 : p.square[found]);
    }
    return true;
}

Position Table::ToPosition(const uint8_t* sq, Colour stm) const {
    Position p;
    p.count = men;
    for (int i = 0; i < men; i++) {
        p.type[i] = type[i];
        p.colour[i] = colour[i];
        p.square[i] = sq[i];
    }
    p.stm = stm;
    return p;
}

// Slot -1 shifts to index 0. NoPiece shares promo index 0 with Queen, and the two are told apart
// by promoter being -1.
const Link& Table::LinkFor(int victim, int promoter, PieceType promo) const {
    return links[victim + 1][promoter + 1][promo == NoPiece ? 0 : promo - Queen];
}

void Table::SetLink(int victim, int promoter, PieceType promo, const Link& link) {
    links[victim + 1][promoter + 1][promo == NoPiece ? 0 : promo - Queen] = link;
}

// Lists captures, promotions and capturing promotions; a promotion may capture only the other
// side, and kings are never victims. With no promoter the promo loop runs once with NoPiece.
// Example KPK: the pawn captured gives KK, plus the four promotions from Queen to Knight, five in
// all.
std::vector<Table::Conversion> Table::Conversions() const {
    std::vector<Conversion> out;
    for (int promoter = -1; promoter < men; promoter++) {
        if (promoter >= 0 && type[promoter] != Pawn) continue;
        for (int p = Queen; p <= Knight; p++) {
            PieceType promo = promoter < 0 ? NoPiece : PieceType(p);
            for (int victim = -1; victim < men; victim++) {
                if (victim == promoter || (victim >= 0 && type[victim] == King)) continue;
                if (victim < 0 && promoter < 0) continue;
                if (victim >= 0 && promoter >= 0 && colour[victim] == colour[promoter]) continue;
                Material m = material;
                if (victim >= 0) m.count[colour[victim]][type[victim]]--;
                if (promoter >= 0) {
                    m.count[colour[promoter]][Pawn]--;
                    m.count[colour[promoter]][promo]++;
                }
                out.push_back({victim, promoter, promo, m});
            }
            if (promoter < 0) break;
        }
    }
    return out;
}

bool Table::Save(const std::string& path, std::string& error) const {
    // The final name is touched only by the rename after a full write, flush and fsync; on failure
    // the temporary file is removed.
    std::string temp = path + ".tmp";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) {
        error = "cannot write " + temp + ": " + std::strerror(errno);
        return false;
    }
    // A zeroed header leaves the name NUL-padded and bytes 28 to 31 zero.
    uint8_t header[HeaderSize] = {};
    std::memcpy(header, Magic, 8);
    std::string name = material.Name();
    std::memcpy(header + 8, name.c_str(), name.size());
    Put(header + 24, size, 4);
    Put(header + 32, material.Key(), 8);
    const uint8_t* arrays[2] = {Values(White), Values(Black)};
    Put(header + 40, TableChecksum(arrays, size, material.Key()), 8);
    bool ok = std::fwrite(header, 1, HeaderSize, f) == HeaderSize;
    for (int s = 0; s < 2 && ok; s++) ok = std::fwrite(arrays[s], 1, size, f) == size;
    // On disk before the rename, so that a crash cannot leave a short file
    // under the final name.
    ok = ok && std::fflush(f) == 0 && fsync(fileno(f)) == 0;
    // fclose runs even after an earlier failure, so the stream is closed on every path.
    ok = (std::fclose(f) == 0) && ok;
    if (ok && std::rename(temp.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        std::remove(temp.c_str());
    }
    return ok;
}

bool Table::Load(const std::string& path, std::string& error) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    // Values are dropped only once the file opens; after that any failure leaves the table empty.
    Release();
    uint8_t header[HeaderSize];
    const char* problem = nullptr;
    if (std::fread(header, 1, HeaderSize, f) != HeaderSize)
        problem = "not a table file";
    else
        problem = HeaderProblem(header, material, size);
    for (int s = 0; s < 2 && !problem; s++) {
        values[s].resize(size);
        if (std::fread(values[s].data(), 1, size, f) != size) problem = "truncated";
    }
    // The file must end right after the black array.
    if (!problem && std::fgetc(f) != EOF) problem = "trailing bytes";
    const uint8_t* arrays[2] = {values[0].data(), values[1].data()};
    if (!problem && TableChecksum(arrays, size, material.Key()) != Get(header + 40, 8)) problem = "checksum mismatch";
    std::fclose(f);
    if (problem) {
        values[0].clear();
        values[1].clear();
        error = "corrupt table file " + path + ": " + problem;
        return false;
    }
    return true;
}

bool Table::Map(const std::string& path, bool trusted, std::string& error) {
    // Releasing first means even a failed open leaves the table without values.
    Release();
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st;
    // The file must be exactly this long, e.g. 48 + 2 * 402,653,184 bytes for KRPKR.
    const uint64_t want = HeaderSize + 2 * uint64_t(size);
    const char* problem = nullptr;
    if (fstat(fd, &st) != 0) problem = "cannot be read";
    else if (uint64_t(st.st_size) < want) problem = uint64_t(st.st_size) < HeaderSize ? "not a table file" : "truncated";
    else if (uint64_t(st.st_size) > want) problem = "trailing bytes";
    void* at = MAP_FAILED;
    if (!problem && want > uint64_t(size_t(-1))) problem = "too large for this address space";
    if (!problem) {
        // The mapping stays valid after the descriptor is closed below.
        at = mmap(nullptr, size_t(want), PROT_READ, MAP_SHARED, fd, 0);
        if (at == MAP_FAILED) problem = "cannot be mapped";
    }
    close(fd);
    if (!problem) {
        const uint8_t* bytes = static_cast<const uint8_t*>(at);
        problem = HeaderProblem(bytes, material, size);
        const uint8_t* arrays[2] = {bytes + HeaderSize, bytes + HeaderSize + size};
        if (!problem && !trusted && TableChecksum(arrays, size, material.Key()) != Get(bytes + 40, 8))
            problem = "checksum mismatch";
    }
    if (problem) {
        if (at != MAP_FAILED) munmap(at, size_t(want));
        // A mismatch in the header may be a prefix of a text file; say the
        // plain reason first.
        if (std::strcmp(problem, "truncated") == 0 || std::strcmp(problem, "trailing bytes") == 0) {
            uint8_t header[HeaderSize];
            FILE* f = std::fopen(path.c_str(), "rb");
            if (f && std::fread(header, 1, HeaderSize, f) == HeaderSize && std::memcmp(header, Magic, 8) != 0)
                problem = "not a table file";
            if (f) std::fclose(f);
        }
        error = "corrupt table file " + path + ": " + problem;
        return false;
    }
    // From here Values() reads through view, and Release() must unmap.
    mapped = at;
    mappedBytes = want;
    const uint8_t* bytes = static_cast<const uint8_t*>(at);
    view[0] = bytes + HeaderSize;
    view[1] = bytes + HeaderSize + size;
    return true;
}

void Table::Release() {
    if (mapped) munmap(mapped, size_t(mappedBytes));
    mapped = nullptr;
    mappedBytes = 0;
    view[0] = view[1] = nullptr;
    // Assigning fresh vectors frees their storage, which clear() would keep.
    values[0] = std::vector<uint8_t>();
    values[1] = std::vector<uint8_t>();
}

Table::~Table() { Release(); }

}  // namespace endgame
