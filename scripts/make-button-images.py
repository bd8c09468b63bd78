#!/usr/bin/python3
"""Draws the pictures of the image buttons of both windows and their tiled backgrounds.

Every button picture carries its Korean caption in the Nanum font; pictures with a hover
variant get a second image. The main window's background (232) is the status yellow with a
faint weave, so the status texts on their yellow sit in it without a seam; the login window's
(231) is a pale blue that the blue texts of its check box and radio buttons belong to.

Run by hand when a picture changes; the PNG files are committed under src/resources/images and
listed in src/resources/NuvClient.qrc, so building needs none of this.
Needs python3-pil (Debian's Pillow, hence /usr/bin/python3) and fonts-nanum.

Usage: scripts/make-button-images.py [OUTPUT_FOLDER]
"""

import sys
from pathlib import Path

try:
    from PIL import Image, ImageDraw, ImageFont
except ImportError:
    sys.exit("needs Pillow: apt-get install python3-pil (then run it with /usr/bin/python3)")

FONT_FOLDER = Path("/usr/share/fonts/truetype/nanum")
BOLD = FONT_FOLDER / "NanumGothicBold.ttf"

STATIC_BRUSH = (241, 196, 15)  # the status texts' yellow in the main window
LOGIN_BLUE = (42, 105, 176)    # the login window's check box and radio texts

# Sizes follow the places of the controls in today's windows: the main window's five command
# buttons share its 347-pixel inner width, its three tool buttons too; the login window's tool
# buttons fill the 343-pixel width of the board tabs in three columns, and the login button
# spans the ID and password rows.
MAIN_COMMAND = (67, 28)
MAIN_TOOL = (111, 28)
LOGIN_BUTTON = (80, 54)
LOGIN_TOOL = (111, 28)

# Fill colours, top and bottom of the vertical gradient, border and caption colours.
SLATE = dict(top=(74, 96, 120), bottom=(44, 62, 80), border=(28, 40, 52), text=(255, 255, 255))
BLUE = dict(top=(62, 134, 210), bottom=(36, 92, 160), border=(22, 62, 112), text=(255, 255, 255))
BLUE_HOVER = dict(top=(96, 162, 232), bottom=(56, 120, 196), border=(22, 62, 112),
                  text=(255, 255, 255))
RED = dict(top=(214, 84, 68), bottom=(170, 48, 36), border=(110, 30, 22), text=(255, 255, 255))
RED_HOVER = dict(top=(236, 112, 96), bottom=(196, 66, 52), border=(110, 30, 22),
                 text=(255, 255, 255))
SLATE_HOVER = dict(top=(104, 128, 154), bottom=(66, 88, 112), border=(28, 40, 52),
                   text=(255, 255, 255))
PURPLE = dict(top=(128, 92, 176), bottom=(92, 60, 138), border=(58, 36, 90), text=(255, 255, 255))
PURPLE_HOVER = dict(top=(156, 122, 204), bottom=(116, 82, 164), border=(58, 36, 90),
                    text=(255, 255, 255))
WHITE = dict(top=(255, 255, 255), bottom=(228, 236, 246), border=LOGIN_BLUE, text=LOGIN_BLUE)
WHITE_HOVER = dict(top=(196, 222, 250), bottom=(136, 180, 232), border=(22, 62, 112),
                   text=(22, 62, 112))

