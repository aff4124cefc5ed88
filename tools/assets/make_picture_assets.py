#!/usr/bin/env python3
"""Makes the app's pictures: reception surfaces, the receptionist card, the Earth map, the logo
and the road surfaces, all drawn procedurally here (standard library only).

Writes:
  assets/StreamingAssets/Tarvel/<name>.jpg|png   read through the streaming-assets loader
  assets/Resources/<name>.jpg|png                built-in fallbacks (the logo, a smaller Earth, a smaller
                                                 receptionist)

Run from anywhere: python3 tools/assets/make_picture_assets.py [--force] [--only NAME...]
Existing files are kept unless --force is given. The output is the same on every run: every
random value comes from a fixed hash.
"""
import math
import os
import struct
import sys
import zlib

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
STREAMING = os.path.join(ROOT, "assets", "StreamingAssets", "Tarvel")
RESOURCES = os.path.join(ROOT, "assets", "Resources")
JPEG_QUALITY = 82

# ---------------------------------------------------------------------------------------------
# Baseline JPEG encoder (YCbCr 4:4:4, the usual Huffman tables).

_ZIGZAG = [
    0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4, 5, 12, 19, 26, 33, 40, 48, 41, 34, 27, 20,
    13, 6, 7, 14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51, 58, 59,
    52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
]
_LUMA_Q = [
    16, 11, 10, 16, 24, 40, 51, 61, 12, 12, 14, 19, 26, 58, 60, 55, 14, 13, 16, 24, 40, 57, 69, 56,
    14, 17, 22, 29, 51, 87, 80, 62, 18, 22, 37, 56, 68, 109, 103, 77, 24, 35, 55, 64, 81, 104, 113,
    92, 49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99,
]
_CHROMA_Q = [
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99, 99, 99,
    47, 66, 99, 99, 99, 99, 99, 99] + [99] * 32

_DC_LUMA_BITS = [0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0]
_DC_CHROMA_BITS = [0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0]
_DC_VALUES = list(range(12))
_AC_LUMA_BITS = [0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D]
_AC_CHROMA_BITS = [0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77]


def _run(lo, hi):
    return list(range(lo, hi + 1))


_AC_LUMA_VALUES = [
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07,
    0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xA1, 0x08, 0x23, 0x42, 0xB1, 0xC1, 0x15, 0x52, 0xD1, 0xF0,
    0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0A, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x25, 0x26, 0x27, 0x28,
    0x29, 0x2A] + _run(0x34, 0x3A) + _run(0x43, 0x4A) + _run(0x53, 0x5A) + _run(0x63, 0x6A) + \
    _run(0x73, 0x7A) + _run(0x83, 0x8A) + _run(0x92, 0x9A) + _run(0xA2, 0xAA) + _run(0xB2, 0xBA) + \
    _run(0xC2, 0xCA) + _run(0xD2, 0xDA) + _run(0xE1, 0xEA) + _run(0xF1, 0xFA)
_AC_CHROMA_VALUES = [
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71,
    0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xA1, 0xB1, 0xC1, 0x09, 0x23, 0x33, 0x52, 0xF0,
    0x15, 0x62, 0x72, 0xD1, 0x0A, 0x16, 0x24, 0x34, 0xE1, 0x25, 0xF1, 0x17, 0x18, 0x19, 0x1A, 0x26,
    0x27, 0x28, 0x29, 0x2A] + _run(0x35, 0x3A) + _run(0x43, 0x4A) + _run(0x53, 0x5A) + \
    _run(0x63, 0x6A) + _run(0x73, 0x7A) + _run(0x82, 0x8A) + _run(0x92, 0x9A) + _run(0xA2, 0xAA) + \
    _run(0xB2, 0xBA) + _run(0xC2, 0xCA) + _run(0xD2, 0xDA) + _run(0xE2, 0xEA) + _run(0xF2, 0xFA)


def _check_ac_table(bits, values):
    wanted = {0x00, 0xF0} | {(r << 4) | s for r in range(16) for s in range(1, 11)}
    assert sum(bits) == len(values) == 162 and set(values) == wanted, "AC table incomplete"


