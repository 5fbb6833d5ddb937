#!/usr/bin/env python3
"""Draws Vantorel's pictures: the banner, the donate button and the icon.

How to run (from the top of the source tree):

    apt-get install python3-pil fonts-dejavu-core
    python3 resources/make_pictures.py

(Use Debian's own /usr/bin/python3 if another python3 comes first on PATH.)

It writes, next to this script:

    banner.bmp     400 x 153, 24 bits per pixel, shown at the top of the window
    donate.bmp     110 x 23, 8 bits per pixel with a 256-colour palette
    vantorel.ico   one 32 x 32 image in 256 colours (BMP data, not PNG),
                   for the Windows executable
    vantorel.png   the same icon as a 32 x 32 PNG for the Linux desktop entry
    vantorel-128.png
                   the icon at 128 x 128, for software centres and large
                   launchers on the Linux desktop

The output is the same, byte for byte, on every run with the same Pillow and
FreeType: nothing random, no timestamps. Edit the drawing here and run it again
rather than touching the pictures by hand.
"""

import os
import struct
import sys

from PIL import Image, ImageDraw, ImageFont

VERSION = "1.5.2"
HERE = os.path.dirname(os.path.abspath(__file__))
FONT_DIR = "/usr/share/fonts/truetype/dejavu"
FONT_BOLD = os.path.join(FONT_DIR, "DejaVuSans-Bold.ttf")
FONT_PLAIN = os.path.join(FONT_DIR, "DejaVuSans.ttf")


def font(path, size):
    if not os.path.exists(path):
        sys.exit(f"missing font {path}: apt-get install fonts-dejavu-core")
    return ImageFont.truetype(path, size)


def lerp(a, b, t):
    return tuple(round(x + (y - x) * t) for x, y in zip(a, b))


def gradient(stops, t):
    """Colour at t (0..1) along a list of (position, rgb) stops."""
    for (p0, c0), (p1, c1) in zip(stops, stops[1:]):
        if t <= p1:
            return lerp(c0, c1, (t - p0) / (p1 - p0) if p1 > p0 else 0.0)
    return stops[-1][1]


def horizontal_gradient(size, stops):
    w, h = size
    row = Image.new("RGB", (w, 1))
    row.putdata([gradient(stops, x / max(w - 1, 1)) for x in range(w)])
    return row.resize((w, h), Image.NEAREST)


# The name's colours, left to right: deep blue, violet, crimson, orange.
NAME_STOPS = [
    (0.00, (18, 72, 184)),
    (0.38, (112, 48, 176)),
    (0.70, (206, 34, 72)),
    (1.00, (240, 128, 0)),
]


# ---------------------------------------------------------------- banner ---