# (identifier, size, caption, look, font size)
MAIN_WINDOW = [
    (199, MAIN_COMMAND, "IP변경", BLUE, 13),
    (204, MAIN_COMMAND, "옵션", SLATE, 13),
    (196, MAIN_COMMAND, "연장/결재", SLATE, 12),
    (197, MAIN_COMMAND, "1:1문의", SLATE, 13),
    (205, MAIN_COMMAND, "로그아웃", SLATE, 12),
    (233, MAIN_TOOL, "IP별 메모", SLATE, 13),
    (234, MAIN_TOOL, "IP별 메모", SLATE_HOVER, 13),
    (237, MAIN_TOOL, "불량IP신고", RED, 13),
    (238, MAIN_TOOL, "불량IP신고", RED_HOVER, 13),
    (235, MAIN_TOOL, "InPrivate", PURPLE, 13),
    (236, MAIN_TOOL, "InPrivate", PURPLE_HOVER, 13),
]
LOGIN_WINDOW = [
    (189, LOGIN_BUTTON, "로그인", BLUE, 15),
    (223, LOGIN_BUTTON, "로그인", BLUE_HOVER, 15),
    (190, LOGIN_TOOL, "회원가입", WHITE, 13),
    (226, LOGIN_TOOL, "회원가입", WHITE_HOVER, 13),
    (194, LOGIN_TOOL, "ID/PW찾기", WHITE, 13),
    (230, LOGIN_TOOL, "ID/PW찾기", WHITE_HOVER, 13),
    (191, LOGIN_TOOL, "인터넷 회선 점검", WHITE, 13),
    (227, LOGIN_TOOL, "인터넷 회선 점검", WHITE_HOVER, 13),
    (192, LOGIN_TOOL, "연결이 안되세요", WHITE, 13),
    (228, LOGIN_TOOL, "연결이 안되세요", WHITE_HOVER, 13),
    (193, LOGIN_TOOL, "설정", WHITE, 13),
    (229, LOGIN_TOOL, "설정", WHITE_HOVER, 13),
]

RADIUS = 4
SIDE_ROOM = 6  # free pixels a caption keeps from each side


def mix(a, b, t):
    return tuple(round(x + (y - x) * t) for x, y in zip(a, b))


def button(size, caption, look, font_size):
    """A rounded button with a vertical gradient, a one-pixel border, a light top edge and the
    caption centred. The corners stay transparent, so the window's
    background shows there."""
    width, height = size
    fill = Image.new("RGBA", size)
    for y in range(height):
        colour = mix(look["top"], look["bottom"], y / max(1, height - 1))
        fill.paste(colour + (255,), (0, y, width, y + 1))
    mask = Image.new("L", size, 0)
    ImageDraw.Draw(mask).rounded_rectangle((0, 0, width - 1, height - 1), RADIUS, fill=255)
    picture = Image.new("RGBA", size, (0, 0, 0, 0))
    picture.paste(fill, (0, 0), mask)

    draw = ImageDraw.Draw(picture)
    draw.rounded_rectangle((0, 0, width - 1, height - 1), RADIUS, outline=look["border"] + (255,))
    shine = mix(look["top"], (255, 255, 255), 0.35) + (255,)
    draw.line((RADIUS, 1, width - 1 - RADIUS, 1), fill=shine)

    font = ImageFont.truetype(str(BOLD), font_size)
    left, top, right, bottom = draw.textbbox((0, 0), caption, font=font)
    text_width, text_height = right - left, bottom - top
    if text_width > width - 2 * SIDE_ROOM or text_height > height - 6:
        raise SystemExit("caption %r (%dx%d) does not fit a %dx%d button"
                         % (caption, text_width, text_height, width, height))
    x = (width - text_width) // 2 - left
    y = (height - text_height) // 2 - top
    draw.text((x, y), caption, font=font, fill=look["text"] + (255,))
    return picture


def weave(base, shade, size):
    """A square tile of `base` with a faint diagonal weave in `shade`; it repeats seamlessly."""
    tile = Image.new("RGB", (size, size), base)
    pixels = tile.load()
    for y in range(size):
        for x in range(size):
            if (x + y) % 8 == 0 or (x - y) % 8 == 0:
                pixels[x, y] = shade
    return tile


def main(out):
    if not BOLD.exists():
        sys.exit("needs the Nanum font: apt-get install fonts-nanum")
    out = Path(out)
    out.mkdir(parents=True, exist_ok=True)
    for identifier, size, caption, look, font_size in MAIN_WINDOW + LOGIN_WINDOW:
        button(size, caption, look, font_size).save(out / ("%d.png" % identifier), optimize=True)
    weave(STATIC_BRUSH, (234, 188, 10), 16).save(out / "232.png", optimize=True)
    weave((226, 236, 248), (214, 227, 243), 16).save(out / "231.png", optimize=True)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "src/resources/images")
