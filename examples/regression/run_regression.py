"""The regression example's driver (run.sh runs it with the regression
virtualenv's Python): builds the CRC-32 testbench once, then runs its 20
seeds three ways through pytest -- serially, with pytest-xdist -n 2, and on a
Dask scheduler with two workers started here on the loopback address -- and
checks that each way found exactly the planted failure, with its
SystemVerilog error and Python traceback in the JUnit XML.

    python run_regression.py WORK_DIR

Prints the build's time, then per way:
    regression: mode=serial runs=20 failed=1 failed_seeds=13 wall_s=41.2
Exits non-zero when a way found anything else.
"""
import re
import socket
import subprocess
import sys
import time
import xml.etree.ElementTree as ElementTree
from pathlib import Path

import crc32_regression
from tavrik import regress

HERE = Path(__file__).resolve().parent
SV_ERROR = re.compile(r"SystemVerilog (error|fatal): .*tavrik: request \d+ .* failed with .*CrcMismatch: ")
# The engine's Python traceback: "At:", then a line per frame.
TRACEBACK = re.compile(r"\nAt:\n  \S*crc32_scoreboard\.py\(\d+\): check\n")


def free_port() -> int:
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def pytest_command(work: Path, mode: str, *extra: str) -> list:
    return [sys.executable, "-m", "pytest", "-p", "tavrik.regress.plugin", "-p", "no:cacheprovider", "-v",
            f"--rootdir={HERE}", f"--junitxml={work / (mode + '.xml')}", f"--tavrik-runs={work / 'runs' / mode}",
            *extra, str(HERE / "test_crc32_regression.py")]


def seed_of(testcase) -> int:
    return int(re.search(r"\[(\d+)\]", testcase.get("name")).group(1))


def check_junit(path: Path, mode: str, wall_s: float) -> bool:
    """Prints the way's line; False when it did not find exactly the planted
    failure, with the SystemVerilog error and the traceback in its text."""
    cases = list(ElementTree.parse(path).getroot().iter("testcase"))
    failed = {}
    for case in cases:
        failure = case.find("failure")
        if failure is not None:
            failed[seed_of(case)] = (failure.get("message") or "") + "\n" + (failure.text or "")
    seeds = ",".join(str(s) for s in sorted(failed)) or "none"
    print(f"regression: mode={mode} runs={len(cases)} failed={len(failed)} failed_seeds={seeds} "
          f"wall_s={wall_s:.1f}", flush=True)
    problems = []
    if len(cases) != len(crc32_regression.SEEDS):
        problems.append(f"{len(cases)} runs in {path}, not {len(crc32_regression.SEEDS)}")
    if set(failed) != crc32_regression.PLANTED_SEEDS:
        problems.append(f"failed seeds {seeds}, planted {sorted(crc32_regression.PLANTED_SEEDS)}")
    for seed, text in failed.items():
        if not SV_ERROR.search(text) or not TRACEBACK.search(text):
            problems.append(f"seed {seed}: no SystemVerilog error with the scoreboard's traceback in {path}")
    for problem in problems:
        print(f"regression: mode={mode}: {problem}", file=sys.stderr)
    return not problems


def run_way(work: Path, mode: str, *extra: str) -> bool:
    started = time.monotonic()
    # pytest exits 1 for the planted failure: the JUnit XML is what is judged.
    subprocess.run(pytest_command(work, mode, *extra), cwd=HERE, check=False)
    wall_s = time.monotonic() - started
    xml = work / (mode + ".xml")
    if not xml.is_file():
        print(f"regression: mode={mode}: pytest wrote no {xml}", file=sys.stderr)
        return False
    return check_junit(xml, mode, wall_s)


class LoopbackDask:
    """A Dask scheduler and two single-threaded workers on 127.0.0.1,
    stopped when the block ends."""

    def __init__(self, work: Path):
        self.address = f"tcp://127.0.0.1:{free_port()}"
        self.log = open(work / "dask.log", "w")
        self.processes = []

    def _start(self, *args: str) -> None:
        self.processes.append(subprocess.Popen([sys.executable, "-m", *args], stdout=self.log,
                                               stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL))

    def __enter__(self) -> "LoopbackDask":
        port = self.address.rsplit(":", 1)[1]
        self._start("distributed.cli.dask_scheduler", "--host", "127.0.0.1", "--port", port,
                    "--dashboard-address", "127.0.0.1:0")
        for _ in range(2):
            self._start("distributed.cli.dask_worker", self.address, "--nthreads", "1", "--host", "127.0.0.1",
                        "--dashboard-address", "127.0.0.1:0", "--no-nanny")
        from distributed import Client

        with Client(self.address, timeout="60s") as client:
            client.wait_for_workers(2, timeout=120)
        return self

    def __exit__(self, *exc_info) -> None:
        # The workers first: one whose scheduler went first would try to
        # reach it again for half a minute before it gives up.
        for process in reversed(self.processes):
            process.terminate()
            try:
                process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        self.log.close()


def main() -> int:
    work = Path(sys.argv[1]).resolve()
    work.mkdir(parents=True, exist_ok=True)
    testbench = regress.build(**crc32_regression.BUILD)
    print(f"regression: build top={testbench.top} wall_s={testbench.build_s:.1f} "
          f"cached={'yes' if testbench.cached else 'no'} ({testbench.executable})", flush=True)
    ok = run_way(work, "serial")
    ok = run_way(work, "xdist", "-n", "2") and ok
    with LoopbackDask(work) as dask:
        # Each pytest-xdist worker waits on one run at a time: -n 2 keeps
        # both Dask workers busy.
        ok = run_way(work, "dask", "-n", "2", f"--tavrik-dask={dask.address}") and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
