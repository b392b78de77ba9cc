#!/usr/bin/python3
"""Composites the panel artwork the way the editor draws it, for people to look at without a DAW.

usage: contact_sheet.py [--images DIR] [--out FILE]

Top: the four box colours at half size, each with the controls in other positions (knobs at 0, 5 and
10 and in between, every switch position, lamp dark to fully lit, glow off and on). Below, at full
size: knob frames 0, 32 and 63, every lever position, the lamp unlit and lit, and the nine tapes.
"""
import argparse
import os
import sys

from PIL import Image, ImageDraw, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import layout as L   # noqa: E402

REPO = os.path.abspath(os.path.join(HERE, "..", ".."))
PX = L.PX
FRAMES = {"knob_drive.png": 64, "knob_output.png": 64, "switch_source.png": 2, "switch_load.png": 3,
          "switch_mod.png": 2, "lamp_core.png": 2, "glow_tube.png": 1, "tape_programs.png": 9}

# per photograph: drive frame, output frame, source, load, mod, lamp level, glow level, tape
STATES = [
    (32, 32, 0, 1, 1, 0.75, 0.9, 0),
    (0, 0, 1, 0, 0, 0.10, 0.0, 1),
    (63, 63, 0, 2, 1, 1.00, 1.0, 3),
    (48, 40, 1, 1, 0, 0.40, 0.0, 8),
]


def frame(strip, n, i):
    fh = strip.height // n
    return strip.crop((0, i * fh, strip.width, (i + 1) * fh))


def place(dst, img, rect, opacity=1.0):
    x, y, w, h = rect
    img = img.resize((round(w * PX), round(h * PX)), Image.LANCZOS) if img.size != (round(w * PX), round(h * PX)) else img
    if opacity < 1.0:
        a = img.getchannel("A").point(lambda v: int(v * opacity))
        img = img.copy()
        img.putalpha(a)
    layer = Image.new("RGBA", dst.size, (0, 0, 0, 0))
    layer.paste(img, (round(x * PX), round(y * PX)))
    dst.alpha_composite(layer)


def panel(images, colour, state):
    d, o, s, ld, md, lamp, glow, tape = state
    img = images[f"panel_{colour}.jpg"].convert("RGBA")
    if glow > 0.004:
        place(img, images["glow_tube.png"], L.RECT["glow"], min(1.0, glow))
    lamp_strip = images["lamp_core.png"]
    place(img, frame(lamp_strip, 2, 0), L.RECT["lamp"])
    if lamp > 0.004:
        place(img, frame(lamp_strip, 2, 1), L.RECT["lamp"], min(1.0, lamp))
    place(img, frame(images["knob_drive.png"], 64, d), L.RECT["drive"])
    place(img, frame(images["knob_output.png"], 64, o), L.RECT["output"])
    place(img, frame(images["switch_source.png"], 2, s), L.RECT["source"])
    place(img, frame(images["switch_load.png"], 3, ld), L.RECT["load"])
    place(img, frame(images["switch_mod.png"], 2, md), L.RECT["mod"])
    place(img, frame(images["tape_programs.png"], 9, tape), L.RECT["tape"])
    return img


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--images", default=os.path.join(REPO, "assets", "images"))
    ap.add_argument("--out", default=os.path.join(REPO, "docs", "panel.png"))
    args = ap.parse_args()
    names = [f"panel_{c}.jpg" for _, c in L.COLOURS] + list(FRAMES)
    images = {}
    for n in names:
        p = os.path.join(args.images, n)
        if not os.path.exists(p):
            sys.exit(f"contact_sheet: missing {p}")
        images[n] = Image.open(p).convert("RGBA")

    W = L.PANEL_W * PX
    half = (W // 2, L.PANEL_H * PX // 2)
    font_path = os.path.join(REPO, "node_modules/@ibm/plex-sans/fonts/complete/woff/IBMPlexSans-SemiBold.woff")
    font = ImageFont.truetype(font_path, 22) if os.path.exists(font_path) else ImageFont.load_default()

    rows_h = 2 * half[1] + 1200           # cropped to what is used
    sheet = Image.new("RGBA", (W, rows_h), (0x24, 0x27, 0x2c, 255))
    dr = ImageDraw.Draw(sheet)
    for i, ((_, c), st) in enumerate(zip(L.COLOURS, STATES)):
        p = panel(images, c, st).resize(half, Image.LANCZOS)
        sheet.alpha_composite(p, ((i % 2) * half[0], (i // 2) * half[1]))

    y = 2 * half[1] + 12
    dr.text((12, y), "full size: DRIVE 0 / 5 / 10, OUTPUT -12 / 0 / +12, SOURCE, LOAD, MOD, CORE lamp off / on",
            font=font, fill=(200, 204, 210))
    y += 34
    grey = images["panel_grey.jpg"].convert("RGBA")
    x = 8

    def detail(strip, n, i, rect, pad=0):
        nonlocal x
        bx, by, bw, bh = rect
        px0, py0 = round((bx - pad) * PX), round((by - pad) * PX)
        pw, ph = round((bw + 2 * pad) * PX), round((bh + 2 * pad) * PX)
        tile = grey.crop((px0, py0, px0 + pw, py0 + ph))
        fr = frame(images[strip], n, i)
        tile.alpha_composite(fr, (round(pad * PX), round(pad * PX)))
        if strip == "lamp_core.png" and i == 1:
            base = grey.crop((px0, py0, px0 + pw, py0 + ph))
            base.alpha_composite(frame(images[strip], n, 0), (round(pad * PX), round(pad * PX)))
            base.alpha_composite(fr, (round(pad * PX), round(pad * PX)))
            tile = base
        sheet.alpha_composite(tile, (x, y))
        x += pw + 8

    for i in (0, 32, 63):
        detail("knob_drive.png", 64, i, L.RECT["drive"], 6)
    for i in (0, 32, 63):
        detail("knob_output.png", 64, i, L.RECT["output"], 6)
    y += round((L.RECT["drive"][3] + 12) * PX) + 8
    x = 8
    for i in range(2):
        detail("switch_source.png", 2, i, L.RECT["source"], 10)
    for i in range(3):
        detail("switch_load.png", 3, i, L.RECT["load"], 10)
    for i in range(2):
        detail("switch_mod.png", 2, i, L.RECT["mod"], 8)
    for i in range(2):
        detail("lamp_core.png", 2, i, L.RECT["lamp"], 0)
    y += round((L.RECT["mod"][3] + 16) * PX) + 8
    # the nine tapes on the plate
    x = 8
    for i in range(9):
        if x + round(L.RECT["tape"][2] * PX) > W:
            x = 8
            y += round((L.RECT["tape"][3] + 4) * PX) + 6
        detail("tape_programs.png", 9, i, L.RECT["tape"], 2)
    y += round((L.RECT["tape"][3] + 4) * PX) + 8
    sheet = sheet.crop((0, 0, W, y))
    os.makedirs(os.path.dirname(args.out), exist_ok=True)
    sheet.convert("RGB").save(args.out, optimize=True)
    print(f"contact_sheet: wrote {args.out} ({sheet.width} x {sheet.height})")


if __name__ == "__main__":
    main()
