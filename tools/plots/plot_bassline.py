#!/usr/bin/python3
"""Draw the spectrum over time of the demo bass line's opening low E into docs/.

    /usr/bin/python3 tools/plots/plot_bassline.py <path to orva-bassline> [output directory, default docs]

Runs orva-bassline (built from tools/bassline) into a temporary directory, measures the line with
its --measure mode and writes bassline-spectrum.png: the note's spectrogram, the share of its energy
below 250 Hz, between 250 Hz and 1 kHz and above 1 kHz as it rings, its spectrum in the measured
stretches, and the tool's figures.
"""

import os
import subprocess
import sys
import tempfile
import wave

import numpy as np
import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
from matplotlib.ticker import FuncFormatter  # noqa: E402

LEAD_IN = 0.25          # s: the line's first note starts here (tools/bassline/PluckedBass.h)
NOTE_LENGTH = 0.625     # s: one beat at 96 bpm
LOW_BAND, HIGH_BAND = 250.0, 1000.0


def fail(message):
    sys.stderr.write(f"plot_bassline: {message}\n")
    sys.exit(1)


def run(command):
    try:
        result = subprocess.run(command, capture_output=True, text=True)
    except OSError as e:
        fail(f"cannot run {command[0]}: {e.strerror}")
    return result


def read_mono(path):
    with wave.open(path, "rb") as w:
        width, channels, rate = w.getsampwidth(), w.getnchannels(), w.getframerate()
        frames = w.readframes(w.getnframes())
    if width != 3:
        fail(f"{path}: expected 24-bit samples, found {8 * width}-bit")
    raw = np.frombuffer(frames, dtype=np.uint8).reshape(-1, 3).astype(np.int32)
    values = raw[:, 0] | (raw[:, 1] << 8) | (raw[:, 2] << 16)
    values = np.where(values >= 1 << 23, values - (1 << 24), values) / float(1 << 23)
    return values.reshape(-1, channels).mean(axis=1), rate


def hertz(x, _):
    return f"{x / 1000:g}k" if x >= 1000 else f"{x:g}"


