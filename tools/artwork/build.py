#!/usr/bin/python3
"""Renders the panel artwork of Orva DI: four photographs of the box and the moving parts' strips.

usage: build.py [--work DIR] [--out DIR] [--threads N] [--only NAME ...] [--draft]

Every picture comes from one POV-Ray scene (scene.pov) seen by the same orthographic camera at two
pixels per panel unit; a part's strip is the part rendered in place and lifted off the photograph
with its shadow (see matte()). The painted parts (top bar, tape, lamp halo) are drawn here.
"""
import argparse
import math
import os
import shutil
import subprocess
import sys
import time

import numpy as np
from PIL import Image, ImageDraw, ImageFilter, ImageFont
from scipy import ndimage

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import layout as L          # noqa: E402
import printing             # noqa: E402
from noise import fractal, rng_for   # noqa: E402

REPO = os.path.abspath(os.path.join(HERE, "..", ".."))
PLEX = os.path.join(REPO, "node_modules/@ibm/plex-sans/fonts/complete/woff/IBMPlexSans-SemiBold.woff")
PX = L.PX


def fail(msg):
    sys.exit(f"artwork: {msg}")


class Renderer:
    def __init__(self, work, threads, draft):
        self.work = work
        self.threads = threads
        self.photo_quality = ["+A0.3", "+AM1"] if draft else ["+A0.05", "+AM2", "+R2"]
        self.part_quality = ["+A0.3", "+AM1"] if draft else ["+A0.1", "+AM2", "+R2"]
        self.count = 0
        self.seconds = 0.0

    def run(self, out, rect, declares=None, alpha=False, frames=None):
        """Renders the panel rectangle rect = (x, y, w, h) at PX pixels per unit into work/out."""
        x, y, w, h = rect
        args = ["povray", "-D", "-V", "+Iscene.pov", f"+O{out}", f"+W{round(w * PX)}", f"+H{round(h * PX)}",
                f"+WT{self.threads}", *(self.photo_quality if rect[2] >= L.PANEL_W else self.part_quality),
                f"Declare=CamX={x}", f"Declare=CamY={y}", f"Declare=CamW={w}", f"Declare=CamH={h}"]
        for k, v in (declares or {}).items():
            args.append(f"Declare={k}={v}")
        if alpha:
            args.append("+UA")
        if frames is not None:
            args += ["Declare=Anim=1", "+KFI0", f"+KFF{frames - 1}", "+KI0", f"+KF{frames - 1}"]
        t0 = time.time()
        r = subprocess.run(args, cwd=self.work, capture_output=True, text=True)
        self.seconds += time.time() - t0
        self.count += 1
        if r.returncode != 0:
            tail = "\n".join((r.stderr or r.stdout).splitlines()[-8:])
            fail(f"povray failed for {out}:\n{tail}")

    def frames(self, base, n):
        """The file names POV-Ray gives an animation's frames."""
        digits = len(str(n - 1))
        stem = base[:-4]
        return [os.path.join(self.work, f"{stem}{i:0{digits}d}.png") for i in range(n)]


def load(path, mode="RGB"):
    return np.asarray(Image.open(path).convert(mode)).astype(np.float32) / 255.0


def save_png(arr, path):
    img = Image.fromarray(np.clip(arr * 255.0 + 0.5, 0, 255).astype(np.uint8), "RGBA")
    img.save(path, optimize=True)


def lum(rgb):
    return rgb[..., 0] * 0.2126 + rgb[..., 1] * 0.7152 + rgb[..., 2] * 0.0722


def ellipse_window(h, w, margin):
    """1 inside the ellipse inscribed in the frame, falling smoothly to 0 at its rim over about `margin` pixels."""
    ys = (np.arange(h, dtype=np.float32) + 0.5 - h / 2) / (h / 2)
    xs = (np.arange(w, dtype=np.float32) + 0.5 - w / 2) / (w / 2)
    rim = 1.0 - np.sqrt(ys[:, None] ** 2 + xs[None, :] ** 2)  # 0 on the ellipse, 1 at its centre
    win = np.clip(rim * min(h, w) / 2 / margin, 0, 1)
    return win * win * (3 - 2 * win)


def edge_window(h, w, margin):
    """1 inside, falling smoothly to 0 at the frame's border over `margin` pixels."""
    ys = np.minimum(np.arange(h), np.arange(h)[::-1]).astype(np.float32)
    xs = np.minimum(np.arange(w), np.arange(w)[::-1]).astype(np.float32)
    wy = np.clip((ys - 0.5) / margin, 0, 1)
    wx = np.clip((xs - 0.5) / margin, 0, 1)
    win = np.outer(wy, wx)
    return win * win * (3 - 2 * win)


