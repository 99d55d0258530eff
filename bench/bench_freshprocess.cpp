// The whole path (open, automatic profile, filter, save TIFF) on a 24-megapixel
// 16-bit camera TIFF the way a photographer meets it: a program just started,
// one file. Each run is a process of its own (wholepath_run, built beside this
// benchmark), timed from outside with its user and system time from wait4.
//
// Interleaved round by round, so that the machine's load falls on all alike:
//   fresh_8   a fresh process, filter on 8 workers
//   fresh_1   a fresh process, filter on 1 worker (the filter's speed-up)
//   warm_8    the same path run a second time in one process (every buffer
//   warm_1    touched, the scratch file grown): the in-process benchmark's view
//   ours_rw   our own reader and writer only, fresh process
//   tool_rw   a general tool's plain read and write of the same file, fresh
//             process (tiffcp; skipped when missing)
// Counters (medians of the rounds): <run>_s the wall time, fresh_8_sys_pct the
// system time's share of user + system, fresh_vs_warm (fresh_8 over warm_8's
// path), fresh_vs_tool, the filter's 1-to-8 speed-ups fresh_speedup and
// warm_speedup and their ratio, the page faults of the fresh run, and each
// stage of fresh_8 and warm_8. Rounds: CALVORA_BENCH_ROUNDS (default 3); the
// tile cache's size: CALVORA_BENCH_CACHE_MB (default 1024, the program's). The
// same figures are printed as a table; the machine's load affects every
// figure, so compare figures from one run only.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

int32_t rounds() {
    const char* v = std::getenv("CALVORA_BENCH_ROUNDS");
    const int32_t n = v ? std::atoi(v) : 0;
    return n > 0 ? n : 3;
}

double median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

std::string besideMe(const char* name) {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return name;
    self[n] = 0;
    std::string dir(self);
    return dir.substr(0, dir.rfind('/') + 1) + name;
}

// One finished child: wall, user and system seconds and the stage lines it
// printed (the last run's stages, keyed "open", "profile", ...).
struct Child {
    double wall = 0, user = 0, sys = 0;
    long minflt = 0;
    bool ok = false;
    std::map<std::string, double> stages;
};

Child spawn(const std::vector<std::string>& args, const std::string& errFile) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    Child c;
    pid_t pid = 0;
    const auto t0 = std::chrono::steady_clock::now();
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return c;
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage u{};
    wait4(pid, &status, 0, &u);
    c.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    c.user = double(u.ru_utime.tv_sec) + double(u.ru_utime.tv_usec) * 1e-6;
    c.sys = double(u.ru_stime.tv_sec) + double(u.ru_stime.tv_usec) * 1e-6;
    c.minflt = u.ru_minflt;
    c.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::ifstream in(errFile);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key != "run")
            continue;
        int n = 0;
        words >> n;
        std::string name;
        double value = 0;
        while (words >> name >> value)
            c.stages[name] = value;
    }
    return c;
}

