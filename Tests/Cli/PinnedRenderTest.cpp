// Whole renders pinned by their md5 sums: the mix and the ten stems of the
// demo song, of a generated song that uses every feature of both chips and
// of the stream commands, and of real songs from the shared corpus when it is
// present. Every optimisation of the chips, the stream, the filter or the
// resamplers must leave these bytes alone; a change of output that is meant
// updates the sums in the same commit and says why.
//
// Run with CORVANE_PRINT_PINS=1 to print the sums instead of checking them.

#include "Support/DemoSong.h"
#include "Support/TempFiles.h"
#include "Support/VgmBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
bool printOnly()
{
    const char* v = std::getenv ("CORVANE_PRINT_PINS");
    return v != nullptr && *v == '1';
}

// Runs corvane-render quietly on one core; true when it exits 0.
bool renderQuietly (const juce::StringArray& args)
{
    juce::StringArray cmd { CORVANE_RENDER_BIN, "-q", "--jobs", "1" };
    cmd.addArray (args);
    juce::ChildProcess p;
    return p.start (cmd, 0) && p.waitForProcessToFinish (600000) && p.getExitCode() == 0;
}

// One md5 over the output files in name order (their names and bytes), so a
// missing or renamed stem changes it too. Computed by coreutils' md5sum.
std::string md5OfFolder (const juce::File& folder)
{
    auto files = folder.findChildFiles (juce::File::findFiles, false, "*.wav");
    files.sort();
    const auto all = folder.getChildFile ("all.bytes");
    juce::FileOutputStream out (all);
    for (const auto& f : files)
    {
        out.writeText (f.getFileName(), false, false, nullptr);
        juce::FileInputStream in (f);
        out.writeFromInputStream (in, -1);
    }
    out.flush();
    juce::ChildProcess p;
    if (! p.start (juce::StringArray { "md5sum", all.getFullPathName() }))
        return "md5sum failed";
    return p.readAllProcessOutput().substring (0, 32).toStdString();
}

// Renders a song as a mix and as stems into two fresh folders and compares
// both sums with the pinned ones (or prints them).
void checkPinned (const juce::File& song, const std::string& mixMd5, const std::string& stemsMd5)
{
    TempFolder mix, stems;
    ASSERT_TRUE (renderQuietly ({ "-o", mix.folder.getFullPathName(), song.getFullPathName() })) << song.getFileName();
    ASSERT_TRUE (renderQuietly ({ "--stems", "-o", stems.folder.getFullPathName(), song.getFullPathName() }))
        << song.getFileName();
    const auto gotMix = md5OfFolder (mix.folder), gotStems = md5OfFolder (stems.folder);
    if (printOnly())
    {
        std::printf ("PIN { \"%s\", \"%s\", \"%s\" },\n", song.getFileName().toRawUTF8(), gotMix.c_str(),
                     gotStems.c_str());
        return;
    }
    EXPECT_EQ (gotMix, mixMd5) << song.getFileName() << " (mix)";
    EXPECT_EQ (gotStems, stemsMd5) << song.getFileName() << " (stems)";
}

