// A UCI engine run as a child process over two pipes.
#include "uci_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace tools {

// Wall-clock seconds with microsecond resolution; the read and shutdown methods measure their
// deadlines against it.
double NowSeconds() {
    timeval tv;
    gettimeofday(&tv, nullptr);
    return double(tv.tv_sec) + double(tv.tv_usec) / 1e6;
}

bool EngineProcess::Start(const std::string& command, const std::string& errorPath, const std::string& workDir) {
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) return false;
    pid = fork();
    // In the child, the pipe ends are wired to standard input and output. The shell then runs the
    // command under exec, so the engine replaces the shell and `pid` is the engine's own.
    if (pid == 0) {
        dup2(toChild[0], 0);
        dup2(fromChild[1], 1);
        int errors = errorPath.empty() ? open("/dev/null", O_WRONLY)
                                       : open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (errors >= 0) dup2(errors, 2);
        // An unusable working directory ends the child with 127, the same code as a failed exec.
        if (!workDir.empty() && chdir(workDir.c_str()) != 0) _exit(127);
        close(toChild[1]);
        close(fromChild[0]);
        execl("/bin/sh", "sh", "-c", ("exec " + command).c_str(), (char*)nullptr);
        _exit(127);
    }
    // The parent closes the ends it does not use, so a read from `output` sees end of file once
    // the child is gone.
    close(toChild[0]);
    close(fromChild[1]);
    input = toChild[1];
    output = fromChild[0];
    alive = true;
    return true;
}

void EngineProcess::Send(const std::string& line) {
    if (!alive) return;
    std::string text = line + "\n";
    // A short or failed write marks the engine gone, and every later Send does nothing.
    if (write(input, text.data(), text.size()) != ssize_t(text.size())) alive = false;
}

bool EngineProcess::ReadLine(std::string& line, double timeoutSeconds) {
    double deadline = NowSeconds() + timeoutSeconds;
    for (;;) {
        // Lines already buffered are handed out before `alive` is checked, so they still come back
        // after the engine has gone.
        size_t nl = buffer.find('\n');
        if (nl != std::string::npos) {
            line = buffer.substr(0, nl);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            buffer.erase(0, nl + 1);
            return true;
        }
        double left = deadline - NowSeconds();
        if (!alive) return false;
        // A time-out of zero still takes what is already there.
        pollfd fd{output, POLLIN, 0};
        // Milliseconds are rounded up by one, so 0.0004 s left polls for 1 ms. A spent deadline
        // polls with zero.
        int r = poll(&fd, 1, left > 0 ? int(left * 1000) + 1 : 0);
        // False only when nothing is ready and the deadline has passed.
        if (r <= 0 && left <= 0) return false;
        if (r > 0) {
            char chunk[4096];
            ssize_t n = read(output, chunk, sizeof chunk);
            // Zero is end of file and negative is an error; either marks the engine gone.
            if (n <= 0) {
                alive = false;
                return false;
            }
            buffer.append(chunk, size_t(n));
        }
    }
}

bool EngineProcess::WaitFor(const std::string& prefix, double timeoutSeconds, std::string* found) {
    std::string line;
    double deadline = NowSeconds() + timeoutSeconds;
    // Every read gets only what remains of one shared deadline, so `timeoutSeconds` bounds the
    // whole wait.
    while (ReadLine(line, deadline - NowSeconds())) {
        if (line.compare(0, 5, "info ") == 0) {
            size_t at = line.find(" depth ");
            // "info depth 12 nodes 500" stores 12.
            if (at != std::string::npos) lastDepth = std::atoi(line.c_str() + at + 7);
        }
        if (line.compare(0, prefix.size(), prefix) == 0) {
            if (found) *found = line;
            return true;
        }
    }
    return false;
}

void EngineProcess::Stop() {
    if (pid <= 0) return;
    Send("quit");
    close(input);
    double deadline = NowSeconds() + 2;
    int status;
    // Checks every 10 ms without blocking. After the deadline it sends SIGKILL and reaps the
    // child.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (NowSeconds() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        usleep(10000);
    }
    close(output);
    pid = -1;
    alive = false;
}

int EngineProcess::Quit(double timeoutSeconds) {
    if (pid <= 0) return -1;
    Send("quit");
    close(input);
    double deadline = NowSeconds() + timeoutSeconds;
    int status = 0;
    bool killed = false;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (NowSeconds() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            killed = true;
            break;
        }
        usleep(10000);
    }
    close(output);
    pid = -1;
    alive = false;
    // A normal exit gives its status. A signal death or a forced kill gives -1.
    return !killed && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace tools
