#!/usr/bin/python3
"""Mends two things JUCE 7.0.5 writes wrongly into an LV2 bundle's dsp.ttl.

- Scale points: each choice's lv2:scalePoint carries its normalised value (0, 0.5, 1 for a
  three-way switch) while the parameter's range is the choice index (0 to 2), so a host that offers
  the scale points would send 0.5 for "600" and get "150". Each point is put at its index.
- The maker's e-mail: foaf:mbox gets the bare address, which Turtle reads as a path relative to
  the bundle (file:///.../support@...). It becomes a mailto: URI.

usage: fix_dsp_ttl.py BUNDLE_DIR
"""
import re
import sys
from pathlib import Path


def fix_mbox(text):
    return re.sub(r"foaf:mbox <(?![a-z]+:)([^>]+)>", r"foaf:mbox <mailto:\1>", text)


def fix(text):
    text = fix_mbox(text)
    out = []
    # one parameter description runs from "plug:<id>" to the first line ending in " ."
    for block in re.split(r"(?m)^(?=plug:\S+\n\ta lv2:Parameter)", text):
        minimum = re.search(r"lv2:minimum (-?[0-9.eE+-]+)", block)
        maximum = re.search(r"lv2:maximum (-?[0-9.eE+-]+)", block)
        values = re.findall(r"rdf:value (-?[0-9.eE+-]+) ;", block)
        if minimum and maximum and len(values) >= 2:
            lo, hi = float(minimum.group(1)), float(maximum.group(1))
            count = len(values)
            index = iter(range(count))

            def to_index(_match):
                i = next(index)
                value = lo + (hi - lo) * i / (count - 1)
                return "rdf:value %s ;" % (int(value) if value == int(value) else value)

            block = re.sub(r"rdf:value (-?[0-9.eE+-]+) ;", to_index, block)
        out.append(block)
    return "".join(out)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: fix_dsp_ttl.py BUNDLE_DIR")
    dsp = Path(sys.argv[1]) / "dsp.ttl"
    if not dsp.is_file():
        sys.exit("fix_dsp_ttl.py: no %s" % dsp)
    text = dsp.read_text(encoding="utf-8")
    fixed = fix(text)
    if fixed != text:
        dsp.write_text(fixed, encoding="utf-8")


if __name__ == "__main__":
    main()
