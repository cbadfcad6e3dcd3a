#!/usr/bin/python3
"""Draws every picture of the Drakmoor launcher window.

Run with Debian's Python and Pillow (python3-pil); the fonts come from the Debian packages
fonts-ebgaramond and fonts-crosextra-caladea. The drawing is seeded, so a run gives the same
pictures again. Usage:

    /usr/bin/python3 make_pictures.py [--preview FILE]

The PNGs land next to this script. --preview also renders the whole window with its controls
in place (not shipped; for looking at the result).
"""

import math
import os
import random
import sys

from PIL import Image, ImageChops, ImageDraw, ImageFilter, ImageFont, ImageOps

OUT = os.path.dirname(os.path.abspath(__file__))
W, H = 900, 645
SS = 4  # supersampling factor for anti-aliased shapes

FONT_TITLE = "/usr/share/fonts/opentype/ebgaramond/EBGaramond12-Bold.otf"
FONT_WORD = "/usr/share/fonts/opentype/ebgaramond/EBGaramond12-Regular.otf"
FONT_LABEL = "/usr/share/fonts/truetype/crosextra/Caladea-Bold.ttf"

# Control rectangles of the window layout (left, top, width, height).
CLOSE = (748, 159, 21, 17)
MINIMISE = (722, 159, 18, 17)
WEBSITE = (335, 410, 25, 22)
ACCOUNT = (377, 412, 20, 21)
SHOP = (502, 410, 27, 24)
CHAT = (547, 412, 27, 20)
TOTAL_BAR = (97, 481, 478, 28)
START = (575, 469, 212, 52)
FULL_CHECK = (773, 435, 31, 31)
SPEED_LINE = (109, 465, 102, 16)
AMOUNT_LINE = (354, 463, 206, 18)
STATUS_LINE = (109, 507, 451, 18)

# Inner trough of the total bar, in bar coordinates (left, top, right, bottom).
TROUGH = (5, 5, 473, 23)

# Panel areas of the background.
ART = (104, 186, 796, 396)        # the painted scene
PLATE = (88, 402, 812, 540)       # the dark plate under the scene that carries the controls

GOLD = [(0.0, (92, 58, 24)), (0.35, (226, 184, 104)), (0.5, (252, 222, 150)),
        (0.62, (170, 118, 50)), (1.0, (104, 66, 28))]


# ---------------------------------------------------------------- helpers

def rect_box(r):
    x, y, w, h = r
    return (x, y, x + w, y + h)


def clamp_white(img):
    """Keeps every colour sample at 254 or below: the working window shows pure white as a hole."""
    bands = img.split()
    lut = [min(v, 254) for v in range(256)]
    fixed = [b.point(lut) for b in bands[:3]] + list(bands[3:])
    return Image.merge(img.mode, fixed)


