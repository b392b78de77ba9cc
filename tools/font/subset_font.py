#!/usr/bin/python3
"""Subsets IBM Plex Sans SemiBold to the characters the panel and the menus draw.

usage: subset_font.py SOURCE.woff OUTPUT.ttf
"""
import sys
from fontTools import subset
from fontTools.ttLib import TTFont

# printable ASCII, no-break space, Latin-1 letters with multiplication and division signs,
# the signs used in texts and values, dashes, quotes, angle quotes, right arrow and minus sign
UNICODES = (
    list(range(0x20, 0x7F)) + [0xA0, 0xAB, 0xB0, 0xB1, 0xB5, 0xB7, 0xBB] + list(range(0xC0, 0x100))
    + [0x2013, 0x2014, 0x2018, 0x2019, 0x201A, 0x201C, 0x201D, 0x201E, 0x2039, 0x203A, 0x2192, 0x2212]
)


def main(argv):
    if len(argv) != 3:
        sys.exit("usage: subset_font.py SOURCE.woff OUTPUT.ttf")
    source, output = argv[1], argv[2]
    try:
        font = TTFont(source)
    except Exception as e:  # noqa: BLE001 - any read failure is fatal here
        sys.exit(f"subset_font.py: cannot read {source}: {e}")
    options = subset.Options()
    options.flavor = None            # plain TrueType, whatever the source's wrapper
    options.layout_features = ["kern", "liga"]
    options.name_IDs = ["*"]
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=UNICODES)
    subsetter.subset(font)
    missing = [hex(u) for u in UNICODES if u not in font.getBestCmap()]
    if missing:
        sys.exit(f"subset_font.py: {source} lacks {', '.join(missing)}")
    font.save(output)


if __name__ == "__main__":
    main(sys.argv)
