/* A yardstick for corvane-render's speed: game-music-emu renders a VGM/VGZ
   file for a given number of seconds at 48000 Hz, 16-bit stereo, and throws
   the samples away (corvane-render --bench encodes without writing, too).
   Built only for benchmarks (CORVANE_BUILD_PEER_BENCH), never shipped.
   Usage: gme-render FILE SECONDS */
#include <gme/gme.h>
#include <stdio.h>
#include <stdlib.h>

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        fprintf (stderr, "usage: gme-render FILE SECONDS\n");
        return 2;
    }
    const long rate = 48000;
    const long frames = (long) (atof (argv[2]) * rate);
    Music_Emu* emu = NULL;
    gme_err_t err = gme_open_file (argv[1], &emu, (int) rate);
    if (err == NULL)
        err = gme_start_track (emu, 0);
    if (err != NULL)
    {
        fprintf (stderr, "gme-render: %s: %s\n", argv[1], err);
        return 1;
    }
    gme_ignore_silence (emu, 1);
    short buffer[2 * 1024];
    unsigned long checksum = 0;
    for (long done = 0; done < frames; done += 1024)
    {
        gme_play (emu, 2 * 1024, buffer);
        checksum += (unsigned short) buffer[0];
    }
    printf ("%ld frames (%lu)\n", frames, checksum);
    gme_delete (emu);
    return 0;
}