def matte(with_part, without, mask, margin=4.0):
    """Lifts a part and its shadow off the photograph.

    with_part: the rectangle rendered with the part; without: the same rectangle of the photograph;
    mask: the part's own coverage. Outside the part the darkening becomes a black shadow whose alpha
    is 1 - (with / without), so drawing the frame over the photograph gives back the render.
    """
    ratio = lum(with_part) / np.maximum(lum(without), 1e-4)
    shadow = np.clip((1.0 - ratio - 0.012) / 0.988, 0.0, 1.0)
    h, w = mask.shape
    shadow *= edge_window(h, w, margin)
    a = mask + (1.0 - mask) * shadow
    premul = np.clip(with_part - (1.0 - a)[..., None] * without, 0.0, 1.0)
    rgb = np.where(a[..., None] > 1e-4, np.clip(premul / np.maximum(a[..., None], 1e-4), 0, 1), 0.0)
    return np.concatenate([rgb, a[..., None]], axis=-1)


# ---------------------------------------------------------------- photographic finish
def vignette(h, w, y0=0, x0=0):
    """Lens fall-off of the photograph at panel pixels (x0, y0) onwards: a gentle darkening to the corners."""
    yy, xx = np.mgrid[y0:y0 + h, x0:x0 + w].astype(np.float32)
    cx, cy = L.PANEL_W * PX * 0.46, L.PANEL_H * PX * 0.52
    r2 = ((xx - cx) / (L.PANEL_W * PX * 0.62)) ** 2 + ((yy - cy) / (L.PANEL_H * PX * 0.68)) ** 2
    return 1.0 - 0.22 * np.clip(r2, 0, 2.0) ** 1.3


def grain(shape, rng, amount=0.011):
    n = rng.normal(0.0, 1.0, shape[:2]).astype(np.float32)
    n = ndimage.gaussian_filter(n, 0.45)
    n *= amount / max(n.std(), 1e-6)
    return n[..., None]


def finish_part(rgba, rect, rng):
    """Gives a strip the same lens fall-off and grain as the photograph it is drawn on."""
    x, y, w, h = rect
    v = vignette(rgba.shape[0], rgba.shape[1], round(y * PX), round(x * PX))
    rgba[..., :3] = np.clip(rgba[..., :3] * v[..., None] + grain(rgba.shape, rng) * (rgba[..., 3:4] > 0.99), 0, 1)
    return rgba


# ---------------------------------------------------------------- painted parts
def juce_font(path, height_px):
    """A PIL font sized like a JUCE font of this height (ascent + descent), with its ascent in pixels."""
    from fontTools.ttLib import TTFont
    t = TTFont(path)
    upm = t["head"].unitsPerEm
    asc, desc = t["hhea"].ascent, -t["hhea"].descent
    em = height_px * upm / (asc + desc)
    return ImageFont.truetype(path, max(1, round(em))), asc * em / upm


