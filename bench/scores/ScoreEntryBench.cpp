// One entry into a full table of five, as the score dialog makes it: take the file's lock, read
// the table, write the new file, sync it and rename it over the old one. The file lies in a
// fresh folder beside this program, on the disk the game's own score file would be on.
#include <benchmark/benchmark.h>

#include "SCORE1.h"
#include "ShowScores.h"

#include <QString>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

std::filesystem::path ProgramFolder() {
    return std::filesystem::canonical("/proc/self/exe").parent_path();
}

void BM_EntryIntoATableOfFive(benchmark::State &state) {
    std::string pattern = (ProgramFolder() / "scores-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        state.SkipWithError("no scratch folder");
        return;
    }
    const std::filesystem::path folder = pattern;
    const std::filesystem::path file = folder / "Echomemo.INI";
    {
        std::ofstream out(file, std::ios::binary);
        out << "[HiScores1]\n";
        for (int place = 1; place <= 5; ++place) {
            out << "Score" << place << "=" << 100000 + place << ";Player " << place << "\n";
        }
        out << "[HiScores2]\nScore1=40;山田　太郎\n";
    }
    SetScoreLevelReader([] { return int16_t{0}; });
    SCORE1::ScoreFile = QString::fromStdString(file.string());
    SCORE1::LoadScores(SCORE1::ScoreFile);
    int32_t score = 100000;
    const QString name = QStringLiteral("新しい名前");
    for (auto _ : state) {
        // Always a new best, so every entry moves all five places.
        if (!SCORE1::AddScore(name, --score)) {
            state.SkipWithError("entry not stored");
            break;
        }
    }
    SetScoreLevelReader({});
    std::filesystem::remove_all(folder);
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

}  // namespace

BENCHMARK_MAIN();
