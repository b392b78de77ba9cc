#!/usr/bin/python3
"""The file work of scripts/check-hosts.sh: puts a WAV into a closed Ardour project, and measures
exports and recordings against the renderer.

usage: /usr/bin/python3 scripts/host_check.py add-region PROJECT_DIR WAV
       /usr/bin/python3 scripts/host_check.py difference EXPORT.wav RENDER.wav
       /usr/bin/python3 scripts/host_check.py landing EXPORT.wav BEFORE.wav AFTER.wav POSITION
       /usr/bin/python3 scripts/host_check.py heard RECORDING.wav SECONDS

add-region: the WAV (mono) becomes the only region of the project's only audio track, at the
  start, and the project's range covers it. The project must be closed.
difference: the export against the render, first channels, after lining them up (the export may be
  longer and may start late); prints 'lag N max-difference X' and exits 0.
landing: the first sample at which the export leaves BEFORE (the render with the value before an
  automation step; AFTER has the value after it), against the step's POSITION; prints
  'landing N offset N lag N'.
heard: the harmonics' share of a recording (tone at 110 Hz) in the second before SECONDS and in
  its last second; prints 'before X after Y moved Z peak P' in dB.
Each command exits 1 with one line on stderr when a file cannot be read.
"""
import os, shutil, sys, uuid, wave
import xml.etree.ElementTree as ET

import numpy

kTicksPerSecond = 282240000  # Ardour 7's superclock: audio-time positions are written as "a<ticks>",
#                            durations as "a<ticks>@<position>"


