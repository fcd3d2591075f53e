#!/usr/bin/env python3
"""Prints the benchmark summary: ratios taken between benchmarks of one run.

Reads the JSON files that bench/run.sh writes (Google Benchmark's format, with
repetitions); each figure is the median over the repetitions.
"""
import json
import sys


def medians(paths):
    """Each benchmark's median over its repetitions, or its one run."""
    runs = {}
    for path in paths:
        with open(path) as f:
            for b in json.load(f)["benchmarks"]:
                if b.get("run_type") == "aggregate":
                    if b.get("aggregate_name") == "median":
                        runs[b["run_name"]] = b
                else:
                    runs.setdefault(b["run_name"], b)
    return runs


def main(paths):
    runs = medians(paths)

    def time(name):
        return runs[name]["real_time"] if name in runs else float("nan")

    def rate(name):
        return runs[name].get("items_per_second", float("nan")) if name in runs else float("nan")

    rows = []

    def row(what, value, target=""):
        rows.append((what, value, target))

    def counter(name, key):
        return runs[name][key] if name in runs else float("nan")

    row("bare ioctl on /dev/null, 16-byte block", f"{counter('BM_pair_get_frequency', 'baseline_ns'):.0f} ns")
    row("LcrGetFrequency / bare ioctl", f"{counter('BM_pair_get_frequency', 'ratio'):.3f}", "<= 1.03")
    row("LcrSetSpeed / bare ioctl", f"{counter('BM_pair_set_speed', 'ratio'):.3f}", "<= 1.03")
    row("LcrSingleCMeasure / bare ioctl (32-byte block)", f"{counter('BM_pair_single_measure', 'ratio'):.3f}",
        "<= 1.03")
    row("stand-in driver called directly", f"{counter('BM_pair_standin', 'baseline_ns'):.1f} ns")
    row("library overhead over the stand-in driver",
        f"{counter('BM_pair_standin', 'subject_ns') - counter('BM_pair_standin', 'baseline_ns'):+.1f} ns")
    row("256th declared device / first", f"{counter('BM_pair_last_device', 'ratio'):.3f}", "<= 1.05")

    threads = sorted({int(n.split("threads:")[1]) for n in runs if "BM_threads_shared_device" in n})
    # Against the single thread, and against the bare call at the same thread
    # count: the second shows what the library adds, the first what the
    # kernel allows.
    for kind, floor, label in (("shared_device", "bare_shared", "one shared device"),
                               ("own_device", "bare_own", "one device each")):
        single = rate(f"BM_threads_{kind}/real_time/threads:1")
        floor_single = rate(f"BM_threads_{floor}/real_time/threads:1")
        for t in threads[1:]:
            lib = rate(f"BM_threads_{kind}/real_time/threads:{t}")
            bare = rate(f"BM_threads_{floor}/real_time/threads:{t}")
            row(f"{t} threads, {label}: throughput / ({t} x 1 thread)", f"{lib / (t * single):.3f}", ">= 0.9")
            row(f"{t} threads, {label}: bare ioctl's throughput / ({t} x 1 thread)",
                f"{bare / (t * floor_single):.3f}")
            row(f"{t} threads, {label}: library / bare ioctl", f"{lib / bare:.3f}")

    if "BM_build_device_table" in runs:
        b = runs["BM_build_device_table"]
        row("start-up: parse 256 x 10 x 30 entries and build the table",
            f"{b['real_time']:.2f} {b['time_unit']} for {b['file_bytes'] / 1e6:.2f} MB")
        row("start-up: heap held afterwards / peak RSS",
            f"{b['heap_bytes'] / 2**20:.1f} MiB / {b['peak_rss_kib'] / 1024:.1f} MiB")
    if "BM_record_vs_trace" in runs:
        row("recording, per request (driver answering at once)",
            f"{counter('BM_record_vs_off', 'subject_ns'):.0f} ns")
        row("recording / tracing off (driver answering at once)", f"{counter('BM_record_vs_off', 'ratio'):.2f}")
        row("recording / tracing off (real node, /dev/null)",
            f"{counter('BM_record_vs_off_real_node', 'ratio'):.2f}")
        row("recording / readable trace, per request", f"{counter('BM_record_vs_trace', 'ratio'):.3f}", "<= 1")
        replay = "BM_replay_vs_sim/iterations:3000"
        row("replay's answer, per request", f"{counter(replay, 'subject_ns'):.0f} ns")
        row("replay / simulator, per request", f"{counter(replay, 'ratio'):.3f}")
    row("LcrGetErrorString, English", f"{time('BM_error_string/english'):.1f} ns")
    row("LcrGetErrorString, Japanese", f"{time('BM_error_string/japanese'):.1f} ns")

    width = max(len(r[0]) for r in rows)
    print(f"{'measure':<{width}}  {'figure':>20}  target")
    print("-" * (width + 32))
    for what, value, target in rows:
        print(f"{what:<{width}}  {value:>20}  {target}")


if __name__ == "__main__":
    main(sys.argv[1:])
