/*
 * Audits a tablebase directory through the engine's own probing code, in three ways. CheckSet
 * registers the set and times the engine's usability test for each registered side. TamperSet
 * builds a scratch copy of a plain set out of symbolic links, replaces one side's file with random
 * bytes or with shuffled entries, registers the copy again, and reports whether that side was
 * dropped. VerifyFiles decodes every block of each compressed file twice, once whole and once in
 * two prefix steps, and compares the results. Registration and the output sink are global: each
 * function closes all tables before registering its own, and CheckSet and TamperSet install the
 * message counter and remove it at the end.
 */
#include "tbgen/audit.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/platform.h"
#include "tablebases/tbdecode.h"
#include "tablebases/tbprobe.h"
#include "tablebases/tbtables.h"

namespace tbgen {

using namespace tablebases;

namespace {

// A table number and a side, 0 or 1, printed as "nbw" and "nbb".
struct SideRef {
    int iTb;
    int side;
};

// Listed in table number order, side 0 before side 1.
std::vector<SideRef> RegisteredSides() {
    std::vector<SideRef> out;
    for (int i = 1; i <= TableCount; i++)
        for (int side = 0; side < 2; side++)
            if (FTbSideRegistered(i, side)) out.push_back({i, side});
    return out;
}

// Messages the check sends to the host, counted instead of printed.
int messages = 0;
// Only messages containing "does not match" are counted; other text the engine sends here raises
// no count.
void CountMessage(const char* text) { messages += std::strstr(text, "does not match") != nullptr; }

// Leaves out names starting with '.', which drops "." and ".." as well as hidden files; an
// unopenable directory gives an empty list.
std::vector<std::string> FilesOf(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

// Reads in 64 KiB chunks and fails on a read error; `bytes` is cleared only once the file is open.
bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    bytes.clear();
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The fclose result is checked too, since a failure to flush buffered data shows up only
    // there.
    return std::fclose(f) == 0 && ok;
}

}  // namespace

// Returns -1 when nothing registers, otherwise the number of sides the engine declined to use.
int CheckSet(const std::string& dir, int cacheMb) {
    VTbCloseAll();
    if (IInitializeTb(dir.c_str(), cacheMb) == 0) return -1;
    messages = 0;
    // The sink is installed after registration, so only messages produced during the usability
    // checks are counted.
    core::SetOutputSink(CountMessage);
    int dropped = 0, samples = 0;
    double total = 0, worst = 0;
    std::vector<SideRef> sides = RegisteredSides();
    // Fewer men first, then fewer pawns: captures and promotions lead to
    // sides checked before, so each time is the side's own.
    auto order = [](const SideRef& s) {
        const char* name = TbDescriptors[s.iTb].name;
        // For example, kqkp sorts at 16*4+1 = 65 and krpkr at 16*5+1 = 81. A name holds fewer than
        // 16 pawns, so more men always sorts later.
        return 16 * int(std::strlen(name)) + int(std::count(name, name + std::strlen(name), 'p'));
    };
    // A stable sort keeps table order among equal keys, so the output order is the same on every
    // run.
    std::stable_sort(sides.begin(), sides.end(),
                     [&](const SideRef& a, const SideRef& b) { return order(a) < order(b); });
    for (const SideRef& s : sides) {
        const auto start = std::chrono::steady_clock::now();
        const bool usable = FTbSideUsable(s.iTb, s.side);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        total += ms;
        worst = std::max(worst, ms);
        dropped += !usable;
        std::printf("%-8s %s %7.2f ms %2d samples %s\n", TbDescriptors[s.iTb].name, s.side ? "nbb" : "nbw", ms,
                    CTbSamplesAgreed(s.iTb, s.side), usable ? "used" : "dropped");
        samples += CTbSamplesAgreed(s.iTb, s.side);
    }
    core::SetOutputSink(nullptr);
    std::printf("sides %zu, dropped %d, messages %d, samples %d, slowest %.2f ms\n", sides.size(), dropped, messages,
                samples, worst);
    // The guard avoids dividing by zero when no side is registered.
    std::printf("ms per side %.2f\n", sides.empty() ? 0.0 : total / double(sides.size()));
    return dropped;
}

// Returns false when nothing usable can be set up or a file step fails; otherwise it prints the
// counts and returns true.
bool TamperSet(const std::string& dir, int trials, uint32_t seed) {
    VTbCloseAll();
    if (IInitializeTb(dir.c_str(), 1) == 0) return false;
    std::vector<SideRef> sides;
    for (const SideRef& s : RegisteredSides()) {
        char name[1024];
        // Only registered sides with a readable uncompressed file in a single part qualify, so one
        // whole file can be rewritten.
        if (FTbFileName(name, sizeof name, dir.c_str(), s.iTb, s.side, 0, false) && access(name, R_OK) == 0 &&
            CTbParts(s.iTb, s.side) == 1)
            sides.push_back(s);
    }
    // Closed again, so each trial's registration of the scratch directory starts empty.
    VTbCloseAll();
    if (sides.empty()) {
        std::fprintf(stderr, "tablebases: no plain table sides in %s\n", dir.c_str());
        return false;
    }
    char scratchName[] = "/tmp/kestrion-tamper-XXXXXX";
    // mkdtemp replaces the X's with a unique name and creates the directory.
    if (!mkdtemp(scratchName)) return false;
    const std::string scratch = scratchName;
    std::string absolute = dir;
    // Link targets need an absolute path, because a relative symlink target is resolved from the
    // link's own directory.
    if (dir[0] != '/') {
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd)) return false;
        absolute = std::string(cwd) + "/" + dir;
    }
    const std::vector<std::string> files = FilesOf(dir);

    std::mt19937_64 rng(seed);
    // These arrays are indexed by kind: 0 for random bytes, 1 for shuffled entries.
    int dropped[2] = {0, 0};
    int said[2] = {0, 0};
    int unchanged[2] = {0, 0};   // kept sides whose every distance is as it was
    core::SetOutputSink(CountMessage);
    for (int kind = 0; kind < 2; kind++)
        for (int trial = 0; trial < trials; trial++) {
            const SideRef s = sides[rng() % sides.size()];
            char target[1024], source[1024];
            FTbFileName(target, sizeof target, scratch.c_str(), s.iTb, s.side, 0, false);
            FTbFileName(source, sizeof source, dir.c_str(), s.iTb, s.side, 0, false);
            // Each trial rebuilds the scratch set: it links every file except the chosen side's
            // file, which is written below as a real file.
            for (const std::string& f : files) {
                const std::string link = scratch + "/" + f;
                if (link != target && symlink((absolute + "/" + f).c_str(), link.c_str()) != 0) return false;
            }
            std::vector<uint8_t> bytes;
            if (!ReadFile(source, bytes)) return false;
            if (kind == 0) {
                // Each byte takes the low 8 bits of one rng() output.
                for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
            } else {
                // Whole entries change places: every value stays one the table holds.
                const size_t width = (TbDescriptors[s.iTb].flags & TbWideEntries) ? 2 : 1;
                const size_t n = bytes.size() / width;
                // Fisher–Yates shuffle: i runs from n-1 down to 1, and j is drawn from 0 to i.
                for (size_t i = n - 1; i > 0; i--) {
                    const size_t j = static_cast<size_t>(rng() % (i + 1));
                    for (size_t k = 0; k < width; k++) std::swap(bytes[i * width + k], bytes[j * width + k]);
                }
            }
            if (!WriteBytes(target, bytes)) return false;
            messages = 0;
            IInitializeTb(scratch.c_str(), 1);
            // A side counts as kept only if it is still registered and the engine finds it usable.
            const bool usable = FTbSideUsable(s.iTb, s.side) && FTbSideRegistered(s.iTb, s.side);
            dropped[kind] += !usable;
            if (usable) {
                // What a kept side gets wrong: entries whose distance changed.
                std::vector<uint8_t> original;
                // The original is read again from the untouched source file.
                ReadFile(source, original);
                const bool wide = (TbDescriptors[s.iTb].flags & TbWideEntries) != 0;
                const size_t n = original.size() / (wide ? 2 : 1);
                size_t changed = 0;
                for (size_t e = 0; e < n; e++) {
                    auto value = [&](const std::vector<uint8_t>& v) {
                        // Wide entries are signed 16-bit little-endian values, so the bytes 0x34
                        // 0x12 read as 0x1234; narrow entries go through TbMapByte.
                        return wide ? int(int16_t(uint16_t(v[2 * e] | v[2 * e + 1] << 8)))
                                    : TbMapByte(static_cast<int8_t>(v[e]));
                    };
                    // Distances are compared rather than raw values, so an entry swapped for one
                    // with the same distance does not count as changed.
                    changed += TbDistance(value(original)) != TbDistance(value(bytes));
                }
                // This is counted for both kinds, but only the shuffled count is printed.
                unchanged[kind] += changed == 0;
                std::printf("kept: %s %s %s, %.3f%% of its entries changed\n", kind ? "shuffled" : "random",
                            TbDescriptors[s.iTb].name, s.side ? "nbb" : "nbw", 100.0 * double(changed) / double(n));
            }
            // messages is reset before each registration, so `said` sums the per-trial counts.
            said[kind] += messages;
            VTbCloseAll();
            // The scratch directory, links and the tampered file alike, is emptied only after the
            // tables are closed.
            for (const std::string& f : FilesOf(scratch)) std::remove((scratch + "/" + f).c_str());
        }
    core::SetOutputSink(nullptr);
    rmdir(scratch.c_str());
    std::printf("random bytes: %d of %d sides dropped (%d messages)\n", dropped[0], trials, said[0]);
    std::printf("shuffled entries: %d of %d sides dropped (%d messages), %d of the kept with no distance changed\n",
                dropped[1], trials, said[1], unchanged[1]);
    // The share is taken over both kinds together, 2 × trials attempts.
    std::printf("dropped share %.3f\n", double(dropped[0] + dropped[1]) / (2.0 * trials));
    return true;
}

