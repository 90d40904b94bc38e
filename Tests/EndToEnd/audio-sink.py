#!/usr/bin/python3
"""Plays the part of a sound card for the end-to-end run.

  audio-sink.py FIFO REPORT [RATE] [CHANNELS]

ALSA's `file` plugin writes everything the player outputs (signed 16-bit
little-endian frames) into FIFO. This reads it at the real-time rate, so the
player's audio thread is paced as by a sound card instead of running flat
out. The device may be opened and closed several times; on SIGTERM the
sink writes REPORT and exits: seconds of audio received, seconds that were
not silent (judged per block of 1024 frames), and the peak sample value.

SIGUSR1 unplugs the card: the sink closes the FIFO at once, so the player's
next write fails, and opens it again only after SIGUSR2 plugs it back.
"""
import json
import os
import signal
import sys
import time
from array import array


class Unplugged(Exception):
    pass


def main(argv):
    fifo, report = argv[1], argv[2]
    rate = int(argv[3]) if len(argv) > 3 else 48000
    channels = int(argv[4]) if len(argv) > 4 else 2
    stats = {"seconds": 0.0, "loudSeconds": 0.0, "peak": 0}

    def finish(*_):
        for key in ("seconds", "loudSeconds"):
            stats[key] = round(stats[key], 3)
        with open(report, "w") as f:
            json.dump(stats, f)
        os._exit(0)

    plugged = [True]

    def note_unplugged(*_):
        plugged[0] = False

    def unplug_while_reading(*_):
        plugged[0] = False
        raise Unplugged()

    def plug(*_):
        plugged[0] = True

    signal.signal(signal.SIGTERM, finish)
    signal.signal(signal.SIGUSR2, plug)
    signal.signal(signal.SIGUSR1, note_unplugged)
    while True:
        while not plugged[0]:
            time.sleep(0.05)
        try:
            signal.signal(signal.SIGUSR1, unplug_while_reading)
            read_until_closed(fifo, stats, rate, channels)
        except Unplugged:
            pass
        finally:
            signal.signal(signal.SIGUSR1, note_unplugged)


def read_until_closed(fifo, stats, rate, channels):
    """Reads one opening of the FIFO, until the player closes it."""
    frame_bytes = 2 * channels
    bytes_per_second = rate * frame_bytes
    with open(fifo, "rb", buffering=0) as source:
        start = time.monotonic()
        received = 0
        leftover = b""
        while True:
            # Stay at most a tenth of a second ahead of real time.
            ahead = received / bytes_per_second - (time.monotonic() - start)
            if ahead > 0.1:
                time.sleep(ahead - 0.1)
            chunk = source.read(4096)
            if not chunk:
                break
            received += len(chunk)
            stats["seconds"] += len(chunk) / bytes_per_second
            chunk = leftover + chunk
            whole = len(chunk) - len(chunk) % frame_bytes
            leftover = chunk[whole:]
            samples = array("h", chunk[:whole])
            if sys.byteorder != "little":
                samples.byteswap()
            if samples:
                chunk_peak = max(max(samples), -min(samples))
                if chunk_peak > 8:
                    stats["loudSeconds"] += len(samples) / channels / rate
                stats["peak"] = max(stats["peak"], chunk_peak)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
