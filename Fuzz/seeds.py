#!/usr/bin/env python3
"""Writes seed inputs for the fuzzers: small VGM files that between them use
every command kind of the format, register programs for the chips, and ZIP
packs and playlists for the list target.
Usage: seeds.py OUTPUT_FOLDER (writes OUTPUT_FOLDER/reader, .../chips and
.../pack)."""
import gzip
import io
import os
import struct
import sys
import zipfile


def header(version, data, loop_at=None, total=None, gd3=b"", extra=0):
    """A VGM file: header of the given version, command data, optional loop
    point (offset into data) and GD3 block."""
    data_offset = 0x40 + extra if version >= 0x150 else 0x40
    h = bytearray(data_offset)
    h[0:4] = b"Vgm "
    h[8:12] = struct.pack("<I", version)
    h[0x0C:0x10] = struct.pack("<I", 3579545)      # SN76489 clock
    h[0x2C:0x30] = struct.pack("<I", 7670453)      # YM2612 clock
    h[0x28:0x2A] = struct.pack("<H", 0x0009)       # noise feedback
    h[0x2A] = 16                                   # shift register width
    if version >= 0x150:
        h[0x34:0x38] = struct.pack("<I", data_offset - 0x34)
    body = bytes(h) + data
    if loop_at is not None:
        h[0x1C:0x20] = struct.pack("<I", data_offset + loop_at - 0x1C)
    if gd3:
        h[0x14:0x18] = struct.pack("<I", len(body) - 0x14)
    h[0x18:0x1C] = struct.pack("<I", total if total is not None else 44100)
    if loop_at is not None:
        h[0x20:0x24] = struct.pack("<I", 22050)
    whole = bytes(h) + data + gd3
    whole = bytearray(whole)
    whole[4:8] = struct.pack("<I", len(whole) - 4)
    return bytes(whole)


def gd3(strings):
    text = b"".join(s.encode("utf-16-le") + b"\0\0" for s in strings)
    return b"Gd3 " + struct.pack("<II", 0x100, len(text)) + text


def ym(port, reg, val):
    return bytes([0x52 + port, reg, val])


def wait(n):
    return bytes([0x61]) + struct.pack("<H", n)


def fm_note(ch, alg=4, fb=5):
    port, c = divmod(ch, 3)
    out = ym(port, 0xB0 + c, fb << 3 | alg) + ym(port, 0xB4 + c, 0xC0 | 0x32)
    for op in range(4):
        slot = op * 4 + c
        out += ym(port, 0x30 + slot, 0x71) + ym(port, 0x40 + slot, 0x10 + op * 4)
        out += ym(port, 0x50 + slot, 0x1F) + ym(port, 0x60 + slot, 0x85)
        out += ym(port, 0x70 + slot, 0x05) + ym(port, 0x80 + slot, 0x2F)
        out += ym(port, 0x90 + slot, 0x08 if ch == 1 else 0)
    out += ym(port, 0xA4 + c, 0x22) + ym(port, 0xA0 + c, 0x69)
    out += ym(0, 0x28, 0xF0 | (c + 4 * port))
    return out


