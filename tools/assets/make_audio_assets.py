#!/usr/bin/env python3
"""Makes the app's audio assets: narration spoken by espeak-ng and two synthesised loops.

Writes 8-bit mono WAV files at 11025 Hz (small enough to keep in the repository):
  assets/StreamingAssets/Tarvel/<clip>.wav   narration, copied to the data folder at run time
  assets/Resources/<loop>.wav                the ambient and aura loops (built-in resources)

Run from anywhere: python3 tools/assets/make_audio_assets.py [--force] [--only NAME...]
Existing files are kept unless --force is given, so a run without espeak-ng changes nothing.
"""
import math
import os
import shutil
import subprocess
import sys
import tempfile
import wave

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
STREAMING = os.path.join(ROOT, "assets", "StreamingAssets", "Tarvel")
RESOURCES = os.path.join(ROOT, "assets", "Resources")
RATE = 11025

NARRATION = {
    "TarvelWelcomeNarration":
        "Welcome to Tarvel. You are arriving at the reception.",
    "TarvelLobbyModesNarration":
        "Welcome to the lobby. Dynamic opens a full workplace to host, or to join with a workplace code. "
        "VOD enters a recorded scenario alone. Live shows a live workplace stream. "
        "Cast sends your headset view to the office cast monitor page, where mentors watch without a headset.",
    "TarvelLobbyDynamicNarration":
        "Dynamic mode. Host a workplace, or join one with its code. Leave with Exit Scenario.",
    "TarvelLobbyVodNarration":
        "Recorded mode. Browse the scenarios and press Enter. Leave with Exit Scenario.",
    "TarvelLobbyLiveNarration":
        "Live mode. Pick a live workplace and press Enter. Leave with Exit Scenario.",
    "TarvelLobbyCastOnNarration":
        "Your headset view is publishing to the office cast monitor. Refresh that page if it is empty.",
    "TarvelLobbyCastOffNarration":
        "Casting stopped. Tap Cast again to resume.",
    "TarvelShiftInductNarration": "Induction. Look around and learn the site.",
    "TarvelShiftShadowNarration": "Shadow phase. Watch how the task is done.",
    "TarvelShiftPerformNarration": "Perform phase. Now do the task yourself.",
    "TarvelShiftProveNarration": "Prove phase. Show that you can do it safely.",
    "TarvelShiftRestNarration": "Time for an eye rest. Look into the distance.",
    "TarvelShiftRestOverNarration": "Break over. Back to work.",
    "TarvelShiftCompleteNarration": "Shift complete. Exit and rest.",
}

# Clips whose lines are shown as subtitles while they play: (length in seconds, [(start, line)]).
# The receptionist's check-in shows a line every 5.05 s over 20.2 s; each is spoken as it shows.
TIMED_NARRATION = {
    "TarvelReceptionNarration": (20.2, [
        (0.0, "Welcome to Tarvel reception."),
        (5.05, "Look at the floating board in front of you."),
        (10.1, "On your phone, open Me, then Approve Quest headset, with that code."),
        (15.15, "Then you enter the shared workplace to Host or Join."),
    ]),
}