def draw_top_bar(img):
    """The dark bar across the top: maker's mark and name, the help mark, and the lit power indicator."""
    s = PX
    d = ImageDraw.Draw(img)
    d.rectangle([0, 0, L.PANEL_W * s, L.TOP_BAR_H * s - 1], fill=L.BAR_DARK)
    grey = (0xB4, 0xBA, 0xC2)
    # the maker's mark: a square with a waveform running through a W
    mx, my, m = 14 * s, 13 * s, 20 * s
    d.rounded_rectangle([mx, my, mx + m, my + m], radius=4 * s, outline=grey, width=int(1.4 * s))
    pts = [(0.18, 0.30), (0.34, 0.74), (0.50, 0.40), (0.66, 0.74), (0.82, 0.30)]
    d.line([(mx + px_ * m, my + py_ * m) for px_, py_ in pts], fill=grey, width=int(1.6 * s), joint="curve")
    name_font, name_asc = juce_font(PLEX, 14 * s)
    d.text((42 * s, 23 * s - 7 * s + name_asc), "Wendrel DSP", font=name_font, fill=grey, anchor="ls")
    # help: a question mark in a thin ring, centred on the help area
    hx, hy = L.centre("help")
    d.ellipse([(hx - 8) * s, (hy - 8) * s, (hx + 8) * s, (hy + 8) * s], outline=(0x8C, 0x93, 0x9C), width=int(1.1 * s))
    q_font, q_asc = juce_font(PLEX, 12 * s)
    d.text((hx * s, hy * s + 0.3 * s), "?", font=q_font, fill=grey, anchor="mm")
    # power: amber dot and PWR, where the editor paints its dimmed version when bypassed
    amber = (0xF0, 0xA6, 0x3C)
    glow = Image.new("RGBA", img.size, (0, 0, 0, 0))
    gd = ImageDraw.Draw(glow)
    gd.ellipse([(698 - 5) * s, (23 - 5) * s, (698 + 5) * s, (23 + 5) * s], fill=amber + (110,))
    glow = glow.filter(ImageFilter.GaussianBlur(3 * s))
    img.alpha_composite(glow)
    d = ImageDraw.Draw(img)
    d.ellipse([695 * s, 20 * s, 701 * s, 26 * s], fill=amber)
    d.ellipse([696.2 * s, 21 * s, 698.2 * s, 23 * s], fill=(0xFF, 0xE0, 0xA8))
    pwr_font, pwr_asc = juce_font(PLEX, 9 * s)
    top = (14 + 18 / 2) * s - 9 * s / 2          # vertically centred in the PWR text box
    # right-aligned as the editor draws its dimmed PWR over this one: its tracking follows every letter, the
    # last one included, so the word ends one tracking short of the box's right edge
    tracking = 0.155 * 9 * s
    width = pwr_font.getlength("PWR") + 3 * tracking
    x = (700 + 44) * s - width
    for ch in "PWR":
        d.text((x, top + pwr_asc), ch, font=pwr_font, fill=amber, anchor="ls")
        x += pwr_font.getlength(ch) + tracking


def shade_bar_edge(arr):
    """The bar casts a short soft shadow on the box below it."""
    y0 = L.TOP_BAR_H * PX
    for i in range(10):
        arr[y0 + i, :, :3] *= 1.0 - 0.32 * math.exp(-i / 3.0)
    return arr


