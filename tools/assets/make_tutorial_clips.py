#!/usr/bin/env python3
"""Makes the short instruction clips of the lobby's tutorial board with the ffmpeg program: a
title over a plain colour, a step line and a bar that fills over the clip, so that a picture
shows where in the clip it was taken.

Writes assets/StreamingAssets/Tarvel/Tutorials/<name>.mp4 (a few tens of kilobytes each).
Run from anywhere: python3 tools/assets/make_tutorial_clips.py [--force]
Existing files are kept unless --force is given.
"""
import os
import subprocess
import sys

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
OUT = os.path.join(ROOT, "assets", "StreamingAssets", "Tarvel", "Tutorials")
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"

# name, title, step line, background colour, seconds
CLIPS = [
    ("PointAndSelect", "Point and select", "Aim the ray, pull the trigger", "0x1f4e79", 6),
    ("HostAWorkplace", "Host a workplace", "HOST on the board, share the code", "0x2e6b3a", 6),
    ("JoinByCode", "Join by code", "JOIN, type the code, press Join", "0x6b2e5a", 6),
]


def escape(text):
    return text.replace("\\", "\\\\").replace(":", "\\:").replace("'", "\\'").replace(",", "\\,")


def make(name, title, step, colour, seconds, force):
    path = os.path.join(OUT, name + ".mp4")
    if os.path.exists(path) and not force:
        return
    graph = (
        f"drawtext=fontfile={FONT}:text='{escape(title)}':fontcolor=white:fontsize=28:x=(w-tw)/2:y=50,"
        f"drawtext=fontfile={FONT}:text='{escape(step)}':fontcolor=0xdddddd:fontsize=14:x=(w-tw)/2:y=100,"
        f"drawbox=x=20:y=150:w=280:h=8:color=0x000000@0.5:t=fill,"
        f"drawbox=x=20:y=150:w='max(1,280*t/{seconds})':h=8:color=0xffd24a:t=fill"
    )
    subprocess.run(
        ["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
         f"color=c={colour}:s=320x180:r=10:d={seconds}", "-vf", graph, "-c:v", "libx264", "-preset", "veryslow",
         "-crf", "32", "-pix_fmt", "yuv420p", "-movflags", "+faststart", path],
        check=True)


def main():
    force = "--force" in sys.argv[1:]
    os.makedirs(OUT, exist_ok=True)
    for clip in CLIPS:
        make(*clip, force)


if __name__ == "__main__":
    main()
