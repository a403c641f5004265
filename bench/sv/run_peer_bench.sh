#!/usr/bin/env bash
# A trivial Python call from SystemVerilog, f(x) = x + 1 under Verilator:
# through tavrik_pkg in each serving mode against pysv's method of a kept
# Python object, back to back and spaced by 1 ms of busy simulator work, wall
# and CPU per call; beside them the limits, a bare DPI call and a DPI import
# calling f through Python's C API. The paths run as separate simulations,
# interleaved round by round in one run (each embeds its own interpreter, and
# two cannot share a process); every figure is the median of the rounds.
# Then two Tavrik simulations at once, one per core (left to the scheduler,
# not pinned), against one alone, per mode.
#
#   bench/sv/run_peer_bench.sh [BUILD_DIR] [+calls=N] [+spaced_calls=M] [+spacing_ns=S] [+step_calls=K]
#
# The last lines it prints, one of each per serving mode:
#   sv-call: mode=M tavrik_ns=T pysv_method_ns=P ratio=R spaced_tavrik_ns=S spaced_ratio=Q cpu_per_wall=C
#   typed-call: mode=M tavrik_ns=T pysv_method_ns=P ratio=R limit_ns=F limit_ratio=L
# Before it: the resident memory each call adds within one time step (10,000
# calls by default, +step_calls=K), Tavrik and pysv.
# T, P: wall per back-to-back call; R = T / P; S: wall per spaced call, timed
# around the call (the spin left out); Q = S / T; C: the worst, over the two
# Tavrik loops, of the median CPU-to-wall ratio per call, where CPU is that of
# every thread of the simulation less the spinning thread's own, so the
# library's polling during the spin counts against the call. The CPU that
# the spins' clocks leave unaccounted even with no call (measured per
# simulation by the same spins alone, clock_cpu_ns) is taken out.
# typed-call: the same f through the wrapper `tavrik-config gen-sv` generated
# (peer/typed_peer_model_pkg.sv); T: wall per back-to-back typed call; R = T / P;
# F: the C-API limit (a DPI import calling f through the C API, the lock taken
# and given back at each call); L = T / F. Beside it, typed-vs-generic: the
# typed call over the same mode's generic call.
#
# The limits line gives, beside the two limits, what spacing costs the C-API
# call and pysv's call (spaced over back to back): the machine's own price
# for a call made after 1 ms of other work.
#
# Environment: TAVRIK_BUILD_DIR (default <repo>/build; a first argument that is
# not a plusarg overrides it), JOBS (default 2), ROUNDS (default 3),
# PYSV_VERSION (default 0.4.0).
set -euo pipefail

bench_name=run_peer_bench
source "$(dirname "${BASH_SOURCE[0]}")/peer/peer_setup.sh"
pysv_version=${PYSV_VERSION:-0.4.0}
out=$build/peer-bench

# pysv, pinned, in its own virtualenv; its library and SV package generated
# from pysv_adder.py.
venv=$out/venv
pysv_out=$out/pysv-$pysv_version
if [ ! -x "$venv/bin/python" ] || ! "$venv/bin/python" -c "import pysv" 2>/dev/null ||
   [ "$("$venv/bin/python" -c 'import importlib.metadata as m; print(m.version("pysv"))')" != "$pysv_version" ]; then
  "$python" -m venv --clear "$venv"
  "$venv/bin/pip" install --quiet "pysv==$pysv_version"
fi
if [ ! -f "$pysv_out/pysv_pkg.sv" ] || [ "$peer/pysv_adder.py" -nt "$pysv_out/pysv_pkg.sv" ]; then
  echo "== building pysv $pysv_version's library =="
  # The venv first on PATH: pysv's CMake build looks for its Python there.
  (cd "$out" && PATH="$venv/bin:$PATH" "$venv/bin/python" "$peer/pysv_adder.py" "$pysv_out" \
    > "$pysv_out.log" 2>&1) || {
    tail -30 "$pysv_out.log" >&2
    echo "run_peer_bench: pysv $pysv_version could not be built here" >&2
    exit 1
  }
fi
pysv_lib=$(find "$pysv_out/lib" -maxdepth 1 -name 'libpysv.so' -print -quit)
[ -n "$pysv_lib" ] || { echo "run_peer_bench: pysv built no libpysv.so" >&2; exit 1; }

