"""The CRC-32 regression: one test per seed; the planted seed must fail."""
import pytest

from crc32_regression import SEEDS, TIMEOUT_S, plusargs


@pytest.mark.parametrize("seed", SEEDS)
def test_crc32(crc32_tb, seed):
    crc32_tb.run(seed=seed, plusargs=plusargs(seed), timeout_s=TIMEOUT_S)