def draw(signal, rate, figures, png):
    start = int(round(LEAD_IN * rate))
    note = signal[start:start + int(round(NOTE_LENGTH * rate))]

    fig = plt.figure(figsize=(12, 9.6), dpi=110)
    grid = fig.add_gridspec(2, 2, height_ratios=(1.25, 1), hspace=0.32, wspace=0.22)
    spectrogram, shares, spectra = fig.add_subplot(grid[0, :]), fig.add_subplot(grid[1, 0]), fig.add_subplot(grid[1, 1])

    # spectrogram: 43 ms Hann frames every 2 ms, from just before the pluck to the next note
    frame, hop, pad = 2048, 96, 8192
    window = np.hanning(frame)
    padded = np.concatenate([np.zeros(frame // 2), note, np.zeros(frame // 2)])
    starts = np.arange(0, len(padded) - frame, hop)
    power = np.array([np.abs(np.fft.rfft(window * padded[s:s + frame], pad)) ** 2 for s in starts]).T
    freqs = np.fft.rfftfreq(pad, 1.0 / rate)
    times = starts / rate
    level = 10.0 * np.log10(power / power.max() + 1e-12)
    keep = (freqs >= 25) & (freqs <= 8000)
    mesh = spectrogram.pcolormesh(times, freqs[keep], level[keep], vmin=-80, vmax=0, cmap="magma", shading="auto")
    spectrogram.set_yscale("log")
    spectrogram.yaxis.set_major_formatter(FuncFormatter(hertz))
    spectrogram.set_ylabel("Frequency (Hz)")
    spectrogram.set_xlabel("Time from the pluck (s)")
    for f, label in ((LOW_BAND, "250 Hz"), (HIGH_BAND, "1 kHz")):
        spectrogram.axhline(f, color="white", linestyle="--", linewidth=0.9)
        spectrogram.text(NOTE_LENGTH - 0.005, f * 1.06, label, color="white", ha="right", va="bottom")
    for t in (0.05, 0.1, 0.4):
        spectrogram.axvline(t, color="0.85", linestyle=":", linewidth=0.9)
    spectrogram.set_title("Opening low E (41.2 Hz) of the demo bass line: spectrum over time")
    fig.colorbar(mesh, ax=spectrogram, label="Level (dB re the note's peak)", pad=0.01)

    # band shares in 50 ms Hann frames every 5 ms
    frame, hop = int(0.05 * rate), int(0.005 * rate)
    window = np.hanning(frame)
    centres, below, middle, above = [], [], [], []
    bins = np.fft.rfftfreq(8192, 1.0 / rate)
    for s in range(0, len(note) - frame, hop):
        p = np.abs(np.fft.rfft(window * note[s:s + frame], 8192)) ** 2
        total = p.sum()
        centres.append((s + frame / 2) / rate)
        below.append(p[bins < LOW_BAND].sum() / total)
        above.append(p[bins > HIGH_BAND].sum() / total)
        middle.append(1.0 - below[-1] - above[-1])
    for values, colour, label in ((below, "#2f5d8a", "below 250 Hz"), (middle, "#8fb3d9", "250 Hz to 1 kHz"),
                                  (above, "#e0823d", "above 1 kHz")):
        shares.plot(centres, 100 * np.maximum(np.array(values), 1e-7), color=colour, linewidth=1.8, label=label)
    shares.set_yscale("log")
    shares.set_ylim(0.01, 150)
    shares.yaxis.set_major_formatter(FuncFormatter(lambda v, _: f"{v:g}"))
    shares.set_xlim(0, NOTE_LENGTH)
    shares.set_xlabel("Time from the pluck (s), centre of a 50 ms frame")
    shares.set_ylabel("Share of the energy (%)")
    shares.set_title("Where the energy lies as the note rings")
    shares.legend(loc="lower left", framealpha=0.9)
    shares.grid(True, which="major", alpha=0.3)

    # spectra of the measured stretches
    for (a, b), colour, label in (((0.0, 0.05), "#e0823d", "first 50 ms"), ((0.05, 0.4), "#8a5fb0", "50 ms to 0.4 s"),
                                  ((0.4, NOTE_LENGTH), "#2f5d8a", "0.4 s to the next note")):
        piece = note[int(a * rate):int(b * rate)]
        p = np.abs(np.fft.rfft(np.hanning(len(piece)) * piece, 1 << 16)) ** 2 / len(piece)
        f = np.fft.rfftfreq(1 << 16, 1.0 / rate)
        spectra.plot(f[1:], 10.0 * np.log10(p[1:] + 1e-20), color=colour, linewidth=0.9, label=label)
    top = spectra.get_ylim()[1]
    spectra.set_ylim(top - 90, top + 3)
    spectra.set_xscale("log")
    spectra.set_xlim(25, 8000)
    spectra.xaxis.set_major_formatter(FuncFormatter(hertz))
    for f in (LOW_BAND, HIGH_BAND):
        spectra.axvline(f, color="0.4", linestyle="--", linewidth=0.8)
    spectra.set_xlabel("Frequency (Hz)")
    spectra.set_ylabel("Level (dB)")
    spectra.set_title("Spectrum of the note's stretches")
    spectra.legend(loc="upper right")
    spectra.grid(True, which="major", alpha=0.35)

    fig.text(0.06, 0.0, "\n".join(figures), fontsize=8.5, family="monospace", va="top")
    fig.savefig(png, bbox_inches="tight")
    plt.close(fig)


def figure_lines(text):
    """The tool's report without the file name: its heading and one line per stretch."""
    lines = text.rstrip().splitlines()
    return ["orva-bassline --measure: " + lines[0].split(": ", 1)[-1]] + lines[1:]


def main():
    if len(sys.argv) not in (2, 3) or sys.argv[1] in ("-h", "--help"):
        sys.stderr.write(__doc__)
        sys.exit(0 if len(sys.argv) == 2 else 2)
    tool = sys.argv[1]
    out = sys.argv[2] if len(sys.argv) == 3 else os.path.join(os.path.dirname(__file__), "..", "..", "docs")
    if not os.path.isfile(tool):
        fail(f"no tool at {tool}")
    os.makedirs(out, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        wav = os.path.join(work, "bassline.wav")
        result = run([tool, wav])
        if result.returncode != 0:
            fail(f"{tool} failed: {result.stderr.strip()}")
        measured = run([tool, "--measure", wav])
        if measured.returncode != 0:
            fail(f"the bass line misses its bounds:\n{measured.stdout}{measured.stderr}")
        signal, rate = read_mono(wav)
        png = os.path.join(out, "bassline-spectrum.png")
        draw(signal, rate, figure_lines(measured.stdout), png)
    sys.stdout.write(measured.stdout)
    print(f"plot_bassline: {os.path.normpath(png)}")


if __name__ == "__main__":
    main()
