"""Python side of the callback tests: code that calls into the stand-in SV."""
import threading

import tavrik
from tavrik import sv


def add_scaled(a, b, scale):
    return tavrik.sv.call("add", a, b) * scale


def many(n):
    return sum(sv.call("echo", i) for i in range(n))


def down(n):
    # Each level is a callback whose SV handler sends the request for the next.
    if n == 0:
        return 0
    return 1 + sv.call("down", n - 1)


def catch_failure(name):
    try:
        sv.call(name)
    except sv.SvError as e:
        return "caught: " + str(e)
    return "no error"


def fail_uncaught():
    return sv.call("broken")


def call_from_thread():
    out = []

    def worker():
        try:
            sv.call("add", 1, 2)
        except sv.SvError as e:
            out.append(str(e))

    t = threading.Thread(target=worker)
    t.start()
    t.join()
    return out[0]


def round_trip(*values):
    return sv.call("identity", *values) == values


async def write_then_read(addr, data):
    await sv.task("bus_write", addr, data)
    return await sv.task("bus_read", addr)


async def checked_read(addr):
    try:
        return await sv.task("bus_read", addr)
    except sv.SvError as e:
        return "caught: " + str(e)


async def read_uncaught(addr):
    return await sv.task("bus_read", addr)


async def awaits_foreign():
    import asyncio
    await asyncio.sleep(0)


def not_async():
    return 3


async def waits_then_calls(cycles):
    waited = await sv.task("wait_cycles", cycles)
    return sv.call("add", waited, 1)


async def records_close(path):
    try:
        await sv.task("wait_cycles", 100)
    finally:
        with open(path, "w") as f:
            f.write("closed")


def unconvertible():
    try:
        sv.call("echo", {1, 2})
    except ValueError as e:
        return str(e)
    return "no error"