def read_wav(path):
    """The samples of a WAV (16/24/32-bit integer or 32-bit float) as float64, channels first."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as e:
        sys.exit(f"host_check: cannot read {path}: {e.strerror}")
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        sys.exit(f"host_check: {path} is not a WAV file")
    pos, fmt, samples = 12, None, None
    while pos + 8 <= len(data):
        kind, size = data[pos:pos + 4], int.from_bytes(data[pos + 4:pos + 8], "little")
        body = data[pos + 8:pos + 8 + size]
        if kind == b"fmt ":
            tag, channels, rate = (int.from_bytes(body[0:2], "little"), int.from_bytes(body[2:4], "little"),
                                   int.from_bytes(body[4:8], "little"))
            bits = int.from_bytes(body[14:16], "little")
            if tag == 0xFFFE:
                tag = int.from_bytes(body[24:26], "little")
            fmt = (tag, channels, rate, bits)
        elif kind == b"data":
            samples = body
        pos += 8 + size + (size & 1)
    if fmt is None or samples is None:
        sys.exit(f"host_check: {path} has no format or no audio")
    tag, channels, rate, bits = fmt
    if tag == 3 and bits == 32:
        x = numpy.frombuffer(samples, dtype="<f4").astype(numpy.float64)
    elif tag == 3 and bits == 64:
        x = numpy.frombuffer(samples, dtype="<f8")
    elif tag == 1 and bits in (16, 32):
        x = numpy.frombuffer(samples, dtype=f"<i{bits // 8}").astype(numpy.float64) / 2.0 ** (bits - 1)
    elif tag == 1 and bits == 24:
        b = numpy.frombuffer(samples[:len(samples) // 3 * 3], dtype=numpy.uint8).reshape(-1, 3).astype(numpy.int32)
        x = ((b[:, 0] | (b[:, 1] << 8) | (b[:, 2] << 16)) << 8 >> 8).astype(numpy.float64) / 2.0 ** 23
    else:
        sys.exit(f"host_check: {path}: unsupported WAV format {tag}/{bits} bits")
    return x[:len(x) // channels * channels].reshape(-1, channels).T, rate


def add_region(project, wav):
    name = os.path.basename(os.path.normpath(project))
    session_file = os.path.join(project, name + ".ardour")
    tree = ET.parse(session_file)
    session = tree.getroot()
    audio, rate = read_wav(wav)
    if rate != int(session.get("sample-rate")):
        sys.exit(f"host_check: {wav} is at {rate} Hz, the project at {session.get('sample-rate')} Hz")
    length = audio.shape[1] * kTicksPerSecond // rate

    folder = os.path.join(project, "interchange", name, "audiofiles")
    os.makedirs(folder, exist_ok=True)
    source_name = os.path.basename(wav)
    shutil.copyfile(wav, os.path.join(folder, source_name))

    counter = int(session.get("id-counter"))
    source_id, region_id, whole_id, range_id = (str(counter + k) for k in range(4))
    session.set("id-counter", str(counter + 10))

    playlist = session.find("Playlists/Playlist[@type='audio']")
    if playlist is None:
        sys.exit(f"host_check: {session_file} has no audio track")
    ET.SubElement(session.find("Sources"), "Source", {
        "name": source_name, "type": "audio", "flags": "", "id": source_id, "captured-for": playlist.get("name"),
        "channel": "0", "origin": "", "gain": "1"})
    common = {"muted": "0", "opaque": "1", "locked": "0", "video-locked": "0", "automatic": "0", "import": "0",
              "external": "0", "sync-marked": "0", "left-of-split": "0", "right-of-split": "0", "hidden": "0",
              "position-locked": "0", "valid-transients": "0", "start": "a0", "length": f"a{length}@a0",
              "position": "a0", "sync-position": "a0", "ancestral-start": "a0", "ancestral-length": "a0@a0",
              "stretch": "1", "shift": "1", "layering-index": "0", "envelope-active": "0",
              "default-fade-in": "0", "default-fade-out": "0", "fade-in-active": "0", "fade-out-active": "0",
              "scale-amplitude": "1", "type": "audio", "first-edit": "nothing", "source-0": source_id,
              "master-source-0": source_id, "channels": "1"}
    ET.SubElement(session.find("Regions"), "Region",
                  dict(common, name=os.path.splitext(source_name)[0], id=whole_id, **{"whole-file": "1"}))
    ET.SubElement(playlist, "Region",
                  dict(common, name=os.path.splitext(source_name)[0] + ".1", id=region_id, **{"whole-file": "0"}))
    ET.SubElement(session.find("Locations"), "Location", {
        "id": range_id, "name": "session", "start": "a0", "end": f"a{length}", "flags": "IsSessionRange",
        "locked": "0", "timestamp": "0", "cue": "0"})
    tree.write(session_file, encoding="UTF-8", xml_declaration=True)


def lined_up(export, render):
    """The lag (in samples) at which the render best matches the export, searched within 4096."""
    n = min(len(render), 48000)
    best, best_lag = None, 0
    for lag in range(0, min(4096, len(export) - n) + 1):
        d = numpy.max(numpy.abs(export[lag:lag + n] - render[:n]))
        if best is None or d < best:
            best, best_lag = d, lag
            if d == 0:
                break
    return best_lag


def compare(export_path, render_path):
    export, _ = read_wav(export_path)
    render, _ = read_wav(render_path)
    export, render = export[0], render[0]
    lag = lined_up(export, render)
    n = min(len(render), len(export) - lag)
    print(f"lag {lag} max-difference {numpy.max(numpy.abs(export[lag:lag + n] - render[:n])):.3g} samples {n}")


def landing(export_path, before_path, after_path, position):
    export, _ = read_wav(export_path)
    before, _ = read_wav(before_path)
    after, _ = read_wav(after_path)
    export, before, after = export[0], before[0], after[0]
    lag = lined_up(export, before)
    n = min(len(before), len(after), len(export) - lag)
    e = export[lag:lag + n]
    # The step has landed where the export leaves the render without the step. A change glides in
    # (slowly at first), so find where the two clearly differ, looking no earlier than 4096 samples
    # before the step, then go back over the samples that differ at all: the glide's first sample.
    start = max(0, position - 4096)
    apart = numpy.abs(e[start:n] - before[start:n])
    clear = numpy.nonzero(apart > 1e-6)[0]
    if len(clear) == 0:
        print(f"landing none offset none lag {lag}")
        return
    k = int(clear[0])
    while k > 0 and apart[k - 1] > 0:
        k -= 1
    land = start + k
    print(f"landing {land} offset {land - position} lag {lag}")


def heard(recording_path, seconds):
    """The share of the recording's energy above 160 Hz (the harmonics of a 110 Hz tone), in dB,
    over the second before SECONDS and over the last second."""
    audio, rate = read_wav(recording_path)
    x = audio[0]
    split = int(seconds * rate)

    def harmonics_db(y):
        spectrum = numpy.abs(numpy.fft.rfft(y * numpy.hanning(len(y)))) ** 2
        freqs = numpy.fft.rfftfreq(len(y), 1.0 / rate)
        total = numpy.sum(spectrum[freqs > 20])
        return 10 * numpy.log10(max(1e-30, numpy.sum(spectrum[freqs > 160])) / max(1e-30, total))

    before, after = x[max(0, split - rate):split], x[-rate:]
    level = 20 * numpy.log10(max(1e-12, numpy.max(numpy.abs(x))))
    if len(before) < rate // 2 or len(after) < rate // 2:
        sys.exit(f"host_check: {recording_path} is too short")
    b, a = harmonics_db(before), harmonics_db(after)
    print(f"before {b:.2f} after {a:.2f} moved {a - b:.2f} peak {level:.1f}")


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    command, args = sys.argv[1], sys.argv[2:]
    if command == "add-region" and len(args) == 2:
        add_region(*args)
    elif command == "difference" and len(args) == 2:
        compare(*args)
    elif command == "landing" and len(args) == 4:
        landing(args[0], args[1], args[2], int(args[3]))
    elif command == "heard" and len(args) == 2:
        heard(args[0], float(args[1]))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
