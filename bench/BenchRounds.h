#pragma once
// For benchmarks whose rounds Google Benchmark runs (repetitions): the
// display reporter --benchmark_format chooses (console, JSON or CSV), which
// also keeps each repetition's real time per iteration by benchmark name,
// so that main can print the figures of bench/BenchFigures.h from rounds
// taken back to back.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace benchfig {

class RoundsReporter : public benchmark::BenchmarkReporter {
public:
    // Made after benchmark::Initialize, which reads the format.
    RoundsReporter() : shown_(benchmark::CreateDefaultDisplayReporter()) {}
    bool ReportContext(const Context& context) override {
        shown_->SetOutputStream(&GetOutputStream());
        shown_->SetErrorStream(&GetErrorStream());
        return shown_->ReportContext(context);
    }
    void Finalize() override { shown_->Finalize(); }
    void ReportRuns(const std::vector<Run>& runs) override {
        shown_->ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.iterations == 0 || run.run_type != Run::RT_Iteration) continue;
            const std::string name =
                run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args);
            seconds_[name].push_back(run.real_accumulated_time / static_cast<double>(run.iterations));
        }
    }
    // The seconds per iteration of each round of the benchmark of that name
    // (with its arguments, as "BM_Name/10000"); empty when it did not run.
    const std::vector<double>& Rounds(const std::string& name) const {
        static const std::vector<double> none;
        const auto it = seconds_.find(name);
        return it == seconds_.end() ? none : it->second;
    }

private:
    std::unique_ptr<benchmark::BenchmarkReporter> shown_;
    std::map<std::string, std::vector<double>> seconds_;
};

// Round by round a[i] / b[i] × scale, over the rounds both have.
inline std::vector<double> RoundRatios(const std::vector<double>& a, const std::vector<double>& b,
                                       double scale = 1.0) {
    std::vector<double> ratios;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (b[i] > 0) ratios.push_back(a[i] / b[i] * scale);
    return ratios;
}

}  // namespace benchfig
