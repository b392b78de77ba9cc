"""Smooth value noise for the textures that are painted rather than rendered (wear, paper, grain)."""
import numpy as np
from scipy import ndimage


def rng_for(seed):
    return np.random.default_rng(seed)


def value_noise(shape, cell, rng):
    """Smooth noise in 0..1 with features about `cell` pixels across."""
    h, w = shape
    gh, gw = int(np.ceil(h / cell)) + 3, int(np.ceil(w / cell)) + 3
    grid = rng.random((gh, gw)).astype(np.float32)
    ys = np.arange(h, dtype=np.float32) / cell + 1
    xs = np.arange(w, dtype=np.float32) / cell + 1
    yy, xx = np.meshgrid(ys, xs, indexing="ij")
    return ndimage.map_coordinates(grid, [yy, xx], order=3, mode="reflect").astype(np.float32)


def fractal(shape, cell, octaves, rng):
    """Sum of octaves of value noise, normalised to 0..1."""
    out = np.zeros(shape, np.float32)
    amp, total = 1.0, 0.0
    for _ in range(octaves):
        out += amp * value_noise(shape, max(cell, 1.0), rng)
        total += amp
        amp *= 0.5
        cell /= 2.0
    out /= total
    lo, hi = np.percentile(out, 0.5), np.percentile(out, 99.5)
    return np.clip((out - lo) / max(hi - lo, 1e-6), 0, 1)
