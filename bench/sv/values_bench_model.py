"""The Python side of the block benchmark: one scaling, per sample or for a
whole block through numpy."""
import numpy as np


def one(sample):
    return (sample * 3) >> 2


def block(samples):
    return (np.asarray(samples, dtype=np.int64) * 3) >> 2
