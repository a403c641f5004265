"""A register-file test written in Python.

The testbench (pydriven_tb.sv) runs these coroutines with tavrik::run_task;
each await of tavrik.sv.task(...) runs a bus task of the testbench, which
takes simulation time, and tavrik.sv.call(...) asks the testbench for the
current time. Two coroutines run at once, each on its own registers.
"""
import random

from tavrik import sv


async def write(addr: int, data: int) -> None:
    await sv.task("bus_write", addr, data)


async def read(addr: int) -> int:
    return await sv.task("bus_read", addr)


async def idle(cycles: int) -> None:
    await sv.task("wait_cycles", cycles)


results = {}


async def fill_and_check(name: str, base: int, count: int, seed: int) -> int:
    """Writes random words to registers base..base+count-1, idling a few
    cycles between writes, then reads them all back; answers the number of
    mismatches."""
    rng = random.Random(seed)
    expected = {}
    started = sv.call("sim_time")
    for addr in range(base, base + count):
        data = rng.getrandbits(32)
        await write(addr, data)
        expected[addr] = data
        await idle(rng.randint(0, 3))
    mismatches = 0
    for addr, data in expected.items():
        got = await read(addr)
        if got != data:
            mismatches += 1
            print("%s: register %d reads %#010x, expected %#010x" % (name, addr, got, data))
    results[name] = (count, mismatches, started, sv.call("sim_time"))
    return mismatches


def summary() -> str:
    lines = []
    for name, (count, mismatches, started, ended) in sorted(results.items()):
        lines.append("%s: %d registers written and read back, %d mismatches, %d ns to %d ns"
                     % (name, count, mismatches, started, ended))
    return "\n".join(lines)
