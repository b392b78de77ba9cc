"""The silk-screened print of the box and its wear, as RGBA maps laid over the 3D surfaces.

print_map(): labels, dial scales and the jack legends, worn a little (ink rubbed off where hands go).
wear_map(): scratches, grime along edges and in corners, chips in the enamel near the jacks.
Both cover the whole panel at INK_PX pixels per unit; scene.pov projects them straight down.
"""
import math

import numpy as np
from PIL import Image, ImageDraw, ImageFilter, ImageFont

import layout as L
from noise import fractal, rng_for

INK_PX = 4
BLACK_INK = (22, 22, 24)
CREAM_INK = (238, 232, 214)


class Fonts:
    def __init__(self, fontdir):
        self.dir = fontdir
        self.cache = {}

    def get(self, face, size_px):
        key = (face, int(round(size_px)))
        if key not in self.cache:
            self.cache[key] = ImageFont.truetype(self.path(face), key[1])
        return self.cache[key]

    def path(self, face):
        files = {
            "label": "barlow-condensed/files/barlow-condensed-latin-600-normal.woff",
            "label-bold": "barlow-condensed/files/barlow-condensed-latin-700-normal.woff",
            "numeral": "barlow-condensed/files/barlow-condensed-latin-500-normal.woff",
            "marker": "permanent-marker/files/permanent-marker-latin-400-normal.woff",
        }
        return f"{self.dir}/@fontsource/{files[face]}"

    def for_cap_height(self, face, cap_px):
        """The font whose capital H is cap_px pixels tall."""
        probe = self.get(face, 200)
        b = probe.getbbox("H")
        return self.get(face, 200 * cap_px / (b[3] - b[1]))


def text_size(font, text, tracking_px):
    w = 0.0
    for i, ch in enumerate(text):
        w += font.getlength(ch)
        if i < len(text) - 1:
            w += tracking_px
    return w


def draw_text(draw, font, text, x, y, fill, tracking_px=0.0, align="centre"):
    """Draws text with its capital height centred on y; x is its centre, left or right edge."""
    w = text_size(font, text, tracking_px)
    if align == "centre":
        x0 = x - w / 2
    elif align == "right":
        x0 = x - w
    else:
        x0 = x
    hb = font.getbbox("H")
    y0 = y - (hb[1] + hb[3]) / 2
    cx = x0
    for ch in text:
        draw.text((cx, y0), ch, font=font, fill=fill)
        cx += font.getlength(ch) + tracking_px
    return w


def print_map(fonts, seed=7):
    s = INK_PX
    W, H = L.PANEL_W * s, L.PANEL_H * s
    img = Image.new("RGBA", (W, H), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)

    label = fonts.for_cap_height("label", 8.0 * s)
    small = fonts.for_cap_height("label", 6.6 * s)
    numeral = fonts.for_cap_height("numeral", 7.0 * s)
    track = 1.3 * s

    def at(x, y):
        return x * s, y * s

    # DRIVE: white dial, black scale 0..10
    dx, dy = L.DRIVE_DIAL
    draw_text(d, label, "DRIVE", *at(dx, dy - L.DIAL_R - 8.5), BLACK_INK, track)
    dial_scale(d, numeral, (dx, dy), [str(i) for i in range(11)], 10, BLACK_INK, s)

    # OUTPUT: green dial, cream scale -12..+12 dB
    ox, oy = L.OUTPUT_DIAL
    draw_text(d, label, "OUTPUT", *at(ox, oy - L.DIAL_R - 8.5), BLACK_INK, track)
    names = ["\u221212", "\u22129", "\u22126", "\u22123", "0", "+3", "+6", "+9", "+12"]
    dial_scale(d, numeral, (ox, oy), names, 24, CREAM_INK, s, major_every=3)
    draw_text(d, small, "dB", *at(ox, oy + 37), CREAM_INK, 0.6 * s)

    # SOURCE and LOAD
    sx, sy = L.SOURCE_NUT
    draw_text(d, label, "SOURCE", *at(sx, sy - 35), BLACK_INK, track)
    draw_text(d, small, "PASSIVE", *at(sx - 31, sy), BLACK_INK, 0.9 * s, "right")
    draw_text(d, small, "LINE", *at(sx + 31, sy), BLACK_INK, 0.9 * s, "left")
    lx, ly = L.LOAD_NUT
    draw_text(d, label, "LOAD", *at(lx, ly - 35), BLACK_INK, track)
    draw_text(d, small, "150", *at(lx - 31, ly), BLACK_INK, 0.9 * s, "right")
    draw_text(d, small, "600", *at(lx, ly - 20), BLACK_INK, 0.9 * s)
    draw_text(d, small, "1.5k", *at(lx + 31, ly), BLACK_INK, 0.9 * s, "left")

    # TUBE MOD plate (black enamel, cream print)
    gx0, gy0, gx1, gy1 = L.GRILLE
    mx, my = L.MOD_NUT
    draw_text(d, label, "TUBE MOD", *at(gx0, L.MODPLATE[1] + 15.5), CREAM_INK, track, "left")
    draw_text(d, small, "ON", *at(mx + 22, my - 20), CREAM_INK, 0.9 * s, "left")
    draw_text(d, small, "STOCK", *at(mx + 22, my + 20), CREAM_INK, 0.9 * s, "left")
    # a thin frame line printed round the grille
    d.rectangle([at(gx0 - 4, gy0 - 4), at(gx1 + 4, gy1 + 4)], outline=CREAM_INK, width=int(0.7 * s))

    # CORE label left of the lamp, in a printed box
    cx, cy = L.LAMP
    w = draw_text(d, label, "CORE", *at(cx - L.LAMP_BEZEL_R - 16, cy), BLACK_INK, track, "right")
    right = (cx - L.LAMP_BEZEL_R - 11) * s
    d.rounded_rectangle([right - w - 10 * s, (cy - 9.5) * s, right, (cy + 9.5) * s],
                        radius=2 * s, outline=BLACK_INK, width=int(0.8 * s))

    # legends of the jacks, on the enamel below the plate
    for x, y, name in L.JACKS:
        draw_text(d, label, name, *at(x, y + 26.5), BLACK_INK, track)

    # a small data line on the plate's lower edge
    tiny = fonts.for_cap_height("label", 4.6 * s)
    draw_text(d, tiny, "MODEL OD-1  \u00b7  SER. No. 0417  \u00b7  WENDREL DSP",
              *at(380, L.PLATE[3] - 11), BLACK_INK, 0.8 * s)

    return rub(img, seed)