def songs():
    pcm = bytes((128 + (i * 7) % 100) & 0xFF for i in range(256))
    block = bytes([0x67, 0x66, 0x00]) + struct.pack("<I", len(pcm)) + pcm
    psg = bytes([0x50, 0x8E, 0x50, 0x0F, 0x50, 0x90, 0x50, 0xE4, 0x50, 0xF2, 0x4F, 0xED])
    fm = ym(0, 0x22, 0x0B) + ym(0, 0x27, 0x40) + fm_note(0) + fm_note(1, 7, 0) + fm_note(5, 2, 7)
    dac = ym(0, 0x2B, 0x80) + bytes([0xE0, 0, 0, 0, 0]) + bytes([0x81, 0x82, 0x8F, 0x80]) * 8
    streams = (bytes([0x90, 0x00, 0x02, 0x00, 0x2A, 0x91, 0x00, 0x00, 0x01, 0x00])
               + bytes([0x92, 0x00]) + struct.pack("<I", 22050)
               + bytes([0x95, 0x00, 0x00, 0x00, 0x00]) + wait(300)
               + bytes([0x93, 0x00]) + struct.pack("<I", 16) + bytes([0x01]) + struct.pack("<I", 64)
               + wait(200) + bytes([0x94, 0x00]))
    others = bytes([0x30, 0x11, 0x51, 0x01, 0x02, 0x54, 0x20, 0x30, 0x55, 0, 0, 0xA0, 1, 2,
                    0xC0, 1, 2, 3, 0xE1, 1, 2, 3, 4, 0x64, 1, 2, 3, 0x68, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0])
    waits = bytes([0x62, 0x63, 0x70, 0x7F]) + wait(1000)
    tags = gd3(["Track", "トラック", "Game", "", "System", "", "Author", "", "2026", "seeds", "notes"])

    yield "every_command.vgm", header(0x171, block + psg + fm + dac + streams + others + waits + bytes([0x66]),
                                      loop_at=len(block) + len(psg), gd3=tags, extra=0xC0)
    yield "psg_only_v110.vgm", header(0x110, psg + wait(4410) + bytes([0x66]), gd3=tags)
    yield "loop_at_end.vgm", header(0x150, fm + wait(2000) + bytes([0x66]), loop_at=len(fm) + 3)
    yield "loop_at_start.vgm", header(0x160, block + dac + wait(500) + bytes([0x66]), loop_at=0)
    yield "no_end.vgm", header(0x150, psg + wait(100))
    yield "streams.vgm", header(0x161, block + streams + streams + bytes([0x66]), loop_at=len(block))
    yield "zero_length_block.vgm", header(0x160, bytes([0x67, 0x66, 0x00, 0, 0, 0, 0]) + dac + bytes([0x66]))
    yield "bad_gd3.vgm", header(0x150, psg + bytes([0x66]), gd3=b"Gd4 " + b"\0" * 12)
    yield "header_only.vgm", header(0x150, b"")
    yield "every_command.vgz", gzip.compress(header(0x171, block + fm + dac + streams + bytes([0x66]),
                                                    loop_at=len(block), extra=0xC0), mtime=0)


def chip_programs():
    """Register programs for the chip fuzzer (see its file comment)."""
    def w(port, reg, val):
        return bytes([port & 1, reg, val])

    def run(n):
        return bytes([0x6F + n])
    keyed = b"".join(w(p, r, v) for p, r, v in [
        (0, 0x22, 0x0B), (0, 0xB0, 0x3C), (0, 0xB4, 0xF7), (0, 0x30, 0x71), (0, 0x40, 0x10),
        (0, 0x50, 0x1F), (0, 0x60, 0x85), (0, 0x70, 0x05), (0, 0x80, 0x2F), (0, 0xA4, 0x22),
        (0, 0xA0, 0x69), (0, 0x28, 0xF0)])
    ssg = b"".join(w(1, 0x90 + s, 0x08 + s) for s in range(0, 16, 4)) + w(0, 0x28, 0xF5)
    special = w(0, 0x27, 0x40) + w(0, 0xAD, 0x1A) + w(0, 0xA9, 0x30) + w(0, 0x28, 0xF2)
    dac = w(0, 0x2B, 0x80) + w(0, 0x2A, 0x00) + run(4) + w(0, 0x2A, 0xFF)
    psg = bytes([0x40, 0x8E, 0x40, 0x0F, 0x40, 0x90, 0x40, 0xE4, 0x40, 0xF0, 0x60, 0xED])
    yield "defaults", bytes([0]) + keyed + run(40) + w(0, 0x28, 0x00) + run(60)
    yield "ssg_eg", bytes([1]) + keyed + ssg + run(80)
    yield "special_mode", bytes([2]) + keyed + special + run(40)
    yield "dac_psg", bytes([3]) + dac + psg + bytes([0xC0]) + run(20)
    yield "stems", bytes([4]) + keyed + ssg + bytes([0xFF, 0xF0])


