#!/usr/bin/python3
"""Reference sample counts for the trigger delay's exact clock.

Writes, for seeded random and boundary inputs, records of
(rate bits, time bits, offset bits: binary32 as u32; samples: u64), little
endian, to standard output. The count is ceil(rate x min(|time| + offset,
60000) / 1000) in exact rational arithmetic (0 when the sum is not
positive), with the clock's input rules: a non-finite rate is 48000, rates
are held to 8000..1536000, a non-finite offset is 0 and offsets are held to
-60000..60000.

Usage: exact_clock_reference.py <random case count> <seed>
"""

import math
import random
import struct
import sys
from fractions import Fraction


_U32 = struct.Struct("<I")
_F32 = struct.Struct("<f")


def f32(bits):
    return _F32.unpack(_U32.pack(bits))[0]


def bits32(x):
    return _U32.unpack(_F32.pack(x))[0]


def samples(rate, time, offset):
    rate = 48000.0 if not math.isfinite(rate) else min(max(rate, 8000.0), 1536000.0)
    offset = 0.0 if not math.isfinite(offset) else min(max(offset, -60000.0), 60000.0)
    a, b = rate.as_integer_ratio()
    c, d = abs(time).as_integer_ratio()
    e, f = offset.as_integer_ratio()
    num, den = c * f + e * d, d * f  # |time| + offset
    if num <= 0:
        return 0
    if num > 60000 * den:
        num, den = 60000, 1
    return -((-(a * num)) // (b * den * 1000))


def samples_fraction(rate, time, offset):
    """The same through Fraction, for a cross-check of the integer form."""
    rate = 48000.0 if not math.isfinite(rate) else min(max(rate, 8000.0), 1536000.0)
    offset = 0.0 if not math.isfinite(offset) else min(max(offset, -60000.0), 60000.0)
    total = min(Fraction(abs(time)) + Fraction(offset), Fraction(60000))
    if total <= 0:
        return 0
    return math.ceil(Fraction(rate) * total / 1000)


RATE_LO, RATE_HI = bits32(8000.0), bits32(1536000.0)
COMMON_RATES = [8000.0, 11025.0, 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0, 1536000.0]
ODD_RATES = [float("nan"), float("inf"), -float("inf"), 0.0, -48000.0, 7999.0, 1e9, 1536001.0]


def random_rate(rng):
    k = rng.random()
    if k < 0.6:
        return f32(rng.randint(RATE_LO, RATE_HI))
    if k < 0.85:
        return rng.choice(COMMON_RATES)
    if k < 0.95:
        return rng.choice(ODD_RATES)
    return f32(rng.getrandbits(32))


def random_time(rng, rate):
    k = rng.random()
    if k < 0.5:
        return f32(rng.randint(0, bits32(130000.0)))  # 0 .. beyond the cap
    if k < 0.6:
        return f32(rng.randint(0, 0x007FFFFF))  # subnormal
    if k < 0.75:
        # Exact sample boundaries: whole samples x 1000 / rate, and its neighbours.
        r = rate if math.isfinite(rate) and 8000.0 <= rate <= 1536000.0 else 48000.0
        t = f32(bits32(rng.randint(0, 2880000) * 1000.0 / r))
        return f32(bits32(t) + rng.choice([-1, 0, 0, 1])) if t > 0 else t
    if k < 0.8:
        return f32(rng.randint(0, bits32(2.0**70)))  # far beyond any cap
    return float(rng.randint(0, 60000)) / rng.choice([1, 2, 4, 8, 10, 1000])


def random_offset(rng, time):
    k = rng.random()
    if k < 0.25:
        return 0.0
    if k < 0.55:
        x = f32(rng.randint(0, bits32(70000.0)))
        return -x if rng.random() < 0.5 else x
    if k < 0.75:
        # Sums near zero: the negated time and its neighbours.
        t = abs(f32(bits32(time)))
        if t == 0.0 or not math.isfinite(t):
            return -0.0
        return -f32(bits32(t) + rng.choice([-1, 0, 1]))
    if k < 0.85:
        return rng.choice([float("nan"), float("inf"), -float("inf"), -0.0, 60000.0, -60000.0, 1e30, -1e30])
    if k < 0.9:
        x = f32(rng.randint(0, 0x007FFFFF))
        return -x if rng.random() < 0.5 else x
    return 60000.0 - time if math.isfinite(time) else 0.0


def boundary_cases():
    rates = COMMON_RATES + ODD_RATES + [f32(RATE_LO + 1), f32(RATE_HI - 1)]
    times = [0.0, -0.0, f32(1), f32(0x007FFFFF), f32(0x00800000), 0.1, 0.5, 1.0, 10.0, 100.0, 1000.0,
             59999.99609375, 60000.0, f32(bits32(60000.0) + 1), 120000.0, 2.0**60]
    offsets = [0.0, -0.0, 1.0, -1.0, -150.0, 20000.0, -60000.0, 60000.0, 70000.0, -70000.0,
               float("nan"), float("inf"), -float("inf"), f32(1), -f32(1)]
    for r in rates:
        for t in times:
            for o in offsets:
                yield r, t, o


def main():
    count, seed = int(sys.argv[1]), int(sys.argv[2])
    rng = random.Random(seed)
    out = []
    pack = struct.Struct("<IIIQ").pack
    for r, t, o in boundary_cases():
        n = samples(r, t, o)
        assert n == samples_fraction(r, t, o)
        out.append(pack(bits32(r), bits32(t), bits32(o), n))
    for i in range(count):
        # Every input is a binary32 value.
        r = random_rate(rng)
        t = f32(bits32(random_time(rng, r)))
        o = f32(bits32(random_offset(rng, t)))
        n = samples(r, t, o)
        if i % 500 == 0:
            assert n == samples_fraction(r, t, o)
        out.append(pack(bits32(r), bits32(t), bits32(o), n))
    sys.stdout.buffer.write(b"".join(out))


if __name__ == "__main__":
    main()
