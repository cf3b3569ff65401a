// Time and heap allocations of an exchange and of full scans through the
// library, each beside the hand-written loop making the same platform calls
// on the same simulated machine, in one Google Benchmark run. Every iteration
// runs a block of the library's work and then a block of the baseline's, so
// that both sides see the same moments of a shared machine; each figure is
// the median over the repetitions.
#include <benchmark/benchmark.h>

#include <chrono>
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
#include "transport/device_channel.h"
#include "transport/platform/sim/simulator.h"
#include "transport/report_exchange.h"

namespace {

// The simulator records every call; clearing the record every so many
// exchanges keeps it small without a free on every one.
constexpr int EXCHANGES_PER_CLEAR = 64;
constexpr int EXCHANGES_PER_BLOCK = 16;
constexpr int WARM_UP_RUNS = 2 * EXCHANGES_PER_CLEAR;
constexpr int COUNTED_RUNS = 4 * EXCHANGES_PER_CLEAR;
constexpr int SCAN_SIZES[] = {1, 8, 32};

using Clock = std::chrono::steady_clock;

template <typename Work>
void runFor(int runs, int runsPerClear, Work work) {
    for (int i = 1; i <= runs; ++i) {
        work();
        if (i % runsPerClear == 0) simClearCalls();
    }
}

// Heap allocations per run of `work`, over a fixed number of runs after a
// warm-up that lets the simulator's containers reach their steady size: the
// library and its baseline then differ by exactly what the library allocates.
template <typename Work>
double allocationsPer(int runsPerClear, Work work) {
    runFor(WARM_UP_RUNS, runsPerClear, work);
    const std::uint64_t before = heapAllocations();
    runFor(COUNTED_RUNS, runsPerClear, work);
    return static_cast<double>(heapAllocations() - before) / COUNTED_RUNS;
}

double secondsOf(Clock::time_point start, Clock::time_point end) {
    return std::chrono::duration<double>(end - start).count();
}

// Times blocks of `library` and `baseline` in turn, `runsPerBlock` runs each,
// `settle` after every block outside the time. Leaves the nanoseconds per run
// of each side and their allocations per run in the benchmark's counters.
template <typename Library, typename Baseline, typename Settle>
void measurePair(benchmark::State& state, int runsPerBlock, Library library, Baseline baseline, Settle settle) {
    state.counters["library_allocations"] = allocationsPer(EXCHANGES_PER_CLEAR, [&] {
        library();
        settle();
    });
    state.counters["baseline_allocations"] = allocationsPer(EXCHANGES_PER_CLEAR, [&] {
        baseline();
        settle();
    });
    double librarySeconds = 0;
    double baselineSeconds = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < runsPerBlock; ++i) library();
        const Clock::time_point libraryEnd = Clock::now();
        settle();
        const Clock::time_point baselineStart = Clock::now();
        for (int i = 0; i < runsPerBlock; ++i) baseline();
        const Clock::time_point end = Clock::now();
        settle();
        librarySeconds += secondsOf(start, libraryEnd);
        baselineSeconds += secondsOf(baselineStart, end);
        state.SetIterationTime(secondsOf(start, libraryEnd) + secondsOf(baselineStart, end));
    }
    const double runs = static_cast<double>(state.iterations()) * runsPerBlock;
    state.counters["library_ns"] = librarySeconds * 1e9 / runs;
    state.counters["baseline_ns"] = baselineSeconds * 1e9 / runs;
}

void exchangePair(benchmark::State& state) {
    ExchangePair pair;
    setUpExchangePair(&pair);
    char reply[MAX_EXPECTED_LENGTH];
    measurePair(
        state, EXCHANGES_PER_BLOCK,
        [&] { benchmark::DoNotOptimize(exchange(Q1_COMMAND, Q1_REPLY_LENGTH, pair.librarySlot)); },
        [&] {
            benchmark::DoNotOptimize(rawExchange(&pair.baseline, Q1_COMMAND, reply, Q1_REPLY_LENGTH));
            benchmark::ClobberMemory();
        },
        [] {});
    closeChannelsAndFreeSlotTable();
}

