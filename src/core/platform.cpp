/*
 * Implements the platform layer on POSIX. A zero-timeout select polls standard input, and a select
 * with no descriptors serves as the sleep. Now reads either gettimeofday or times(), chosen by
 * platform.cpuTime. Output goes to the installed sink, or to stdout with a flush after each line.
 * Each input line is read into one static buffer and passed to the line handler; end of input is
 * settled by the end-of-input handler, or else by ExitProcess, which runs the release handler
 * first. RandomNext seeds the generator with 1 if RandomSeed was never called.
 */
#include "core/platform.h"

#include <sys/select.h>
#include <sys/time.h>
#include <sys/times.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>


namespace core {

PlatformState platform;

namespace {

constexpr int LineSize = 4096;
char inputLine[LineSize];
// The 64 extra bytes hold the "info string " prefix and the newline around a full-length line;
// anything longer is cut by snprintf.
char messageBuffer[LineSize + 64];

// Lagged-Fibonacci style generator over 1279 words with four cursors.
constexpr int RandomSize = 1279;
uint32_t randomTable[RandomSize];
uint16_t randomNextIndex[RandomSize];
int cursorA, cursorB, cursorC, cursorD;
bool randomSeeded = false;

long ticksPerSecond = 0;

LineHandler lineHandler = nullptr;
OutputSink outputSink = nullptr;
ReleaseHandler releaseHandler = nullptr;
EndOfInputHandler endOfInputHandler = nullptr;

}  // namespace

int InputPending() {
    // Outside the analysis mode a closed input still reports 1, so the main loop calls
    // ReadAndDispatch again, and that call runs the end-of-input handling.
    if (platform.inputClosed) return platform.commandLineMode ? 0 : 1;
    fd_set readSet;
    FD_ZERO(&readSet);
    FD_SET(0, &readSet);
    timeval zero{0, 0};
    int result = select(1, &readSet, nullptr, nullptr, &zero);
    if (result < 0) ExitProcess(255);
    return result > 0 && FD_ISSET(0, &readSet) ? 1 : 0;
}

void SleepMs(int ms) {
    if (ms <= 0) return;
    timeval wait{ms / 1000, (ms % 1000) * 1000};
    select(0, nullptr, nullptr, nullptr, &wait);
}

// Both clocks keep only the low 32 bits of the millisecond count, so a reading wraps after about
// 49.7 days of wall or process time.
int32_t Now() {
    if (!platform.cpuTime) {
        timeval tv;
        gettimeofday(&tv, nullptr);
        int64_t ms = int64_t(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
        return int32_t(uint32_t(uint64_t(ms)));
    }
    // sysconf is asked only once; a failed or nonpositive answer falls back to 100 ticks a second.
    if (ticksPerSecond <= 0) {
        ticksPerSecond = sysconf(_SC_CLK_TCK);
        if (ticksPerSecond <= 0) ticksPerSecond = 100;
    }
    tms t;
    times(&t);
    // Children's user and system times are counted too; for example, 250 ticks at 100 a second
    // give 2500 ms.
    int64_t ticks = int64_t(t.tms_utime) + int64_t(t.tms_stime) + int64_t(t.tms_cutime) +
                    int64_t(t.tms_cstime);
    return int32_t(uint32_t(uint64_t(ticks * 1000 / ticksPerSecond)));
}

void SendLine(const char* text) {
    if (platform.commandLineMode) return;
    if (outputSink) {
        outputSink(text);
        return;
    }
    std::fputs(text, stdout);
    std::fflush(stdout);
}

void SendInfoString(const char* text) {
    std::snprintf(messageBuffer, sizeof messageBuffer, "info string %s\n", text);
    SendLine(messageBuffer);
}

// Only the first call has any effect. The table is filled by a linear congruential step, each slot
// is linked to the next one modulo 1279, and 100000 rounds mix the table before any number is
// drawn.
void RandomSeed(uint32_t seed) {
    if (randomSeeded) return;
    randomSeeded = true;
    randomTable[0] = seed;
    for (int i = 1; i < RandomSize; i++) randomTable[i] = randomTable[i - 1] * 69069u + 1u;
    for (int i = 0; i < RandomSize; i++) randomNextIndex[i] = uint16_t((i + 1) % RandomSize);
    // Each step moves all four cursors one slot along the ring, so they always stay 216, 299 and
    // 598 slots behind cursorA.
    cursorA = 1278;
    cursorB = 1062;
    cursorC = 979;
    cursorD = 680;
    for (int round = 0; round < 100000; round++) {
        cursorA = randomNextIndex[cursorA];
        cursorB = randomNextIndex[cursorB];
        cursorC = randomNextIndex[cursorC];
        cursorD = randomNextIndex[cursorD];
        randomTable[cursorA] ^= randomTable[cursorB] + randomTable[cursorC] + randomTable[cursorD];
    }
}

uint32_t RandomNext() {
    if (!randomSeeded) RandomSeed(1);
    cursorA = randomNextIndex[cursorA];
    cursorB = randomNextIndex[cursorB];
    cursorC = randomNextIndex[cursorC];
    cursorD = randomNextIndex[cursorD];
    // The sum of the three lagged words, xored with the old word at cursorA, both replaces that
    // word and is returned.
    uint32_t r = (randomTable[cursorB] + randomTable[cursorC] + randomTable[cursorD]) ^
                 randomTable[cursorA];
    randomTable[cursorA] = r;
    return r;
}

void StripLineEnd(char* text) {
    size_t length = std::strlen(text);
    // The newline is removed before the carriage return, so both "\n" and "\r\n" endings go, as
    // does a lone final "\r".
    if (length > 0 && text[length - 1] == '\n') text[--length] = 0;
    if (length > 0 && text[length - 1] == '\r') text[--length] = 0;
}

void ReadAndDispatch() {
    if (platform.inputClosed || !std::fgets(inputLine, LineSize, stdin)) {
        // The analysis mode needs no input: a closed standard input (a script,
        // /dev/null) must not cut its one search short. In the UCI loop a
        // script piped in must still get every answer it asked for.
        platform.inputClosed = 1;
        if (platform.commandLineMode) return;
        if (endOfInputHandler && endOfInputHandler()) return;
        ExitProcess(255);
    }
    size_t length = std::strlen(inputLine);
    // A full buffer without a newline means fgets stopped mid-line. A line of exactly 4095
    // characters only has its newline consumed here.
    if (length == LineSize - 1 && inputLine[length - 1] != '\n') {
        // Overlong line: its tail must not run as a command of its own.
        int c;
        while ((c = std::fgetc(stdin)) != EOF && c != '\n') {
        }
    }
    StripLineEnd(inputLine);
    if (lineHandler) lineHandler(inputLine);
}

void SetLineHandler(LineHandler handler) { lineHandler = handler; }
void SetOutputSink(OutputSink sink) { outputSink = sink; }
void SetReleaseHandler(ReleaseHandler handler) { releaseHandler = handler; }
void SetEndOfInputHandler(EndOfInputHandler handler) { endOfInputHandler = handler; }

void ExitProcess(int status) {
    // The installed release routine runs before the flush and exit, even when the process ends
    // from inside a poll or a read.
    if (releaseHandler) releaseHandler();
    std::fflush(stdout);
    std::exit(status);
}

}  // namespace core
