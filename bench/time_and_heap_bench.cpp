// Time and heap allocations of an exchange and of full scans through the
// library, each beside the hand-written loop making the same platform calls
// on the same simulated machine, in one Google Benchmark run. Repetitions of
// all of them are interleaved at random, so that a busy moment of the machine
// does not fall on one side only; each figure is the median of the repetitions.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "baseline_check.h"
#include "bench_machines.h"
#include "bench_rows.h"
#include "discovery/full_scan.h"
#include "raw_platform_loops.h"
#include "registry/slot_table.h"
#include "sim/simulator.h"
#include "transport/report_exchange.h"

namespace {

// The simulator records every call; clearing the record every so many
// exchanges keeps it small without a free on every iteration.
constexpr int EXCHANGES_PER_CLEAR = 64;
constexpr int WARM_UP_ITERATIONS = 2 * EXCHANGES_PER_CLEAR;
constexpr int SCAN_SIZES[] = {1, 8, 32};

// Counts the heap allocations per run of `work` over a fixed number of runs,
// after a warm-up that lets the simulator's containers reach their steady
// size, then times `work` for the benchmark's iterations. The fixed count
// makes library and baseline differ by exactly what the library allocates.
constexpr int COUNTED_RUNS = 4 * EXCHANGES_PER_CLEAR;

template <typename Work>
void runFor(int runs, int runsPerClear, Work work) {
    for (int i = 1; i <= runs; ++i) {
        work();
        if (i % runsPerClear == 0) simClearCalls();
    }
}

template <typename Work>
void measure(benchmark::State& state, int runsPerClear, Work work) {
    runFor(WARM_UP_ITERATIONS, runsPerClear, work);
    const std::uint64_t before = heapAllocations();
    runFor(COUNTED_RUNS, runsPerClear, work);
    state.counters["allocations"] = static_cast<double>(heapAllocations() - before) / COUNTED_RUNS;
    std::int64_t done = 0;
    for (auto _ : state) {
        work();
        if (++done % runsPerClear == 0) simClearCalls();
    }
}

void exchangeLibrary(benchmark::State& state) {
    ExchangePair pair;
    setUpExchangePair(&pair);
    measure(state, EXCHANGES_PER_CLEAR,
            [&] { benchmark::DoNotOptimize(exchange(Q1_COMMAND, Q1_REPLY_LENGTH, pair.librarySlot)); });
    freeSlotTable();
}

void exchangeBaseline(benchmark::State& state) {
    ExchangePair pair;
    setUpExchangePair(&pair);
    char reply[MAX_EXPECTED_LENGTH];
    measure(state, EXCHANGES_PER_CLEAR, [&] {
        benchmark::DoNotOptimize(rawExchange(&pair.baseline, Q1_COMMAND, reply, Q1_REPLY_LENGTH));
        benchmark::ClobberMemory();
    });
    freeSlotTable();
}

void scanLibrary(benchmark::State& state) {
    setUpInstantUnits(static_cast<int>(state.range(0)));
    measure(state, 1, [] { benchmark::DoNotOptimize(scanAllDevices()); });
    freeSlotTable();
}

void scanBaseline(benchmark::State& state) {
    setUpInstantUnits(static_cast<int>(state.range(0)));
    RawScan scan{};
    measure(state, 1, [&] { benchmark::DoNotOptimize(rawScan(&scan)); });
    rawCloseAll(&scan);
}

struct Median {
    double cpuNs = 0;
    double allocations = 0;
};

// Keeps the medians and prints nothing: bench/run prints the table.
class MedianCollector : public benchmark::BenchmarkReporter {
public:
    std::map<std::string, Median> medians;
    bool failed = false;

    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) {
                std::fprintf(stderr, "bench: %s: %s\n", run.benchmark_name().c_str(), run.error_message.c_str());
                failed = true;
            }
            if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median") continue;
            const std::string& args = run.run_name.args;
            Median& median = medians[run.run_name.function_name + (args.empty() ? "" : "/" + args)];
            median.cpuNs = run.GetAdjustedCPUTime();
            auto allocations = run.counters.find("allocations");
            if (allocations != run.counters.end()) median.allocations = allocations->second.value;
        }
    }
};

bool allocationsAreCounted() {
    const std::uint64_t before = heapAllocations();
    std::vector<int> probe(16);
    benchmark::DoNotOptimize(probe.data());
    return heapAllocations() > before;
}

void printRows(std::map<std::string, Median>& m) {
    const Median& exLib = m["exchange/library"];
    const Median& exBase = m["exchange/baseline"];
    printPairRow("exchange Q1, 47-byte reply in 9-byte reports: time", exLib.cpuNs, exBase.cpuNs, "ns");
    printPairRow("exchange Q1: heap allocations (baseline: the simulator's own)", exLib.allocations,
                 exBase.allocations, "allocations");
    for (int units : SCAN_SIZES) {
        const Median& lib = m["scan/library/" + std::to_string(units)];
        const Median& base = m["scan/baseline/" + std::to_string(units)];
        const std::string figure = "full scan of " + std::to_string(units) + " instant unit" + (units > 1 ? "s" : "");
        printPairRow((figure + ": time per unit").c_str(), lib.cpuNs / units / 1000, base.cpuNs / units / 1000, "us");
        printPairRow((figure + ": heap allocations per scan").c_str(), lib.allocations, base.allocations,
                     "allocations");
    }
    const double libGrowth = m["scan/library/32"].cpuNs / 32 / m["scan/library/1"].cpuNs;
    const double baseGrowth = m["scan/baseline/32"].cpuNs / 32 / m["scan/baseline/1"].cpuNs;
    printPairRow("full scan: time per unit at 32 units / at 1 unit, t(32)/t(1)/32", libGrowth, baseGrowth, "ratio");
}

}  // namespace

int main(int argc, char** argv) {
    if (!allocationsAreCounted()) {
        std::fprintf(stderr, "bench: the allocation hook does not see operator new\n");
        return 1;
    }
    if (!baselinesMatch()) return 1;

    // Defaults that a command line may override.
    std::vector<char*> args(argv, argv + argc);
    char repetitions[] = "--benchmark_repetitions=7";
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    char aggregates[] = "--benchmark_report_aggregates_only=true";
    char minTime[] = "--benchmark_min_time=0.05";
    args.insert(args.begin() + 1, {repetitions, interleave, aggregates, minTime});
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;

    benchmark::RegisterBenchmark("exchange/library", exchangeLibrary)->Unit(benchmark::kNanosecond);
    benchmark::RegisterBenchmark("exchange/baseline", exchangeBaseline)->Unit(benchmark::kNanosecond);
    for (int units : SCAN_SIZES) {
        benchmark::RegisterBenchmark("scan/library", scanLibrary)->Arg(units)->Unit(benchmark::kNanosecond);
        benchmark::RegisterBenchmark("scan/baseline", scanBaseline)->Arg(units)->Unit(benchmark::kNanosecond);
    }
    MedianCollector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();
    if (collector.failed) return 1;
    printRows(collector.medians);
    return 0;
}