// Both sides scan the same units, so each closes its channels after its scan,
// outside the time: the units then deliver their replies to one channel only.
void scanPair(benchmark::State& state) {
    setUpInstantUnits(static_cast<int>(state.range(0)));
    RawScan scan{};
    measurePair(
        state, 1, [] { benchmark::DoNotOptimize(scanAllDevices()); }, [&] { benchmark::DoNotOptimize(rawScan(&scan)); },
        [&] {
            closeChannelsAndFreeSlotTable();
            rawCloseAll(&scan);
            simClearCalls();
        });
}

struct Pair {
    double libraryNs = 0;
    double baselineNs = 0;
    double libraryAllocations = 0;
    double baselineAllocations = 0;
};

// Keeps the medians and prints nothing: bench/run prints the table.
class MedianCollector : public benchmark::BenchmarkReporter {
public:
    std::map<std::string, Pair> medians;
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
            Pair& pair = medians[run.run_name.function_name + (args.empty() ? "" : "/" + args)];
            pair.libraryNs = counter(run, "library_ns");
            pair.baselineNs = counter(run, "baseline_ns");
            pair.libraryAllocations = counter(run, "library_allocations");
            pair.baselineAllocations = counter(run, "baseline_allocations");
        }
    }

private:
    static double counter(const Run& run, const char* name) {
        auto found = run.counters.find(name);
        return found != run.counters.end() ? found->second.value : 0;
    }
};

bool allocationsAreCounted() {
    const std::uint64_t before = heapAllocations();
    std::vector<int> probe(16);
    benchmark::DoNotOptimize(probe.data());
    return heapAllocations() > before;
}

void printRows(std::map<std::string, Pair>& m) {
    const Pair& ex = m["exchange"];
    printPairRow("exchange Q1, 47-byte reply in 9-byte reports: time", ex.libraryNs, ex.baselineNs, "ns");
    printPairRow("exchange Q1: heap allocations (baseline: the simulator's own)", ex.libraryAllocations,
                 ex.baselineAllocations, "allocations");
    for (int units : SCAN_SIZES) {
        const Pair& scan = m["scan/" + std::to_string(units)];
        const std::string figure = "full scan of " + std::to_string(units) + " instant unit" + (units > 1 ? "s" : "");
        printPairRow((figure + ": time per unit").c_str(), scan.libraryNs / units / 1000,
                     scan.baselineNs / units / 1000, "us");
        printPairRow((figure + ": heap allocations per scan").c_str(), scan.libraryAllocations,
                     scan.baselineAllocations, "allocations");
    }
    const Pair& one = m["scan/1"];
    const Pair& many = m["scan/32"];
    printPairRow("full scan: time per unit at 32 units / at 1 unit, t(32)/t(1)/32", many.libraryNs / 32 / one.libraryNs,
                 many.baselineNs / 32 / one.baselineNs, "ratio");
    // Side by side, a scan takes its slowest unit's time, not the sum.
    const std::string slow = "full scan of 8 units of 06da:0004 (reports after " + std::to_string(SLOW_UNIT_DELAY_MS) +
                             " ms) vs a scan of one of them: virtual time on the simulator";
    printPairRow(slow.c_str(), static_cast<double>(slowUnitsScanMs(8)), static_cast<double>(slowUnitsScanMs(1)), "ms");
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
    char repetitions[] = "--benchmark_repetitions=9";
    char aggregates[] = "--benchmark_report_aggregates_only=true";
    char minTime[] = "--benchmark_min_time=0.1";
    args.insert(args.begin() + 1, {repetitions, aggregates, minTime});
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;

    benchmark::RegisterBenchmark("exchange", exchangePair)->UseManualTime();
    for (int units : SCAN_SIZES) benchmark::RegisterBenchmark("scan", scanPair)->Arg(units)->UseManualTime();
    MedianCollector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();
    if (collector.failed) return 1;
    printRows(collector.medians);
    return 0;
}
