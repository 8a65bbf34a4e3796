// measure OUT COMMAND [ARGS...]: runs COMMAND, then writes "<wall seconds>
// <CPU seconds, user and system> <max RSS in KiB> <bytes read>" to OUT:
// /usr/bin/time's %e, %U + %S and %M, to the millisecond, and the bytes the
// command asked of read calls (rchar of /proc/PID/io: page-cache hits count
// too, so a scan of a cached image is measured the same as a cold one).
// Used by carve_bench.sh and image_bench.sh.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: measure OUT COMMAND [ARGS...]\n");
        return 2;
    }
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid < 0) return 2;
    if (pid == 0) {
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    // Read the child's I/O counters while it is a zombie, before reaping it.
    siginfo_t info{};
    if (waitid(P_PID, (id_t)pid, &info, WEXITED | WNOWAIT) < 0) return 2;
    unsigned long long rchar = 0;
    if (FILE* io = std::fopen(("/proc/" + std::to_string(pid) + "/io").c_str(), "r")) {
        char line[128];
        while (std::fgets(line, sizeof line, io))
            if (std::strncmp(line, "rchar:", 6) == 0) rchar = std::strtoull(line + 6, nullptr, 10);
        std::fclose(io);
    }
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) < 0) return 2;
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    FILE* out = std::fopen(argv[1], "w");
    if (!out) return 2;
    double cpu = (double)usage.ru_utime.tv_sec + (double)usage.ru_utime.tv_usec / 1e6 +
                 (double)usage.ru_stime.tv_sec + (double)usage.ru_stime.tv_usec / 1e6;
    std::fprintf(out, "%.3f %.3f %ld %llu\n", secs, cpu, usage.ru_maxrss, rchar);
    std::fclose(out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
