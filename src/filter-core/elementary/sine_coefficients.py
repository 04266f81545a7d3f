#!/usr/bin/python3
# The kernel polynomials of sine.cpp: near-minimax (Chebyshev) fits over the
# reduced range |r| <= 0.786 (a little past pi/4, since the quadrant is
# rounded from a product), in z = r * r:
#   sin r = r + r^3 * S(z),      S(z) = (sin r - r) / r^3
#   cos r = 1 - z/2 + z^2 * C(z), C(z) = (cos r - 1 + z/2) / z^2
# Run with Debian's python3-mpmath: /usr/bin/python3 sine_coefficients.py
import mpmath as mp

mp.mp.dps = 60
R2 = mp.mpf("0.786") ** 2


def s_of(z):
    if z == 0:
        return mp.mpf(-1) / 6
    r = mp.sqrt(z)
    return (mp.sin(r) - r) / (r * z)


def c_of(z):
    if z == 0:
        return mp.mpf(1) / 24
    r = mp.sqrt(z)
    return (mp.cos(r) - 1 + z / 2) / (z * z)


def fit(f, degree):
    coeffs, _ = mp.chebyfit(f, [0, R2], degree + 1, error=True)
    return [float(c) for c in reversed(coeffs)]  # lowest order first, as doubles


def worst(f, coeffs, weight):
    err = mp.mpf(0)
    for i in range(4001):
        z = R2 * i / 4000
        p = mp.mpf(0)
        for c in reversed(coeffs):
            p = p * z + mp.mpf(c)
        err = max(err, abs(p - f(z)) * weight(z))
    return err


S = fit(s_of, 6)
C = fit(c_of, 5)
# Error relative to the result (sin r ~ r, cos r ~ 1), in units of 2^-53.
print("S", [c.hex() for c in S], float(worst(s_of, S, lambda z: z) * 2**53))
print("C", [c.hex() for c in C], float(worst(c_of, C, lambda z: z * z / mp.cos(mp.sqrt(z))) * 2**53))
