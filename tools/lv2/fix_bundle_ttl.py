#!/usr/bin/python3
"""Mends what JUCE 7.0.5 writes wrongly into an LV2 bundle's Turtle, so that the bundle validates
(lv2_validate) and hosts read it as meant. Running it twice changes nothing more.

dsp.ttl
- Scale points: each choice's lv2:scalePoint carries its normalised value (0, 0.5, 1 for a
  three-way switch) while the parameter's range is the choice index (0 to 2), so a host that offers
  the scale points would send 0.5 for "600" and get "150". Each point is put at its index.
- lv2:portProperty belongs to ports; on the lv2:Parameters it is dropped (the scale points still
  name every position of a switch).
- The maker's e-mail: foaf:mbox gets the bare address, which Turtle reads as a path relative to
  the bundle (file:///.../support@...). It becomes a mailto: URI.
- The plug-in carries doap:maintainer and doap:release, which belong to a doap:Project: it is
  declared one. It is also given its class, lv2:SimulatorPlugin (it emulates a piece of musical
  equipment), so hosts list it under a category instead of plain "Plugin".
- The presets' state keeps the program number under the plug-in's "Program" property, which JUCE
  never defines: it is defined here, with a label and its range.

manifest.ttl
- The plug-in's class, as in dsp.ttl, for hosts that sort plug-ins from the manifests alone.

ui.ttl
- ui:noUserResize is a feature, not extension data; opts:interface is extension data, not a
  feature: each is dropped from the list it does not belong to (the editor resizes through
  ui:resize, and opts:interface stays in the extension data).

usage: fix_bundle_ttl.py BUNDLE_DIR
"""
import re
import sys
from pathlib import Path

PLUGIN_CLASS = "lv2:SimulatorPlugin"

PROGRAM_PROPERTY = """
plug:Program
\ta rdf:Property ;
\trdfs:label "Program" ;
\trdfs:comment "The factory program a preset recalls, by its number." ;
\trdfs:range xsd:int .
"""


def fix_mbox(text):
    return re.sub(r"foaf:mbox <(?![a-z]+:)([^>]+)>", r"foaf:mbox <mailto:\1>", text)


def fix_parameter(block):
    """One lv2:Parameter description: scale points at their indices, no port properties."""
    block = re.sub(r"(?m)^\tlv2:portProperty [^;\n]*;\n", "", block)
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
    return block


def add_types(text, subject_pattern, types):
    """Adds the types missing from the first 'a ...' statement after the subject."""
    match = re.search(r"(?m)^(%s\n(?:\t.*\n)*?\ta )([^;\n]+)( ;)" % subject_pattern, text)
    if match is None:
        sys.exit("fix_bundle_ttl.py: no type statement for %s" % subject_pattern)
    present = [t.strip() for t in match.group(2).split(",")]
    wanted = present + [t for t in types if t not in present]
    return text[: match.start(2)] + " , ".join(wanted) + text[match.end(2):]


def plugin_subject(text):
    match = re.search(r"(?m)^(<[^>]+>)\n(?:\t.*\n)*?\ta lv2:Plugin\b", text)
    if match is None:
        sys.exit("fix_bundle_ttl.py: no lv2:Plugin found")
    return re.escape(match.group(1))


def fix_dsp(text):
    text = fix_mbox(text)
    # one parameter description runs from "plug:<id>" to the first line ending in " ."
    blocks = re.split(r"(?m)^(?=plug:\S+\n\ta lv2:Parameter)", text)
    text = "".join(fix_parameter(b) if re.match(r"plug:\S+\n\ta lv2:Parameter", b) else b for b in blocks)
    text = add_types(text, plugin_subject(text), ["lv2:Plugin", PLUGIN_CLASS, "doap:Project"])
    if not re.search(r"(?m)^plug:Program\n", text):
        text = text.rstrip("\n") + "\n" + PROGRAM_PROPERTY
    return text


def fix_manifest(text):
    return add_types(text, plugin_subject(text), ["lv2:Plugin", PLUGIN_CLASS])


def drop_object(text, predicate, obj):
    """Removes one object from the comma-separated object list of a predicate."""
    pattern = re.compile(r"(%s\s+)((?:[^\s;,]+\s*,\s*)*[^\s;,]+)(\s*[;.])" % re.escape(predicate))

    def without(match):
        objects = [o.strip() for o in match.group(2).split(",")]
        kept = [o for o in objects if o != obj]
        if not kept:
            sys.exit("fix_bundle_ttl.py: %s would be left empty" % predicate)
        return match.group(1) + " ,\n\t\t".join(kept) + match.group(3)

    return pattern.sub(without, text)


def fix_ui(text):
    text = drop_object(text, "lv2:extensionData", "ui:noUserResize")
    return drop_object(text, "lv2:optionalFeature", "opts:interface")


FIXES = {"dsp.ttl": fix_dsp, "manifest.ttl": fix_manifest, "ui.ttl": fix_ui}


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: fix_bundle_ttl.py BUNDLE_DIR")
    bundle = Path(sys.argv[1])
    for name, fix in FIXES.items():
        path = bundle / name
        if not path.is_file():
            if name == "ui.ttl":
                continue  # a build without an editor writes none
            sys.exit("fix_bundle_ttl.py: no %s" % path)
        text = path.read_text(encoding="utf-8")
        fixed = fix(text)
        if fixed != text:
            path.write_text(fixed, encoding="utf-8")


if __name__ == "__main__":
    main()
