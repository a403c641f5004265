"""Python side of the SystemVerilog callback test."""
from tavrik import sv


def scaled_read(addr, scale):
    return sv.call("read_reg", addr) * scale


def sum_regs(n):
    return sum(sv.call("read_reg", i) for i in range(n))


def down(n):
    # Each level is a callback whose SV handler sends the request for the next.
    if n == 0:
        return 0
    return 1 + sv.call("down", n - 1)


def callbacks_in_a_block():
    # Served through call_ints: the callbacks' arguments are read as usual.
    return [sv.call("nargs", 7, 8), sv.call("nargs", 9), sv.call("add_args", 7, [8, 9]),
            sv.call("listed_len")]


def three():
    return [1, 2, 3]


def failure_text(name):
    try:
        sv.call(name, 1)
    except sv.SvError as e:
        return str(e)
    return "no error"


def uncaught(name):
    return sv.call(name, 1)


def through_failing_request():
    return sv.call("sends_failing_request")


async def write_read(addr, data, delay):
    await sv.task("bus_write", addr, data, delay)
    return await sv.task("bus_read", addr, delay)


async def catches(task_name):
    try:
        await sv.task(task_name)
    except sv.SvError as e:
        return "caught: " + str(e)
    return "no error"


async def uncaught_task(task_name):
    await sv.task(task_name)


async def reads_with_function(addr):
    value = await sv.task("bus_read", addr, 5)
    return value + sv.call("read_reg", 0)


async def waits_long():
    await sv.task("wait_ns", 1000)
    return "finished"