def value_noise(rng, w, h, cell):
    """Smooth noise: random values on a coarse grid, upscaled bicubically."""
    gw, gh = max(2, w // cell + 3), max(2, h // cell + 3)
    small = Image.frombytes("L", (gw, gh), rng.randbytes(gw * gh))
    big = small.resize((gw * cell, gh * cell), Image.BICUBIC)
    return big.crop((cell, cell, cell + w, cell + h))


def fractal_noise(rng, w, h, cells, weights):
    acc = None
    total = 0.0
    for cell, weight in zip(cells, weights):
        layer = value_noise(rng, w, h, cell)
        total += weight
        acc = layer if acc is None else Image.blend(acc, layer, weight / total)
    return ImageOps.autocontrast(acc, cutoff=0.5)


def gradient_colour(stops, t):
    t = min(1.0, max(0.0, t))
    for (t0, c0), (t1, c1) in zip(stops, stops[1:]):
        if t <= t1:
            k = 0.0 if t1 == t0 else (t - t0) / (t1 - t0)
            return tuple(int(round(a + (b - a) * k)) for a, b in zip(c0, c1))
    return stops[-1][1]


def vertical_gradient(w, h, stops):
    col = Image.new("RGB", (1, h))
    for y in range(h):
        col.putpixel((0, y), gradient_colour(stops, y / max(1, h - 1)))
    return col.resize((w, h), Image.NEAREST)


def horizontal_gradient(w, h, stops):
    row = Image.new("RGB", (w, 1))
    for x in range(w):
        row.putpixel((x, 0), gradient_colour(stops, x / max(1, w - 1)))
    return row.resize((w, h), Image.NEAREST)


def radial_alpha(w, h, cx, cy, rx, ry, power=2.0, peak=255):
    """An elliptic glow: peak at (cx, cy), falling to 0 at the radii."""
    img = Image.new("L", (w, h))
    px = img.load()
    for y in range(h):
        for x in range(w):
            d = math.hypot((x - cx) / rx, (y - cy) / ry)
            px[x, y] = int(peak * max(0.0, 1.0 - d) ** power)
    return img


class Canvas:
    """A supersampled greyscale mask: draw in target pixels, get an anti-aliased mask."""

    def __init__(self, w, h):
        self.w, self.h = w, h
        self.img = Image.new("L", (w * SS, h * SS), 0)
        self.draw = ImageDraw.Draw(self.img)

    @staticmethod
    def _pts(points):
        return [(x * SS, y * SS) for x, y in points]

    def polygon(self, points, fill=255):
        self.draw.polygon(self._pts(points), fill=fill)

    def ellipse(self, box, fill=255, outline=None, width=0):
        x0, y0, x1, y1 = box
        self.draw.ellipse((x0 * SS, y0 * SS, x1 * SS, y1 * SS), fill=fill, outline=outline,
                          width=int(width * SS))

    def rounded(self, box, radius, fill=255, outline=None, width=0):
        x0, y0, x1, y1 = box
        self.draw.rounded_rectangle((x0 * SS, y0 * SS, x1 * SS, y1 * SS), radius * SS,
                                    fill=fill, outline=outline, width=int(width * SS))

    def line(self, points, width, fill=255, joint="curve"):
        self.draw.line(self._pts(points), fill=fill, width=int(round(width * SS)), joint=joint)
        r = width * SS / 2
        for x, y in self._pts(points):
            self.draw.ellipse((x - r, y - r, x + r, y + r), fill=fill)

    def arc(self, box, start, end, width, fill=255):
        x0, y0, x1, y1 = box
        self.draw.arc((x0 * SS, y0 * SS, x1 * SS, y1 * SS), start, end, fill=fill,
                      width=int(round(width * SS)))

    def text(self, xy, s, font_path, size, anchor="mm", spacing=0.0, stroke=0):
        font = ImageFont.truetype(font_path, int(size * SS))
        x, y = xy
        if spacing == 0.0:
            self.draw.text((x * SS, y * SS), s, font=font, fill=255, anchor=anchor,
                           stroke_width=int(stroke * SS), stroke_fill=255)
            return
        widths = [font.getlength(ch) for ch in s]
        total = sum(widths) + spacing * SS * (len(s) - 1)
        cx = x * SS - total / 2
        for ch, cw in zip(s, widths):
            self.draw.text((cx, y * SS), ch, font=font, fill=255, anchor="lm",
                           stroke_width=int(stroke * SS), stroke_fill=255)
            cx += cw + spacing * SS

    def mask(self):
        return self.img.resize((self.w, self.h), Image.LANCZOS)


def rough_outline(points, rng, step=5.0, amp=1.2):
    """Subdivides a closed polygon and jitters it, so cut stone edges look chipped."""
    out = []
    n = len(points)
    for i in range(n):
        (x0, y0), (x1, y1) = points[i], points[(i + 1) % n]
        length = math.hypot(x1 - x0, y1 - y0)
        parts = max(1, int(length / step))
        nx, ny = (y1 - y0) / (length or 1), -(x1 - x0) / (length or 1)
        for k in range(parts):
            t = k / parts
            j = rng.uniform(-amp, amp) if k else 0.0
            out.append((x0 + (x1 - x0) * t + nx * j, y0 + (y1 - y0) * t + ny * j))
    return out


def fill(img, colour, mask):
    """Paints a solid colour through a mask onto an RGB or RGBA picture."""
    layer = Image.new(img.mode, img.size, colour if img.mode == "RGB" else colour + (255,))
    img.paste(layer, (0, 0), mask)


def paint(img, source, mask):
    img.paste(source.convert(img.mode), (0, 0), mask)


def scale_mask(mask, k):
    return mask.point(lambda v: int(v * k))


def lighting(height, distance=2):
    """Light from the upper left over a height map: (highlight, shadow) masks."""
    shifted = ImageChops.offset(height, distance, distance)
    hi = ImageChops.subtract(height, shifted, 1, 0)
    lo = ImageChops.subtract(shifted, height, 1, 0)
    return hi, lo


def emboss(img, shape, blur, distance, hi_col, hi_k, lo_col, lo_k):
    """Gives a shape a carved edge: lit from the upper left, shaded to the lower right."""
    height = shape.filter(ImageFilter.GaussianBlur(blur))
    hi, lo = lighting(height, distance)
    fill(img, hi_col, scale_mask(hi, hi_k))
    fill(img, lo_col, scale_mask(lo, lo_k))


def mask_and(a, b):
    return ImageChops.multiply(a, b)


def mask_box(w, h, box, radius=0):
    c = Canvas(w, h)
    c.rounded(box, radius)
    return c.mask()


def gold_fill(w, h, box):
    """A gold material spread over the height of box."""
    x0, y0, x1, y1 = box
    grad = vertical_gradient(1, max(2, int(y1 - y0)), GOLD).resize((w, max(2, int(y1 - y0))))
    layer = Image.new("RGB", (w, h), GOLD[0][1])
    layer.paste(grad, (0, int(y0)))
    return layer


# ---------------------------------------------------------------- background

def panel_outline():
    """The silhouette of the whole launcher: a carved slab, a crest with horns, a pendant."""
    slab = [(96, 140), (250, 140), (262, 128), (638, 128), (650, 140), (804, 140),
            (836, 172), (836, 300), (858, 330), (836, 360), (836, 528), (804, 560),
            (540, 560), (500, 578), (450, 612), (400, 578), (360, 560),
            (96, 560), (64, 528), (64, 360), (42, 330), (64, 300), (64, 172)]
    crest = [(258, 150), (258, 96), (300, 66), (398, 46), (450, 18), (502, 46), (600, 66),
             (642, 96), (642, 150)]
    horn_l = horn((292, 96), (258, 58), (196, 30), (208, 64), 15)
    horn_r = [(W - x, y) for x, y in horn((292, 96), (258, 58), (196, 30), (208, 64), 15)]
    return slab, crest, horn_l, horn_r


def horn(base, ctrl, tip, back, width):
    """A curved, tapering horn from base to tip, bent through ctrl, as a polygon."""
    def bez(t, a, b, c):
        return ((1 - t) ** 2 * a[0] + 2 * (1 - t) * t * b[0] + t * t * c[0],
                (1 - t) ** 2 * a[1] + 2 * (1 - t) * t * b[1] + t * t * c[1])
    upper, lower = [], []
    n = 24
    for i in range(n + 1):
        t = i / n
        x, y = bez(t, base, ctrl, tip)
        x2, y2 = bez(min(1, t + 0.01), base, ctrl, tip)
        dx, dy = x2 - x, y2 - y
        ln = math.hypot(dx, dy) or 1
        nx, ny = -dy / ln, dx / ln
        half = width * (1 - t) ** 0.8 / 2
        upper.append((x + nx * half, y + ny * half))
        lower.append((x - nx * half, y - ny * half))
    return upper + list(reversed(lower))


def stone_texture(rng, w, h, dark, mid, light):
    grain = fractal_noise(rng, w, h, [64, 24, 9, 3], [0.45, 0.55, 0.5, 0.4])
    return ImageOps.colorize(grain, dark, light, mid=mid)


def draw_cracks(img, rng, area, count):
    """Hairline cracks: a dark cut with a faint lit lip below it."""
    cracks = Image.new("L", img.size)
    d = ImageDraw.Draw(cracks)
    x0, y0, x1, y1 = area
    for _ in range(count):
        x, y = rng.uniform(x0, x1), rng.uniform(y0, y1)
        ang = rng.uniform(0, math.tau)
        pts = [(x, y)]
        for _ in range(rng.randint(4, 10)):
            ang += rng.uniform(-0.7, 0.7)
            step = rng.uniform(3, 9)
            x, y = x + math.cos(ang) * step, y + math.sin(ang) * step
            pts.append((x, y))
        d.line(pts, fill=255, width=1)
    fill(img, (150, 130, 110), scale_mask(ImageChops.offset(cracks, 1, 1), 0.25))
    fill(img, (10, 8, 8), scale_mask(cracks, 0.6))


def ridge(rng, w, base, rough, smooth_steps=7):
    """A mountain ridge by midpoint displacement: heights for every column."""
    n = 2 ** smooth_steps
    pts = [0.0] * (n + 1)
    pts[0], pts[n] = rng.uniform(-1, 1) * rough, rng.uniform(-1, 1) * rough
    step, scale = n, rough
    while step > 1:
        half = step // 2
        for i in range(half, n, step):
            pts[i] = (pts[i - half] + pts[i + half]) / 2 + rng.uniform(-1, 1) * scale
        step, scale = half, scale * 0.62
    out = []
    for x in range(w):
        f = x / (w - 1) * n
        i = min(n - 1, int(f))
        out.append(base + pts[i] + (pts[i + 1] - pts[i]) * (f - i))
    return out


def dragon_mask(w, h, cx, cy, size, tilt):
    """A dragon seen from below with its wings spread, as a silhouette mask."""
    right = [(0, -25), (2.2, -22), (2.6, -17), (2.2, -12), (4.5, -8), (10, -11), (19, -17),
             (29, -22), (34, -23), (45, -19), (62, -10), (55, -9), (51, -2), (46, -4),
             (42, 6), (37, 3), (31, 12), (26, 9), (18, 13), (9, 7), (5, 10), (8, 15),
             (6, 17), (3, 13), (1.5, 16)]
    left = [(-x, y) for x, y in reversed(right[1:])]
    outline = right + left
    ca, sa = math.cos(tilt), math.sin(tilt)
    k = size / 62.0
    c = Canvas(w, h)

    def place(p):
        x, y = p
        return (cx + (x * ca - y * sa) * k, cy + (x * sa + y * ca) * k)

    c.polygon([place(p) for p in outline])
    # horns and a curling tail
    c.line([place((-1.5, -22)), place((-4, -27))], 0.9 * k * 1.6)
    c.line([place((1.5, -22)), place((4, -27))], 0.9 * k * 1.6)
    tail = [(0, 14), (1, 20), (3, 26), (2, 31), (-2, 35), (-6, 36)]
    for i in range(len(tail) - 1):
        c.line([place(tail[i]), place(tail[i + 1])], max(0.6, (3.2 - i * 0.55)) * k)
    c.polygon([place((-6, 33.5)), place((-10.5, 36)), place((-6, 38.5))])
    return c.mask()


def paint_scene(rng):
    """The night scene in the panel's window: moonlit moor, mountains, a keep, a dragon."""
    x0, y0, x1, y1 = ART
    w, h = x1 - x0, y1 - y0
    scene = vertical_gradient(w, h, [(0.0, (10, 10, 26)), (0.38, (38, 22, 48)),
                                     (0.6, (112, 42, 40)), (0.74, (196, 94, 46)),
                                     (0.86, (120, 46, 32)), (1.0, (50, 20, 18))])
    # clouds drifting across the sky
    clouds = fractal_noise(rng, w, h, [70, 30, 12], [1.0, 0.6, 0.3])
    clouds = clouds.resize((w * 2, h)).crop((0, 0, w, h)).resize((w, h))
    sky_band = vertical_gradient(1, h, [(0.0, (120, 120, 120)), (0.5, (255, 255, 255)),
                                        (0.75, (0, 0, 0)), (1.0, (0, 0, 0))]).convert("L").resize((w, h))
    cmask = ImageChops.multiply(clouds.point(lambda v: max(0, v - 110) * 2), sky_band)
    fill(scene, (84, 44, 60), scale_mask(cmask, 0.8))
    # stars in the upper sky
    d = ImageDraw.Draw(scene)
    for _ in range(110):
        sx, sy = rng.uniform(0, w), rng.uniform(0, h * 0.5)
        b = int(rng.uniform(90, 220) * (1 - sy / (h * 0.55)))
        d.point((sx, sy), fill=(b, b, min(254, b + 20)))
    # the moon and its halo
    mx, my, mr = 250, 70, 40
    halo = radial_alpha(w, h, mx, my, 200, 160, power=2.4, peak=160)
    fill(scene, (206, 124, 96), halo)
    moon = Canvas(w, h)
    moon.ellipse((mx - mr, my - mr, mx + mr, my + mr))
    moon_tex = ImageOps.colorize(fractal_noise(rng, w, h, [18, 7, 3], [1, 0.6, 0.3]),
                                 (200, 168, 146), (250, 238, 216))
    paint(scene, moon_tex, moon.mask())
    # the dragon crossing the moon
    dragon = dragon_mask(w, h, 236, 80, 60, -0.25)
    fill(scene, (16, 8, 12), dragon)
    # mountain ranges, far to near, each with a moonlit crest
    for colour, base, rough in [((104, 48, 58), 118, 44), ((60, 26, 38), 144, 36),
                                ((28, 13, 20), 168, 22)]:
        heights = ridge(rng, w, base, rough)
        c = Canvas(w, h)
        c.polygon([(0, h)] + [(x, heights[x]) for x in range(w)] + [(w - 1, h)])
        fill(scene, colour, c.mask())
        rim = Canvas(w, h)
        rim.line([(x, heights[x] + 0.5) for x in range(0, w, 2)], 0.8)
        lit = tuple(min(254, int(v * 1.4) + 10) for v in colour)
        fill(scene, lit, scale_mask(rim.mask(), 0.35))
        mist = Image.new("L", (w, h))
        md = ImageDraw.Draw(mist)
        for x in range(w):
            md.line([(x, heights[x] + 4), (x, heights[x] + 26)], fill=50)
        fill(scene, (160, 70, 56), mist.filter(ImageFilter.GaussianBlur(8)))
    # a keep on a crag at the right
    keep = Canvas(w, h)
    crag = [(520, h), (548, 150), (566, 134), (590, 128), (612, 136), (636, 160), (664, h)]
    keep.polygon(crag)
    for left, top, width, roof in [(560, 96, 14, 16), (578, 80, 18, 22), (600, 100, 13, 14),
                                   (616, 114, 10, 10)]:
        keep.polygon([(left, 140), (left, top), (left + width, top), (left + width, 140)])
        keep.polygon([(left - 2, top), (left + width / 2, top - roof), (left + width + 2, top)])
    keep.polygon([(570, 118), (606, 118), (606, 140), (570, 140)])
    for i in range(6):
        keep.polygon([(570 + i * 6, 118), (570 + i * 6, 114), (573 + i * 6, 114), (573 + i * 6, 118)])
    fill(scene, (12, 8, 12), keep.mask())
    for wx, wy in [(585, 92), (586, 104), (566, 108), (604, 110), (590, 126), (620, 122)]:
        glow = radial_alpha(w, h, wx + 0.5, wy + 1, 5, 5, power=2, peak=120)
        fill(scene, (250, 150, 60), glow)
        d.rectangle((wx, wy, wx + 1, wy + 2), fill=(254, 196, 96))
    # the moor in front, dark and rolling
    moor_h = ridge(rng, w, 190, 8, 6)
    c = Canvas(w, h)
    c.polygon([(0, h)] + [(x, moor_h[x]) for x in range(w)] + [(w - 1, h)])
    fill(scene, (14, 9, 12), c.mask())
    # low fog over the moor
    fog = fractal_noise(rng, w, h, [60, 24], [1, 0.5])
    band = vertical_gradient(1, h, [(0.0, (0, 0, 0)), (0.62, (0, 0, 0)), (0.86, (150, 150, 150)),
                                    (1.0, (40, 40, 40))]).convert("L").resize((w, h))
    fill(scene, (150, 80, 74), scale_mask(ImageChops.multiply(fog, band), 0.9))
    # embers rising from below
    for _ in range(55):
        ex, ey = rng.uniform(0, w), rng.uniform(h * 0.35, h)
        r = rng.uniform(0.5, 1.4)
        glow = Canvas(w, h)
        glow.ellipse((ex - r, ey - r, ex + r, ey + r))
        fill(scene, (254, rng.randint(120, 190), 60), scale_mask(glow.mask(), rng.uniform(0.4, 1.0)))
    # vignette so the frame reads as deep
    vig = radial_alpha(w, h, w / 2, h * 0.45, w * 0.75, h * 1.05, power=1.0, peak=255)
    vig = ImageOps.invert(vig)
    fill(scene, (6, 4, 8), scale_mask(vig, 0.6))
    return scene


def draw_title(img, rng):
    """The game's name, cast in gold on the crest."""
    c = Canvas(W, H)
    c.text((450, 102), "DRAKMOOR", FONT_TITLE, 48, spacing=3.5)
    text = c.mask()
    # dark bed and ember glow behind the letters
    halo = text.filter(ImageFilter.GaussianBlur(9))
    fill(img, (200, 70, 24), scale_mask(halo, 0.55))
    fill(img, (8, 6, 6), text.filter(ImageFilter.MaxFilter(5)).filter(ImageFilter.GaussianBlur(1.2)))
    shadow = ImageChops.offset(text, 2, 3).filter(ImageFilter.GaussianBlur(1.5))
    fill(img, (0, 0, 0), shadow)
    box = text.getbbox()
    paint(img, gold_fill(W, H, (0, box[1] - 2, W, box[3] + 2)), text)
    emboss(img, text, 1.2, 1, (254, 240, 190), 3.0, (60, 30, 10), 3.0)


def draw_gold_trim(img, outline_mask, width):
    """A gold rim along the edge of a mask: the mask dilated minus the mask."""
    ring = ImageChops.subtract(outline_mask.filter(ImageFilter.MaxFilter(width * 2 + 1)), outline_mask)
    ring = ring.filter(ImageFilter.GaussianBlur(0.5))
    box = ring.getbbox()
    paint(img, gold_fill(W, H, (0, box[1], W, box[3])) if box else img, ring)
    emboss(img, ring, 0.8, 1, (254, 232, 170), 2.0, (40, 20, 8), 2.0)


def socket(img, shape_mask, depth=0.9):
    """A recess cut into the plate: a dark bed with a shaded rim."""
    bed = shape_mask.filter(ImageFilter.MaxFilter(5)).filter(ImageFilter.GaussianBlur(1.5))
    fill(img, (4, 3, 3), scale_mask(bed, depth))
    emboss(img, ImageOps.invert(bed), 1.5, 1, (150, 120, 90), 1.5, (0, 0, 0), 1.0)


def start_shape(w=212, h=52, inset=1.0):
    """The start button's outline: a long plate with pointed ends, as a polygon."""
    m = inset
    return [(m, h / 2), (18 + m * 0.4, m), (w - 18 - m * 0.4, m), (w - m, h / 2),
            (w - 18 - m * 0.4, h - m), (18 + m * 0.4, h - m)]


def make_background(rng):
    slab, crest, horn_l, horn_r = panel_outline()
    c = Canvas(W, H)
    for poly in (slab, crest, horn_l, horn_r):
        c.polygon(rough_outline(poly, rng, 6, 1.1))
    shape = c.mask()

    img = stone_texture(rng, W, H, (22, 20, 20), (50, 46, 43), (92, 84, 76))
    # a groove cut along the slab a little inside its edge
    inner = shape.filter(ImageFilter.MinFilter(19))
    groove = ImageChops.subtract(inner, inner.filter(ImageFilter.MinFilter(3)))
    emboss(img, ImageOps.invert(groove.filter(ImageFilter.GaussianBlur(0.6))), 1.0, 1,
           (150, 130, 110), 1.4, (0, 0, 0), 1.6)
    draw_cracks(img, rng, (60, 20, 840, 600), 60)
    # worn shading: darker toward the bottom, warm light from the title
    fill(img, (0, 0, 0), vertical_gradient(W, H, [(0, (0, 0, 0)), (0.5, (40, 40, 40)),
                                                 (1, (140, 140, 140))]).convert("L"))
    fill(img, (120, 60, 30), radial_alpha(W, H, 450, 90, 300, 120, power=2, peak=70))
    emboss(img, shape, 3.0, 2, (190, 170, 140), 1.6, (0, 0, 0), 2.4)

    # crest plaque behind the title
    cp = Canvas(W, H)
    cp.polygon([(276, 140), (276, 92), (306, 74), (404, 58), (450, 36), (496, 58), (594, 74),
                (624, 92), (624, 140)])
    plaque = cp.mask()
    fill(img, (22, 14, 14), scale_mask(plaque, 0.75))
    draw_gold_trim(img, plaque, 1)

    # the scene, set into the slab with a deep inner shadow and a gold rim
    art = mask_box(W, H, ART, 14)
    scene = paint_scene(rng)
    framed = Image.new("RGB", (W, H))
    framed.paste(scene, ART[:2])
    paint(img, framed, art)
    inner = ImageOps.invert(art).filter(ImageFilter.GaussianBlur(6))
    fill(img, (0, 0, 0), scale_mask(mask_and(inner, art), 1.3))
    draw_gold_trim(img, art, 2)

    # the plate under the scene
    plate = mask_box(W, H, PLATE, 10)
    plate_tex = stone_texture(rng, W, H, (10, 9, 10), (24, 21, 22), (46, 40, 38))
    paint(img, plate_tex, plate)
    fill(img, (0, 0, 0), scale_mask(mask_and(ImageOps.invert(plate).filter(ImageFilter.GaussianBlur(4)),
                                             plate), 1.2))
    draw_gold_trim(img, plate, 1)
    # a fine engraved line above the status lines
    line = Canvas(W, H)
    line.line([(110, 452), (560, 452)], 1.0)
    fill(img, (70, 54, 38), scale_mask(line.mask(), 0.8))
    fill(img, (0, 0, 0), scale_mask(ImageChops.offset(line.mask(), 0, -1), 0.8))

    # medallion beds for the link buttons and the plaque of the window buttons
    for r in (WEBSITE, ACCOUNT, SHOP, CHAT):
        x, y, w, h = r
        rad = min(w, h) / 2 - 0.5
        m = Canvas(W, H)
        m.ellipse((x + w / 2 - rad, y + h / 2 - rad, x + w / 2 + rad, y + h / 2 + rad))
        socket(img, m.mask(), 0.7)
    wb = mask_box(W, H, (714, 154, 777, 181), 6)
    socket(img, wb, 0.6)
    # engraved rules that run out from the row of links to both sides
    for x0, x1 in ((124, 318), (590, 776)):
        rule = Canvas(W, H)
        rule.line([(x0, 422), (x1, 422)], 1.0)
        for x in (x0, x1):
            rule.polygon([(x, 419), (x + 3, 422), (x, 425), (x - 3, 422)])
        fill(img, (0, 0, 0), scale_mask(ImageChops.offset(rule.mask(), 0, 1), 0.8))
        paint(img, gold_fill(W, H, (0, 418, W, 426)), scale_mask(rule.mask(), 0.75))
    # a rune of diamonds between the links
    for dx in (-9, 0, 9):
        dm = Canvas(W, H)
        cx, cy = 450 + dx, 422
        s = 4 if dx == 0 else 2.6
        dm.polygon([(cx, cy - s), (cx + s, cy), (cx, cy + s), (cx - s, cy)])
        paint(img, gold_fill(W, H, (0, 416, W, 428)), dm.mask())

    # bed of the total bar and of the start and full-check buttons
    bx, by, bw, bh = TOTAL_BAR
    bar_bed = mask_box(W, H, (bx + TROUGH[0], by + TROUGH[1], bx + TROUGH[2], by + TROUGH[3]), 8)
    socket(img, bar_bed, 0.9)
    sx, sy = START[:2]
    sb = Canvas(W, H)
    sb.polygon([(sx + x, sy + y) for x, y in start_shape(inset=-1.0)])
    socket(img, sb.mask(), 0.95)
    fx, fy, fw, fh = FULL_CHECK
    fb = Canvas(W, H)
    fb.ellipse((fx - 1, fy - 1, fx + fw + 1, fy + fh + 1))
    socket(img, fb.mask(), 0.95)

    draw_title(img, rng)

    # the slab itself, and a soft shadow around it so the edge melts into the desktop
    alpha = shape
    shadow = shape.filter(ImageFilter.MaxFilter(5)).filter(ImageFilter.GaussianBlur(7))
    shadow = scale_mask(shadow, 0.7)
    out = Image.new("RGBA", (W, H), (0, 0, 0, 0))
    out.paste(Image.new("RGBA", (W, H), (4, 2, 2, 255)), (0, 0), shadow)
    panel = img.convert("RGBA")
    panel.putalpha(alpha)
    out = Image.alpha_composite(out, panel)
    return clamp_white(out)


# ---------------------------------------------------------------- progress bars

def fire_texture(rng, w, h, core_top, core_bottom):
    """Molten fire that gets hotter toward the right, rounded like a glowing rod."""
    colour = horizontal_gradient(w, h, [(0.0, (110, 18, 10)), (0.45, (200, 64, 18)),
                                        (0.8, (240, 128, 36)), (1.0, (254, 176, 66))])
    streaks = fractal_noise(rng, w // 6 + 2, h, [8, 3], [1, 0.6]).resize((w, h), Image.BICUBIC)
    dark = ImageOps.invert(streaks).point(lambda v: int(v * 0.45))
    fill(colour, (60, 6, 4), dark)
    rows = max(1, core_bottom - core_top)
    shade = Image.new("L", (1, h), 0)
    for y in range(h):
        t = (y - core_top) / rows
        # bright just above the middle, dark toward both edges
        v = 1.0 - min(1.0, abs(t - 0.42) / 0.62) ** 1.6
        shade.putpixel((0, y), int(200 * (1 - v)))
    fill(colour, (20, 2, 2), shade.resize((w, h)))
    shine = Image.new("L", (1, h), 0)
    for y in range(h):
        t = (y - core_top) / rows
        shine.putpixel((0, y), int(150 * max(0.0, 1 - abs(t - 0.3) / 0.16)))
    fill(colour, (254, 214, 140), shine.resize((w, h)))
    return colour


def glow_peak(w, h, edge, tail, spill, v_centre, v_half, core):
    """A glowing front for a bar: strongest at column edge, a long tail behind, a short spill ahead."""
    img = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    px = img.load()
    for y in range(h):
        vy = max(0.0, 1.0 - abs(y + 0.5 - v_centre) / v_half) ** 1.2
        for x in range(w):
            cx = x + 0.5
            if cx <= edge:
                hx = max(0.0, 1.0 - (edge - cx) / tail) ** 2.2
            else:
                hx = max(0.0, 1.0 - (cx - edge) / spill) ** 1.5
            a = hx * vy
            # the front itself: a thin white-hot line
            front = max(0.0, 1.0 - abs(cx - edge + 1.5) / core) * vy
            heat = min(1.0, a * 0.8 + front)
            r, g, b = gradient_colour([(0.0, (230, 90, 20)), (0.6, (254, 180, 70)),
                                       (1.0, (254, 246, 206))], heat)
            px[x, y] = (r, g, b, int(min(255, 255 * max(a * 0.85, front))))
    return img


def make_total_bar(flat, rng):
    w, h = TOTAL_BAR[2], TOTAL_BAR[3]
    base = flat.crop(rect_box(TOTAL_BAR))
    trough = mask_box(w, h, TROUGH, 8)
    # the empty groove: dark, faintly grained, with a shadow under its upper lip
    groove = stone_texture(rng, w, h, (6, 5, 6), (14, 11, 12), (26, 20, 20))
    background = base.copy()
    paint(background, groove, trough)
    lip = ImageChops.subtract(trough, ImageChops.offset(trough, 0, 3)).filter(ImageFilter.GaussianBlur(1))
    fill(background, (0, 0, 0), scale_mask(lip, 0.9))
    # the filled groove: fire, with the same lip shadow
    bar = base.copy()
    paint(bar, fire_texture(rng, w, h, TROUGH[1], TROUGH[3]), trough)
    fill(bar, (40, 6, 4), scale_mask(lip, 0.6))
    # the frame over the bar: a bronze rim and a glassy sheen
    decoration = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    rim = ImageChops.subtract(trough.filter(ImageFilter.MaxFilter(5)), trough)
    rim_colour = vertical_gradient(w, h, [(0.0, (232, 196, 120)), (0.2, (150, 104, 48)),
                                          (0.5, (84, 54, 24)), (0.8, (160, 116, 56)),
                                          (1.0, (70, 44, 20))])
    decoration.paste(rim_colour.convert("RGBA"), (0, 0), rim)
    sheen = mask_and(trough, vertical_gradient(w, h, [(0.0, (0, 0, 0)), (0.25, (0, 0, 0)),
                                                      (0.34, (70, 70, 70)), (0.5, (0, 0, 0)),
                                                      (1.0, (0, 0, 0))]).convert("L"))
    sheen_layer = Image.new("RGBA", (w, h), (254, 236, 210, 0))
    sheen_layer.putalpha(sheen)
    decoration = Image.alpha_composite(decoration, sheen_layer)
    # small rivets that close the groove at both ends
    for cx in (TROUGH[0] - 0.5, TROUGH[2] + 0.5):
        rv = Canvas(w, h)
        rv.ellipse((cx - 2.6, h / 2 - 2.6, cx + 2.6, h / 2 + 2.6))
        decoration.paste(gold_fill(w, h, (0, h / 2 - 3, w, h / 2 + 3)).convert("RGBA"), (0, 0), rv.mask())
    # the peak's front sits 33 pixels right of its centre, where the layout puts the fill edge
    peak = glow_peak(112, 28, 56 + 33, 80, 20, 14.0, 11.0, 2.5)
    return background, bar, clamp_white(decoration), clamp_white(peak)


def make_file_bar(rng):
    w, h = 553, 7
    rim = vertical_gradient(w, h, [(0.0, (150, 108, 52)), (0.5, (60, 38, 18)), (1.0, (110, 76, 34))])
    inside = Image.new("L", (w, h), 0)
    ImageDraw.Draw(inside).rectangle((1, 1, w - 2, h - 2), fill=255)
    background = rim.copy()
    paint(background, stone_texture(rng, w, h, (6, 5, 6), (14, 11, 12), (24, 19, 19)), inside)
    bar = rim.copy()
    paint(bar, fire_texture(rng, w, h, 1, 6), inside)
    # the peak's front sits 27 pixels right of its centre
    peak = glow_peak(62, 9, 31 + 27, 44, 4, 4.5, 4.5, 1.5)
    # a palette picture: 8-bit indexes with a transparency table
    peak_p = clamp_white(peak).quantize(64, method=Image.Quantize.FASTOCTREE, dither=Image.Dither.NONE)
    return background, bar, peak_p


# ---------------------------------------------------------------- small buttons

def icon_close(c):
    c.line([(6.5, 4.5), (14.5, 12.5)], 2.3)
    c.line([(14.5, 4.5), (6.5, 12.5)], 2.3)


def icon_minimise(c):
    c.line([(5, 11.5), (13, 11.5)], 2.3)


def icon_website(c):
    cx, cy, r = 12.5, 11, 7.6
    c.ellipse((cx - r, cy - r, cx + r, cy + r), fill=None, outline=255, width=1.5)
    c.ellipse((cx - 3.2, cy - r, cx + 3.2, cy + r), fill=None, outline=255, width=1.2)
    c.line([(cx - r, cy), (cx + r, cy)], 1.1)
    for dy in (-4, 4):
        half = math.sqrt(r * r - dy * dy) - 0.6
        c.line([(cx - half, cy + dy), (cx + half, cy + dy)], 0.9)


def icon_account(c):
    c.ellipse((6.2, 3.2, 13.8, 10.8))
    c.ellipse((3.4, 12.2, 16.6, 25))
    c.draw.rectangle((0, 17.6 * SS, 20 * SS, 21 * SS), fill=0)


def icon_chat(c):
    c.rounded((4.5, 3.5, 22.5, 14.5), 4.5)
    c.polygon([(8, 13), (6.5, 18), (12.5, 13.8)])
    for x in (9.5, 13.5, 17.5):
        c.ellipse((x - 1.35, 9 - 1.35, x + 1.35, 9 + 1.35), fill=0)


def icon_shop(c):
    # a tied coin purse with a gem set in it
    c.ellipse((6, 9.5, 21, 22.5))
    c.polygon([(10.5, 12), (16.5, 12), (15.5, 8), (11.5, 8)])
    c.ellipse((7.5, 3.5, 13.5, 9))
    c.ellipse((13.5, 3.5, 19.5, 9))
    c.line([(9.5, 9.8), (17.5, 9.8)], 1.1, fill=0)
    c.polygon([(13.5, 13), (16, 16), (13.5, 19), (11, 16)], fill=0)


SMALL_BUTTONS = [("close", CLOSE, icon_close), ("minimise", MINIMISE, icon_minimise),
                 ("website", WEBSITE, icon_website), ("account", ACCOUNT, icon_account),
                 ("shop", SHOP, icon_shop), ("chat", CHAT, icon_chat)]


def icon_picture(flat, rect, draw_icon, hot):
    """An opaque button: the panel behind it with a bronze glyph, lit up while hovered."""
    w, h = rect[2], rect[3]
    img = flat.crop(rect_box(rect))
    c = Canvas(w, h)
    draw_icon(c)
    glyph = c.mask()
    fill(img, (0, 0, 0), scale_mask(ImageChops.offset(glyph, 1, 1).filter(ImageFilter.GaussianBlur(0.7)), 0.9))
    if hot:
        fill(img, (230, 96, 24), scale_mask(glyph.filter(ImageFilter.GaussianBlur(1.6)), 1.6))
        colours = [(0.0, (254, 238, 180)), (0.5, (254, 200, 110)), (1.0, (226, 130, 50))]
    else:
        colours = [(0.0, (214, 176, 108)), (0.5, (168, 126, 64)), (1.0, (112, 76, 36))]
    paint(img, vertical_gradient(w, h, colours), glyph)
    return clamp_white(img)


def flag_picture(stripes_or_draw):
    w, h = 19, 12
    img = Image.new("RGB", (w, h), (40, 30, 20))
    stripes_or_draw(img)
    d = ImageDraw.Draw(img)
    d.rectangle((0, 0, w - 1, h - 1), outline=(150, 112, 56))
    return clamp_white(img)


def draw_english(img):
    w, h = img.size
    big = Image.new("RGB", (w * SS, h * SS), (28, 44, 110))
    d = ImageDraw.Draw(big)
    for a, b in [((0, 0), (w * SS, h * SS)), ((0, h * SS), (w * SS, 0))]:
        d.line([a, b], fill=(236, 230, 220), width=3 * SS)
        d.line([a, b], fill=(180, 30, 40), width=1 * SS)
    d.rectangle(((w / 2 - 2) * SS, 0, (w / 2 + 2) * SS, h * SS), fill=(236, 230, 220))
    d.rectangle((0, (h / 2 - 2) * SS, w * SS, (h / 2 + 2) * SS), fill=(236, 230, 220))
    d.rectangle(((w / 2 - 1) * SS, 0, (w / 2 + 1) * SS, h * SS), fill=(180, 30, 40))
    d.rectangle((0, (h / 2 - 1) * SS, w * SS, (h / 2 + 1) * SS), fill=(180, 30, 40))
    img.paste(big.resize((w, h), Image.LANCZOS))


def draw_russian(img):
    w, h = img.size
    d = ImageDraw.Draw(img)
    d.rectangle((0, 0, w, 3), fill=(236, 232, 226))
    d.rectangle((0, 4, w, 7), fill=(30, 60, 150))
    d.rectangle((0, 8, w, h), fill=(190, 30, 36))


# ---------------------------------------------------------------- start and full-check buttons

LOOKS = {
    "disabled": dict(body=[(0.0, (74, 68, 64)), (0.5, (44, 40, 38)), (1.0, (26, 24, 23))],
                     rim=[(0.0, (130, 122, 112)), (0.5, (84, 78, 72)), (1.0, (56, 52, 48))],
                     text=[(0.0, (130, 124, 116)), (1.0, (96, 90, 84))], glow=None),
    "up": dict(body=[(0.0, (156, 40, 24)), (0.45, (104, 20, 14)), (1.0, (46, 8, 8))],
               rim=GOLD, text=GOLD, glow=None),
    "over": dict(body=[(0.0, (214, 84, 34)), (0.45, (150, 36, 18)), (1.0, (70, 12, 8))],
                 rim=[(0.0, (150, 100, 40)), (0.35, (254, 214, 130)), (0.5, (254, 238, 180)),
                      (0.62, (210, 150, 60)), (1.0, (130, 84, 32))],
                 text=[(0.0, (254, 246, 214)), (0.5, (254, 222, 140)), (1.0, (236, 170, 80))],
                 glow=(254, 150, 50)),
}


def medal_picture(w, h, outline_mask, draw_glyph, look):
    """A raised plate with a gold rim and a glyph; its outline becomes the picture's alpha."""
    style = LOOKS[look]
    body = vertical_gradient(w, h, style["body"])
    # one grain for every look, so that hovering changes the light and not the stone
    grain = fractal_noise(random.Random(7), w, h, [12, 4, 2], [1, 0.6, 0.4])
    fill(body, (0, 0, 0), grain.point(lambda v: int(v * 0.22)))
    fill(body, (254, 200, 150), ImageOps.invert(grain).point(lambda v: int(v * 0.06)))
    inner = outline_mask.filter(ImageFilter.MinFilter(5))
    # the plate's face is lit from above and sunk inside the rim
    fill(body, (0, 0, 0), scale_mask(mask_and(ImageOps.invert(inner).filter(ImageFilter.GaussianBlur(2.5)), inner), 1.2))
    if style["glow"]:
        fill(body, style["glow"], radial_alpha(w, h, w / 2, h * 0.55, w * 0.5, h * 0.7, power=1.6, peak=90))
    rim = ImageChops.subtract(outline_mask, inner)
    paint(body, vertical_gradient(w, h, style["rim"]), rim)
    emboss(body, rim, 0.6, 1, (254, 240, 200), 1.2, (30, 14, 6), 1.4)
    glyph = draw_glyph(w, h)
    fill(body, (10, 4, 4), glyph.filter(ImageFilter.MaxFilter(3)).filter(ImageFilter.GaussianBlur(0.8)))
    if style["glow"]:
        fill(body, style["glow"], scale_mask(glyph.filter(ImageFilter.GaussianBlur(3)), 1.5))
    box = glyph.getbbox()
    letters = gold_fill(w, h, box) if style["text"] is GOLD else _spread(w, h, box, style["text"])
    paint(body, letters, glyph)
    emboss(body, glyph, 0.6, 1, (254, 244, 210), 1.4, (40, 16, 6), 1.4)
    out = body.convert("RGBA")
    out.putalpha(outline_mask)
    return clamp_white(out)


def _spread(w, h, box, stops):
    x0, y0, x1, y1 = box
    layer = Image.new("RGB", (w, h), stops[0][1])
    layer.paste(vertical_gradient(w, max(2, y1 - y0), stops), (0, y0))
    return layer


def start_outline():
    c = Canvas(212, 52)
    c.polygon(start_shape())
    mask = c.mask()
    # pixels that barely show are cut away whole, so the window's outline stays clean
    return mask.point(lambda v: 0 if v < 10 else v)


def start_word(word, size, spacing):
    def draw(w, h):
        c = Canvas(w, h)
        c.text((w / 2, h / 2 + 1), word, FONT_WORD, size, spacing=spacing, stroke=0.45)
        return c.mask()
    return draw


def full_check_outline():
    c = Canvas(31, 31)
    c.ellipse((0.5, 0.5, 30.5, 30.5))
    return c.mask().point(lambda v: 0 if v < 10 else v)


def full_check_glyph(w, h):
    """Two arrows chasing each other round a circle: check everything again."""
    c = Canvas(w, h)
    cx, cy, r = w / 2, h / 2, 7.2
    for start, end in ((200, 330), (20, 150)):
        c.arc((cx - r, cy - r, cx + r, cy + r), start, end, 2.0)
        a = math.radians(end)
        px, py = cx + r * math.cos(a), cy + r * math.sin(a)
        tx, ty = -math.sin(a), math.cos(a)
        nx, ny = math.cos(a), math.sin(a)
        c.polygon([(px + tx * 4.2, py + ty * 4.2), (px + nx * 3.2 - tx * 0.6, py + ny * 3.2 - ty * 0.6),
                   (px - nx * 3.2 - tx * 0.6, py - ny * 3.2 - ty * 0.6)])
    return c.mask()


# ---------------------------------------------------------------- output

def save(img, name):
    path = os.path.join(OUT, name)
    img.save(path, optimize=True)
    return path


START_WORDS = {"en": ("PLAY", 27, 6.0), "ru": ("ИГРАТЬ", 24, 3.0)}


def make_all():
    rng = random.Random(1845)
    pictures = {}
    background = make_background(rng)
    pictures["pack_background.png"] = background
    # the panel as the working window sees it: opaque wherever a control sits
    flat = Image.new("RGB", (W, H), (16, 12, 12))
    flat.paste(background, (0, 0), background)
    pictures["layout_background.png"] = flat

    bar_bg, bar, decoration, peak = make_total_bar(flat, rng)
    pictures.update({"total_bar_background.png": bar_bg, "total_bar.png": bar,
                     "total_bar_decoration.png": decoration, "total_bar_peak.png": peak})
    fbg, fbar, fpeak = make_file_bar(rng)
    pictures.update({"file_bar_background.png": fbg, "file_bar.png": fbar, "file_bar_peak.png": fpeak})

    for name, rect, draw_icon in SMALL_BUTTONS:
        pictures[name + "_up.png"] = icon_picture(flat, rect, draw_icon, False)
        pictures[name + "_over.png"] = icon_picture(flat, rect, draw_icon, True)
    pictures["lang_en.png"] = flag_picture(draw_english)
    pictures["lang_ru.png"] = flag_picture(draw_russian)

    start_mask = start_outline()
    check_mask = full_check_outline()
    for look in ("disabled", "up", "over"):
        for lang, (word, size, spacing) in START_WORDS.items():
            pictures["start_%s_%s.png" % (lang, look)] = medal_picture(
                212, 52, start_mask, start_word(word, size, spacing), look)
        pictures["fullcheck_%s.png" % look] = medal_picture(31, 31, check_mask, full_check_glyph, look)

    for name, img in pictures.items():
        save(img, name)
    return pictures


def render_preview(pictures, path, lang="en", progress=62):
    """The whole window over a desktop, with its controls where the layout puts them."""
    desk = vertical_gradient(W, H, [(0.0, (58, 84, 110)), (1.0, (24, 36, 52))]).convert("RGBA")
    view = Image.alpha_composite(desk, pictures["pack_background.png"])

    x, y, w, h = TOTAL_BAR
    bar = pictures["total_bar_background.png"].copy()
    fill_w = progress * w // 100
    bar.paste(pictures["total_bar.png"].crop((0, 0, fill_w, h)), (0, 0))
    bar = bar.convert("RGBA")
    peak = pictures["total_bar_peak.png"]
    cx = fill_w - 33
    bar.alpha_composite(peak, (cx - peak.width // 2, (h - peak.height) // 2))
    bar.alpha_composite(pictures["total_bar_decoration.png"])
    view.paste(bar, (x, y))

    for name, rect, _ in SMALL_BUTTONS:
        view.paste(pictures[name + ("_over.png" if name == "website" else "_up.png")], rect[:2])
    view.alpha_composite(pictures["start_%s_up.png" % lang], START[:2])
    view.alpha_composite(pictures["fullcheck_up.png"], FULL_CHECK[:2])

    d = ImageDraw.Draw(view)
    small = ImageFont.truetype(FONT_LABEL, 13)
    status = ImageFont.truetype(FONT_LABEL, 15)
    d.text(SPEED_LINE[:2], "2.4 MB/s", font=small, fill=(119, 118, 122))
    d.text((AMOUNT_LINE[0] + AMOUNT_LINE[2], AMOUNT_LINE[1]), "412 MB / 1.3 GB", font=small,
           fill=(119, 118, 122), anchor="ra")
    text = "Downloading data\\maps\\moor_north.pak" if lang == "en" else "Загружаем data\\maps\\moor_north.pak"
    d.text(STATUS_LINE[:2], text, font=status, fill=(189, 188, 181))
    view.convert("RGB").save(path)


if __name__ == "__main__":
    made = make_all()
    if "--preview" in sys.argv:
        render_preview(made, sys.argv[sys.argv.index("--preview") + 1])