def _huffman_codes(bits, values):
    """Canonical codes: symbol -> (code, length)."""
    codes, code, k = {}, 0, 0
    for length in range(1, 17):
        for _ in range(bits[length - 1]):
            codes[values[k]] = (code, length)
            code += 1
            k += 1
        code <<= 1
    return codes


def _scaled_q(base, quality):
    scale = 5000 // quality if quality < 50 else 200 - 2 * quality
    return [min(255, max(1, (q * scale + 50) // 100)) for q in base]


_COS = [[math.cos((2 * x + 1) * u * math.pi / 16) * (math.sqrt(0.5) if u == 0 else 1.0) / 2
         for x in range(8)] for u in range(8)]


def _fdct(block):
    """8x8 forward DCT of 64 level-shifted samples, natural order."""
    tmp = [0.0] * 64
    cos = _COS
    for y in range(8):
        row = block[y * 8:y * 8 + 8]
        for u in range(8):
            c = cos[u]
            tmp[y * 8 + u] = (row[0] * c[0] + row[1] * c[1] + row[2] * c[2] + row[3] * c[3] +
                              row[4] * c[4] + row[5] * c[5] + row[6] * c[6] + row[7] * c[7])
    out = [0.0] * 64
    for u in range(8):
        col = [tmp[y * 8 + u] for y in range(8)]
        for v in range(8):
            c = cos[v]
            out[v * 8 + u] = (col[0] * c[0] + col[1] * c[1] + col[2] * c[2] + col[3] * c[3] +
                              col[4] * c[4] + col[5] * c[5] + col[6] * c[6] + col[7] * c[7])
    return out


class _BitWriter:
    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.n = 0

    def write(self, code, length):
        self.acc = (self.acc << length) | (code & ((1 << length) - 1))
        self.n += length
        while self.n >= 8:
            self.n -= 8
            byte = (self.acc >> self.n) & 0xFF
            self.out.append(byte)
            if byte == 0xFF:
                self.out.append(0)  # stuffing: a data 0xFF is never read as a marker
        self.acc &= (1 << self.n) - 1

    def flush(self):
        if self.n:
            self.write((1 << (8 - self.n)) - 1, 8 - self.n)


def _category(v):
    v = abs(v)
    n = 0
    while v:
        n += 1
        v >>= 1
    return n


def _encode_block(w, coefs, q, prev_dc, dc_codes, ac_codes):
    zz = [int(round(coefs[_ZIGZAG[i]] / q[_ZIGZAG[i]])) for i in range(64)]
    diff = zz[0] - prev_dc
    s = _category(diff)
    w.write(*dc_codes[s])
    if s:
        w.write(diff if diff > 0 else diff + (1 << s) - 1, s)
    run = 0
    for i in range(1, 64):
        v = zz[i]
        if v == 0:
            run += 1
            continue
        while run > 15:
            w.write(*ac_codes[0xF0])
            run -= 16
        s = _category(v)
        w.write(*ac_codes[(run << 4) | s])
        w.write(v if v > 0 else v + (1 << s) - 1, s)
        run = 0
    if run:
        w.write(*ac_codes[0x00])
    return zz[0]


def encode_jpeg(width, height, pixels, quality=JPEG_QUALITY):
    """pixels: rows top to bottom of (r, g, b) in 0..255."""
    _check_ac_table(_AC_LUMA_BITS, _AC_LUMA_VALUES)
    _check_ac_table(_AC_CHROMA_BITS, _AC_CHROMA_VALUES)
    lq, cq = _scaled_q(_LUMA_Q, quality), _scaled_q(_CHROMA_Q, quality)
    dcl, dcc = _huffman_codes(_DC_LUMA_BITS, _DC_VALUES), _huffman_codes(_DC_CHROMA_BITS, _DC_VALUES)
    acl, acc = _huffman_codes(_AC_LUMA_BITS, _AC_LUMA_VALUES), _huffman_codes(_AC_CHROMA_BITS, _AC_CHROMA_VALUES)

    planes = ([], [], [])
    for y in range(height):
        for x in range(width):
            r, g, b = pixels[y * width + x]
            planes[0].append(0.299 * r + 0.587 * g + 0.114 * b - 128)
            planes[1].append(-0.168736 * r - 0.331264 * g + 0.5 * b)
            planes[2].append(0.5 * r - 0.418688 * g - 0.081312 * b)

    w = _BitWriter()
    prev = [0, 0, 0]
    tables = ((lq, dcl, acl), (cq, dcc, acc), (cq, dcc, acc))
    for by in range(0, height, 8):
        for bx in range(0, width, 8):
            for c in range(3):
                plane = planes[c]
                block = [plane[min(by + j, height - 1) * width + min(bx + i, width - 1)]
                         for j in range(8) for i in range(8)]
                q, dc, ac = tables[c]
                prev[c] = _encode_block(w, _fdct(block), q, prev[c], dc, ac)
    w.flush()

    def segment(marker, payload):
        return struct.pack(">BBH", 0xFF, marker, len(payload) + 2) + payload

    def dht(cls, ident, bits, values):
        return bytes([(cls << 4) | ident]) + bytes(bits) + bytes(values)

    out = bytearray(b"\xFF\xD8")
    out += segment(0xE0, b"JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00")
    out += segment(0xDB, bytes([0]) + bytes(lq[i] for i in _ZIGZAG) + bytes([1]) + bytes(cq[i] for i in _ZIGZAG))
    out += segment(0xC0, struct.pack(">BHHB", 8, height, width, 3) + bytes([1, 0x11, 0, 2, 0x11, 1, 3, 0x11, 1]))
    out += segment(0xC4, dht(0, 0, _DC_LUMA_BITS, _DC_VALUES) + dht(1, 0, _AC_LUMA_BITS, _AC_LUMA_VALUES) +
                   dht(0, 1, _DC_CHROMA_BITS, _DC_VALUES) + dht(1, 1, _AC_CHROMA_BITS, _AC_CHROMA_VALUES))
    out += segment(0xDA, bytes([3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0]))
    out += w.out
    out += b"\xFF\xD9"
    return bytes(out)


def encode_png(width, height, pixels):
    """pixels: rows top to bottom of (r, g, b, a) in 0..255."""
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            raw.extend(pixels[y * width + x])

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


# ---------------------------------------------------------------------------------------------
# Procedural helpers. Noise tiles with its period so that tiled surfaces show no seams.

def _hash(ix, iy, seed):
    h = (ix * 374761393 + iy * 668265263 + seed * 2147483647) & 0xFFFFFFFF
    h = ((h ^ (h >> 13)) * 1274126177) & 0xFFFFFFFF
    return ((h ^ (h >> 16)) & 0xFFFF) / 65535.0


def noise(x, y, pu, pv, seed):
    """Smooth noise in 0..1 at (x, y) in lattice units, repeating every pu by pv cells."""
    x0, y0 = math.floor(x), math.floor(y)
    fx, fy = x - x0, y - y0
    fx, fy = fx * fx * (3 - 2 * fx), fy * fy * (3 - 2 * fy)
    x0 %= pu
    y0 %= pv
    x1, y1 = (x0 + 1) % pu, (y0 + 1) % pv
    a, b = _hash(x0, y0, seed), _hash(x1, y0, seed)
    c, d = _hash(x0, y1, seed), _hash(x1, y1, seed)
    return (a + (b - a) * fx) * (1 - fy) + (c + (d - c) * fx) * fy


def fbm(u, v, base_period, octaves, seed, period_v=None):
    """Fractal noise in 0..1 at texture coordinates u, v in 0..1, tiling in both."""
    total, amp, norm = 0.0, 1.0, 0.0
    pu, pv = base_period, period_v or base_period
    for o in range(octaves):
        total += amp * noise(u * pu, v * pv, pu, pv, seed + o * 101)
        norm += amp
        amp *= 0.5
        pu *= 2
        pv *= 2
    return total / norm


def clamp01(v):
    return 0.0 if v < 0 else 1.0 if v > 1 else v


def mix(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def scale(c, k):
    return tuple(x * k for x in c)


def to8(c):
    return tuple(int(round(clamp01(x) * 255)) for x in c)


def smoothstep(e0, e1, x):
    t = clamp01((x - e0) / (e1 - e0))
    return t * t * (3 - 2 * t)


def render(width, height, shade):
    """shade(u, v) -> colour in 0..1, u left to right, v top to bottom."""
    return [to8(shade((x + 0.5) / width, (y + 0.5) / height)) for y in range(height) for x in range(width)]


# ---------------------------------------------------------------------------------------------
# The pictures.

def wall_cream(u, v):
    n = fbm(u, v, 4, 4, 11)
    speck = _hash(int(u * 256), int(v * 256), 12)
    return scale((0.86, 0.81, 0.72), 0.93 + 0.1 * n + 0.03 * (speck - 0.5))


def floor_wood(u, v):
    planks = 4
    row = int(v * planks)
    joint = ((row * 0.37) % 1.0)
    pu = (u + joint) % 1.0
    board = int(pu * 2)
    tone = 0.85 + 0.3 * _hash(row, board, 21)
    grain = fbm(pu, v, 4, 3, 22 + row, period_v=1)
    ring = 0.5 + 0.5 * math.sin((v * planks * 9 + grain * 6) * math.pi)
    base = mix((0.34, 0.21, 0.11), (0.46, 0.30, 0.16), ring * 0.6 + grain * 0.4)
    seam = min(abs(v * planks - round(v * planks)), abs(pu * 2 - round(pu * 2)) * 4)
    dark = 0.55 + 0.45 * smoothstep(0.0, 0.04, seam)
    return scale(base, tone * dark)


def carpet_green(u, v):
    n = fbm(u, v, 8, 3, 31)
    pile = _hash(int(u * 256), int(v * 256), 32)
    loop = 0.5 + 0.5 * math.sin(u * 64 * math.pi) * math.sin(v * 64 * math.pi)
    return scale((0.11, 0.33, 0.25), 0.8 + 0.25 * n + 0.12 * pile + 0.06 * loop)


def desk_oak(u, v):
    warp = fbm(u, v, 4, 3, 41)
    ring = 0.5 + 0.5 * math.sin((v * 14 + warp * 3.5) * 2 * math.pi)
    fleck = _hash(int(u * 256), int(v * 128), 42)
    base = mix((0.42, 0.24, 0.11), (0.60, 0.38, 0.20), ring ** 2)
    return scale(base, 0.92 + 0.1 * fleck)


def ceiling(u, v):
    tiles = 2
    tu, tv = (u * tiles) % 1.0, (v * tiles) % 1.0
    edge = min(tu, 1 - tu, tv, 1 - tv)
    grid = smoothstep(0.01, 0.025, edge)
    holes = _hash(int(u * 128), int(v * 128), 51)
    dot = 0.94 if holes > 0.86 else 1.0
    n = fbm(u, v, 4, 2, 52)
    tile = scale((0.90, 0.90, 0.88), (0.96 + 0.05 * n) * dot)
    return mix((0.62, 0.62, 0.60), tile, grid)


def feature_wall(u, v):
    slats = 24
    su = (u * slats) % 1.0
    gap = smoothstep(0.04, 0.12, min(su, 1 - su))
    grain = fbm(u * 3, v, 4, 3, 61)
    green = mix((0.07, 0.22, 0.17), (0.12, 0.32, 0.25), 1 - abs(v - 0.45) * 1.6)
    slat = mix((0.42, 0.27, 0.15), (0.55, 0.37, 0.21), grain)
    band = smoothstep(0.30, 0.34, v) * (1 - smoothstep(0.62, 0.66, v))
    face = mix(green, slat, band * 0.85)
    return scale(face, 0.55 + 0.45 * gap if band > 0.5 else 1.0)


def receptionist(u, v):
    # Card photo: a seated receptionist before a soft backdrop, drawn with plain shapes.
    bg = mix((0.70, 0.76, 0.72), (0.45, 0.55, 0.50), v)
    x, y = (u - 0.5) * 2 / 3 * 1.0, v  # width 256 over height 384: keep circles round
    head = math.hypot(x, y - 0.33) / 0.12
    hair = math.hypot(x, y - 0.30) / 0.135
    body = ((x / (0.30 + (y - 0.55) * 0.35)) ** 2 + ((y - 0.86) / 0.34) ** 2) if y > 0.5 else 9
    neck = abs(x) < 0.045 and 0.40 < y < 0.52
    c = bg
    if body < 1:
        c = (0.08, 0.30, 0.28)
        if abs(x) < 0.03 and y < 0.75:
            c = (0.92, 0.92, 0.90)  # shirt opening
        if 0.10 < x < 0.21 and 0.66 < y < 0.71:
            c = (0.95, 0.85, 0.35)  # name badge
    if neck:
        c = (0.80, 0.62, 0.50)
    if hair < 1 and y < 0.36:
        c = (0.20, 0.13, 0.09)
    if head < 1 and not (hair < 1 and y < 0.27):
        c = scale((0.86, 0.67, 0.54), 1.0 - 0.15 * head * head)
        if abs(abs(x) - 0.04) < 0.012 and abs(y - 0.325) < 0.01:
            c = (0.15, 0.12, 0.10)  # eyes
        if abs(x) < 0.035 and abs(y - 0.385) < 0.006:
            c = (0.62, 0.30, 0.30)  # smile
    return c


def earth(u, v):
    # Equirectangular: u = longitude, v = latitude from north to south.
    lat = (0.5 - v) * math.pi
    land = fbm(u, v, 6, 5, 71, period_v=3)
    land += 0.08 * math.cos(lat * 2)  # fewer continents near the poles
    shore = smoothstep(0.50, 0.52, land)
    depth = fbm(u, v, 12, 2, 72, period_v=6)
    ocean = mix((0.02, 0.07, 0.22), (0.05, 0.20, 0.42), depth * 0.7 + (1 - shore) * 0.2)
    dry = smoothstep(0.0, 0.45, abs(math.cos(lat * 3.0)) - 0.4) * fbm(u, v, 8, 2, 73, period_v=4)
    ground = mix((0.13, 0.32, 0.12), (0.62, 0.52, 0.33), clamp01(dry * 1.6))
    c = mix(ocean, ground, shore)
    ice = smoothstep(1.26, 1.34, abs(lat) + 0.15 * fbm(u, v, 16, 2, 74, period_v=8))
    c = mix(c, (0.93, 0.95, 0.97), ice)
    cloud = smoothstep(0.58, 0.78, fbm(u * 1.0, v, 10, 4, 75, period_v=5))
    return mix(c, (0.96, 0.97, 0.99), cloud * 0.75)


def logo_rgba(width, height):
    # A teal badge with a white T and an orbit ring; supersampled edges over a clear background.
    out = []
    for py in range(height):
        for px in range(width):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(3):
                for sx in range(3):
                    x = (px + (sx + 0.5) / 3) / width * 2 - 1
                    y = 1 - (py + (sy + 0.5) / 3) / height * 2
                    col, a = (0, 0, 0), 0.0
                    r = math.hypot(x, y)
                    if r < 0.78:
                        col, a = mix((0.05, 0.45, 0.42), (0.03, 0.28, 0.30), (1 - y) / 2), 1.0
                    in_t = (abs(x) < 0.44 and 0.22 < y < 0.40) or (abs(x) < 0.11 and -0.50 < y <= 0.40)
                    if in_t:
                        col, a = (1, 1, 1), 1.0
                    # Orbit: a tilted ellipse passing in front of the badge's lower half.
                    ex, ey = x * 0.94 + y * 0.34, -x * 0.34 + y * 0.94
                    e = math.hypot(ex / 0.96, ey / 0.34)
                    if abs(e - 1) < 0.055 and (ey < 0 or r >= 0.78):
                        col, a = (0.98, 0.72, 0.22), 1.0
                    for i in range(3):
                        acc[i] += col[i] * a
                    acc[3] += a
            a = acc[3] / 9
            rgb = [acc[i] / acc[3] if acc[3] else 0 for i in range(3)]
            out.append(to8(rgb) + (int(round(a * 255)),))
    return out


def asphalt(u, v):
    n = fbm(u, v, 8, 3, 81)
    stone = _hash(int(u * 256), int(v * 256), 82)
    grey = 0.17 + 0.06 * n + (0.10 if stone > 0.93 else 0.0) - (0.04 if stone < 0.08 else 0.0)
    return (grey, grey, grey * 1.03)


def rock(u, v):
    n = fbm(u, v, 4, 5, 91)
    ridge = 1 - abs(fbm(u, v, 6, 3, 92) * 2 - 1)
    k = 0.45 + 0.35 * n + 0.25 * ridge ** 3
    return scale((0.52, 0.48, 0.43), k)


def dirt(u, v):
    n = fbm(u, v, 6, 4, 101)
    pebble = _hash(int(u * 128), int(v * 128), 102)
    c = mix((0.33, 0.23, 0.14), (0.52, 0.39, 0.25), n)
    if pebble > 0.95:
        c = mix(c, (0.60, 0.56, 0.50), 0.6)
    return c


def concrete(u, v):
    n = fbm(u, v, 6, 4, 111)
    grain = _hash(int(u * 256), int(v * 256), 112)
    joint = min(abs(u - 0.5), abs(v - 0.5))
    k = (0.62 + 0.1 * n + 0.05 * (grain - 0.5)) * (0.8 + 0.2 * smoothstep(0.0, 0.006, joint))
    return (k, k, k * 0.98)


def orbit_splash(u, v):
    # The Earth's curve low in the frame, seen from orbit, with a thin atmosphere and stars.
    cx, cy, r = 0.5, 1.9, 1.25
    dx, dy = (u - cx) * 2.0, v - cy
    d = math.sqrt(dx * dx + dy * dy)
    if d < r:
        rim = clamp01((r - d) / 0.08)
        return mix((0.35, 0.60, 0.95), earth((u * 0.7 + 0.15) % 1.0, 0.35 + (v - 0.65) * 0.4), rim)
    glow = clamp01(1.0 - (d - r) / 0.07)
    star = 1.0 if _hash(int(u * 640), int(v * 360), 91) > 0.997 else 0.0
    space = mix((0.0, 0.01, 0.04), (0.02, 0.04, 0.10), 1 - v)
    return mix(mix(space, (1, 1, 1), star * 0.8), (0.30, 0.55, 1.0), glow * glow)


# name -> (folder, width, height, maker); .png pictures keep alpha.
PICTURES = {
    "RxWallCream.jpg": (STREAMING, 256, 256, wall_cream),
    "RxFloorWood.jpg": (STREAMING, 256, 256, floor_wood),
    "RxCarpetGreen.jpg": (STREAMING, 256, 256, carpet_green),
    "RxDeskOak.jpg": (STREAMING, 256, 128, desk_oak),
    "RxCeiling.jpg": (STREAMING, 256, 256, ceiling),
    "RxFeatureWall.jpg": (STREAMING, 512, 256, feature_wall),
    "RxReceptionist.jpg": (STREAMING, 256, 384, receptionist),
    "NasaBlueMarble.jpg": (STREAMING, 512, 256, earth),
    "road-asphalt.jpg": (STREAMING, 256, 256, asphalt),
    "road-rock.jpg": (STREAMING, 256, 256, rock),
    "road-dirt.jpg": (STREAMING, 256, 256, dirt),
    "road-concrete.jpg": (STREAMING, 256, 256, concrete),
    "TarvelLogo.png": (STREAMING, 256, 256, None),
    # Built-in fallbacks.
    "Resources/TarvelLogo.png": (RESOURCES, 256, 256, None),
    "Resources/EarthGlobe.jpg": (RESOURCES, 256, 128, earth),
    "Resources/EarthOrbitSplash.jpg": (RESOURCES, 512, 288, orbit_splash),
    "Resources/RxReceptionist.jpg": (RESOURCES, 128, 192, receptionist),
}


def make(name, folder, width, height, maker):
    if maker is None:
        return encode_png(width, height, logo_rgba(width, height))
    return encode_jpeg(width, height, render(width, height, maker))


def main(argv):
    force = "--force" in argv
    only = set(argv[argv.index("--only") + 1:]) if "--only" in argv else None
    for key, (folder, width, height, maker) in PICTURES.items():
        name = os.path.basename(key)
        if only and name not in only and key not in only:
            continue
        path = os.path.join(folder, name)
        if os.path.exists(path) and not force:
            print("kept", os.path.relpath(path, ROOT))
            continue
        os.makedirs(folder, exist_ok=True)
        data = make(name, folder, width, height, maker)
        with open(path + ".part", "wb") as f:
            f.write(data)
        os.replace(path + ".part", path)
        print("wrote", os.path.relpath(path, ROOT), len(data), "bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