// Returns -1 when the directory cannot be opened or holds no .emd file; otherwise it returns
// refused headers plus faulty blocks.
long VerifyFiles(const std::string& dir, uint32_t seed) {
    DIR* d = opendir(dir.c_str());
    if (!d) return -1;
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        // Requiring more than 4 characters leaves out a file named just ".emd".
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".emd") == 0) names.push_back(name);
    }
    closedir(d);
    // Sorting fixes the file order, so the seeded split points fall on the same blocks every run.
    std::sort(names.begin(), names.end());
    if (names.empty()) return -1;
    std::mt19937 random(seed);
    // Both decodes share one compressed buffer but write to separate output buffers, so their
    // bytes can be compared.
    std::vector<uint8_t> comp(CompBufferBytes), whole(DecodeBufferBytes), pieces(DecodeBufferBytes);
    const bool terminal = isatty(STDERR_FILENO) != 0;
    long blocks = 0, bad = 0;
    for (size_t f = 0; f < names.size(); f++) {
        const std::string path = dir + "/" + names[f];
        if (terminal) std::fprintf(stderr, "\r%zu/%zu %-20s", f + 1, names.size(), names[f].c_str());
        FILE* file = std::fopen(path.c_str(), "rb");
        decode_info* info = nullptr;
        // A file that cannot be opened is reported like a read error.
        const int err = file ? comp_open_file(&info, file, 1) : CompErrRead;
        if (err) {
            std::printf("%s: header refused (error %d)\n", names[f].c_str(), err);
            bad++;
            if (file) std::fclose(file);
            continue;
        }
        long fileBad = 0;
        for (uint32_t b = 0; b < comp_block_count(info); b++) {
            const uint32_t size = comp_block_size(info, b);
            decode_block one, two;
            comp_init_block(&one, comp.data(), whole.data());
            bool ok = comp_read_block(&one, info, file, b) == CompOk;
            comp_init_block(&two, comp.data(), pieces.data());
            // The split point lies between 1 and size; a 4096-byte block splits somewhere from 1
            // to 4096.
            const uint32_t split = 1 + static_cast<uint32_t>(random() % size);
            // The first prefix call must give at least `split` bytes. The second continues on the
            // same block state `two` and must reach exactly `size`.
            ok = ok && comp_read_block_prefix(&two, info, file, b, split) == CompOk && two.decoded >= split;
            ok = ok && comp_read_block_prefix(&two, info, file, b, size) == CompOk && two.decoded == size;
            // Decoding in two steps must give the same bytes as decoding the block whole.
            ok = ok && std::memcmp(whole.data(), pieces.data(), size) == 0;
            fileBad += !ok;
        }
        blocks += comp_block_count(info);
        if (fileBad) std::printf("%s: %ld of %u blocks with faults\n", names[f].c_str(), fileBad, comp_block_count(info));
        bad += fileBad;
        comp_close_file(info);
        std::fclose(file);
    }
    if (terminal) std::fprintf(stderr, "\r%40s\r", "");
    std::printf("files %zu, blocks %ld, blocks with faults %ld\n", names.size(), blocks, bad);
    return bad;
}

}  // namespace tbgen