def write_wav8(path, samples):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    data = bytes(max(0, min(255, int(round(128 + 127 * s)))) for s in samples)
    tmp = path + ".tmp"
    with wave.open(tmp, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(1)
        w.setframerate(RATE)
        w.writeframes(data)
    os.replace(tmp, path)


def read_wav_mono(path):
    with wave.open(path, "rb") as w:
        if w.getsampwidth() != 2:
            raise ValueError("expected 16-bit speech")
        ch, rate, raw = w.getnchannels(), w.getframerate(), w.readframes(w.getnframes())
    vals = [int.from_bytes(raw[i:i + 2], "little", signed=True) / 32768.0 for i in range(0, len(raw), 2)]
    mono = [sum(vals[i:i + ch]) / ch for i in range(0, len(vals), ch)]
    return mono, rate


def resample(samples, src_rate):
    # Averages each output sample's span of input samples: a plain low-pass for the step down.
    out, ratio = [], src_rate / RATE
    n = int(len(samples) / ratio)
    for i in range(n):
        a, b = int(i * ratio), max(int(i * ratio) + 1, int((i + 1) * ratio))
        seg = samples[a:b]
        out.append(sum(seg) / len(seg))
    return out


def synthesise(text):
    """The text spoken by espeak-ng, as mono samples at RATE; None without espeak-ng."""
    program = shutil.which("espeak-ng")
    if not program:
        return None
    with tempfile.TemporaryDirectory() as tmp:
        raw = os.path.join(tmp, "speech.wav")
        # Argument vector only; the text goes on standard input.
        subprocess.run([program, "-v", "en", "-s", "165", "-w", raw, "--stdin"], input=text.encode("utf-8"),
                       check=True)
        mono, rate = read_wav_mono(raw)
    return resample(mono, rate)


def normalised(samples):
    peak = max(1e-6, max(abs(s) for s in samples))
    return [s * 0.9 / peak for s in samples]


def speak(name, text, force):
    path = os.path.join(STREAMING, name + ".wav")
    if os.path.exists(path) and not force:
        return
    speech = synthesise(text)
    if speech is None:
        print("espeak-ng missing: keeping " + path, file=sys.stderr)
        return
    write_wav8(path, normalised(speech))


def speak_timed(name, seconds, lines, force):
    """Each line starts at its time; the clip lasts `seconds` (a line never runs into the next)."""
    path = os.path.join(STREAMING, name + ".wav")
    if os.path.exists(path) and not force:
        return
    out = [0.0] * int(round(seconds * RATE))
    starts = [int(round(start * RATE)) for start, _ in lines] + [len(out)]
    for i, (_, text) in enumerate(lines):
        speech = synthesise(text)
        if speech is None:
            print("espeak-ng missing: keeping " + path, file=sys.stderr)
            return
        room = starts[i + 1] - starts[i]
        if len(speech) > room:
            raise ValueError("%s: line %d lasts %.2f s, more than its %.2f s" % (name, i + 1, len(speech) / RATE,
                                                                                room / RATE))
        out[starts[i]:starts[i] + len(speech)] = speech
    write_wav8(path, normalised(out))


def loop(name, seconds, voices, force):
    """A seamless loop: every partial completes whole cycles within the loop's length."""
    path = os.path.join(RESOURCES, name + ".wav")
    if os.path.exists(path) and not force:
        return
    n = int(seconds * RATE)
    out = []
    for i in range(n):
        t = i / RATE
        s = 0.0
        for cycles, amp, wobble in voices:
            f = cycles / seconds
            s += amp * (1 + 0.3 * math.sin(2 * math.pi * wobble * t / seconds)) * math.sin(2 * math.pi * f * t)
        out.append(s)
    write_wav8(path, out)


def main():
    args = sys.argv[1:]
    force = "--force" in args
    only = set(args[args.index("--only") + 1:]) if "--only" in args else None

    def wanted(name):
        return only is None or name in only

    for name, text in NARRATION.items():
        if wanted(name):
            speak(name, text, force)
    for name, (seconds, lines) in TIMED_NARRATION.items():
        if wanted(name):
            speak_timed(name, seconds, lines, force)
    # Soft ambient: a low open fifth. Aura: a high, slowly beating shimmer.
    if wanted("TarvelAmbientSoft"):
        loop("TarvelAmbientSoft", 4.0, [(440, 0.30, 1), (660, 0.20, 2), (880, 0.10, 3)], force)
    if wanted("TarvelAura"):
        loop("TarvelAura", 4.0, [(1760, 0.18, 1), (1764, 0.18, 2), (2640, 0.08, 1)], force)


if __name__ == "__main__":
    main()
