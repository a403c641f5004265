"""Ends the Python threads that user code left running, before libtavrik.so
finalises its interpreter: finalisation would wait for them without a limit.

libtavrik.so runs this file, compiled in as source, in a namespace of its own
and calls ``end_threads``; the plain package never imports it.
"""
# This runs at a shutdown, after user code may have left the interpreter in a
# poor state (an extension that loads once per process, imported again after
# a restart, is half set up): it does no more than it must. Its hints are in
# quotes, as evaluating typing's generics here can crash the process, and it
# imports time only when there are threads to wait for.
import sys


def end_threads(seconds: float) -> "list[str]":
    """Waits at most `seconds` in all: the thread exit callbacks run, then
    every non-daemon thread is joined. Returns the names of those still
    running, which finalisation then no longer waits for."""
    threading = sys.modules.get('threading')
    if threading is None:
        return []
    import time
    deadline = time.monotonic() + seconds

    def remaining():
        return max(0.0, deadline - time.monotonic())
    # Exit callbacks join their own workers without a limit, so they run on
    # a daemon thread of their own; finalisation will not run them again.
    calls = list(reversed(threading._threading_atexits))
    del threading._threading_atexits[:]
    if calls:
        def run_calls():
            for call in calls:
                try:
                    call()
                except BaseException:
                    pass
        runner = threading.Thread(target=run_calls, name='tavrik-thread-exit-calls', daemon=True)
        runner.start()
        runner.join(remaining())
    me = threading.current_thread()
    # Python's main thread is the thread that first imported threading: the
    # one that served the first such request. In caller mode that is the
    # simulator's, which outlives the run and must not be waited for.
    main = threading.main_thread()

    def waited_for():
        return [t for t in threading.enumerate()
                if t is not me and t is not main and not t.daemon and t.is_alive()]
    for t in waited_for():
        t.join(remaining())
    left = waited_for()
    # Finalisation would wait for that main thread too, for ever.
    unwaited = left + ([main] if main is not me and main.is_alive() else [])
    if hasattr(threading, '_shutdown_locks_lock'):
        with threading._shutdown_locks_lock:
            for t in unwaited:
                threading._shutdown_locks.discard(t._tstate_lock)
    elif unwaited:
        # From 3.13 finalisation waits for every non-daemon thread in
        # _thread._shutdown(), which keeps no per-thread list to edit; the
        # threads that could end have been joined above.
        threading._thread_shutdown = lambda: None
    return [t.name for t in left]
