"""The kinds and limits of typed calls: the one table that the generator
(``tavrik-config gen-sv``), ``tavrik.types`` and the engine read. The build
writes the engine's C++ form of it (typed_table.h, by
cmake/write_typed_table.py) from this file; tavrik.h and tavrik_pkg keep the
same limits as their own constants, which tests hold to this table."""

# The most arguments one typed call carries (TAVRIK_TYPED_WORDS of tavrik.h
# and tavrik_pkg).
MAX_ARGS = 16

# The widest uN or iN kind (PY_MAX_INT_BITS of tavrik_pkg); integer kinds run
# from u1/i1 to this.
MAX_WIDTH = 4096

# The kinds named by a word, in the order of the engine's tags; the integer
# kinds are spelled u<N> and i<N>.
NAMED_KINDS = ("bool", "real", "str", "bytes", "ints", "reals", "strs", "obj", "none")

# Kinds that only a result may have.
RESULT_ONLY_KINDS = ("none",)