# One binary per path, from the same testbench.
verilate() {  # name, extra verilator arguments...
  local name=$1
  shift
  local mdir=$out/verilated-$name
  local stamp=$mdir/.inputs
  local inputs
  inputs=$({ printf '%s\n' "$*"; cat "$peer/peer_bench.sv" "$peer/peer_clock.cpp" "$peer/peer_c_api.cpp" "$repo"/sv/*.sv \
    "$repo"/sv/*.svh "$pysv_out/pysv_pkg.sv" "$peer/typed_peer_model_pkg.sv"; } | md5sum)
  if [ -x "$mdir/peer_bench" ] && [ "$(cat "$stamp" 2>/dev/null)" = "$inputs" ]; then
    return
  fi
  echo "== verilating the $name path =="
  # OPT_FAST: the model's own code is compiled with it, after -CFLAGS, so
  # -CFLAGS -O2 alone leaves verilated.mk's -Os in force. Both paths get -O2,
  # the optimisation of the library and of pysv's.
  verilator --binary --timing -j "$jobs" -MAKEFLAGS "VM_PARALLEL_BUILDS=0 OPT_FAST=-O2" -O3 -CFLAGS -O2 \
    --Mdir "$mdir" --top-module peer_bench \
    -o peer_bench "$@" "$peer/peer_bench.sv" "$peer/peer_clock.cpp" > "$mdir.log" 2>&1 || {
    tail -30 "$mdir.log" >&2
    exit 1
  }
  echo "$inputs" > "$stamp"
}
verilate tavrik -I"$repo/sv" "$repo/sv/tavrik_pkg.sv" \
  -LDFLAGS "-L$libdir -Wl,-rpath,$libdir -ltavrik -Wl,-u,tavrik_answer_sv_call"
verilate typed +define+PEER_TYPED -I"$repo/sv" -I"$peer" "$repo/sv/tavrik_pkg.sv" \
  -LDFLAGS "-L$libdir -Wl,-rpath,$libdir -ltavrik -Wl,-u,tavrik_answer_sv_call"
pysv_dir=$(dirname "$pysv_lib")
verilate pysv +define+PEER_PYSV "$pysv_out/pysv_pkg.sv" \
  -LDFLAGS "-L$pysv_dir -Wl,-rpath,$pysv_dir -l:libpysv.so"
verilate limits +define+PEER_LIMITS "$peer/peer_c_api.cpp" \
  -CFLAGS "$("$python-config" --includes)" -LDFLAGS "$("$python-config" --embed --ldflags)"

results=$out/results.txt
: > "$results"
rm -f "$out"/run-*.log
runs=0
run() {  # binary, tag, serving mode
  local log=$out/run-$1-$2-$3-$((++runs))-$BASHPID.log
  if ! (cd "$peer" && TAVRIK_SERVE=$3 "$out/verilated-$1/peer_bench" "${plusargs[@]}") > "$log" 2>&1; then
    tail -20 "$log" >&2
    echo "run_peer_bench: the $1 simulation ($3) failed (log: $log)" >&2
    return 1
  fi
  sed -n "s/^peer_bench: /$2 mode=$3 /p" "$log" | grep -v 'loop=warm_up' >> "$results"
}

echo "== load before: $(uptime)"
echo "== $rounds rounds, the paths interleaved =="
for ((r = 0; r < rounds; r++)); do
  if ((r % 2 == 0)); then
    run tavrik alone thread; run typed alone thread; run tavrik alone caller; run typed alone caller
    run pysv alone none; run limits alone none
  else
    run limits alone none; run pysv alone none
    run typed alone caller; run tavrik alone caller; run typed alone thread; run tavrik alone thread
  fi
done
for mode in thread caller; do
  echo "== $rounds rounds of two Tavrik simulations at once, $mode mode =="
  for ((r = 0; r < rounds; r++)); do
    run tavrik together $mode &
    first=$!
    run tavrik together $mode &
    second=$!
    wait "$first"
    wait "$second"
  done
done
echo "== load after: $(uptime)"

"$python" - "$results" <<'PY'
import collections
import statistics
import sys

runs = collections.defaultdict(lambda: collections.defaultdict(list))
step_bytes = collections.defaultdict(list)
# A Tavrik path is named with its serving mode: tavrik_caller, tavrik_typed_thread...
for line in open(sys.argv[1]):
    tag, *fields = line.split()
    kv = dict(f.split("=", 1) for f in fields)
    path = kv["path"] + ("_" + kv["mode"] if kv["path"].startswith("tavrik") else "")
    if kv["loop"] == "one_step":
        if tag == "alone":
            step_bytes[path].append(float(kv["rss_bytes_per_call"]))
        continue
    key = (tag, path, kv["loop"])
    runs[key]["wall"].append(float(kv["wall_ns"]))
    # The CPU the spins' clocks leave out of their own reading is the
    # instrument's, not the call's.
    cpu = float(kv["cpu_ns"]) - float(kv["clock_cpu_ns"])
    runs[key]["cpu"].append(cpu)
    runs[key]["ratio"].append(cpu / float(kv["wall_ns"]))
    runs[key]["others"].append(float(kv["cpu_ns"]) - float(kv["sim_cpu_ns"]))

def med(tag, path, loop, what):
    values = runs[(tag, path, loop)][what]
    if not values:
        sys.exit(f"run_peer_bench: no {path} {loop} figure ({tag})")
    return statistics.median(values)

def spread(tag, path, loop):
    values = runs[(tag, path, loop)]["wall"]
    return f"{min(values):.0f}..{max(values):.0f}"

print()
print("medians of the rounds, per call; spaced: beyond the spin; other threads: CPU less the simulator's thread's")
print(f"{'path':<14} {'loop':<13} {'wall ns':>11} {'CPU ns':>11} {'CPU/wall':>9} {'other threads':>14}  wall spread")
tavrik_paths = ("tavrik_thread", "tavrik_caller")
typed_paths = ("tavrik_typed_thread", "tavrik_typed_caller")
for path in tavrik_paths + typed_paths + ("pysv_method", "c_api", "bare_dpi"):
    for loop in ("back_to_back", "spaced"):
        if not runs[("alone", path, loop)]["wall"]:
            continue
        print(f"{path:<14} {loop:<13} {med('alone', path, loop, 'wall'):11.1f} "
              f"{med('alone', path, loop, 'cpu'):11.1f} {med('alone', path, loop, 'ratio'):9.2f} "
              f"{med('alone', path, loop, 'others'):14.1f}  "
              f"{spread('alone', path, loop)}")

print()
print("two Tavrik simulations at once against one alone (wall ns/call, medians over both simulations' rounds):")
for path in tavrik_paths:
    for loop in ("back_to_back", "spaced"):
        alone = med("alone", path, loop, "wall")
        together = med("together", path, loop, "wall")
        cpu_together = med("together", path, loop, "ratio")
        print(f"two-sims: mode={path[7:]} loop={loop} alone_ns={alone:.1f} together_ns={together:.1f} "
              f"slowdown={together / alone:.2f} cpu_per_wall_together={cpu_together:.2f}")

print()
print("memory within one time step (resident growth per call, median of the rounds):")
print(" ".join(f"{path}_bytes_per_call={statistics.median(step_bytes[path]):.0f}"
               for path in tavrik_paths + typed_paths + ("pysv_method", "c_api") if step_bytes[path]))

# CPU per call is far less disturbed than wall by other work on the host.
p_cpu = med("alone", "pysv_method", "back_to_back", "cpu")
print()
for path in tavrik_paths:
    t_cpu = med("alone", path, "back_to_back", "cpu")
    print(f"cpu-only: mode={path[7:]} tavrik_cpu_ns={t_cpu:.1f} pysv_method_cpu_ns={p_cpu:.1f} "
          f"ratio={t_cpu / p_cpu:.2f}")

print()
limit = med("alone", "c_api", "back_to_back", "wall")
# What 1 ms of busy work before a call costs the machine itself: the spaced
# over back-to-back ratio of the C-API limit and of pysv's call.
print(f"limits: bare_dpi_ns={med('alone', 'bare_dpi', 'back_to_back', 'wall'):.1f} "
      f"c_api_call_ns={limit:.1f} "
      f"c_api_spaced_ratio={med('alone', 'c_api', 'spaced', 'wall') / limit:.2f} "
      f"pysv_spaced_ratio={med('alone', 'pysv_method', 'spaced', 'wall') / med('alone', 'pysv_method', 'back_to_back', 'wall'):.2f}")
p = med("alone", "pysv_method", "back_to_back", "wall")
for path in typed_paths:
    typed = med("alone", path, "back_to_back", "wall")
    generic = med("alone", "tavrik_" + path[13:], "back_to_back", "wall")
    print(f"typed-vs-generic: mode={path[13:]} typed_ns={typed:.1f} generic_ns={generic:.1f} "
          f"ratio={typed / generic:.2f}")
for path in tavrik_paths:
    t = med("alone", path, "back_to_back", "wall")
    s = med("alone", path, "spaced", "wall")
    c = max(med("alone", path, loop, "ratio") for loop in ("back_to_back", "spaced"))
    print(f"sv-call: mode={path[7:]} tavrik_ns={t:.1f} pysv_method_ns={p:.1f} ratio={t / p:.2f} "
          f"spaced_tavrik_ns={s:.1f} spaced_ratio={s / t:.2f} cpu_per_wall={c:.2f}")
for path in typed_paths:
    t = med("alone", path, "back_to_back", "wall")
    print(f"typed-call: mode={path[13:]} tavrik_ns={t:.1f} pysv_method_ns={p:.1f} ratio={t / p:.2f} "
          f"limit_ns={limit:.1f} limit_ratio={t / limit:.2f}")
PY
