#!/usr/bin/python3
"""Rewrites the scale points of the LV2 parameter description to the parameters' own values.

JUCE 7.0.5 writes each choice's lv2:scalePoint with its normalised value (0, 0.5, 1 for a
three-way switch) while the parameter's range is the choice index (0 to 2), so a host that offers
the scale points would send 0.5 for "600" and get "150". This puts each point at its index.

usage: fix_scale_points.py BUNDLE_DIR
"""
import re
import sys
from pathlib import Path


def fix(text):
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
        sys.exit("usage: fix_scale_points.py BUNDLE_DIR")
    dsp = Path(sys.argv[1]) / "dsp.ttl"
    if not dsp.is_file():
        sys.exit("fix_scale_points.py: no %s" % dsp)
    text = dsp.read_text(encoding="utf-8")
    fixed = fix(text)
    if fixed != text:
        dsp.write_text(fixed, encoding="utf-8")


if __name__ == "__main__":
    main()
