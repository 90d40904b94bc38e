#!/usr/bin/python3
"""Writes the end-to-end run's album: a ZIP pack of three short tagged songs,
a playlist that lists them in another order than their names, and a cover.

  make-pack.py PACK.zip

Playing order (the playlist's), with each song's title and shape:
  1. "3 Summit.vgm"  "Summit"   loops: 0.5 s intro, 0.5 s loop
  2. "1 Harbour.vgm" "Harbour"  no loop, 6 s
  3. "2 Canyon.vgm"  "Canyon"   loops: 1 s intro, 1 s loop
Every song is a PSG tone; the game is "E2E Tour", the composer "Test Writer".
"""
import struct
import sys
import zipfile
import zlib

SAMPLE_RATE = 44100  # VGM waits count 44.1 kHz samples


def gd3(title):
    strings = [title, "", "E2E Tour", "", "Sega Mega Drive", "", "Test Writer", "", "2024", "", ""]
    body = b"".join(s.encode("utf-16-le") + b"\0\0" for s in strings)
    return b"Gd3 " + struct.pack("<II", 0x100, len(body)) + body


def wait(seconds):
    out = b""
    samples = int(seconds * SAMPLE_RATE)
    while samples > 0:
        n = min(samples, 0xFFFF)
        out += struct.pack("<BH", 0x61, n)
        samples -= n
    return out


def song(title, intro, loop):
    # PSG channel 0: a 440 Hz tone (period 254) at full volume.
    tone = bytes([0x50, 0x8E, 0x50, 0x0F, 0x50, 0x90])
    intro_cmds = tone + wait(intro)
    loop_cmds = (bytes([0x50, 0x90]) + wait(loop)) if loop > 0 else b""
    data = intro_cmds + loop_cmds + b"\x66"
    header_size = 0x40
    tags = gd3(title)
    total = int(intro * SAMPLE_RATE) + int(loop * SAMPLE_RATE)
    header = bytearray(header_size)
    header[0:4] = b"Vgm "
    struct.pack_into("<I", header, 0x04, header_size + len(data) + len(tags) - 0x04)
    struct.pack_into("<I", header, 0x08, 0x150)
    struct.pack_into("<I", header, 0x0C, 3579545)
    struct.pack_into("<I", header, 0x14, header_size + len(data) - 0x14)
    struct.pack_into("<I", header, 0x18, total)
    if loop > 0:
        struct.pack_into("<I", header, 0x1C, header_size + len(intro_cmds) - 0x1C)
        struct.pack_into("<I", header, 0x20, int(loop * SAMPLE_RATE))
    struct.pack_into("<I", header, 0x24, 60)
    struct.pack_into("<HB", header, 0x28, 0x0009, 16)
    struct.pack_into("<I", header, 0x2C, 7670453)
    struct.pack_into("<I", header, 0x34, header_size - 0x34)
    return bytes(header) + data + tags


def png_1x1():
    def chunk(kind, payload):
        return struct.pack(">I", len(payload)) + kind + payload + struct.pack(">I", zlib.crc32(kind + payload))
    ihdr = struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0)
    pixels = zlib.compress(b"\0\xff\x80\x00")
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", pixels) + chunk(b"IEND", b"")


def main():
    with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as pack:
        pack.writestr("1 Harbour.vgm", song("Harbour", 6.0, 0))
        pack.writestr("2 Canyon.vgm", song("Canyon", 1.0, 1.0))
        pack.writestr("3 Summit.vgm", song("Summit", 0.5, 0.5))
        pack.writestr("tour.m3u", "#EXTM3U\n3 Summit.vgm\n1 Harbour.vgm\n2 Canyon.vgm\n")
        pack.writestr("cover.png", png_1x1())


if __name__ == "__main__":
    main()
