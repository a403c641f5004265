"""Golden model of the FIR unit: numpy's convolution of the samples with the
unit's taps, with the unit's fixed-point arithmetic (Q15 taps, a 40-bit
accumulator, the result shifted right by 15 and saturated to 16 bits)."""
import numpy as np

# The same taps as fir_unit.sv: a symmetric 8-tap low-pass filter in Q15.
TAPS = np.array([-1024, 2048, 6144, 9216, 9216, 6144, 2048, -1024], dtype=np.int64)


def filter_block(samples):
    """The unit's outputs for `samples`, a sequence of signed 16-bit ints,
    as a numpy int16 array (the unit starts from an all-zero history)."""
    x = np.asarray(samples, dtype=np.int64)
    if x.size and (x.min() < -32768 or x.max() > 32767):
        raise ValueError("samples must be signed 16-bit values")
    acc = np.convolve(x, TAPS)[: x.size]
    return np.clip(acc >> 15, -32768, 32767).astype(np.int16)
