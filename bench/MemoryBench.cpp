// The program's resident memory at its main window beside that of a plain one-label Qt Widgets
// window (bench_memory_label), both started in the same run on the same platform (run it under
// xvfb-run -a for the X server). The program runs from a copy of its folder with a private system
// drive, offline, as a first start; each size is read from /proc once it has held still.
#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Resident kilobytes of a process: all, anonymous, file-backed, shared memory.
struct Resident {
    long total = 0, anon = 0, file = 0, shmem = 0;
};

Resident residentOf(pid_t pid) {
    Resident r;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmRSS:" && status >> value)
            r.total = value;
        else if (key == "RssAnon:" && status >> value)
            r.anon = value;
        else if (key == "RssFile:" && status >> value)
            r.file = value;
        else if (key == "RssShmem:" && status >> value)
            r.shmem = value;
    }
    return r;
}

// Starts the program with the extra environment, waits until its resident size has held within
// 64 kB for three seconds (at least five after the start, at most thirty), reads it and ends the
// process (by its id).
Resident settled(const std::string& program, const std::vector<std::string>& extraEnvironment) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        env.emplace_back(*e);
    env.insert(env.end(), extraEnvironment.begin(), extraEnvironment.end());
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string name = program;
    char* argv[] = {name.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0)
        return {};
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    Resident last = residentOf(pid), stillSince = last;
    auto stillFrom = start;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        const Resident now = residentOf(pid);
        if (now.total == 0)
            break; // the process ended
        if (std::labs(now.total - stillSince.total) > 64) {
            stillSince = now;
            stillFrom = Clock::now();
        }
        last = now;
        const auto elapsed = Clock::now() - start;
        if ((elapsed >= std::chrono::seconds(5) && Clock::now() - stillFrom >= std::chrono::seconds(3)) ||
            elapsed >= std::chrono::seconds(30))
            break;
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return last;
}

Resident programSize, labelSize;

void BM_ResidentMemory(benchmark::State& state) {
    for (auto _ : state) {
        // A program folder of its own: a copy of the built one (the executable, its pictures and
        // its translation).
        std::string folderName = (fs::temp_directory_path() / "jgb-memory-XXXXXX").string();
        std::string driveName = (fs::temp_directory_path() / "jgb-memory-drive-XXXXXX").string();
        if (::mkdtemp(folderName.data()) == nullptr || ::mkdtemp(driveName.data()) == nullptr) {
            state.SkipWithError("cannot make a temporary folder");
            return;
        }
        const fs::path folder = folderName;
        fs::copy(fs::path(JGB_PROGRAM).parent_path(), folder, fs::copy_options::recursive);
        programSize = settled((folder / "jigongbiao").string(), {std::string("SystemDrive=") + driveName});
        labelSize = settled(JGB_LABEL_PROGRAM, {});
        fs::remove_all(folder);
        fs::remove_all(driveName);
    }
    state.counters["program_kB"] = static_cast<double>(programSize.total);
    state.counters["label_kB"] = static_cast<double>(labelSize.total);
    if (programSize.total == 0 || labelSize.total == 0)
        state.SkipWithError("a process ended before its size was read");
}

} // namespace

BENCHMARK(BM_ResidentMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // MB as thousands of the kB /proc gives (as the figures of the program's memory are counted).
    const auto mb = [](long kb) { return static_cast<double>(kb) / 1000.0; };
    const auto line = [&](const char* what, const Resident& r) {
        std::printf("%-40s %6.1f MB  (anonymous %.1f, files %.1f, shared %.1f)\n", what, mb(r.total),
                    mb(r.anon), mb(r.file), mb(r.shmem));
    };
    std::printf("\nResident memory, same platform, same run:\n");
    line("program at its main window", programSize);
    line("one-label Qt Widgets window", labelSize);
    std::printf("%-40s %+6.1f MB  (target <= +10 MB)\n", "difference",
                mb(programSize.total - labelSize.total));
    benchmark::Shutdown();
    return 0;
}
