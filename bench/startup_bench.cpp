// Start-up: `kvxrun -e 1` against a C program that only starts and exits,
// both started the same way in the same run (fork and exec, output to
// /dev/null). Prints the median wall time and the peak resident memory of
// each, their ratio and difference, and the targets: kvxrun at most 5 ms,
// at most 5 ms above and 5 times the C program, below 10 MB resident. kvxrun runs with its default block
// and with the smallest and largest blocks, since start-up must not depend
// on the block size.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"

extern char** environ;

namespace {

using kvx::bench::Clock;
using kvx::bench::median;

struct Figures {
    double seconds = -1;  // median wall time of one start
    double cpu = -1;      // median processor time (user and system) of one start
    long peakKb = 0;      // largest peak resident set of the runs
};

// Starts the program `runs` times with standard output and error on
// /dev/null and waits for each.
Figures measure(const std::vector<std::string>& command, int runs) {
    std::vector<char*> argv;
    for (const std::string& part : command) argv.push_back(const_cast<char*>(part.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    Figures figures;
    std::vector<double> times, cpu;
    for (int i = 0; i < runs; ++i) {
        pid_t pid = 0;
        const auto start = Clock::now();
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) break;
        int status = 0;
        rusage usage{};
        if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) break;
        times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        cpu.push_back(double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6);
        if (usage.ru_maxrss > figures.peakKb) figures.peakKb = usage.ru_maxrss;
    }
    posix_spawn_file_actions_destroy(&actions);
    if (static_cast<int>(times.size()) == runs) {
        figures.seconds = median(times);
        figures.cpu = median(cpu);
    }
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path bin = std::filesystem::canonical("/proc/self/exe").parent_path();
    const std::string kvxrun = (bin / "kvxrun").string();
    const std::string empty = (bin / "startup_empty").string();
    const int runs = argc > 1 ? std::atoi(argv[1]) : 200;

    const Figures c = measure({empty}, runs);
    const Figures base = measure({kvxrun, "-e", "1"}, runs);
    const Figures small = measure({kvxrun, "--block-bytes", "33554432", "-e", "1"}, runs);
    const Figures large = measure({kvxrun, "--block-bytes", "2147483647", "-e", "1"}, runs);
    if (c.seconds < 0 || base.seconds < 0 || small.seconds < 0 || large.seconds < 0) {
        std::fprintf(stderr, "startup_bench: a program failed to start or run\n");
        return 1;
    }
    auto row = [](const char* name, const Figures& f) {
        std::printf("%-44s %8.3f ms %8.3f ms %8.1f MB\n", name, f.seconds * 1e3, f.cpu * 1e3, f.peakKb / 1024.0);
    };
    // Processor time shows the start-up's own work when a busy machine
    // stretches the wall time.
    std::printf("start-up, median of %d runs                  wall time    cpu time  peak RSS\n", runs);
    row("C program that only starts and exits", c);
    row("kvxrun -e 1 (default block)", base);
    row("kvxrun -e 1 (--block-bytes 32 MiB)", small);
    row("kvxrun -e 1 (--block-bytes 2 GiB)", large);
    const double ratio = base.seconds / c.seconds;
    const double above = base.seconds - c.seconds;
    std::printf("kvxrun / C: %.2f (target at most 5); kvxrun - C: %.3f ms (target at most 5 ms; cpu time %.3f ms); "
                "kvxrun %.3f ms (target at most 5 ms); peak RSS %.1f MB (target below 10 MB)\n",
                ratio, above * 1e3, (base.cpu - c.cpu) * 1e3, base.seconds * 1e3, base.peakKb / 1024.0);
    const bool met = ratio <= 5 && above <= 0.005 && base.seconds <= 0.005 && base.peakKb < 10 * 1024;
    std::printf("%s\n", met ? "targets met" : "TARGETS MISSED");
    return 0;
}