// A few seconds that touch everything the engine emulates: the eight
// algorithms with feedback, detune and multiple, key scaling, every envelope
// phase, SSG-EG, the LFO with AM and PM, channel 3's special mode with its
// own operator frequencies, panning, DAC bytes from the PCM bank (0x8n, 0xE0)
// and a DAC stream (0x90-0x95), the PSG's tones, periodic and white noise,
// Game Gear stereo, and a loop point with a note inside the loop.
std::vector<uint8_t> everyFeatureSong()
{
    VgmBuilder v;
    std::vector<uint8_t> pcm (3000);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = (uint8_t) (128 + (int) (100.0 * std::sin ((double) i * 0.07) * (1.0 - (double) i / 3000.0)));
    v.dataBlock (0x00, pcm);

    v.ym (0, 0x22, 0x0B); // LFO on, rate 3
    v.ym (0, 0x27, 0x00);
    for (int ch = 0; ch < 6; ++ch)
    {
        const int port = ch / 3;
        const uint8_t c = (uint8_t) (ch % 3);
        v.ym (port, (uint8_t) (0xB0 + c), (uint8_t) (((ch + 2) % 8) << 3 | ch)); // feedback, algorithm
        v.ym (port, (uint8_t) (0xB4 + c), (uint8_t) ((ch % 2 == 0 ? 0xC0 : (ch == 1 ? 0x80 : 0x40)) | (ch % 4) << 4 | (ch + 1) % 8));
        for (int op = 0; op < 4; ++op)
        {
            const uint8_t slot = (uint8_t) (op * 4 + c);
            v.ym (port, (uint8_t) (0x30 + slot), (uint8_t) (((op + ch) % 8) << 4 | (op * 3 + ch) % 16)); // DT, MUL
            v.ym (port, (uint8_t) (0x40 + slot), (uint8_t) (op == 3 ? 0x04 + ch : 0x18 + op * 6));       // TL
            v.ym (port, (uint8_t) (0x50 + slot), (uint8_t) ((op % 4) << 6 | (20 + op * 3 + ch) % 32));   // KS, AR
            v.ym (port, (uint8_t) (0x60 + slot), (uint8_t) ((op == 1 ? 0x80 : 0) | (5 + op * 2 + ch) % 32)); // AM, D1R
            v.ym (port, (uint8_t) (0x70 + slot), (uint8_t) ((3 + op + ch) % 32));                       // D2R
            v.ym (port, (uint8_t) (0x80 + slot), (uint8_t) (((op + ch) % 16) << 4 | (6 + op) % 16));   // D1L, RR
            v.ym (port, (uint8_t) (0x90 + slot), (uint8_t) (ch == 4 ? 0x08 + op * 2 : 0));              // SSG-EG
        }
        v.ym (port, (uint8_t) (0xA4 + c), (uint8_t) ((2 + ch % 4) << 3 | 0x02));
        v.ym (port, (uint8_t) (0xA0 + c), (uint8_t) (0x40 + ch * 0x21));
    }
    // Channel 3's special mode: its operators get their own frequencies.
    v.ym (0, 0x27, 0x40);
    const uint8_t specialHigh[3] = { 0xAD, 0xAE, 0xAC }, specialLow[3] = { 0xA9, 0xAA, 0xA8 };
    for (int i = 0; i < 3; ++i)
    {
        v.ym (0, specialHigh[i], (uint8_t) (0x1A + i * 0x08));
        v.ym (0, specialLow[i], (uint8_t) (0x30 + i * 0x40));
    }

    // PSG: three tones, periodic then white noise, Game Gear stereo.
    v.psg (0x8E).psg (0x0F).psg (0x92);
    v.psg (0xA5).psg (0x0A).psg (0xB4);
    v.psg (0xC9).psg (0x05).psg (0xD6);
    v.psg (0xE1).psg (0xF3);
    v.psgStereo (0xED);

    const uint8_t keys[6] = { 0x00, 0x01, 0x02, 0x04, 0x05, 0x06 };
    for (uint8_t k : keys)
        v.ym (0, 0x28, (uint8_t) (0xF0 | k));
    v.wait (22050);

    // DAC bytes from the bank on channel 6, then a DAC stream over the bank.
    v.ym (0, 0x2B, 0x80);
    v.raw ({ 0xE0, 0x00, 0x00, 0x00, 0x00 });
    for (int i = 0; i < 400; ++i)
        v.dacWait (2);
    v.raw ({ 0x90, 0x00, 0x02, 0x00, 0x2A });
    v.raw ({ 0x91, 0x00, 0x00, 0x01, 0x00 });
    v.raw ({ 0x92, 0x00, 0x40, 0x1F, 0x00, 0x00 }); // 8000 Hz
    v.raw ({ 0x95, 0x00, 0x00, 0x00, 0x00 });
    v.wait (11025);
    v.raw ({ 0x94, 0x00 });
    v.ym (0, 0x2B, 0x00);
    v.psg (0xE4); // white noise
    for (uint8_t k : keys)
        v.ym (0, 0x28, k); // key off: release phases
    v.wait (22050);

    // The loop: a new note on channels 1 and 5 with the LFO faster.
    v.loopHere();
    v.ym (0, 0x22, 0x0F);
    v.ym (0, 0xA4, 0x22).ym (0, 0xA0, 0x69).ym (0, 0x28, 0xF0);
    v.ym (1, 0xA5, 0x1C).ym (1, 0xA1, 0x44).ym (0, 0x28, 0xF5);
    v.psg (0x90).wait (33075);
    v.ym (0, 0x28, 0x00).ym (0, 0x28, 0x05).wait (11025);
    return v.build();
}

