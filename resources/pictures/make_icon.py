#!/usr/bin/python3
"""Draws the launcher's icon (icon.png, 128 x 128) from the window's background picture: the moon
and the dragon of the scene in a rounded gold frame. Run with Debian's Python and Pillow
(python3-pil) after make_pictures.py:

    /usr/bin/python3 make_icon.py
"""

import os

from PIL import Image, ImageDraw

OUT = os.path.dirname(os.path.abspath(__file__))
SIZE = 128
SS = 4  # supersampling factor for the frame's anti-aliased edges
# The square of the background picture that holds the moon and the dragon.
CROP = (262, 168, 462, 368)


def main():
    scene = Image.open(os.path.join(OUT, "pack_background.png")).convert("RGBA").crop(CROP)
    scene = scene.resize((SIZE, SIZE), Image.LANCZOS)

    big = SIZE * SS
    mask = Image.new("L", (big, big), 0)
    ImageDraw.Draw(mask).rounded_rectangle((0, 0, big - 1, big - 1), radius=22 * SS, fill=255)
    frame = Image.new("RGBA", (big, big), (0, 0, 0, 0))
    draw = ImageDraw.Draw(frame)
    draw.rounded_rectangle((0, 0, big - 1, big - 1), radius=22 * SS, outline=(120, 80, 34, 255), width=9 * SS)
    draw.rounded_rectangle((3 * SS, 3 * SS, big - 1 - 3 * SS, big - 1 - 3 * SS), radius=19 * SS,
                           outline=(236, 200, 122, 255), width=3 * SS)
    mask = mask.resize((SIZE, SIZE), Image.LANCZOS)
    frame = frame.resize((SIZE, SIZE), Image.LANCZOS)

    icon = Image.new("RGBA", (SIZE, SIZE), (0, 0, 0, 0))
    icon.paste(scene, (0, 0), mask)
    icon = Image.alpha_composite(icon, frame)
    icon.save(os.path.join(OUT, "icon.png"), optimize=True)


if __name__ == "__main__":
    main()
