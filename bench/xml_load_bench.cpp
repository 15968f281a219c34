// Loading XML documents with many attributes: a configuration through the
// packer and a day database through KelvorakSessionDatabase. The time per
// attribute stays flat as the count grows (the complexity line reads "N"),
// and an element with more attributes than allowed is refused at the cost of
// one scan. Each case runs in three rounds (repetitions); prints, per case,
// the time per attribute at 200,000 attributes over that at 10,000 as
// "<case>_200k_over_10k ratio=<median> min= max=" (1 for a cost in
// proportion to the document). TAMBERLO_BENCH_SIZE=small: one round.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "CommonLibrary/KelvorakSessionDatabase.h"
#include "CommonLibrary/serialization/RawMessage.h"
#include "CommonLibrary/serialization/XmlPacker.h"
#include "bench/BenchFigures.h"
#include "bench/BenchRounds.h"
#include "platform/fs/fs.h"

namespace {

// A configuration whose root holds elements of 16 attributes each, n
// attributes in all; with perElement set to n they all sit on one element.
std::string Configuration(int64_t n, int64_t perElement) {
    std::string text = "<CoreRecorderConfig><ConnectionPort>19888</ConnectionPort>";
    for (int64_t i = 0; i < n; i += perElement) {
        text += "<Extra";
        for (int64_t k = i; k < i + perElement && k < n; ++k) text += " a" + std::to_string(k) + "=\"v\"";
        text += "/>";
    }
    return text + "</CoreRecorderConfig>";
}

void BM_ConfigurationAttributes(benchmark::State& state) {
    const std::string text = Configuration(state.range(0), 16);
    for (auto _ : state) {
        RawMessage message(text.data(), static_cast<int32_t>(text.size()));
        XmlPacker packer("CoreRecorderConfig");
        packer.LoadFromBuffer(&message);
        if (!packer.HasRoot()) state.SkipWithError("refused");
        benchmark::DoNotOptimize(packer.GetRoot());
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ConfigurationAttributes)
    ->Arg(10000)->Arg(20000)->Arg(40000)->Arg(200000)
    ->Repetitions(benchfig::Sized(3, 1))->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

// All on one element: refused by the bounds' scan before the parser runs.
void BM_OneElementWithAllAttributesIsRefused(benchmark::State& state) {
    const std::string text = Configuration(state.range(0), state.range(0));
    for (auto _ : state) {
        RawMessage message(text.data(), static_cast<int32_t>(text.size()));
        XmlPacker packer("CoreRecorderConfig");
        packer.LoadFromBuffer(&message);
        if (packer.HasRoot()) state.SkipWithError("accepted");
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_OneElementWithAllAttributesIsRefused)
    ->Arg(10000)->Arg(40000)->Arg(200000)
    ->Repetitions(benchfig::Sized(3, 1))->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

// A day database of annotations with 16 attributes each, n attributes in all.
void BM_DayDatabaseAttributes(benchmark::State& state) {
    char folder[] = "/tmp/xml_load_benchXXXXXX";
    if (mkdtemp(folder) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    KelvorakSessionDatabase db(folder, "Court1", 2024, 3, 1);
    std::string text = "<database><annotations>";
    for (int64_t i = 0; i < state.range(0); i += 16) {
        text += "<annotation ts=\"" + std::to_string(1709298309 + i) + "\" index=\"0\"";
        for (int k = 2; k < 16; ++k) text += " f" + std::to_string(k) + "=\"value\"";
        text += ">note</annotation>";
    }
    text += "</annotations></database>";
    const std::string path = db.BuildFilePath();
    if (!plat::fs::ReplaceFileAtomically(path, text)) state.SkipWithError("cannot write");
    for (auto _ : state) {
        state.PauseTiming();
        // Touched, so the next reload reads the file again.
        KelvorakSessionDatabase fresh(folder, "Court1", 2024, 3, 1);
        state.ResumeTiming();
        bool changed = false;
        if (!fresh.ReloadIfChanged(&changed)) state.SkipWithError("not loaded");
        benchmark::DoNotOptimize(fresh.GetAnnotationCount());
    }
    state.SetComplexityN(state.range(0));
    plat::fs::RemoveFile(path);
    rmdir(folder);
}
BENCHMARK(BM_DayDatabaseAttributes)
    ->Arg(10000)->Arg(20000)->Arg(40000)->Arg(200000)
    ->Repetitions(benchfig::Sized(3, 1))->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchfig::RoundsReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Per attribute: the 200,000-attribute time over 20 times the 10,000 one.
    for (const char* name : {"BM_ConfigurationAttributes", "BM_OneElementWithAllAttributesIsRefused",
                             "BM_DayDatabaseAttributes"}) {
        const std::string base = name;
        benchfig::PrintRatio(base.substr(3) + "_200k_over_10k",
                             benchfig::RoundRatios(reporter.Rounds(base + "/200000"), reporter.Rounds(base + "/10000"),
                                                   1.0 / 20.0));
    }
    return 0;
}