def zip_bytes(entries, compression=zipfile.ZIP_DEFLATED):
    """A ZIP file of (name, bytes) entries; a name given as bytes is written
    as is, with the UTF-8 flag set (how a pack carries names that are not
    valid UTF-8)."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", compression) as z:
        for name, data in entries:
            info = zipfile.ZipInfo(name if isinstance(name, str) else "x" * len(name), (2024, 1, 1, 12, 0, 0))
            info.compress_type = compression
            z.writestr(info, data)
    packed = bytearray(buffer.getvalue())
    for name, _ in entries:
        if isinstance(name, bytes):
            placeholder = b"x" * len(name)
            # The local header's copy of the name, then the directory's; the
            # UTF-8 flag (bit 11) is set in the record before each.
            for signature, flag_at in ((b"PK\x03\x04", 6), (b"PK\x01\x02", 8)):
                at = packed.find(placeholder, packed.find(signature))
                record = packed.rfind(signature, 0, at)
                packed[at:at + len(name)] = name
                packed[record + flag_at + 1] |= 0x08
    return bytes(packed)


def packs():
    """Seeds for the list target: a first byte 0 (ZIP pack) or 1 (playlist)
    followed by the file's bytes."""
    song = dict(songs())
    small = song["psg_only_v110.vgm"]
    looped = song["loop_at_end.vgm"]
    two_members = gzip.compress(small[:40], mtime=0) + gzip.compress(small[40:], mtime=0)
    playlist = "#EXTM3U\r\n#EXTINF:10,One\r\nsongs/01 One.vgm\r\n..\\songs\\02 Two.vgz\r\nmissing.vgm\r\n"
    album = [("album.m3u", playlist.encode()), ("songs/01 One.vgm", small),
             ("songs/02 Two.vgz", gzip.compress(looped, mtime=0)), ("cover.png", b"\x89PNG\r\n\x1a\n")]
    yield "album.zip", zip_bytes(album)
    yield "album_stored.zip", zip_bytes(album, zipfile.ZIP_STORED)
    yield "no_playlist.zip", zip_bytes([("b/10.vgm", small), ("b/2.vgm", looped), ("a.vgz", two_members)])
    yield "hostile_names.zip", zip_bytes([("../../x.vgz", small), ("/abs.vgm", small), ("~x.vgz", small), (".vgz", small),
                                          ("new\nline.vgm", small), (b"bad\xc0\xafname.vgm", small)])
    damaged_crc = bytearray(zip_bytes([("one.vgm", small)], zipfile.ZIP_STORED))
    damaged_crc[damaged_crc.find(b"Gd3 ")] ^= 0xFF  # a byte of the stored song
    yield "damaged_crc.zip", bytes(damaged_crc)
    damaged_directory = bytearray(zip_bytes([("1.vgm", small), ("2.vgm", small), ("3.vgm", small)]))
    second = damaged_directory.find(b"PK\x01\x02", damaged_directory.find(b"PK\x01\x02") + 4)
    damaged_directory[second] = 0
    yield "damaged_directory.zip", bytes(damaged_directory)
    yield "bomb.zip", zip_bytes([("bomb.vgm", small[:0x40] + bytes(4 << 20))])
    yield "playlist.m3u", ("#EXTM3U\na.vgm\n\n  sub/b.VGM  \n/dev/zero.vgm\nmissing.vgz\n~a.vgm\n").encode()
    yield "playlist_1252.m3u", "caf\xe9.vgm\r\na.vgm\r\n".encode("cp1252")


def main():
    out = sys.argv[1]
    os.makedirs(os.path.join(out, "pack"), exist_ok=True)
    for name, data in packs():
        kind = 1 if name.endswith(".m3u") else 0
        with open(os.path.join(out, "pack", name), "wb") as f:
            f.write(bytes([kind]) + data)
    for name, data in songs():
        with open(os.path.join(out, "reader", name), "wb") as f:
            f.write(data)
    for name, data in chip_programs():
        with open(os.path.join(out, "chips", name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
