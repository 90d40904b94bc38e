/*
 * Builds a looping test song as VGM bytes in two phases. Song collects FM register writes and PSG
 * bytes keyed by sample time, turning MIDI notes into frequency registers and patches into
 * operator registers. makeDemoSong schedules a two-bar intro and loopBars bars of loop. It then
 * replays the events in time order through VgmBuilder, with waits between them and DAC bytes from
 * the PCM block that drumSamples builds interleaved. The loop point sits exactly at the end of the
 * intro.
 */
#include "DemoSong.h"

#include "VgmBuilder.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace
{
constexpr uint32_t eighth = 11025; // 120 beats per minute at 44100 Hz
// Eight eighths make 88200 samples, two seconds, so the default eight loop bars last 705600
// samples.
constexpr uint32_t bar = 8 * eighth;
// Used only by fmNote to turn hertz into a frequency number; it comes to about 53267.
constexpr double chipRate = 7670453.0 / 144.0;
constexpr double psgClock = 3579545.0;

// One operator's six register values, which patch writes to registers 0x30 through 0x80 of its
// slot.
struct Op
{
    uint8_t dtMul, tl, rsAr, amD1r, d2r, slRr;
};

struct Patch
{
    uint8_t fbAlg;
    Op ops[4]; // register order: slots at +0, +4, +8, +12
};

// Hand-made instruments: a plucked bass, a soft pad, a bright lead and a bell.
const Patch bass { 0x30, { { 0x01, 0x1C, 0x1F, 0x0A, 0x04, 0x36 }, { 0x00, 0x28, 0x1F, 0x0C, 0x04, 0x36 }, { 0x02, 0x20, 0x1F, 0x0A, 0x04, 0x36 }, { 0x01, 0x02, 0x1F, 0x08, 0x02, 0x27 } } };
const Patch pad { 0x04 | (2 << 3), { { 0x01, 0x22, 0x12, 0x05, 0x02, 0x25 }, { 0x01, 0x10, 0x10, 0x04, 0x02, 0x25 }, { 0x02, 0x24, 0x12, 0x05, 0x02, 0x25 }, { 0x01, 0x12, 0x10, 0x04, 0x02, 0x25 } } };
const Patch lead { 0x05 | (6 << 3), { { 0x02, 0x18, 0x1F, 0x88, 0x03, 0x26 }, { 0x01, 0x08, 0x1F, 0x06, 0x02, 0x26 }, { 0x01, 0x08, 0x1F, 0x06, 0x02, 0x26 }, { 0x01, 0x08, 0x1F, 0x06, 0x02, 0x26 } } };
const Patch bell { 0x02 | (3 << 3), { { 0x07, 0x24, 0x1F, 0x0C, 0x03, 0x48 }, { 0x33, 0x2A, 0x1F, 0x0C, 0x03, 0x48 }, { 0x05, 0x22, 0x1F, 0x0C, 0x03, 0x48 }, { 0x01, 0x06, 0x1F, 0x0A, 0x03, 0x48 } } };

// The multimap keeps writes that share a time in the order they were added, so a key-off, the
// frequency and the key-on at one instant reach the file in that order.
class Song
{
public:
    // Register writes and PSG bytes, keyed by sample position (kept in order of insertion).
    std::multimap<uint32_t, std::vector<uint8_t>> at;

    // Channels 0-2 go to command 0x52 and 3-5 to 0x53, and registers from 0x30 up get ch % 3
    // added. For example, ch 4 with reg 0xA0 becomes 0x53, 0xA1.
    void ym (uint32_t t, int ch, uint8_t reg, uint8_t value) // ch 0-5
    {
        const int port = ch < 3 ? 0 : 1;
        const uint8_t r = reg >= 0x30 ? (uint8_t) (reg + ch % 3) : reg;
        at.insert ({ t, { (uint8_t) (port == 0 ? 0x52 : 0x53), r, value } });
    }

    // Always the first port with no channel offset, for the setup registers and 0x28, which names
    // its channel in the value.
    void ymGlobal (uint32_t t, uint8_t reg, uint8_t value) { at.insert ({ t, { 0x52, reg, value } }); }
    void psg (uint32_t t, uint8_t value) { at.insert ({ t, { 0x50, value } }); }

    // Writes seven registers for each of the four slots, then 0xB0 from fbAlg and 0xB4 from pan
    // with 0x11 OR-ed in.
    void patch (uint32_t t, int ch, const Patch& p, uint8_t pan = 0xC0)
    {
        for (int s = 0; s < 4; ++s)
        {
            const Op& o = p.ops[s];
            const auto slot = (uint8_t) (4 * s);
            ym (t, ch, (uint8_t) (0x30 + slot), o.dtMul);
            ym (t, ch, (uint8_t) (0x40 + slot), o.tl);
            ym (t, ch, (uint8_t) (0x50 + slot), o.rsAr);
            ym (t, ch, (uint8_t) (0x60 + slot), o.amD1r);
            ym (t, ch, (uint8_t) (0x70 + slot), o.d2r);
            ym (t, ch, (uint8_t) (0x80 + slot), o.slRr);
            // The fourth slot gets 0x08 only for bell itself, matched by address, so a copy of
            // bell would get 0x00.
            ym (t, ch, (uint8_t) (0x90 + slot), s == 3 && &p == &bell ? 0x08 : 0x00);
        }
        ym (t, ch, 0xB0, p.fbAlg);
        ym (t, ch, 0xB4, (uint8_t) (pan | 0x11));
    }

    // A note on FM channel ch: MIDI note number, length in samples.
    void fmNote (uint32_t t, int ch, int midi, uint32_t length)
    {
        // Equal temperament from MIDI note 69 at 440 Hz.
        const double hz = 440.0 * std::pow (2.0, (midi - 69) / 12.0);
        int block = 0;
        // For note 69 the raw value is about 17323. Halving it four times gives about 1082.7, the
        // first value under 2048, so block is 4 and f is 1083, written as 0x24 to 0xA4 and 0x3B to
        // 0xA0.
        double fnum = hz * 1048576.0 / chipRate * 2.0;
        while (fnum >= 2048.0 && block < 7)
        {
            fnum /= 2.0;
            ++block;
        }
        const auto f = (uint32_t) std::lround (std::min (fnum, 2047.0));
        // Channels 3-5 become 4-6 in register 0x28, so the value 3 is never used.
        const auto keyCh = (uint8_t) (ch < 3 ? ch : ch + 1);
        // The channel is keyed off before the new frequency and keyed on with 0xF0 after it.
        ymGlobal (t, 0x28, keyCh);
        ym (t, ch, 0xA4, (uint8_t) ((block << 3) | (f >> 8)));
        ym (t, ch, 0xA0, (uint8_t) (f & 0xFF));
        ymGlobal (t, 0x28, (uint8_t) (0xF0 | keyCh));
        // The key-off comes 200 samples before length runs out. Every caller passes at least one
        // eighth, 11025 samples.
        ymGlobal (t + length - 200, 0x28, keyCh);
    }

    void psgTone (uint32_t t, int ch, int midi, uint32_t length, int volume)
    {
        const double hz = 440.0 * std::pow (2.0, (midi - 69) / 12.0);
        // For 440 Hz the divider is 3579545 / 14080, about 254.2, rounded to 254 and capped at
        // 1023.
        const auto n = (uint32_t) std::min (1023.0, std::round (psgClock / (32.0 * hz)));
        // The low four bits of n go in the first byte and the next six in the second. For channel
        // 0, n = 254 gives 0x8E, then 0x0F.
        psg (t, (uint8_t) (0x80 | (ch << 5) | (n & 0x0F)));
        psg (t, (uint8_t) ((n >> 4) & 0x3F));
        // Attenuation is 15 minus volume, so volume 9 writes 0x96 on channel 0, and 0x0F ends the
        // note 500 samples early.
        psg (t, (uint8_t) (0x90 | (ch << 5) | (15 - volume)));
        psg (t + length - 500, (uint8_t) (0x90 | (ch << 5) | 0x0F));
    }

    // Two bytes are written at t and a third 1500 samples later.
    void hat (uint32_t t)
    {
        psg (t, 0xE5);
        psg (t, 0xF4);
        psg (t + 1500, 0xFF);
    }
};

// Drum sounds as unsigned 8-bit PCM at 22050 Hz: a kick and a snare.
std::vector<uint8_t> drumSamples (size_t& snareStart)
{
    std::vector<uint8_t> pcm;
    // The kick comes first, 2400 bytes, as a decaying sine whose phase gets an extra sweep term.
    for (int i = 0; i < 2400; ++i)
    {
        const double env = std::exp (-i / 500.0);
        const double phase = 2 * 3.14159265 * (50.0 * i / 22050.0 + 70.0 * (1 - std::exp (-i / 300.0)) * 0.02);
        // The envelope stays at or below 1, so the value lies between 8 and 248 and fits a byte.
        pcm.push_back ((uint8_t) std::lround (128 + 120 * env * std::sin (phase)));
    }
    // The snare starts at offset 2400, which the 0xE0 command later points at.
    snareStart = pcm.size();
    // A fixed seed and a linear congruential step give the same noise bytes on every run.
    uint32_t noise = 12345;
    for (int i = 0; i < 2400; ++i)
    {
        noise = noise * 1103515245u + 12345u;
        const double env = std::exp (-i / 450.0);
        const double n = ((noise >> 16) & 0xFF) / 127.5 - 1.0;
        const double tone = std::sin (2 * 3.14159265 * 190.0 * i / 22050.0);
        // n and the tone each lie within -1 to 1 and their weights add up to 1, so bytes stay
        // between 18 and 238.
        pcm.push_back ((uint8_t) std::lround (128 + 110 * env * (0.7 * n + 0.3 * tone)));
    }
    return pcm;
}
} // namespace

