#include "Export/Loudness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <malloc.h>
#include <memory>
#include <vector>

namespace
{
constexpr uint32_t rate = 48000;

// Feeds `seconds` of a stereo sine of `hz` with peak `dbfs` (both channels),
// in batches of 64 frames as the render loop does.
void feedSine (LoudnessMeter& meter, double hz, double dbfs, double seconds)
{
    const double amplitude = std::pow (10.0, dbfs / 20.0);
    const auto frames = (int) (seconds * rate);
    std::vector<float> wave ((size_t) frames);
    for (int i = 0; i < frames; ++i)
        wave[(size_t) i] = (float) (amplitude * std::sin (2.0 * M_PI * hz * i / rate));
    for (int start = 0; start < frames; start += 64)
        meter.addFrames (wave.data() + start, wave.data() + start, std::min (64, frames - start));
}
} // namespace

// A 1 kHz sine in both channels measures its peak level in LUFS: the
// K-weighting's gain at 1 kHz and the -0.691 dB of the loudness formula
// cancel, and two channels of mean square A^2/2 sum to A^2 (the level of the
// first test signal of the EBU's loudness test set: -23 dBFS gives -23 LUFS).
TEST (Loudness, ASineMeasuresItsLevelItsPeaksAndNoRange)
{
    struct Case
    {
        double dbfs;
    } cases[] = { { -23.0 }, { -18.0 }, { -6.0 }, { -40.0 } };
    for (const auto& c : cases)
    {
        LoudnessMeter meter (rate);
        ASSERT_TRUE (meter.ok());
        feedSine (meter, 1000.0, c.dbfs, 20.0);
        const auto r = meter.result();
        const double amplitude = std::pow (10.0, c.dbfs / 20.0);
        EXPECT_NEAR (r.integratedLufs, c.dbfs, 0.1) << c.dbfs;
        // 48 samples per period: the crest falls on a sample.
        EXPECT_NEAR (r.samplePeak, amplitude, amplitude * 1e-6) << c.dbfs;
        EXPECT_NEAR (r.truePeak, amplitude, amplitude * 0.01) << c.dbfs;
        EXPECT_NEAR (r.rangeLu, 0.0, 0.1) << c.dbfs;
        EXPECT_FALSE (r.silent());
    }
}

// A crest that falls between two samples still counts at its full height:
// the true peak reads the sine's amplitude within 0.1 dB (never lower, as
// the gain ceiling rests on it), while the samples show less. Each sine has
// an even number of samples per period and its crests `offset` of a sample
// away from the nearest sample; it fades in over 10 ms, so that its start is
// no step. Some sines follow a second of a 1 kHz sine whose crests fall on
// its samples, louder than the later sine's samples but quieter than its
// crests: the later crests must still count.
TEST (Loudness, TheTruePeakFindsCrestsBetweenSamples)
{
    struct Case
    {
        double hz;
        double offset; // of a sample, from a crest to the nearest sample
        double leadIn = 0; // amplitude of the 1 kHz second before, if any
    } cases[] = { { 1000.0, 0.5 }, { 4000.0, 0.5 },  { 4000.0, 0.25 },        { 12000.0, 0.5 },       { 8000.0, 0.5 },
                  { 12000.0, 0.5 }, { 12000.0, 0.25 }, { 12000.0, 0.5, 0.45 }, { 4000.0, 0.5, 0.45 } };
    const double amplitude = 0.5;
    for (const auto& c : cases)
    {
        const int leadFrames = c.leadIn > 0 ? (int) rate : 0;
        const auto frames = leadFrames + 5 * (int) rate;
        const double fadeFrames = rate / 100.0;
        std::vector<float> wave ((size_t) frames);
        for (int i = 0; i < leadFrames; ++i)
            wave[(size_t) i] = (float) (c.leadIn * std::sin (2.0 * M_PI * 1000.0 * i / rate));
        for (int i = leadFrames; i < frames; ++i)
        {
            const int t = i - leadFrames;
            const double fade = t < fadeFrames ? 0.5 - 0.5 * std::cos (M_PI * t / fadeFrames) : 1.0;
            wave[(size_t) i] = (float) (fade * amplitude * std::cos (2.0 * M_PI * c.hz * (t - c.offset) / rate));
        }
        LoudnessMeter meter (rate);
        for (int start = 0; start < frames; start += 64)
            meter.addFrames (wave.data() + start, wave.data() + start, std::min (64, frames - start));
        const auto r = meter.result();
        const double truePeakDb = 20.0 * std::log10 (r.truePeak / amplitude);
        const double samplePeak = std::max (c.leadIn, amplitude * std::cos (2.0 * M_PI * c.hz * c.offset / rate));
        EXPECT_NEAR (r.samplePeak, samplePeak, 1e-6) << c.hz << " Hz";
        EXPECT_GE (truePeakDb, -0.1) << c.hz << " Hz, offset " << c.offset;
        EXPECT_LE (truePeakDb, 0.1) << c.hz << " Hz, offset " << c.offset;
    }
}

