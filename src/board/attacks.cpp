// Attack-table entry points, line tests and the capture estimate.
#include "board/attacks.h"

#include "board/tables.h"

namespace board {

void AddAttacks(AttackEntry* table, int square, int code, Tree& tree) {
    AddAttacksFast(table, square, code, tree.board);
}

void RemoveAttacks(AttackEntry* table, int square, int code, Tree& tree) {
    RemoveAttacksFast(table, square, code, tree.board);
}

// The index 2 * side + queenSide picks the path. Its empty list ends at a 0 byte, which no square
// uses, since squares run 1 to 64. Attacks on the path are not looked at.
int CastlePathFree(int side, int queenSide, const uint8_t* boardSquares) {
    const CastlePath& p = CastlePaths[2 * side + (queenSide ? 1 : 0)];
    for (const uint8_t* s = p.empty; *s; s++)
        if (boardSquares[*s]) return 0;
    return 1;
}

int OnCommonDiagonal(int a, int b) { return (VectorBits(a, b) & 16) != 0; }

// Looks for a slider of `side` that attacks `from` and whose step toward `to` equals the step from
// `from` to `to`. Such a slider stands behind the moving man on its line and backs it up once the
// man has gone. If `from` and `to` share no line, Direction gives 0 and the answer is 0.
int HasXraySupporter(const Tree& tree, int side, int from, int to) {
    SyncAttacks(tree);
    const AttackEntry& e = tree.attackTable[side][from];
    if (!e.sliders) return 0;
    const int dir = Direction[from][to];
    if (!dir) return 0;
    for (int i = int(e.number) - 1; i >= 0; i--) {
        int a = e.squares[i];
        if (IsSlider(tree.board[a]) && Direction[a][to] == dir) return 1;
    }
    return 0;
}

// A quick exchange guess from attacker counts and values alone. For example, a mover worth 300
// taking a man worth 100 gives d = -200 and d16 = -12, since the division truncates toward zero.
int EstimateCapture(const Tree& tree, Move move) {
    SyncAttacks(tree);
    const int from = MoveFrom(move), to = MoveTo(move), piece = MovePiece(move);
    const int captured = MoveCaptured(move), promo = MovePromotion(move);
    const int side = ColourOf(piece);
    // For en passant the taken pawn stands one rank behind `to`, so the attackers are read on that
    // square.
    const int target = (move & MoveEnPassant) ? (side == White ? to - 8 : to + 8) : to;
    const AttackEntry& defenders = tree.attackTable[side ^ 1][target];
    const AttackEntry& supporters = tree.attackTable[side][target];
    const int cap = captured ? PieceValue[captured] : 0;
    const int att = PieceValue[piece];
    const int d = cap - att, d16 = d / 16;

    // A promotion that nothing defends gains the taken man plus the new piece, less the pawn. A
    // defended one with no backing loses the pawn and scores one below its value.
    if (promo) {
        if (defenders.number == 0) return cap + PieceValue[promo] - att;
        int n = int(supporters.number) + HasXraySupporter(tree, side, from, to);
        if (n == 0) return -att - 1;
        if (n == 1) return cap > 0 ? d : -att / 16;
        return d16;
    }

    if (defenders.number == 0) return cap;
    // With one supporter the full difference stands when the capture pays for the mover, when the
    // mover is a knight, or when no slider backs it. A lone defender then trades on its own value.
    if (supporters.number == 1) {
        if (cap >= att || IsKnight(piece)) return d;
        if (!HasXraySupporter(tree, side, from, to)) return d;
        if (defenders.number == 1) {
            int w = PieceValue[tree.board[defenders.squares[0]]] + cap;
            return att <= w ? d16 : w - att;
        }
    } else if (defenders.number == 1) {
        int v = PieceValue[tree.board[defenders.squares[0]]];
        return att <= v ? cap : cap + v - att;
    }
    // The other cases trade against the cheapest defender: the mover costs att, and cap plus that
    // defender comes back.
    int least = PieceValue[tree.board[defenders.squares[0]]];
    for (uint32_t i = 1; i < defenders.number; i++) {
        int v = PieceValue[tree.board[defenders.squares[i]]];
        if (v < least) least = v;
    }
    int w = cap + least;
    return att <= w ? d16 : w - att;
}

namespace {

// Whether a slider of `side` that attacks `from` reaches on through it to
// `to`, now that `from` is empty (board after the move, tables before it).
bool ReachesThrough(const Tree& tree, int side, int from, int to) {
    const AttackEntry& e = tree.attackTable[side][from];
    if (!e.sliders) return false;
    const int line = LineIndex[from][to];
    if (line == 8) return false;
    for (uint32_t i = 0; i < e.number; i++) {
        const int a = e.squares[i];
        // Only a slider on the line of `from` and `to` counts. Every square strictly between them
        // must be empty on the board after the move.
        if (!IsSlider(tree.board[a]) || LineIndex[a][from] != line) continue;
        for (int s = from + Direction[from][to]; s != to; s += Direction[from][to])
            if (tree.board[s]) return false;
        return true;  // at most one slider runs on along the line
    }
    return false;
}

}  // namespace

// Attacks on `to` change only by lines opening through the emptied `from`,
// and the mover no longer defends its own square.
bool HangsAfterPendingMove(const Tree& tree, int side, int from, int to) {
    // With no attacker on `to` and no line opened through `from`, the man is not attacked. A
    // defender on any square other than `from` means it is defended.
    if (tree.attackTable[side][to].number == 0 && !ReachesThrough(tree, side, from, to)) return false;
    const AttackEntry& d = tree.attackTable[side ^ 1][to];
    for (uint32_t i = 0; i < d.number; i++)
        if (d.squares[i] != from) return false;
    return !ReachesThrough(tree, side ^ 1, from, to);
}

}  // namespace board
