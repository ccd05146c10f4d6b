// Start-up of the shell: from exec of build/bin/halvexon running the packed
// examples/slider_sine.hx (offscreen platform, private settings) to its
// first finished paint, against a minimal Qt program painting one 640 x 480
// window, both started the same way in the same run. Targets: at most 2
// times the reference and at most 150 ms.
//
//   shell_startup_bench PACKAGE [RUNS]
//
// PACKAGE is the packed application (an executable: halvexon with the
// package appended; scripts/run makes one).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"

extern char** environ;

namespace {

using kvx::bench::Clock;
using kvx::bench::median;

// Median seconds from the spawn of the program (with the extra
// environment entries) to its "painted" line on standard output, over
// `runs` starts; -1 when a start fails.
double medianStart(const std::string& program, const std::vector<std::string>& extraEnvironment, int runs) {
    std::vector<std::string> entries = extraEnvironment;
    for (char** e = environ; *e != nullptr; ++e) entries.emplace_back(*e);
    std::vector<char*> env;
    for (std::string& entry : entries) env.push_back(entry.data());
    env.push_back(nullptr);
    std::string path = program;
    char* argv[] = {path.data(), nullptr};
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        int fds[2];
        if (pipe(fds) != 0) break;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const auto start = Clock::now();
        const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv, env.data());
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (spawned != 0) {
            close(fds[0]);
            break;
        }
        // The clock stops at the line; the exit is not counted.
        std::string line;
        char c = 0;
        while (line.size() < 64 && read(fds[0], &c, 1) == 1 && c != '\n') line += c;
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        close(fds[0]);
        int status = 0;
        if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || line != "painted") break;
        times.push_back(seconds);
    }
    return static_cast<int>(times.size()) == runs ? median(times) : -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: shell_startup_bench PACKAGE [RUNS]\n");
        return 2;
    }
    const std::filesystem::path bin = std::filesystem::canonical("/proc/self/exe").parent_path();
    const std::string package = std::filesystem::absolute(argv[1]).string();
    const int runs = argc > 2 ? std::atoi(argv[2]) : 20;
    char folder[] = "/tmp/hx_startup_bench_XXXXXX";
    if (mkdtemp(folder) == nullptr) return 2;
    const std::vector<std::string> environment = {"QT_QPA_PLATFORM=offscreen", std::string("XDG_CONFIG_HOME=") + folder,
                                                  "HX_QUIT_AFTER_FIRST_PAINT=1"};
    const double reference = medianStart((bin / "first_paint_window").string(), environment, runs);
    const double shell = medianStart(package, environment, runs);
    std::filesystem::remove_all(folder);
    if (reference < 0 || shell < 0) {
        std::fprintf(stderr, "shell_startup_bench: a program failed to start or paint\n");
        return 1;
    }
    std::printf("exec to first paint, median of %d runs (offscreen)\n", runs);
    std::printf("%-48s %8.1f ms\n", "minimal Qt program, one 640 x 480 window", reference * 1e3);
    std::printf("%-48s %8.1f ms\n", "halvexon with the packed slider_sine", shell * 1e3);
    const double ratio = shell / reference;
    std::printf("halvexon / reference: %.2f (target at most 2); %.1f ms (target at most 150 ms)\n", ratio,
                shell * 1e3);
    std::printf("%s\n", ratio <= 2 && shell <= 0.150 ? "targets met" : "TARGETS MISSED");
    return 0;
}