void FreshProcess(benchmark::State& state) {
    QTemporaryDir dir;
    const std::string driver = besideMe("wholepath_run");
    const std::string input = QDir(dir.path()).filePath("camera.tif").toStdString();
    const std::string out = dir.path().toStdString();
    const std::string err = QDir(dir.path()).filePath("stderr.txt").toStdString();
    if (!spawn({driver, "make", input, "6000", "4000"}, err).ok) {
        state.SkipWithError("wholepath_run could not make the input");
        return;
    }
    const bool haveTool = std::system("command -v tiffcp > /dev/null 2>&1") == 0;
    enum Run { Fresh8, Fresh1, Warm8, Warm1, OursRw, ToolRw, kRuns };
    const char* const names[kRuns] = {"fresh_8", "fresh_1", "warm_8",
                                      "warm_1",  "ours_rw", "tool_rw"};
    std::array<std::vector<double>, kRuns> wall;
    std::vector<double> sysShare, faults, freshVsWarm, freshVsTool, fresh8Filter, fresh1Filter,
        warm8Filter, warm1Filter;
    std::map<std::string, std::vector<double>> freshStages, warmStages;
    const int32_t n = rounds();
    for (auto _ : state) {
        for (int32_t round = 0; round < n; ++round) {
            const Child f8 = spawn({driver, "path", input, out, "8"}, err);
            const Child f1 = spawn({driver, "path", input, out, "1"}, err);
            const Child w8 = spawn({driver, "path", input, out, "8", "2"}, err);
            const Child w1 = spawn({driver, "path", input, out, "1", "2"}, err);
            const Child rw = spawn({driver, "readwrite", input, out}, err);
            Child tool;
            if (haveTool)
                tool = spawn({"tiffcp", input, out + "/tool_copy.tif"}, err);
            if (!f8.ok || !f1.ok || !w8.ok || !w1.ok || !rw.ok) {
                state.SkipWithError("a run of wholepath_run failed");
                return;
            }
            wall[Fresh8].push_back(f8.wall);
            wall[Fresh1].push_back(f1.wall);
            // The second run's path as its process timed it.
            wall[Warm8].push_back(w8.stages.at("total"));
            wall[Warm1].push_back(w1.stages.at("total"));
            wall[OursRw].push_back(rw.wall);
            if (haveTool)
                wall[ToolRw].push_back(tool.wall);
            sysShare.push_back(100.0 * f8.sys / (f8.user + f8.sys));
            faults.push_back(double(f8.minflt));
            freshVsWarm.push_back(f8.wall / w8.stages.at("total"));
            if (haveTool && tool.wall > 0)
                freshVsTool.push_back(f8.wall / tool.wall);
            fresh8Filter.push_back(f8.stages.at("filter"));
            fresh1Filter.push_back(f1.stages.at("filter"));
            warm8Filter.push_back(w8.stages.at("filter"));
            warm1Filter.push_back(w1.stages.at("filter"));
            for (const char* s : {"open", "profile", "filter", "save"}) {
                freshStages[s].push_back(f8.stages.at(s));
                warmStages[s].push_back(w8.stages.at(s));
            }
        }
    }
    for (int32_t r = 0; r < kRuns; ++r)
        if (!wall[size_t(r)].empty())
            state.counters[std::string(names[r]) + "_s"] = median(wall[size_t(r)]);
    const double freshSpeedup = median(fresh1Filter) / median(fresh8Filter);
    const double warmSpeedup = median(warm1Filter) / median(warm8Filter);
    state.counters["fresh_8_sys_pct"] = median(sysShare);
    state.counters["fresh_8_minflt"] = median(faults);
    state.counters["fresh_vs_warm"] = median(freshVsWarm);
    if (!freshVsTool.empty())
        state.counters["fresh_vs_tool"] = median(freshVsTool);
    state.counters["fresh_speedup"] = freshSpeedup;
    state.counters["warm_speedup"] = warmSpeedup;
    state.counters["speedup_ratio"] = freshSpeedup / warmSpeedup;
    for (const auto& [s, v] : freshStages)
        state.counters["fresh_8_" + s + "_s"] = median(v);
    for (const auto& [s, v] : warmStages)
        state.counters["warm_8_" + s + "_s"] = median(v);

    std::printf("\n24 MP, median of %d interleaved rounds\n%-8s %8s\n", n, "run", "seconds");
    for (int32_t r = 0; r < kRuns; ++r)
        if (!wall[size_t(r)].empty())
            std::printf("%-8s %8.2f\n", names[r], median(wall[size_t(r)]));
    std::printf("%-8s %8s %8s %8s %8s\n", "stages", "open", "profile", "filter", "save");
    for (auto* stages : {&freshStages, &warmStages})
        std::printf("%-8s %8.2f %8.2f %8.2f %8.2f\n", stages == &freshStages ? "fresh_8" : "warm_8",
                    median((*stages)["open"]), median((*stages)["profile"]),
                    median((*stages)["filter"]), median((*stages)["save"]));
    std::printf(
        "fresh/warm %.2f x, fresh/tool %.2f x, system %.1f%% of user+system, %.0f minor faults\n"
        "filter 1->8 speed-up: fresh %.2f x, warm %.2f x (ratio %.2f)\n\n",
        median(freshVsWarm), freshVsTool.empty() ? 0.0 : median(freshVsTool), median(sysShare),
        median(faults), freshSpeedup, warmSpeedup, freshSpeedup / warmSpeedup);
}
BENCHMARK(FreshProcess)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
BENCHMARK_MAIN();
