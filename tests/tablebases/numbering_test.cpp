// The numbering against what is published about the files of this format:
// the entries of all 3- to 5-men tables together, and the parts of every
// six-men table side. A split side has 1 + entries x entry bytes div 2^31
// parts, so each count pins the side's entries to within 2^31 / entry bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tablebases/tbtables.h"

using namespace tablebases;

namespace {

// Published part counts for one split six-men table, one count per side to move.
struct PublishedParts {
    const char* name;
    // Only `white` is read for a symmetric table, because its black side is never visited below.
    int white, black;   // black 0: a symmetric table, white to move only
};

// Every split six-men table; every other six-men side is one file.
constexpr PublishedParts Split[] = {
    {"krnkbn", 6, 6}, {"krbkbn", 3, 3}, {"kqnkrn", 3, 3}, {"kqnkrb", 3, 3}, {"kqbkrn", 3, 3}, {"kqbkrb", 3, 3},
    {"knpkpp", 5, 5}, {"knpknp", 7, 0}, {"knnknp", 8, 8}, {"kbpkpp", 5, 5}, {"kbpknp", 13, 13}, {"kbpknn", 8, 8},
    {"kbpkbp", 7, 0}, {"kbnkpp", 7, 6}, {"kbnknp", 16, 16}, {"kbnkbp", 8, 8}, {"kbbknp", 9, 8}, {"kbbkbp", 5, 4},
    {"krpkpp", 5, 5}, {"krpknp", 13, 13}, {"krpknn", 8, 8}, {"krpkbp", 13, 13}, {"krpkbn", 16, 16},
    {"krpkbb", 8, 9}, {"krpkrp", 7, 0}, {"krnkpp", 7, 6}, {"krnknp", 16, 16}, {"krnkbp", 16, 16}, {"krnkrp", 8, 8},
    {"krbkpp", 7, 6}, {"krbknp", 17, 16}, {"krbkbp", 9, 8}, {"krbkrp", 9, 8}, {"krrknp", 9, 8}, {"krrkbp", 5, 4},
    {"krrkrp", 5, 4}, {"kqpkpp", 5, 5}, {"kqpknp", 6, 7}, {"kqpknn", 4, 4}, {"kqpkbp", 6, 7}, {"kqpkbn", 8, 8},
    {"kqpkbb", 4, 5}, {"kqpkrp", 6, 7}, {"kqpkrn", 8, 8}, {"kqpkrb", 15, 17}, {"kqpkrr", 8, 9}, {"kqpkqp", 12, 0},
    {"kqnkpp", 6, 6}, {"kqnknp", 8, 8}, {"kqnkbp", 8, 8}, {"kqnkrp", 8, 8}, {"kqnkqp", 16, 15}, {"kqbkpp", 4, 3},
    {"kqbknp", 8, 8}, {"kqbkbp", 8, 8}, {"kqbkrp", 8, 8}, {"kqbkqp", 16, 15}, {"kqrkpp", 4, 3}, {"kqrknp", 8, 8},
    {"kqrkbp", 8, 8}, {"kqrkrp", 8, 8}, {"kqrkqp", 16, 15}, {"kqqknp", 4, 4}, {"kqqkbp", 4, 4}, {"kqqkrp", 4, 4},
    {"kqqkqp", 4, 4}, {"kqbnkq", 3, 3}, {"knppkp", 5, 5}, {"knnpkp", 3, 4}, {"kbppkp", 5, 5}, {"kbnpkp", 13, 13},
    {"kbnnkp", 4, 5}, {"kbbpkp", 7, 7}, {"kbbnkp", 4, 5}, {"krppkp", 5, 5}, {"krnpkp", 12, 13}, {"krnnkp", 4, 5},
    {"krbpkp", 13, 13}, {"krbnkp", 8, 9}, {"krbbkp", 5, 5}, {"krrpkp", 7, 7}, {"krrnkp", 4, 5}, {"krrbkp", 5, 5},
    {"kqppkp", 5, 5}, {"kqnpkp", 12, 13}, {"kqnnkp", 4, 5}, {"kqbpkp", 12, 13}, {"kqbnkp", 8, 9}, {"kqbbkp", 4, 5},
    {"kqrpkp", 6, 7}, {"kqrnkp", 8, 9}, {"kqrbkp", 8, 9}, {"kqrrkp", 4, 5}, {"kqqpkp", 3, 4}, {"kqqnkp", 4, 5},
    {"kqqbkp", 4, 5}, {"kqqrkp", 4, 5}, {"knppkn", 3, 4}, {"knnpkn", 4, 5}, {"kbppkn", 3, 4}, {"kbnpkn", 8, 9},
    {"kbbpkn", 4, 5}, {"krppkn", 3, 4}, {"krnpkn", 8, 9}, {"krbpkn", 8, 9}, {"krrpkn", 4, 5}, {"kqppkn", 3, 4},
    {"kqnpkn", 8, 9}, {"kqbpkn", 8, 9}, {"kqrpkn", 8, 9}, {"kqqpkn", 4, 5}, {"knppkb", 3, 4}, {"knnpkb", 4, 5},
    {"kbppkb", 3, 4}, {"kbnpkb", 8, 9}, {"kbbpkb", 4, 5}, {"krppkb", 3, 4}, {"krnpkb", 8, 9}, {"krbpkb", 8, 9},
    {"krrpkb", 4, 5}, {"kqppkb", 3, 4}, {"kqnpkb", 8, 9}, {"kqbpkb", 8, 9}, {"kqrpkb", 8, 9}, {"kqqpkb", 4, 5},
    {"knppkr", 3, 4}, {"knnpkr", 4, 5}, {"kbppkr", 6, 7}, {"kbnpkr", 16, 17}, {"kbbpkr", 8, 9}, {"krppkr", 3, 4},
    {"krnpkr", 8, 9}, {"krbpkr", 8, 9}, {"krrpkr", 4, 5}, {"kqppkr", 3, 4}, {"kqnpkr", 8, 9}, {"kqbpkr", 8, 9},
    {"kqrpkr", 8, 9}, {"kqqpkr", 4, 5}, {"knppkq", 6, 7}, {"knnpkq", 4, 4}, {"kbppkq", 6, 7}, {"kbnpkq", 16, 16},
    {"kbbpkq", 8, 8}, {"krppkq", 6, 7}, {"krnpkq", 15, 16}, {"krbpkq", 16, 16}, {"krrpkq", 8, 8}, {"kqppkq", 6, 7},
    {"kqnpkq", 15, 16}, {"kqbpkq", 15, 16}, {"kqrpkq", 15, 16}, {"kqqpkq", 4, 4},
};

// Fills TbDescriptors once for the whole suite, before either test reads a descriptor or asks
// CTbParts for a count.
class TbNumberingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { VInitTbDescriptors(); }
};

}  // namespace