def tape_strip(fonts, rng):
    """Nine frames of masking tape, hand-lettered in marker with one program name each."""
    x, y, w, h = L.RECT["tape"]
    W, H = round(w * PX), round(h * PX)
    ss = 3                                   # drawn at three times the size, then reduced
    SW, SH = W * ss, H * ss
    # the tape's outline: a band with torn ends, a little crooked
    band_h = 68 * ss
    left, right = 14 * ss, SW - 16 * ss
    top = (SH - band_h) / 2 - 3 * ss
    poly = []
    for i in range(0, 41):                   # top edge, left to right, a slight waviness
        t = i / 40
        poly.append((left + (right - left) * t, top + math.sin(t * 7.3) * 0.6 * ss))
    for i in range(1, 24):                   # torn right end
        t = i / 24
        poly.append((right + rng.uniform(-3.5, 3.5) * ss + math.sin(t * 9) * 2 * ss, top + band_h * t))
    for i in range(40, -1, -1):              # bottom edge
        t = i / 40
        poly.append((left + (right - left) * t, top + band_h + math.sin(t * 5.1 + 1) * 0.6 * ss))
    for i in range(23, 0, -1):               # torn left end
        t = i / 24
        poly.append((left + rng.uniform(-3.5, 3.5) * ss + math.sin(t * 11) * 2 * ss, top + band_h * t))
    mask = Image.new("L", (SW, SH), 0)
    ImageDraw.Draw(mask).polygon(poly, fill=255)
    m = np.asarray(mask.filter(ImageFilter.GaussianBlur(0.7 * ss))).astype(np.float32) / 255.0

    # paper: crepe wrinkles across the tape, fibres, light from the upper left
    # crepe: fine wrinkles running across the tape, stretched along its width
    crepe = fractal((SH // 8, SW), 1.6 * ss, 2, rng)
    crepe = np.asarray(Image.fromarray(crepe).resize((SW, SH), Image.BICUBIC))
    fibres = fractal((SH, SW), 1.5 * ss, 2, rng)
    blotch = fractal((SH, SW), 40.0 * ss, 3, rng)
    height = ndimage.gaussian_filter(crepe * 1.0 + fibres * 0.15, 0.8 * ss)
    gy, gx = np.gradient(height)
    shade = 1.0 + (-gx * 0.866 + -gy * 0.5) * 0.6 * ss
    base = np.array([0.91, 0.85, 0.68], np.float32)
    paper = base[None, None, :] * (0.93 + 0.06 * blotch[..., None]) * shade[..., None]
    yy, xx = np.mgrid[0:SH, 0:SW].astype(np.float32)
    paper *= (1.03 - 0.07 * (xx / SW) - 0.05 * (yy / SH))[..., None]       # key light from the upper left
    # edges a touch darker where the tape lifts and gathers dirt
    edge = np.asarray(mask.filter(ImageFilter.GaussianBlur(3 * ss))).astype(np.float32) / 255.0
    paper *= (0.86 + 0.14 * np.clip((edge - 0.5) * 2, 0, 1))[..., None]

    frames = []
    for name in L.PROGRAMS:
        ink = Image.new("L", (SW, SH), 0)
        f = fit_marker(fonts, name, (right - left) - 52 * ss, 30 * ss)
        tw = sum(f.getlength(ch) for ch in name) + 1.5 * ss * (len(name) - 1)
        cx = (left + right) / 2 - tw / 2
        hb = f.getbbox("H")
        base_y = SH / 2 - 3 * ss - (hb[1] + hb[3]) / 2
        lr = rng_for(sum(map(ord, name)))
        for ch in name:                       # each letter a little off the line, as by hand
            gl = Image.new("L", (int(f.getlength(ch)) + 20 * ss, SH), 0)
            ImageDraw.Draw(gl).text((10 * ss, base_y + lr.normal(0, 0.9) * ss), ch, font=f, fill=255)
            gl = gl.rotate(lr.normal(0, 2.2), resample=Image.BICUBIC, center=(gl.width / 2, SH / 2))
            ink.paste(255, (int(cx - 10 * ss), 0), gl)
            cx += f.getlength(ch) + 1.5 * ss
        ink = ink.filter(ImageFilter.GaussianBlur(0.5 * ss))
        ia = np.asarray(ink).astype(np.float32) / 255.0
        ia *= 0.86 + 0.14 * fibres                 # marker soaks unevenly into the crepe
        col = paper * (1 - ia[..., None]) + np.array([0.07, 0.07, 0.09])[None, None, :] * ia[..., None]
        alpha = m * 0.94                           # thin paper: the plate shows through a little
        alpha = np.maximum(alpha, m * ia * 0.98)
        rgba = np.concatenate([np.clip(col, 0, 1), alpha[..., None]], axis=-1)
        img = Image.fromarray((rgba * 255).astype(np.uint8), "RGBA").rotate(-1.6, resample=Image.BICUBIC,
                                                                             center=(SW / 2, SH / 2))
        # soft shadow of the tape's lifted edges
        a = np.asarray(img).astype(np.float32) / 255.0
        sh = Image.fromarray((a[..., 3] * 255).astype(np.uint8)).filter(ImageFilter.GaussianBlur(2.2 * ss))
        sh = np.roll(np.asarray(sh).astype(np.float32) / 255.0, (int(1.6 * ss), int(1.6 * ss)), axis=(0, 1)) * 0.30
        out_a = a[..., 3] + sh * (1 - a[..., 3])
        out_rgb = a[..., :3] * a[..., 3:4] / np.maximum(out_a[..., None], 1e-5)
        rgba = np.concatenate([out_rgb, out_a[..., None]], axis=-1)
        small = Image.fromarray((np.clip(rgba, 0, 1) * 255).astype(np.uint8), "RGBA").resize((W, H), Image.LANCZOS)
        frames.append(np.asarray(small).astype(np.float32) / 255.0)
    return np.concatenate(frames, axis=0)


def fit_marker(fonts, text, max_w, max_cap):
    f = fonts.for_cap_height("marker", max_cap)
    w = f.getlength(text)
    if w > max_w:
        f = fonts.for_cap_height("marker", max_cap * max_w / w)
    return f


def lamp_halo(h, w, glass_mask):
    """The lit lamp's wide soft orange halo, fading to nothing before the frame's edge."""
    yy, xx = np.mgrid[0:h, 0:w].astype(np.float32)
    cx, cy = (L.LAMP[0] - L.RECT["lamp"][0]) * PX, (L.LAMP[1] - L.RECT["lamp"][1]) * PX
    r = np.hypot(xx - cx + 0.5, yy - cy + 0.5) / PX                     # panel units
    edge = min(cx, cy, w - cx, h - cy) / PX - 1.0
    a = 0.85 * np.exp(-((r - L.LAMP_GLASS_R * 0.6) / 11.0).clip(0) ** 1.15)
    a *= np.clip((edge - r) / 10.0, 0, 1) ** 1.5
    col = np.stack([np.full_like(r, 1.0), 0.52 + 0.30 * np.exp(-r / 12.0), 0.14 + 0.2 * np.exp(-r / 9.0)], axis=-1)
    return np.concatenate([col, a[..., None]], axis=-1)


def slat_edge_light(light, rect):
    """The light the slats' edges catch from the slots beside them: a sliver of each slat's wall, which a lens
    a little off-axis sees, lit by the valve below. Each edge row takes the light of the slot row next to it."""
    h = light.shape[0]
    x0, y0 = rect[0], rect[1]
    rims = np.zeros_like(light)
    half = (L.GRILLE_PITCH - L.GRILLE_SLOT) / 2
    xs = slice(max(0, round((L.GRILLE[0] - x0) * PX)), round((L.GRILLE[2] - x0) * PX))
    for centre in L.grille_slot_centres():
        for edge, step in ((centre - L.GRILLE_SLOT / 2, -1), (centre + L.GRILLE_SLOT / 2, 1)):
            inside = round((edge - y0) * PX) - (1 if step < 0 else 0)   # the slot's own row at this edge
            for depth, share in ((1, 0.55), (2, 0.22)):
                row = inside + step * depth                               # into the slat
                if 0 <= row < h and 0 <= inside < h and depth <= half * PX:
                    rims[row, xs] += share * light[inside, xs]
    return rims


def tube_glow(lit, dark, rect):
    """The light the heaters add, as a picture to lay over the dark grille: lit - dark, the slat edges it catches
    and a little halation, in the colour that gives back the lit render when drawn over the dark one."""
    light = np.clip(lit - dark, 0, 1)
    light = light + slat_edge_light(light, rect)
    bloom = np.asarray(Image.fromarray((np.clip(light, 0, 1) * 255).astype(np.uint8))
                       .filter(ImageFilter.GaussianBlur(6))) / 255.0
    light = np.clip(light + 0.5 * bloom, 0, 1)
    red = light[..., 0]
    a = np.clip(red / np.maximum(1.0 - dark[..., 0], 0.05), 0, 1)
    rgb = np.clip(dark + light / np.maximum(a[..., None], 1e-4), 0, 1)
    a *= ellipse_window(a.shape[0], a.shape[1], 10)  # the glow is an ellipse: nothing shows outside it
    rgb[a < 1e-4] = 0
    return np.concatenate([rgb, a[..., None]], axis=-1)


def over(top, bottom):
    a = top[..., 3:4] + bottom[..., 3:4] * (1 - top[..., 3:4])
    rgb = (top[..., :3] * top[..., 3:4] + bottom[..., :3] * bottom[..., 3:4] * (1 - top[..., 3:4])) / np.maximum(a, 1e-6)
    return np.concatenate([rgb, a], axis=-1)


# ---------------------------------------------------------------- the build
def prepare(work, fonts):
    os.makedirs(work, exist_ok=True)
    shutil.copy(os.path.join(HERE, "scene.pov"), os.path.join(work, "scene.pov"))
    L.write_pov_include(os.path.join(work, "layout.inc"))
    surface = printing.chip_map()
    surface.alpha_composite(printing.wear_map())
    surface.alpha_composite(printing.print_map(fonts))
    surface.save(os.path.join(work, "surface.png"))
    from fontTools.ttLib import TTFont
    t = TTFont(fonts.path("label-bold"))
    t.flavor = None
    t.save(os.path.join(work, "nameplate.ttf"))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--work", default=os.path.join(REPO, "build-artwork"))
    ap.add_argument("--out", default=os.path.join(REPO, "assets", "images"))
    ap.add_argument("--threads", type=int, default=2)
    ap.add_argument("--draft", action="store_true", help="fast low-quality renders for a look")
    ap.add_argument("--only", nargs="*", default=None,
                    help="photos knobs switches lamp glow tape (default: all)")
    args = ap.parse_args()
    if not os.path.exists(PLEX):
        fail(f"missing {PLEX}: run scripts/setup.sh first")
    fontdir = os.path.join(HERE, "node_modules")
    if not os.path.isdir(os.path.join(fontdir, "@fontsource")):
        fail(f"missing {fontdir}/@fontsource: run tools/artwork/render.sh (it installs the fonts)")
    want = set(args.only or ["photos", "knobs", "switches", "lamp", "glow", "tape"])
    os.makedirs(args.out, exist_ok=True)
    fonts = printing.Fonts(fontdir)
    t_start = time.time()
    step = 0

    def progress(msg):
        nonlocal step
        step += 1
        print(f"[{time.time() - t_start:6.0f} s] {msg}", flush=True)

    progress("print, wear and fonts")
    prepare(args.work, fonts)
    R = Renderer(args.work, args.threads, args.draft)
    full = (0, 0, L.PANEL_W, L.PANEL_H)
    W = os.path.join(args.work, "")
    rng = rng_for(2024)

    # the plain photograph in grey: every part is lifted off it
    if "photos" in want:
        for ci, (_, cname) in enumerate(L.COLOURS):
            progress(f"photograph {ci} ({cname})")
            R.run(f"photo{ci}.png", full, {"Colour": ci})
            img = load(W + f"photo{ci}.png")
            img = img * vignette(img.shape[0], img.shape[1])[..., None]
            img = np.clip(img + grain(img.shape, rng_for(100 + ci)), 0, 1)
            img = shade_bar_edge(img)
            pil = Image.fromarray((img * 255 + 0.5).astype(np.uint8), "RGB").convert("RGBA")
            draw_top_bar(pil)
            pil.convert("RGB").save(os.path.join(args.out, f"panel_{cname}.jpg"), quality=90, subsampling=0,
                                    optimize=True)

    def strip(name, part, frames, outname, shadow_fade=4.0):
        rect = L.RECT[name]
        base = f"{name}_with.png"
        R.run(base, rect, {"Part": part}, frames=frames)
        R.run(f"{name}_mask.png", rect, {"Part": part, "MaskOnly": 1}, alpha=True, frames=frames)
        R.run(f"{name}_bg.png", rect, {"Part": 0})
        bg = load(W + f"{name}_bg.png")
        withs = R.frames(base, frames)
        masks = R.frames(f"{name}_mask.png", frames)
        out = []
        for wf, mf in zip(withs, masks):
            m = load(mf, "RGBA")[..., 3]
            fr = matte(load(wf), bg, m, shadow_fade)
            out.append(finish_part(fr, rect, rng))
        save_png(np.concatenate(out, axis=0), os.path.join(args.out, outname))

    if "knobs" in want:
        progress("DRIVE knob, 64 frames")
        strip("drive", 1, L.KNOB_FRAMES, "knob_drive.png")
        progress("OUTPUT knob, 64 frames")
        strip("output", 2, L.KNOB_FRAMES, "knob_output.png")
    if "switches" in want:
        progress("SOURCE, LOAD and MOD levers")
        # a lever thrown sideways casts its ball's shadow towards the picture's edge: fade it out
        # over a wider margin so it softens instead of ending in a line
        strip("source", 3, 2, "switch_source.png", shadow_fade=12.0)
        strip("load", 4, 3, "switch_load.png", shadow_fade=12.0)
        strip("mod", 5, 2, "switch_mod.png")
    if "lamp" in want:
        progress("CORE lamp")
        rect = L.RECT["lamp"]
        R.run("lamp_bg.png", rect, {"Part": 0})
        bg = load(W + "lamp_bg.png")
        fr = []
        for lit in (0, 1):
            R.run(f"lamp{lit}.png", rect, {"Part": 6, "Frame": lit})
            R.run(f"lamp{lit}_mask.png", rect, {"Part": 6, "Frame": lit, "MaskOnly": 1}, alpha=True)
            m = load(W + f"lamp{lit}_mask.png", "RGBA")[..., 3]
            f = matte(load(W + f"lamp{lit}.png"), bg, m)
            if lit:
                f = over(f, lamp_halo(f.shape[0], f.shape[1], m))
            fr.append(finish_part(f, rect, rng))
        save_png(np.concatenate(fr, axis=0), os.path.join(args.out, "lamp_core.png"))
    if "glow" in want:
        progress("tube glow")
        rect = L.RECT["glow"]
        R.run("glow_on.png", rect, {"Heater": 1})
        R.run("glow_off.png", rect, {"Heater": 0})
        save_png(tube_glow(load(W + "glow_on.png"), load(W + "glow_off.png"), rect), os.path.join(args.out, "glow_tube.png"))
    if "tape" in want:
        progress("tape label, 9 programs")
        save_png(tape_strip(fonts, rng_for(9)), os.path.join(args.out, "tape_programs.png"))

    print(f"artwork: done in {time.time() - t_start:.0f} s ({R.count} POV-Ray runs, {R.seconds:.0f} s rendering) "
          f"-> {args.out}")


if __name__ == "__main__":
    main()
