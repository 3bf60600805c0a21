# Shared by the peer scripts (sourced): `measure` runs a command $runs times and prints
# "median_seconds median_peak_MiB"; `ratio` prints a / b to two places.
measure() {
  python3 - "$runs" "$@" <<'PY'
import os, statistics, subprocess, sys, time
runs, cmd = int(sys.argv[1]), sys.argv[2:]
walls, peaks = [], []
for _ in range(runs):
    start = time.perf_counter()
    child = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    walls.append(time.perf_counter() - start)
    peaks.append(usage.ru_maxrss / 1024.0)
    if status != 0:
        sys.exit(f"failed: {' '.join(cmd)}")
print(f"{statistics.median(walls):.3f} {statistics.median(peaks):.0f}")
PY
}

ratio() { python3 -c "print(f'{$1 / $2:.2f}')"; }