def dial_scale(d, font, c, names, steps, ink, s, major_every=1):
    """Ticks on the dial's rim and the numerals outside them; 0 at the lower left, clockwise."""
    cx, cy = c
    n = steps
    for i in range(n + 1):
        deg = L.KNOB_START_DEG + L.KNOB_SWEEP_DEG * i / n
        a = math.radians(deg)
        ux, uy = math.sin(a), -math.cos(a)
        major = i % major_every == 0
        r0, r1 = (L.KNOB_R + 4.0, L.KNOB_R + 11.0) if major else (L.KNOB_R + 4.0, L.KNOB_R + 7.5)
        wdt = (1.25 if major else 0.8) * s
        line_poly(d, (cx + ux * r0) * s, (cy + uy * r0) * s, (cx + ux * r1) * s, (cy + uy * r1) * s, wdt, ink)
        if major:
            name = names[i // major_every]
            r = L.KNOB_R + 18.5 + (1.5 if len(name) > 2 else 0)
            draw_text(d, font, name, (cx + ux * r) * s, (cy + uy * r) * s, ink, 0.2 * s)


def line_poly(d, x0, y0, x1, y1, w, fill):
    dx, dy = x1 - x0, y1 - y0
    ln = math.hypot(dx, dy)
    nx, ny = -dy / ln * w / 2, dx / ln * w / 2
    d.polygon([(x0 + nx, y0 + ny), (x1 + nx, y1 + ny), (x1 - nx, y1 - ny), (x0 - nx, y0 - ny)], fill=fill)


def rub(img, seed):
    """Silk-screen wear: ink thinned by a fine mottle, rubbed through in a few spots."""
    a = np.asarray(img).astype(np.float32)
    h, w = a.shape[:2]
    rng = rng_for(seed)
    mottle = fractal((h, w), 6.0, 4, rng)              # fine unevenness of the ink film
    spots = fractal((h, w), 60.0, 3, rng)              # places where fingers rub
    keep = 0.9 + 0.1 * mottle
    keep *= np.clip(1.0 - np.clip((spots - 0.82) * 5.0, 0, 1) * 0.45, 0, 1)
    speck = rng.random((h, w)) < 0.004                  # pinholes
    keep[speck] *= 0.2
    a[..., 3] *= keep
    return Image.fromarray(np.clip(a, 0, 255).astype(np.uint8), "RGBA")


def wear_map(seed=11):
    """Scratches and grime: RGBA, light scratches and dark dirt over everything printed or not."""
    s = INK_PX
    W, H = L.PANEL_W * s, L.PANEL_H * s
    rng = rng_for(seed)
    img = Image.new("RGBA", (W, H), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)

    # fine scratches on the plate, mostly along the brushing, some across (hands, rings, cables)
    px0, py0, px1, py1 = L.PLATE
    for _ in range(260):
        x = rng.uniform(px0 + 4, px1 - 4)
        y = rng.uniform(py0 + 4, py1 - 4)
        if rng.random() < 0.6:
            ang = rng.normal(0, 0.08)
        else:
            ang = rng.uniform(0, math.pi)
        ln = rng.uniform(3, 22)
        x1, y1 = x + math.cos(ang) * ln, y + math.sin(ang) * ln
        alpha = int(rng.uniform(25, 90))
        tone = int(rng.uniform(200, 250))
        d.line([(x * s, y * s), (x1 * s, y1 * s)], fill=(tone, tone, tone, alpha), width=1)
    # a few darker scuffs
    for _ in range(40):
        x = rng.uniform(px0 + 6, px1 - 6)
        y = rng.uniform(py0 + 6, py1 - 6)
        ang = rng.uniform(0, math.pi)
        ln = rng.uniform(2, 8)
        d.line([(x * s, y * s), ((x + math.cos(ang) * ln) * s, (y + math.sin(ang) * ln) * s)],
               fill=(40, 36, 30, int(rng.uniform(20, 50))), width=2)

    a = np.asarray(img).astype(np.float32)

    # grime: darker along the plate's edges, round the screws and nuts, in the enamel's corners
    yy, xx = np.mgrid[0:H, 0:W].astype(np.float32) / s
    inside = (xx > px0) & (xx < px1) & (yy > py0) & (yy < py1)
    dx = np.maximum.reduce([px0 - xx, np.zeros_like(xx), xx - px1])
    dy = np.maximum.reduce([py0 - yy, np.zeros_like(yy), yy - py1])
    dist_plate = np.where(inside, np.minimum.reduce([xx - px0, px1 - xx, yy - py0, py1 - yy]), np.hypot(dx, dy))
    grime = np.exp(-dist_plate / 3.0) * 0.55
    for (x, y, _a) in L.PLATE_SCREWS + L.MODPLATE_SCREWS:
        r = np.hypot(xx - x, yy - y)
        grime = np.maximum(grime, np.exp(-np.maximum(r - 5.5, 0) / 2.0) * 0.5 * (r > 5.0))
    for (x, y) in (L.SOURCE_NUT, L.LOAD_NUT, L.MOD_NUT):
        r = np.hypot(xx - x, yy - y)
        grime = np.maximum(grime, np.exp(-np.maximum(r - 9.5, 0) / 2.5) * 0.45 * (r > 9.0))
    mottle = fractal((H, W), 25.0, 4, rng)
    grime *= 0.5 + 0.8 * mottle
    # the enamel collects dust in its low corners and along the bottom edge
    edge = np.minimum.reduce([xx, L.PANEL_W - xx, L.PANEL_H - yy]) + 0.0
    grime_enamel = np.exp(-edge / 10.0) * 0.35 * (0.6 + 0.8 * fractal((H, W), 40.0, 3, rng))
    grime = np.where(inside, grime, np.maximum(grime * 0.6, grime_enamel))
    g_alpha = np.clip(grime, 0, 0.6) * 255
    dirt = np.array([48, 40, 30], np.float32)
    # composite dirt under the scratches
    sa = a[..., 3:4] / 255.0
    ga = g_alpha[..., None] / 255.0
    out_a = sa + ga * (1 - sa)
    out_rgb = (a[..., :3] * sa + dirt * ga * (1 - sa)) / np.maximum(out_a, 1e-6)
    out = np.concatenate([out_rgb, out_a * 255], axis=-1)
    return Image.fromarray(np.clip(out, 0, 255).astype(np.uint8), "RGBA")


def chip_map(seed=5):
    """Chips in the enamel near the jacks: RGBA, grey primer and bare steel where paint flaked."""
    s = INK_PX
    W, H = L.PANEL_W * s, L.PANEL_H * s
    rng = rng_for(seed)
    img = Image.new("RGBA", (W, H), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    spots = [(L.JACKS[0][0] + 22, L.JACKS[0][1] - 11, 3.2), (L.JACKS[0][0] - 19, L.JACKS[0][1] + 14, 1.6),
             (L.JACKS[1][0] - 23, L.JACKS[1][1] + 9, 2.6), (L.JACKS[1][0] + 17, L.JACKS[1][1] - 15, 1.2),
             (740, 458, 4.0), (22, 452, 2.2)]
    for x, y, r in spots:
        pts = []
        for k in range(14):
            t = 2 * math.pi * k / 14
            rr = r * rng.uniform(0.55, 1.25)
            pts.append(((x + math.cos(t) * rr * 1.3) * s, (y + math.sin(t) * rr) * s))
        d.polygon(pts, fill=(120, 118, 112, 255))              # grey primer
        inner = [((x + (px / s - x) * 0.55) * s, (y + (py / s - y) * 0.55) * s) for px, py in pts]
        d.polygon(inner, fill=(150, 150, 152, 255))            # bare steel in the middle
    return img.filter(ImageFilter.GaussianBlur(0.6))
