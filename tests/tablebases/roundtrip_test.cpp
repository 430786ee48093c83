// Compressor and reader together: what goes in comes out, block by block,
// and no corruption of a written file gets past the reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "codec_support.h"
#include "tablebases/format.h"
#include "tablebases/tbdecode.h"
#include "tbgen/tbencode.h"

using namespace tablebases;

namespace {

// Builds reproducible test data of the named kind from `seed`; any kind not named in the chain,
// such as "mate", takes the last branch. The generator only advances for kinds that draw from it,
// and "sparse" draws twice for each byte it keeps.
std::vector<uint8_t> Sample(const std::string& kind, size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(size);
    for (size_t i = 0; i < size; i++) {
        // "periodic" repeats every 48 bytes and adds one to every byte for each further 3072
        // bytes, e.g. i = 3073 gives (1 * 3) + 1 = 4; "mixed" is zeros for its first quarter and
        // random after it.
        if (kind == "zeros") v[i] = 0;
        else if (kind == "random") v[i] = static_cast<uint8_t>(rng());
        else if (kind == "periodic") v[i] = static_cast<uint8_t>((i % 48) * 3 + (i / 3072));
        // Too many tokens to keep them all: the later blocks are parsed twice.
        else if (kind == "mixed") v[i] = i < size / 4 ? 0 : static_cast<uint8_t>(rng());
        else if (kind == "sparse") v[i] = rng() % 16 == 0 ? static_cast<uint8_t>(rng() % 5) : 0;
        // Distance-to-mate-like: long runs of a few values with noise.
        else v[i] = static_cast<uint8_t>(((i / 64) % 7 == 0 ? 0 : 100 + (i / 512) % 30) + (rng() % 50 == 0 ? 1 : 0));
    }
    return v;
}

}  // namespace

// Every kind at every size: one byte, a few bytes, just under, at and just over one block, several
// blocks with a tail, and forty full blocks.
TEST(CompRoundTrip, VariedDataAndSizes) {
    const std::string kinds[] = {"zeros", "random", "periodic", "sparse", "mate", "mixed"};
    const size_t sizes[] = {1, 2, 100, BlockSize - 1, BlockSize, BlockSize + 1, 5 * BlockSize + 77, 40 * BlockSize};
    // The seed moves on for each pair, so the 6 kinds times 8 sizes use seeds 1 to 48 and no two
    // cases share data.
    uint32_t seed = 1;
    for (const auto& kind : kinds)
        for (size_t size : sizes) {
            const auto data = Sample(kind, size, seed++);
            std::vector<uint8_t> image, out;
            ASSERT_TRUE(comp_encode_buffer(data.data(), data.size(), image));
            // CRC checking on: the writer's per-block CRCs must be right too.
            ASSERT_EQ(tbtest::DecodeAll(image, out, 1), 0) << kind << " " << size;
            EXPECT_TRUE(out == data) << kind << " " << size;
            // Compression floors: forty zero blocks must pack below 0.8 of one block, since size /
            // 50 is 2% of the input.
            if (kind == "zeros" && size >= BlockSize) {
                EXPECT_LT(image.size(), size / 50) << size;
            }
            if (kind == "mate" && size >= 5 * BlockSize) {
                EXPECT_LT(image.size(), size / 3) << size;
            }
        }
    std::vector<uint8_t> image;
    // A null buffer of length zero is refused rather than written as an empty image.
    EXPECT_FALSE(comp_encode_buffer(nullptr, 0, image));
}

TEST(CompRoundTrip, BlocksDecodedInPiecesMatchTheInput) {
    // Each resumption starts mid-byte and after a match whose source lies in
    // bytes decoded by an earlier call.
    for (const std::string kind : {"mate", "sparse", "periodic"}) {
        // Four full blocks and a 300-byte tail, so the final block is shorter than the rest.
        const auto data = Sample(kind, 4 * BlockSize + 300, 17);
        std::vector<uint8_t> image;
        ASSERT_TRUE(comp_encode_buffer(data.data(), data.size(), image));
        tbtest::TempFile tmp(image);
        ASSERT_NE(tmp.file, nullptr);
        decode_info* info = nullptr;
        // The reader is opened with CRC checks on and owns `info` until comp_close_file.
        ASSERT_EQ(comp_open_file(&info, tmp.file, 1), 0);
        std::vector<uint8_t> comp(CompBufferBytes), orig(DecodeBufferBytes);
        // One generator serves every block and step size, so the sizes asked for differ from pass
        // to pass.
        std::mt19937 rng(23);
        for (uint32_t b = 0; b < comp_block_count(info); b++) {
            for (uint32_t maxStep : {1u, 40u, 3000u}) {
                decode_block block;
                // The 0xA5 fill wipes the previous pass's output, so stale bytes cannot stand in
                // for a wrong decode.
                std::fill(orig.begin(), orig.end(), uint8_t(0xA5));
                comp_init_block(&block, comp.data(), orig.data());
                const uint32_t size = comp_block_size(info, b);
                int calls = 0;
                // The call cap turns a decoder that stops making progress into a failed check at
                // the end of the loop instead of a hang.
                while (block.decoded < size && calls < 20000) {
                    const uint32_t before = block.decoded;
                    // Each request reaches at least one byte past what is decoded: with 100 bytes
                    // done and maxStep 40, `need` falls between 101 and 140.
                    const uint32_t need = before + 1 + static_cast<uint32_t>(rng() % maxStep);
                    // The last call completes the block and checks its decoded CRC.
                    ASSERT_EQ(comp_read_block_prefix(&block, info, tmp.file, b, need), 0) << kind << " " << b;
                    // The reader may decode beyond the request but never stops short of it, except
                    // at the end of the block.
                    ASSERT_GE(block.decoded, std::min(need, size));
                    calls++;
                }
                ASSERT_EQ(block.decoded, size);
                EXPECT_TRUE(std::equal(orig.begin(), orig.begin() + size, data.begin() + size_t(b) * BlockSize))
                    << kind << " block " << b << " steps up to " << maxStep;
            }
        }
        comp_close_file(info);
    }
}