std::vector<uint8_t> makeDemoSong (int loopBars)
{
    Song s;
    size_t snareStart = 0;
    const auto pcm = drumSamples (snareStart);

    // Set-up: LFO on, normal channel 3, DAC off; instruments on every channel.
    s.ymGlobal (0, 0x22, 0x0B);
    s.ymGlobal (0, 0x27, 0x00);
    s.ymGlobal (0, 0x2B, 0x00);
    s.patch (0, 0, bass);
    // Channels 1 and 2 get pan values 0x80 and 0x40, and channel 3 keeps the default 0xC0.
    s.patch (0, 1, pad, 0x80);
    s.patch (0, 2, pad, 0x40);
    s.patch (0, 3, pad);
    s.patch (0, 4, lead);
    s.patch (0, 5, bell);

    const int roots[4] = { 57, 53, 48, 55 };                                       // A, F, C, G
    const int chords[4][3] = { { 60, 64, 69 }, { 60, 65, 69 }, { 60, 64, 67 }, { 59, 62, 67 } };
    const int melody[16] = { 76, 74, 72, 74, 76, 76, 76, 79, 77, 76, 74, 72, 71, 72, 74, 67 };

    // Intro (two bars): the bell on FM channel 6 alone over the pads.
    const uint32_t intro = 2 * bar;
    // The pads hold the bar's chord, and channel 5 plays four two-eighth notes an octave above it,
    // cycling through the chord's three notes.
    for (int b = 0; b < 2; ++b)
    {
        for (int c = 0; c < 3; ++c)
            s.fmNote (b * bar, 1 + c, chords[b][c], bar);
        for (int i = 0; i < 4; ++i)
            s.fmNote (b * bar + i * 2 * eighth, 5, chords[b][i % 3] + 12, 2 * eighth);
    }

    // Loop: DAC drums take over channel 6; bass, pads, lead and the PSG play on.
    s.ymGlobal (intro, 0x2B, 0x80);
    for (int b = 0; b < loopBars; ++b)
    {
        const uint32_t t0 = intro + (uint32_t) b * bar;
        // Chords and roots repeat every four bars, and the 16-note melody also spans four bars.
        const int k = b % 4;
        for (int e = 0; e < 8; ++e)
        {
            // The bass alternates each eighth between an octave below the root and the root
            // itself.
            s.fmNote (t0 + e * eighth, 0, roots[k] - 12 + (e % 2 ? 12 : 0), eighth);
            s.hat (t0 + e * eighth);
        }
        for (int c = 0; c < 3; ++c)
            s.fmNote (t0, 1 + c, chords[k][c], bar);
        for (int i = 0; i < 4; ++i)
            s.fmNote (t0 + i * 2 * eighth, 4, melody[(b * 4 + i) % 16], 2 * eighth);
        for (int i = 0; i < 8; ++i)
        {
            s.psgTone (t0 + i * eighth, 0, chords[k][i % 3] + 12, eighth, 9);
            // PSG channel 1 plays half-length notes two octaves above the root.
            s.psgTone (t0 + i * eighth, 1, roots[k] + 24, eighth / 2, 6);
        }
        s.psgTone (t0, 2, melody[(b * 4) % 16] - 12, bar, 5);
    }

    // Emit everything in time order; drums go in as DAC bytes every two samples.
    VgmBuilder v;
    v.version (0x171).dataBlock (0, pcm);
    uint32_t now = 0;
    // Time never goes backward: an event earlier than now is written without any wait.
    auto waitUntil = [&] (uint32_t t) {
        if (t > now)
            v.wait (t - now);
        now = std::max (now, t);
    };
    auto flushUntil = [&] (uint32_t t) {
        // Each event is erased as it is written, so it goes out once; only events strictly before
        // t are taken.
        for (auto it = s.at.begin(); it != s.at.end() && it->first < t; it = s.at.erase (it))
        {
            waitUntil (it->first);
            v.raw (it->second);
        }
    };

    // The intro's events go out first, then the wait up to intro, so the loop point falls exactly
    // at the end of the intro.
    flushUntil (intro);
    waitUntil (intro);
    v.loopHere();
    for (int beat = 0; beat < loopBars * 4; ++beat)
    {
        // A beat is two eighths, 22050 samples, four to a bar; odd beats take the snare.
        const uint32_t t0 = intro + (uint32_t) beat * 2 * eighth;
        flushUntil (t0);
        waitUntil (t0);
        const bool snare = beat % 2 == 1;
        // 0xE0 takes a four-byte little-endian offset into the data block; for the snare, 2400
        // gives 0x60, 0x09, 0, 0.
        v.raw ({ 0xE0, (uint8_t) (snare ? snareStart : 0), (uint8_t) ((snare ? snareStart : 0) >> 8), 0, 0 });
        // 2400 bytes at two samples each fill 4800 samples, less than the 22050 of a beat; the
        // next beat's flush and wait cover the rest.
        for (int i = 0; i < 2400; ++i)
        {
            // Events due at the current sample go out before the next DAC byte, so FM and PSG
            // writes fall in the right place among the drum bytes.
            flushUntil (now + 1);
            v.dacWait (2);
            now += 2;
        }
    }
    // The remaining events go out and the wait reaches the end of the last bar, so the loop lasts
    // exactly loopBars bars.
    flushUntil (intro + (uint32_t) loopBars * bar);
    waitUntil (intro + (uint32_t) loopBars * bar);

    VgmBuilder::Tags tags;
    tags.trackName = "Corvane Demo";
    tags.gameName = "Corvane";
    tags.systemName = "Sega Mega Drive / Genesis";
    tags.author = "The Corvane developers";
    tags.releaseDate = "2026";
    tags.convertedBy = "Corvane fixture builder";
    tags.notes = "Six FM channels, PSG, DAC drums and a loop, written in code.";
    v.tags (tags);
    return v.build();
}