def make_banner():
    W, H, S = 400, 153, 4                     # drawn at 4x, then reduced
    bw, bh = W * S, H * S
    canvas = Image.new("RGB", (bw, bh), (255, 255, 255))

    name = "Vantorel"
    big = font(FONT_BOLD, 70 * S)
    left, top, right, bottom = big.getbbox(name)
    tw, th = right - left, bottom - top
    x0 = (bw - tw) // 2 - left
    y0 = 34 * S - top

    # The lettering's mask, used for both the shadow and the colour.
    mask = Image.new("L", (bw, bh), 0)
    ImageDraw.Draw(mask).text((x0, y0), name, font=big, fill=255)

    # A soft grey shadow, offset down and right.
    shadow = Image.new("L", (bw, bh), 0)
    shadow.paste(mask, (3 * S, 3 * S))
    shadow = shadow.point(lambda v: v * 38 // 255)
    canvas.paste((60, 60, 80), (0, 0), shadow)

    # The colour runs across the word itself, not across the whole banner.
    fill = Image.new("RGB", (bw, bh), (255, 255, 255))
    fill.paste(horizontal_gradient((tw, bh), NAME_STOPS), (x0 + left, 0))
    canvas.paste(fill, (0, 0), mask)

    # A thin rule under the name in the same colours, fading at its ends.
    rule_y = y0 + bottom + 14 * S
    rule_h = 3 * S
    rule = horizontal_gradient((tw, rule_h), NAME_STOPS)
    fade = Image.new("L", (tw, 1))
    edge = tw // 6
    fade.putdata([min(255, 255 * min(x, tw - 1 - x) // edge) for x in range(tw)])
    canvas.paste(rule, (x0 + left, rule_y), fade.resize((tw, rule_h)))

    small = font(FONT_PLAIN, 13 * S)
    vl, vt, vr, vb = small.getbbox(VERSION)
    vx = bw - 12 * S - vr
    vy = bh - 9 * S - vb
    ImageDraw.Draw(canvas).text((vx, vy), VERSION, font=small,
                                fill=(96, 96, 110))

    banner = canvas.resize((W, H), Image.LANCZOS)
    banner.save(os.path.join(HERE, "banner.bmp"), format="BMP")


# ---------------------------------------------------------------- donate ---

def rounded_box(size, radius, top, bottom, border, scale):
    """An antialiased rounded button face with a vertical gradient."""
    w, h = size
    bw, bh = w * scale, h * scale
    shape = Image.new("L", (bw, bh), 0)
    ImageDraw.Draw(shape).rounded_rectangle(
        (0, 0, bw - 1, bh - 1), radius * scale, fill=255)
    inner = Image.new("L", (bw, bh), 0)
    ImageDraw.Draw(inner).rounded_rectangle(
        (scale, scale, bw - 1 - scale, bh - 1 - scale),
        (radius - 1) * scale, fill=255)

    face = Image.new("RGB", (1, bh))
    face.putdata([lerp(top, bottom, y / (bh - 1)) for y in range(bh)])
    face = face.resize((bw, bh), Image.NEAREST)

    out = Image.new("RGB", (bw, bh), (255, 255, 255))
    out.paste(border, (0, 0), shape)
    out.paste(face, (0, 0), inner)
    return out.resize((w, h), Image.LANCZOS)


def to_palette_bmp(rgb, path):
    """Saves an RGB picture as an 8-bit BMP with a full 256-entry palette."""
    p = rgb.quantize(colors=256, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE)
    pal = p.getpalette()[:768]
    pal += [0] * (768 - len(pal))
    p.putpalette(pal)
    p.save(path, format="BMP")


def make_donate():
    W, H = 110, 23
    button = rounded_box((W, H), 6, (255, 184, 64), (236, 118, 0),
                         (178, 84, 0), 4)

    # The text is drawn at its real size so the glyphs stay crisp.
    label = "Make A Donation"
    f = font(FONT_BOLD, 10)
    left, top, right, bottom = f.getbbox(label)
    tx = (W - (right - left)) // 2 - left
    ty = (H - (bottom - top)) // 2 - top
    d = ImageDraw.Draw(button)
    d.text((tx, ty + 1), label, font=f, fill=(248, 170, 80))    # engraved edge
    d.text((tx, ty), label, font=f, fill=(56, 28, 0))
    to_palette_bmp(button, os.path.join(HERE, "donate.bmp"))


# ------------------------------------------------------------------ icon ---

def draw_emblem(size):
    """The emblem in RGBA at size x size: a film frame with a down arrow."""
    S = size / 32.0                            # drawn on a 32-unit grid

    def box(x0, y0, x1, y1):
        return (round(x0 * S), round(y0 * S), round(x1 * S) - 1, round(y1 * S) - 1)

    img = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)

    # The frame: a dark outline round a blue-to-violet body.
    d.rounded_rectangle(box(1, 2, 31, 30), round(5 * S), fill=(20, 26, 60, 255))
    body = Image.new("RGB", (1, size))
    body.putdata([gradient(NAME_STOPS[:2] + [(1.0, (96, 40, 168))], y / (size - 1))
                  for y in range(size)])
    body = body.resize((size, size), Image.NEAREST)
    inner = Image.new("L", (size, size), 0)
    ImageDraw.Draw(inner).rounded_rectangle(box(2, 3, 30, 29), round(4 * S), fill=255)
    img.paste(body, (0, 0), inner)

    # Sprocket holes down both edges of the film.
    for y in (5, 10, 15, 20, 25):
        d.rounded_rectangle(box(3.5, y, 6.5, y + 2.5), round(0.6 * S), fill=(236, 240, 255, 255))
        d.rounded_rectangle(box(25.5, y, 28.5, y + 2.5), round(0.6 * S), fill=(236, 240, 255, 255))

    # The picture area between the sprockets.
    d.rectangle(box(8.5, 4.5, 23.5, 27.5), fill=(12, 20, 52, 255))

    # An orange arrow pointing down onto a tray line.
    orange, rim = (255, 150, 20, 255), (120, 50, 0, 255)
    shaft = [(13.5, 6.5), (18.5, 6.5), (18.5, 14), (22.5, 14), (16, 21.5), (9.5, 14), (13.5, 14)]
    pts = [(x * S, y * S) for x, y in shaft]
    d.polygon(pts, fill=orange, outline=rim, width=max(1, round(0.7 * S)))
    d.rounded_rectangle(box(10, 23, 22, 25.5), round(0.8 * S), fill=(255, 255, 255, 255))
    return img


def make_icon_rgba(size):
    return draw_emblem(256).resize((size, size), Image.LANCZOS)


def write_ico(rgba, path):
    """Writes a one-image ICO: 32 x 32, 8 bits per pixel, BMP data + AND mask."""
    w, h = rgba.size
    alpha = rgba.getchannel("A")
    opaque = [a >= 128 for a in alpha.getdata()]

    # Undo the blend with transparency so edge pixels keep their own colour.
    px = []
    for (r, g, b, a), keep in zip(rgba.getdata(), opaque):
        if keep:
            px.append((min(255, r * 255 // a), min(255, g * 255 // a), min(255, b * 255 // a)))
        else:
            px.append((0, 0, 0))
    rgb = Image.new("RGB", (w, h))
    rgb.putdata(px)

    # Entry 0 is black, for the transparent pixels; the drawing gets the rest.
    q = rgb.quantize(colors=255, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE)
    used = q.getpalette()[:3 * 255]
    palette = [(0, 0, 0)] + [tuple(used[i:i + 3]) for i in range(0, len(used), 3)]
    palette += [(0, 0, 0)] * (256 - len(palette))
    index = [i + 1 if keep else 0 for i, keep in zip(q.getdata(), opaque)]

    xor_stride = (w + 3) & ~3
    and_stride = ((w + 31) // 32) * 4
    xor_rows, and_rows = [], []
    for y in range(h - 1, -1, -1):             # bottom-up
        row = index[y * w:(y + 1) * w]
        xor_rows.append(bytes(row) + b"\0" * (xor_stride - w))
        bits = bytearray(and_stride)
        for x in range(w):
            if not opaque[y * w + x]:
                bits[x // 8] |= 0x80 >> (x % 8)
        and_rows.append(bytes(bits))
    xor_data, and_data = b"".join(xor_rows), b"".join(and_rows)

    header = struct.pack("<IiiHHIIiiII", 40, w, h * 2, 1, 8, 0,
                         len(xor_data) + len(and_data), 0, 0, 0, 0)
    colours = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    image = header + colours + xor_data + and_data

    icondir = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", w % 256, h % 256, 0, 0, 1, 8,
                        len(image), 6 + 16)
    with open(path, "wb") as out:
        out.write(icondir + entry + image)


def make_icon():
    rgba = make_icon_rgba(32)
    write_ico(rgba, os.path.join(HERE, "vantorel.ico"))
    rgba.save(os.path.join(HERE, "vantorel.png"), format="PNG", optimize=False)
    make_icon_rgba(128).save(os.path.join(HERE, "vantorel-128.png"),
                             format="PNG", optimize=False)


if __name__ == "__main__":
    make_banner()
    make_donate()
    make_icon()
    print("wrote banner.bmp, donate.bmp, vantorel.ico, vantorel.png and "
          "vantorel-128.png in", HERE)
