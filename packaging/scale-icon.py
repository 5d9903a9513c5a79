#!/usr/bin/python3
"""Writes the logo at the icon theme's sizes: scale-icon.py LOGO OUTDIR SIZE...
gives OUTDIR/<SIZE>x<SIZE>/apps/vo-zuvozez.png for each SIZE (Lanczos)."""
import os
import sys

from PIL import Image


def main(logo, outdir, sizes):
    source = Image.open(logo).convert("RGBA")
    for size in sizes:
        folder = os.path.join(outdir, f"{size}x{size}", "apps")
        os.makedirs(folder, exist_ok=True)
        icon = source.resize((size, size), Image.Resampling.LANCZOS)
        icon.save(os.path.join(folder, "vo-zuvozez.png"), optimize=True)


if __name__ == "__main__":
    if len(sys.argv) < 4:
        sys.exit("usage: scale-icon.py LOGO OUTDIR SIZE...")
    main(sys.argv[1], sys.argv[2], [int(s) for s in sys.argv[3:]])
