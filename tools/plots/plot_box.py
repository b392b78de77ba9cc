#!/usr/bin/python3
"""Draw the box's frequency responses and core loop into docs/.

    /usr/bin/python3 tools/plots/plot_box.py <path to orva-plotdata> [output directory, default docs]

Runs orva-plotdata (built from tools/plots) into a temporary directory and writes
box-response-line.png, box-response-passive.png and core-loop.png.
"""

import csv
import os
import subprocess
import sys
import tempfile

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
from matplotlib.ticker import FuncFormatter  # noqa: E402


def fail(message):
    sys.stderr.write(f"plot_box: {message}\n")
    sys.exit(1)


def read_columns(path):
    try:
        with open(path, newline="") as f:
            rows = list(csv.reader(f))
    except OSError as e:
        fail(f"cannot read {path}: {e.strerror}")
    if len(rows) < 2:
        fail(f"{path} holds no data")
    header = rows[0]
    columns = {name: [] for name in header}
    for row in rows[1:]:
        for name, value in zip(header, row):
            columns[name].append(float(value))
    return header, columns


def hertz(x, _):
    return f"{x / 1000:g}k" if x >= 1000 else f"{x:g}"


def response_axes(ax, title):
    ax.set_xscale("log")
    ax.set_xlim(10, 20000)
    ax.xaxis.set_major_formatter(FuncFormatter(hertz))
    ax.set_xlabel("Frequency (Hz)")
    ax.set_ylabel("Level (dB re input)")
    ax.set_title(title)
    ax.grid(True, which="major", alpha=0.45)
    ax.grid(True, which="minor", alpha=0.15)
    ax.axhline(0.0, color="0.3", linewidth=0.8)


def plot_responses(ax, path, title, legend_title):
    header, columns = read_columns(path)
    f = columns[header[0]]
    for name in header[1:]:
        ax.plot(f, columns[name], linewidth=1.8, label=name)
    response_axes(ax, title)
    ax.legend(title=legend_title, loc="lower left")
    return [v for name in header[1:] for v in columns[name]]


def set_db_range(ax, values):
    low, high = min(values), max(values)
    pad = max(0.5, 0.1 * (high - low))
    ax.set_ylim(low - pad, high + pad)


def plot_core_loop(path, png):
    _, columns = read_columns(path)

    def loop(drive):
        rows = [i for i, d in enumerate(columns["drive"]) if d == drive]
        if not rows:
            fail(f"{path} has no loop at drive {drive:g}")
        return [1000.0 * columns["current_a"][i] for i in rows], [columns["flux_vs"][i] for i in rows]

    fig, (left, right) = plt.subplots(1, 2, figsize=(12, 5.6), dpi=110)
    # the same magnetization curve, driven further: the larger swing is drawn first
    for drive, colour, width in ((10.0, "tab:red", 3.0), (5.0, "tab:blue", 1.6)):
        current, flux = loop(drive)
        left.plot(current, flux, color=colour, linewidth=width, label=f"DRIVE {drive:g}")
    left.set_title("Saturation: the core gives way beyond 0.12 V s")

    current, flux = loop(2.5)
    right.plot(current, flux, color="tab:green", linewidth=1.6, label="DRIVE 2.5")
    right.set_title("Lighter drive: the hysteresis loop opens around zero current")

    for ax in (left, right):
        for level in (-0.12, 0.12):
            ax.axhline(level, color="0.4", linestyle="--", linewidth=0.8)
        ax.axvline(0.0, color="0.3", linewidth=0.8)
        ax.axhline(0.0, color="0.3", linewidth=0.8)
        ax.set_xlabel("Magnetizing current (mA)")
        ax.set_ylabel("Core flux (V s)")
        ax.grid(True, alpha=0.35)
        ax.legend(loc="upper left")
    left.text(left.get_xlim()[1], 0.13, "saturation scale ±0.12 V s ", va="bottom", ha="right", color="0.3")
    fig.suptitle("Core loop over two periods of a low E (41.2 Hz) at -8 dBFS: PASSIVE, Precision, 600 ohm")
    fig.tight_layout(rect=(0, 0, 1, 0.96))
    fig.savefig(png)
    plt.close(fig)


def main():
    if len(sys.argv) not in (2, 3) or sys.argv[1] in ("-h", "--help"):
        sys.stderr.write(__doc__)
        sys.exit(0 if len(sys.argv) == 2 else 2)
    tool = sys.argv[1]
    out_dir = sys.argv[2] if len(sys.argv) == 3 else "docs"
    if not os.access(tool, os.X_OK):
        fail(f"{tool} is not an executable orva-plotdata")
    os.makedirs(out_dir, exist_ok=True)

    with tempfile.TemporaryDirectory() as data:
        if subprocess.run([tool, data]).returncode != 0:
            fail(f"{tool} failed")

        fig, ax = plt.subplots(figsize=(9, 5.2), dpi=110)
        values = plot_responses(ax, os.path.join(data, "response_line.csv"),
                                "LINE: the box into each console load (drive 0, STOCK)", "LOAD")
        set_db_range(ax, values)
        fig.tight_layout()
        fig.savefig(os.path.join(out_dir, "box-response-line.png"))
        plt.close(fig)

        fig, axes = plt.subplots(3, 1, figsize=(9, 13), dpi=110)
        panels = [
            ("response_pickups.csv", "PASSIVE: recorded bass (modern long cable, 600 ohm load)", "RECORDED BASS"),
            ("response_cables.csv", "PASSIVE: recorded cable (Precision, 600 ohm load)", "RECORDED CABLE"),
            ("response_passive_loads.csv", "PASSIVE: console load (Precision, modern long cable)", "LOAD"),
        ]
        values = []
        for ax, (name, title, legend) in zip(axes, panels):
            values += plot_responses(ax, os.path.join(data, name), title, legend)
        for ax in axes:
            set_db_range(ax, values)
        fig.suptitle("What the box does to a track recorded into a high-impedance input (drive 0, STOCK)")
        fig.tight_layout(rect=(0, 0, 1, 0.98))
        fig.savefig(os.path.join(out_dir, "box-response-passive.png"))
        plt.close(fig)

        plot_core_loop(os.path.join(data, "core_loop.csv"), os.path.join(out_dir, "core-loop.png"))

    print(f"plot_box: 3 plots in {out_dir}")


if __name__ == "__main__":
    main()
