import pytest

import crc32_regression


@pytest.fixture(scope="session")
def crc32_tb(tavrik_build):
    return tavrik_build(**crc32_regression.BUILD)