// Two equal lengths at -20 and -30 LUFS heard in a row: the album's energy
// is the mean of the two, 10 log10 ((10^-2 + 10^-3) / 2) = -22.596 LUFS (both
// pass the relative gate at about -32.6), and its peak the louder one's. Each track keeps its own figure, finished or not.
TEST (Loudness, AnAlbumGatesAllItsTracksBlocksTogether)
{
    LoudnessMeter loud (rate), quiet (rate), silent (rate);
    feedSine (loud, 1000.0, -20.0, 10.0);
    feedSine (quiet, 1000.0, -30.0, 10.0);
    std::vector<float> zeros (64, 0.0f);
    for (int i = 0; i < 48000 * 5 / 64; ++i)
        silent.addFrames (zeros.data(), zeros.data(), 64);

    EXPECT_NEAR (loud.result().integratedLufs, -20.0, 0.1);
    const auto album = LoudnessMeter::combined ({ &loud, &quiet, &silent });
    EXPECT_NEAR (album.integratedLufs, 10.0 * std::log10 ((0.01 + 0.001) / 2.0), 0.1);
    EXPECT_NEAR (album.samplePeak, 0.1, 1e-6);
    EXPECT_NEAR (album.truePeak, 0.1, 0.001);
    EXPECT_NEAR (loud.result().integratedLufs, -20.0, 0.1);
    EXPECT_NEAR (quiet.result().integratedLufs, -30.0, 0.1);

    // Silence is below the absolute gate: no loudness, no peak.
    EXPECT_TRUE (silent.result().silent());
    EXPECT_EQ (silent.result().samplePeak, 0.0);
}

// An album keeps every track's meter until its own figure is known. A
// finished meter must keep little more than its blocks, not its audio
// window (a third of a megabyte at 48 kHz): a list of a thousand short
// tracks measured as one album used to hold a gigabyte.
TEST (Loudness, AFinishedMeterKeepsItsBlocksButNotItsAudioWindow)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' allocators do not report to mallinfo2";
#else
    auto heapBytes = [] { const auto m = mallinfo2(); return (double) m.uordblks + (double) m.hblkhd; };
    constexpr int tracks = 50;
    std::vector<std::unique_ptr<LoudnessMeter>> meters;
    const double before = heapBytes();
    for (int i = 0; i < tracks; ++i)
    {
        meters.push_back (std::make_unique<LoudnessMeter> (rate));
        feedSine (*meters.back(), 1000.0, -20.0, 2.0);
        meters.back()->finish();
    }
    const double perTrack = (heapBytes() - before) / tracks;
    EXPECT_LT (perTrack, 32.0 * 1024.0) << "bytes kept per finished track";

    std::vector<LoudnessMeter*> all;
    for (auto& m : meters)
        all.push_back (m.get());
    EXPECT_NEAR (LoudnessMeter::combined (all).integratedLufs, -20.0, 0.1) << "the blocks are all still there";
#endif
}

TEST (Loudness, TagsCarryTheGainToTheirReferenceLevel)
{
    struct Case
    {
        double lufs, peak;
        const char* replayGain;
        const char* replayPeak;
        int r128;
    } cases[] = {
        { -18.0, 1.0, "+0.00 dB", "1.000000", -1280 },      // at ReplayGain's reference; R128's is 5 dB lower
        { -23.0, 0.5, "+5.00 dB", "0.500000", 0 },          // at R128's reference
        { -9.37, 1.25, "-8.63 dB", "1.250000", -3489 },     // loud, a true peak over full scale: -13.63 dB = -3489.28 / 256
        { -70.0, 0.0, "+52.00 dB", "0.000000", 12032 },     // silence: +47 dB
        { 200.0, 0.0, "-218.00 dB", "0.000000", -32768 },   // R128 gains are 16 bits
    };
    for (const auto& c : cases)
    {
        LoudnessResult r;
        r.integratedLufs = c.lufs;
        r.truePeak = c.peak;
        r.samplePeak = c.peak * 0.9;
        EXPECT_EQ (LoudnessTags::replayGain (r), c.replayGain) << c.lufs;
        EXPECT_EQ (LoudnessTags::replayGainPeak (r), c.replayPeak) << c.lufs;
        EXPECT_EQ (LoudnessTags::r128Gain (r), c.r128) << c.lufs;
    }
}

// The matching gain brings a track to -18 LUFS unless its true peak would
// then pass -1 dBTP; silence keeps its level.
TEST (Loudness, MatchingGainAimsAtTheReferenceAndNeverClips)
{
    struct Case
    {
        double lufs, truePeak, samplePeak, gainDb;
    } cases[] = {
        { -23.0, 0.1, 0.1, 5.0 },                                 // quiet, peak at -20 dBTP: +5 dB, peak -15
        { -10.0, 0.9, 0.9, -8.0 },                                // loud: turned down
        { -18.0, 0.5, 0.5, 0.0 },                                 // at the reference already
        { -18.0, 1.0, 1.0, -1.0 },                                // at the reference, but a peak at full scale
        { -30.0, 0.5, 0.5, -1.0 - 20.0 * std::log10 (0.5) },      // +12 dB would clip: the peak goes to -1 dBTP
        { -30.0, 0.4, 0.5, -1.0 - 20.0 * std::log10 (0.5) },      // the sample peak counts where it is higher
        { -12.0, 1.5, 1.4, -6.0 },                                // over full scale, turned down far enough
        { -70.0, 0.0, 0.0, 0.0 },                                 // silence
        { -25.0, 0.0, 0.0, 7.0 },                                 // no peak known
    };
    for (const auto& c : cases)
    {
        LoudnessResult r;
        r.integratedLufs = c.lufs;
        r.truePeak = c.truePeak;
        r.samplePeak = c.samplePeak;
        SCOPED_TRACE (c.lufs);
        EXPECT_NEAR (LoudnessGain::decibels (r), c.gainDb, 1e-9);
        EXPECT_NEAR (LoudnessGain::factor (r), std::pow (10.0, c.gainDb / 20.0), 1e-12);
        const double peak = std::max (c.truePeak, c.samplePeak);
        if (peak > 0)
        {
            EXPECT_LE (20.0 * std::log10 (peak) + LoudnessGain::decibels (r), -1.0 + 1e-9);
        }
    }
}
