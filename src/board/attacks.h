// Attack tables, check and the exchange estimate.
#pragma once
#include "board/position.h"

namespace board {

void AddAttacks(AttackEntry* table, int square, int code, Tree& tree);
void RemoveAttacks(AttackEntry* table, int square, int code, Tree& tree);
inline int IsAttacked(const Tree& tree, int side, int square) {
    SyncAttacks(tree);
    return tree.attackTable[side][square].number > 0;
}
inline int KingSquare(const Tree& tree, int side) { return tree.pieces[side][0]; }
inline int InCheck(const Tree& tree, int side) {
    return IsAttacked(tree, side ^ 1, KingSquare(tree, side));
}
int CastlePathFree(int side, int queenSide, const uint8_t* boardSquares);
int OnCommonDiagonal(int a, int b);
int EstimateCapture(const Tree& tree, Move move);
// With the newest move's attack changes pending (`tree.pendingMove`, a normal
// move from `from` to `to`): whether the man on `to` stands attacked by `side`,
// the side to move after it, and undefended by the mover's side, read from the tables as they stood
// before the move, so the changes need not be applied to answer.
bool HangsAfterPendingMove(const Tree& tree, int side, int from, int to);

}  // namespace board
