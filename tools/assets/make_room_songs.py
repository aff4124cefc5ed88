#!/usr/bin/env python3
"""Makes the shared room's songs: short synthesised tunes for the room's music player.

Writes 8-bit mono WAV files at 11025 Hz to assets/Resources/RoomSong<N>.wav (built-in
resources). Each is a melody over a bass line, 12 s long, the same on every run.

Run from anywhere: python3 tools/assets/make_room_songs.py [--force]
Existing files are kept unless --force is given.
"""
import math
import os
import sys
import wave

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
RESOURCES = os.path.join(ROOT, "assets", "Resources")
RATE = 11025
SECONDS = 12

# (file, beats per minute, melody as semitones above A3, bass root per bar)
SONGS = [
    ("RoomSong1", 120, [0, 4, 7, 12, 7, 4, 0, 4, 5, 9, 12, 9, 7, 4, 2, 0], [0, 5, 7, 0]),
    ("RoomSong2", 96, [7, 7, 9, 7, 12, 11, 7, 7, 9, 7, 14, 12, 7, 4, 5, 2], [0, -5, -3, -7]),
    ("RoomSong3", 140, [0, 3, 5, 7, 10, 7, 5, 3, 0, 3, 5, 3, 0, -2, 0, 0], [0, 0, -4, -2]),
]


def tone(semitones):
    return 220.0 * 2 ** (semitones / 12.0)


def render(bpm, melody, bass):
    beat = 60.0 / bpm
    out = []
    for i in range(RATE * SECONDS):
        t = i / RATE
        step = int(t / (beat / 2))  # eighth notes
        note_t = t - step * beat / 2
        m = melody[step % len(melody)]
        env = math.exp(-note_t * 6.0)
        v = 0.45 * env * math.sin(2 * math.pi * tone(m) * t)
        v += 0.15 * env * math.sin(2 * math.pi * tone(m + 12) * t)
        bar = int(t / (beat * 4))
        b = bass[bar % len(bass)] - 12
        v += 0.3 * math.sin(2 * math.pi * tone(b) * t)
        # fade in and out so a song never starts or ends with a click
        edge = min(1.0, t / 0.05, (SECONDS - t) / 0.5)
        out.append(max(-1.0, min(1.0, v * edge)))
    return out


def write_wav8(path, samples):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(1)
        w.setframerate(RATE)
        w.writeframes(bytes(int(round(s * 127)) + 128 for s in samples))


def main():
    force = "--force" in sys.argv[1:]
    os.makedirs(RESOURCES, exist_ok=True)
    for name, bpm, melody, bass in SONGS:
        path = os.path.join(RESOURCES, name + ".wav")
        if os.path.exists(path) and not force:
            continue
        write_wav8(path, render(bpm, melody, bass))
        print("wrote", os.path.relpath(path, ROOT))


if __name__ == "__main__":
    main()