TEST(CompRoundTrip, EveryCorruptionIsCaughtByTheCrcsAndNoneCrashes) {
    // Three blocks and a tail; the clean image must decode first, so every later failure comes
    // from the damage alone.
    const auto data = Sample("mate", 3 * BlockSize + 500, 99);
    std::vector<uint8_t> image, out;
    ASSERT_TRUE(comp_encode_buffer(data.data(), data.size(), image));
    ASSERT_EQ(tbtest::DecodeAll(image, out, 1), 0);
    std::mt19937 rng(5);
    // The gap between damaged bytes grows with the offset: every byte below 64 is hit, then every
    // second one, and so on.
    for (size_t at = 0; at < image.size(); at += 1 + at / 64) {
        auto bad = image;
        // XOR with 1 to 255 always changes the byte.
        bad[at] ^= static_cast<uint8_t>(1 + rng() % 255);
        EXPECT_NE(tbtest::DecodeAll(bad, out, 1), 0) << "byte " << at;
        tbtest::DecodeAll(bad, out, 0);   // without CRCs: anything but a crash
        // Even damaged input must never yield more bytes than were encoded.
        EXPECT_LE(out.size(), data.size());
    }
    // Truncations spaced more widely as the cut moves on; cut 0 is an empty image.
    for (size_t cut = 0; cut < image.size(); cut += 1 + cut / 16) {
        std::vector<uint8_t> part(image.begin(), image.begin() + static_cast<long>(cut));
        // A cut image is refused even with CRC checks off.
        EXPECT_NE(tbtest::DecodeAll(part, out, 0), 0) << "cut at " << cut;
    }
}

TEST(CompRoundTrip, GarbageBlocksBehindAValidHeader) {
    const auto data = Sample("sparse", 6 * BlockSize, 3);
    std::vector<uint8_t> image, out;
    ASSERT_TRUE(comp_encode_buffer(data.data(), data.size(), image));
    // Reads a big-endian 32-bit value from the header; every byte from that offset on is
    // overwritten while the header before it stays intact.
    const uint32_t h = (uint32_t(image[64]) << 24) | (uint32_t(image[65]) << 16) | (uint32_t(image[66]) << 8) | image[67];
    std::mt19937 rng(11);
    for (int round = 0; round < 200; round++) {
        auto bad = image;
        // Shifting by 0 to 23 bits takes a different slice of each random word in each round.
        for (size_t i = h; i < bad.size(); i++) bad[i] = static_cast<uint8_t>(rng() >> (round % 24));
        tbtest::DecodeAll(bad, out, 0);
        EXPECT_LE(out.size(), data.size());
    }
}

TEST(HuffmanEncodeLengths, LimitedLengthsStayComplete) {
    // Fibonacci weights would need codes as long as the alphabet.
    uint64_t freq[40];
    // Fibonacci counts: each symbol weighs the sum of the two before it.
    freq[0] = freq[1] = 1;
    for (int i = 2; i < 40; i++) freq[i] = freq[i - 1] + freq[i - 2];
    uint8_t len[40];
    // Forty symbols limited to 12 bits each.
    huffman_encode_lengths(freq, 40, 12, len);
    double kraft = 0;
    for (int i = 0; i < 40; i++) {
        EXPECT_GE(len[i], 1);
        EXPECT_LE(len[i], 12);
        kraft += std::ldexp(1.0, -len[i]);
    }
    // A Kraft sum of exactly one means the limited code is complete; sums of powers of two no
    // smaller than 2^-12 are exact in a double.
    EXPECT_DOUBLE_EQ(kraft, 1.0);
    huffman_decode* code = new huffman_decode;
    // The decoder's table builder must also accept the limited lengths.
    EXPECT_EQ(huffman_decode_create(code, len, 40, 8), 0);
    delete code;
}
