// The score file's cost, as the game meets it: one entry into a full table of five (take the
// file's lock, read the table, write the new file, sync it and rename it over the old one), and
// a load and an entry when other sections fill the file before the table. The files lie in a
// fresh folder beside this program, on the disk the game's own score file would be on.
#include <benchmark/benchmark.h>

#include "SCORE1.h"

#include <QString>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

class BenchFolder {
public:
    BenchFolder() {
        std::string pattern =
            (std::filesystem::canonical("/proc/self/exe").parent_path() / "scores-bench-XXXXXX")
                .string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    ~BenchFolder() {
        if (!path_.empty()) {
            std::filesystem::remove_all(path_);
        }
    }
    BenchFolder(const BenchFolder &) = delete;
    BenchFolder &operator=(const BenchFolder &) = delete;

    bool made() const { return !path_.empty(); }
    std::filesystem::path file() const { return path_ / "Echomemo.INI"; }

private:
    std::filesystem::path path_;
};

void WriteTable(std::ofstream &out) {
    out << "[HiScores1]\n";
    for (int place = 1; place <= 5; ++place) {
        out << "Score" << place << "=" << 100000 + place << ";Player " << place << "\n";
    }
}

// `megabytes` of other sections: 250 000 lines of four bytes a megabyte ("k=v"), a section
// header every thousand lines.
void WriteOtherSections(std::ofstream &out, int64_t megabytes) {
    const int64_t lines = megabytes * 250000;
    for (int64_t line = 0; line < lines; ++line) {
        if (line % 1000 == 0) {
            out << "[Other" << line / 1000 << "]\n";
        }
        out << "k=v\n";
    }
}

// The process's peak resident memory, counted afresh from the reset (Linux's clear_refs).
void ResetPeakMemory() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

double PeakMemoryMB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:")) {
            return std::stod(line.substr(6)) / 1024.0;
        }
    }
    return 0;
}

// The game's score file at level 0, as `write` makes it in a fresh folder and loaded once as
// the dialog would have it; then `measure` runs, and the peak memory it reaches is counted.
template <typename Write, typename Measure>
void OnScoreFile(benchmark::State &state, Write write, Measure measure) {
    const BenchFolder folder;
    if (!folder.made()) {
        state.SkipWithError("no scratch folder");
        return;
    }
    {
        std::ofstream out(folder.file(), std::ios::binary);
        write(out);
    }
    SetScoreLevelReader([] { return int16_t{0}; });
    SCORE1::ScoreFile = QString::fromStdString(folder.file().string());
    SCORE1::LoadScores(SCORE1::ScoreFile);
    if (SCORE1::ScoreCount != 5) {
        state.SkipWithError("table not read");
    } else {
        ResetPeakMemory();
        measure();
        state.counters["peak_MB"] = PeakMemoryMB();
    }
    SetScoreLevelReader({});
}

// Entries that are always a new best, so every entry moves all five places.
void MakeEntries(benchmark::State &state) {
    int32_t score = 100000;
    const QString name = QStringLiteral("新しい名前");
    for (auto _ : state) {
        if (!SCORE1::AddScore(name, --score)) {
            state.SkipWithError("entry not stored");
            break;
        }
    }
}

void BM_EntryIntoATableOfFive(benchmark::State &state) {
    OnScoreFile(
        state,
        [](std::ofstream &out) {
            WriteTable(out);
            out << "[HiScores2]\nScore1=40;山田　太郎\n";
        },
        [&] { MakeEntries(state); });
}

// The table of level 0 after the benchmark's megabytes of other sections.
void WriteLargeFile(benchmark::State &state, std::ofstream &out) {
    WriteOtherSections(out, state.range(0));
    WriteTable(out);
}

void BM_LoadAfterOtherSections(benchmark::State &state) {
    OnScoreFile(
        state, [&](std::ofstream &out) { WriteLargeFile(state, out); },
        [&] {
            for (auto _ : state) {
                SCORE1::LoadScores(SCORE1::ScoreFile);
            }
        });
}

void BM_EntryAfterOtherSections(benchmark::State &state) {
    OnScoreFile(
        state, [&](std::ofstream &out) { WriteLargeFile(state, out); },
        [&] { MakeEntries(state); });
}

double Max(const std::vector<double> &v) {
    return *std::max_element(v.begin(), v.end());
}

BENCHMARK(BM_EntryIntoATableOfFive)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(1)
    ->Repetitions(200)
    ->ComputeStatistics("max", Max)
    ->ReportAggregatesOnly(true);

// The megabytes of other sections before the table; the peak is the whole process's.
void LargeFiles(benchmark::internal::Benchmark *bench) {
    bench->Arg(4)
        ->Arg(40)
        ->Arg(400)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(5)
        ->ComputeStatistics("max", Max)
        ->ReportAggregatesOnly(true);
}
BENCHMARK(BM_LoadAfterOtherSections)->Apply(LargeFiles);
BENCHMARK(BM_EntryAfterOtherSections)->Apply(LargeFiles);

}  // namespace

BENCHMARK_MAIN();