TEST_F(TbNumberingTest, ThreeToFiveMenTablesHoldThePublishedTotal) {
    // 30.6 x 10^9 entries, a symmetric table's one file counted once.
    uint64_t total = 0;
    // Indexes 1 to 145 are taken as the 3- to 5-men tables; the next test starts its six-men range
    // at 146.
    for (int i = 1; i <= 145; i++) {
        const TbDescriptor& d = TbDescriptors[i];
        // A symmetric table adds only its white entries, since its one file serves both sides.
        total += d.entriesW + ((d.flags & TbSymmetric) ? 0 : d.entriesB);
    }
    // The window is 30.55 to 30.65 x 10^9, so the sum must round to the published 30.6 x 10^9.
    EXPECT_GE(total, 30550000000ull);
    EXPECT_LT(total, 30650000000ull);
}

// Each six-men table must carry TbSplit exactly when it appears in Split, and each side must have
// that entry's part count, or a single part when it is absent.
TEST_F(TbNumberingTest, SixMenSidesHaveThePublishedPartCounts) {
    int sides = 0, matched = 0;
    for (int i = 146; i <= TableCount; i++) {
        const TbDescriptor& d = TbDescriptors[i];
        const PublishedParts* published = nullptr;
        // A linear search by name; a table missing from Split keeps `published` null and so
        // expects one part per side.
        for (const PublishedParts& p : Split)
            if (std::strcmp(p.name, d.name) == 0) published = &p;
        const bool symmetric = (d.flags & TbSymmetric) != 0;
        EXPECT_EQ((d.flags & TbSplit) != 0, published != nullptr) << d.name;
        // A symmetric table is checked for white to move only, so its `black` field of 0 is never
        // compared.
        for (int side = 0; side < (symmetric ? 1 : 2); side++) {
            // For example, kbnknp's white side wants 16 parts, so its entries times entry bytes
            // must lie between 15 x 2^31 and 16 x 2^31.
            const int want = published ? (side == 0 ? published->white : published->black) : 1;
            sides++;
            // Matches are tallied as well as asserted, so that the final check reports the totals
            // in one line.
            matched += CTbParts(i, side) == want;
            EXPECT_EQ(CTbParts(i, side), want) << d.name << (side ? ".nbb" : ".nbw");
        }
    }
    // A count other than 575 means tables were added or lost in the range, or their symmetric
    // flags changed.
    EXPECT_EQ(sides, 575);
    EXPECT_EQ(matched, 575);
}
