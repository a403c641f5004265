"""Running a command as a testbench run: its own working directory, its
environment, the exit status, a timeout that kills it and whatever it
started, and a signal reported as a crash."""
import time

import pytest

from tavrik.regress import RunRequest, execute, run_all


def running(pid):
    """False once the process has ended, reaped or not (whoever adopted it
    may not reap it at once)."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


def shell(tmp_path, name, script, **options):
    return RunRequest(name=name, command=["/bin/sh", "-c", script], workdir=tmp_path / "runs" / name, **options)


def test_a_run_gets_its_own_empty_directory_and_environment(tmp_path):
    request = shell(tmp_path, "env", 'pwd; ls; echo "$REGRESS_VALUE"; touch left-over', env={"REGRESS_VALUE": "42"})
    first = execute(request)
    second = execute(request)
    assert first.passed and second.passed
    lines = second.log_path.read_text().splitlines()
    # The second run does not see the first's file: its directory was emptied.
    assert lines == [str(tmp_path / "runs" / "env"), "run.log", "42"]
    assert second.workdir == tmp_path / "runs" / "env"


def test_a_hanging_run_and_its_children_are_killed_at_the_timeout(tmp_path):
    pid_file = tmp_path / "child.pid"
    # The child ignores SIGTERM, as a simulation busy in C code may seem to.
    request = shell(tmp_path, "hang", f"(trap '' TERM; sleep 60) & echo $! >{pid_file}; echo started; wait",
                    timeout_s=0.5)
    started = time.monotonic()
    result = execute(request)
    assert time.monotonic() - started < 10
    assert (result.verdict, result.timed_out, result.passed) == ("timeout", True, False)
    assert result.first_error == "timeout after 0.5 s"
    assert "killed at its timeout of 0.5 s" in result.describe()
    child = int(pid_file.read_text())
    deadline = time.monotonic() + 5
    while running(child) and time.monotonic() < deadline:
        time.sleep(0.05)
    assert not running(child)


@pytest.mark.parametrize("script, verdict, first_error", [
    ("echo simulating; kill -SEGV $$", "crashed", "ended by SIGSEGV: simulating"),
    ("echo '- tb.sv:3: Verilog $finish'; exit 3", "failed", "exit status 3: - tb.sv:3: Verilog $finish"),
    ("exit 0", "passed", ""),
])
def test_how_a_run_ended_without_reports(tmp_path, script, verdict, first_error):
    result = execute(shell(tmp_path, "end", script))
    assert result.verdict == verdict
    assert result.first_error == first_error


def test_a_command_that_cannot_start_fails_the_run_not_the_caller(tmp_path):
    result = execute(RunRequest(name="absent", command=[str(tmp_path / "absent")], workdir=tmp_path / "absent-run"))
    assert result.verdict == "failed" and result.exit_status == 127
    assert "cannot start" in result.log_path.read_text()


def test_run_all_keeps_the_requests_order_and_reports_each_finished_run(tmp_path):
    requests = [shell(tmp_path, f"r{i}", f"sleep {0.3 - 0.1 * i}; exit {i % 2}") for i in range(3)]
    lines = []
    results = run_all(requests, jobs=3, progress=lines.append)
    assert [r.name for r in results] == ["r0", "r1", "r2"]
    assert [r.verdict for r in results] == ["passed", "failed", "passed"]
    assert len(lines) == 3 and lines[-1].startswith("[3/3] ")
    assert any("FAILED" in line and "r1" in line and "exit status 1" in line for line in lines)