struct Pin
{
    const char* file;
    const char* mix;
    const char* stems;
};

// Real songs chosen for their features (DAC bank and streams, the special
// mode, SSG-EG, Game Gear stereo, PSG-only, a zero-length header).
const Pin corpusPins[] = {
    { "md_s3proto_chaos_emerald_tiny.vgz", "4c997f7789c54f32188a5a8184a7305d", "4d17f5ef37cf9e2211baf878d45b6b7f" },
    { "md_mml2vgm_effect_mode_ch3_v171.vgm", "936820556b81da416dfeb315ccc13768", "a52591965bf22b0a65a058ce761233c1" },
    { "md_mml2vgm_pcm_ch_v161.vgm", "269e209e8a08ecd0d918a6a86425c554", "5d9fd9e70a90c4980a76fb5fb2234cd5" },
    { "psg_mml2vgm_dcsg_pcm_stream_v171.vgm", "c0c45bc69127d7b0f4c7803e5c004222", "553768c430bcbbe39787c9a1b05ad535" },
    { "md_furnace_title_tiny_v171.vgm", "4f4bc98b2430e0ed1c66303479ba12a3", "736f3a5317c2795167cc3ffe9b0052e6" },
    { "gg_doraemon_boss_stereo_gzip_named_vgm.vgm", "470d058ac8bbb098971a47a41676f75d", "16961130d649a04fa842152d560c45e4" },
    { "md_sonic1_green_hill.vgz", "886fef8b6680f854cdd47f48eeba8e41", "341623d48bf60e734a8d9027eccb2958" },
    { "md_delek_green_hill_v161_trailing.vgm", "115f1c24c56e177181948ef69fa50162", "a55ff202676e8cc02af0dd47bc4739e3" },
};

bool underSanitizer()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}
} // namespace

TEST (PinnedRenders, DemoSongAndEveryFeatureSong)
{
    TempFolder songs;
    checkPinned (songs.write ("demo.vgm", makeDemoSong (8)), "1a4c0831254450cefbbea8bb2fc03cf5", "6c9c77c7d805f1b9cbcd494430c5363d");
    checkPinned (songs.write ("features.vgm", everyFeatureSong()), "3766f0d0fe9a947014f5f53a4bb6fe41", "752d20c2a6491a779f4b8dbce44ff761");
}

TEST (PinnedRenders, CorpusSongs)
{
    const juce::File corpus (CORVANE_CORPUS_DIR);
    if (! corpus.isDirectory())
        GTEST_SKIP() << "no shared corpus beside the checkout";
    if (underSanitizer())
        GTEST_SKIP() << "whole real songs are too slow under the sanitizers; the release run checks them";
    for (const auto& pin : corpusPins)
    {
        const auto song = corpus.getChildFile (pin.file);
        ASSERT_TRUE (song.existsAsFile()) << pin.file;
        checkPinned (song, pin.mix, pin.stems);
    }
}
