#!/usr/bin/python3
"""Draws the tube mod's plots for docs/ from the CSV of orva-tube-plots.

usage: tools/plots/tube_plots.py <path to orva-tube-plots> [output folder, default docs]
Writes tube-harmonics.png (harmonics of a 55 Hz note, STOCK and MOD, drive 0/5/10) and
tube-compression.png (output level against input level, STOCK and MOD).
"""
import csv
import io
import subprocess
import sys
from pathlib import Path

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402


def main() -> int:
    if len(sys.argv) < 2 or sys.argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        return 0 if len(sys.argv) >= 2 else 2
    tool = Path(sys.argv[1])
    out = Path(sys.argv[2]) if len(sys.argv) > 2 else Path(__file__).resolve().parents[2] / "docs"
    if not tool.is_file():
        print(f"tube_plots: no tool at {tool}", file=sys.stderr)
        return 1
    out.mkdir(parents=True, exist_ok=True)

    result = subprocess.run([str(tool)], check=True, capture_output=True, text=True)
    rows = list(csv.DictReader(io.StringIO(result.stdout)))
    if not rows:
        print("tube_plots: the tool printed no data", file=sys.stderr)
        return 1

    drives = ["0", "5", "10"]
    colours = {"STOCK": "#6b7b8c", "MOD": "#c0612b"}

    # harmonics: one panel per drive, STOCK and MOD side by side per harmonic
    fig, axes = plt.subplots(1, 3, figsize=(15, 4.8), sharey=True)
    for ax, drive in zip(axes, drives):
        for offset, mode in ((-0.2, "STOCK"), (0.2, "MOD")):
            pts = [(int(r["x"]), float(r["y"])) for r in rows
                   if r["table"] == "harmonics" and r["mode"] == mode and r["drive"] == drive and r["x"] != "1"]
            floor = -140.0
            ax.bar([k + offset for k, _ in pts], [y - floor for _, y in pts], bottom=floor, width=0.38,
                   color=colours[mode], label=mode)
        ax.set_title(f"drive {drive}")
        ax.set_xlabel("harmonic of 55 Hz")
        ax.set_xticks(range(2, 21, 2))
        ax.set_ylim(-140, 0)
        ax.grid(axis="y", alpha=0.3)
    axes[0].set_ylabel("level re fundamental (dB)")
    axes[0].legend()
    fig.suptitle("Harmonics of a 55 Hz note at -12 dBFS (channel at 96 kHz, ULTRA, PASSIVE, 600 ohm)")
    fig.tight_layout()
    fig.savefig(out / "tube-harmonics.png", dpi=100)
    plt.close(fig)

    # compression: output against input at 100 Hz
    fig, ax = plt.subplots(figsize=(7.5, 6))
    styles = {"0": ":", "5": "-", "10": "--"}
    for mode in ("STOCK", "MOD"):
        for drive in drives:
            pts = [(float(r["x"]), float(r["y"])) for r in rows
                   if r["table"] == "compression" and r["mode"] == mode and r["drive"] == drive]
            ax.plot([p[0] for p in pts], [p[1] for p in pts], styles[drive], color=colours[mode],
                    label=f"{mode}, drive {drive}")
    lo, hi = -48, 6
    ax.plot([lo, hi], [lo, hi], color="#999999", linewidth=0.8, label="unity")
    ax.set_xlabel("input level, 100 Hz sine (dBFS peak)")
    ax.set_ylabel("output level (dBFS peak)")
    ax.set_title("Compression curve (channel at 96 kHz, ULTRA, PASSIVE, 600 ohm)")
    ax.grid(alpha=0.3)
    ax.legend()
    fig.tight_layout()
    fig.savefig(out / "tube-compression.png", dpi=100)
    plt.close(fig)

    print(f"tube_plots: wrote {out / 'tube-harmonics.png'} and {out / 'tube-compression.png'}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
