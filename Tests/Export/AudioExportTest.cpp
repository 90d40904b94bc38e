#include "ExportTestSupport.h"

#include "Export/CheckedFileStream.h"
#include "Support/DemoSong.h"
#include "Support/FolderWatch.h"

#include <juce_core/juce_core.h>

#include <cmath>

namespace
{
// A constant signal comes out of the resampler with a ripple of a few
// millionths (its filter's phases do not all sum to exactly 1): -100 dBFS
// bounds it and is far below anything audible.
constexpr float constantRipple = 1e-5f;

struct FormatCase
{
    int format;
    uint32_t rate;
    uint32_t bits;
    const char* extension;
    const char* formatName;
};
} // namespace

TEST (AudioExport, EachFormatHasItsRateDepthAndWholeBatchesUpToTheSongsEnd)
{
    TempFolder dir;
    const auto song = dir.write ("tone.vgm", toneSong (13230)); // 0.3 s, no loop
    const FormatCase cases[] = {
        { AudioExportOptions::wav, 48000, 16, ".wav", "WAV file" },
        { AudioExportOptions::wav, 96000, 24, ".wav", "WAV file" },
        { AudioExportOptions::aiff, 44100, 24, ".aif", "AIFF file" },
        { AudioExportOptions::aiff, 88200, 16, ".aif", "AIFF file" },
        { AudioExportOptions::flac, 96000, 24, ".flac", "FLAC file" },
        { AudioExportOptions::flac, 44100, 16, ".flac", "FLAC file" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.extension) + " " + std::to_string (c.rate) + " Hz " + std::to_string (c.bits) + " bits");
        AudioExportOptions options;
        options.format = c.format;
        options.sampleRate = c.rate;
        options.bitDepth = c.bits;
        const auto result = exportSong (song, dir.folder, options);
        ASSERT_TRUE (result.ok()) << result.error;

        const bool flac = c.format == AudioExportOptions::flac;
        const auto audio = readAudioFile (dir.file (juce::String ("tone") + c.extension), ! flac);
        ASSERT_TRUE (audio.ok);
        EXPECT_EQ (audio.formatName, c.formatName);
        EXPECT_EQ (audio.sampleRate, (double) c.rate);
        EXPECT_EQ (audio.bitsPerSample, c.bits);
        EXPECT_EQ (audio.channels, 2u);
        EXPECT_EQ (audio.frames, result.batches * 64);
        // The song ends after 0.3 s; the last batch is the one it ends in.
        EXPECT_GE (audio.frames, 0.3 * c.rate);
        EXPECT_LT (audio.frames, 0.3 * c.rate + 64 + 2);
        if (! flac)
        {
            EXPECT_GT (audio.spread (0, 0, audio.frames), 0.1f);
        }
    }
}

TEST (AudioExport, ALoopedSongHoldsIntroTwoLoopsAndOneSecondOfLinearFade)
{
    TempFolder dir;
    const auto song = dir.write ("loop.vgm", loopedToneSong (11025, 22050)); // 0.25 s intro, 0.5 s loop
    const auto result = exportSong (song, dir.folder, {});
    ASSERT_TRUE (result.ok()) << result.error;

    const auto audio = readAudioFile (dir.file ("loop.wav"));
    ASSERT_TRUE (audio.ok);
    const double rate = 48000;
    auto frame = [rate] (double seconds) { return (juce::int64) (seconds * rate); };
    // 0.25 + 2 × 0.5 + 1.0 seconds, rounded up to whole batches.
    EXPECT_GE (audio.frames, frame (2.25));
    EXPECT_LT (audio.frames, frame (2.25) + 64 + 2);

    // The fade scales the whole mix (the tone and the FM part's constant
    // offset), so its gain shows in the signal's spread.
    const float full = audio.spread (0, frame (0.3), frame (1.2));
    ASSERT_GT (full, 0.1f);
    EXPECT_NEAR (audio.spread (0, frame (0.05), frame (0.25)), full, 0.03 * full); // the intro at full gain
    EXPECT_NEAR (audio.spread (0, frame (1.15), frame (1.24)), full, 0.03 * full); // the second loop too
    // The gain falls linearly from 1 at 1.25 s to 0 at 2.25 s.
    EXPECT_NEAR (audio.spread (0, frame (1.74), frame (1.76)), 0.51 * full, 0.04 * full);
    EXPECT_NEAR (audio.spread (0, frame (2.04), frame (2.06)), 0.21 * full, 0.04 * full);
    EXPECT_LT (audio.peak (0, audio.frames - 32, audio.frames), 0.01f * full);
}

TEST (AudioExport, ASecondExportIsByteIdenticalToTheFirst)
{
    // Exports one after another, as the GUI's renderer runs them. Between
    // the two exports of the same song another song ends on a held PSG note
    // and a loud FM tone, which must not leak into the next export.
    TempFolder dir, first, between, second;
    const auto song = dir.write ("demo.vgm", makeDemoSong (1)); // FM, PSG and DAC; 4 s intro, 2 s loop
    const auto loud = dir.write ("loud.vgm", VgmBuilder().psg (0x8F).psg (0x03).psg (0x90).wait (44100).build());
    for (bool stems : { false, true })
    {
        SCOPED_TRACE (stems ? "stems" : "mix");
        AudioExportOptions options;
        options.loops = 1;
        options.bitDepth = 24;
        options.multiTrack = stems;
        ASSERT_TRUE (exportSong (song, first.folder, options).ok());
        ASSERT_TRUE (exportSong (loud, between.folder, options).ok());
        ASSERT_TRUE (exportSong (song, second.folder, options).ok());

        for (const auto& name : stems ? juce::StringArray { "demo - YM1.wav", "demo - YM6.wav", "demo - SN1.wav", "demo - SN4.wav" }
                                      : juce::StringArray { "demo.wav" })
        {
            SCOPED_TRACE (name);
            juce::MemoryBlock a, b;
            ASSERT_TRUE (first.file (name).loadFileAsData (a));
            ASSERT_TRUE (second.file (name).loadFileAsData (b));
            EXPECT_GT (a.getSize(), 1000u);
            EXPECT_TRUE (a == b);
        }
    }
}

TEST (AudioStems, APsgOnlySongGivesSixFullLengthYmStemsAtAConstantLevel)
{
    TempFolder dir;
    const auto song = dir.write ("psg.vgm", toneSong (22050));
    AudioExportOptions options;
    options.multiTrack = true;
    options.bitDepth = 24;
    const auto result = exportSong (song, dir.folder, options);
    ASSERT_TRUE (result.ok()) << result.error;

    EXPECT_EQ (folderContents (dir.folder),
               (std::vector<std::string> { "psg - SN1.wav", "psg - SN2.wav", "psg - SN3.wav", "psg - SN4.wav", "psg - YM1.wav",
                                           "psg - YM2.wav", "psg - YM3.wav", "psg - YM4.wav", "psg - YM5.wav", "psg - YM6.wav",
                                           "psg.vgm" }));
    const auto files = audioExportFiles (options, song, dir.folder);
    const juce::int64 from = 4800, to = result.batches * 64 - 2400; // past the filter's start, before the end
    for (int stem = 0; stem < 10; ++stem)
    {
        SCOPED_TRACE (files[stem].getFileName());
        const auto audio = readAudioFile (files[stem]);
        ASSERT_TRUE (audio.ok);
        EXPECT_EQ (audio.frames, result.batches * 64);
        if (stem == 6)
        {
            EXPECT_GT (audio.spread (0, from, to), 0.1f); // the tone
            continue;
        }
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_LE (audio.spread (ch, from, to), constantRipple);
        // A silent FM channel sits three quantizer steps below zero: the
        // ladder effect pushes its 0 down by the offset 0.024, and 0.024 × 128
        // truncates to 3 steps. Times the FM level 0.3.
        const double level = stem < 6 ? -3.0 / 128.0 * 0.3 : 0.0;
        EXPECT_NEAR (audio.at (0, from), level, 1e-4);
    }
}

TEST (AudioStems, DacSamplesLandInStemSixOnChannelSixsSide)
{
    TempFolder dir;
    std::vector<uint8_t> pcm; // a square wave, 12 bytes high, 12 bytes low
    for (int i = 0; i < 4000; ++i)
        pcm.push_back ((i / 12) % 2 ? 0x40 : 0xC0);
    VgmBuilder v;
    v.dataBlock (0, pcm).ym (0, 0x2B, 0x80).ym (1, 0xB6, 0x80); // DAC on, channel 6 on the left only
    v.raw ({ 0xE0, 0, 0, 0, 0 });                                // from the start of the PCM data
    for (size_t i = 0; i < pcm.size(); ++i)
        v.dacWait (4); // one byte every 4 samples: about 460 Hz
    const auto song = dir.write ("dac.vgm", v.build());

    AudioExportOptions options;
    options.multiTrack = true;
    options.bitDepth = 24;
    const auto result = exportSong (song, dir.folder, options);
    ASSERT_TRUE (result.ok()) << result.error;

    const auto files = audioExportFiles (options, song, dir.folder);
    const juce::int64 from = 4800, to = result.batches * 64 - 2400;
    for (int stem = 0; stem < 6; ++stem)
    {
        SCOPED_TRACE (files[stem].getFileName());
        const auto audio = readAudioFile (files[stem]);
        ASSERT_TRUE (audio.ok);
        if (stem == 5)
        {
            EXPECT_GT (audio.spread (0, from, to), 0.2f); // ±0.5 through the DAC, × 0.3
            EXPECT_LE (audio.spread (1, from, to), constantRipple);
        }
        else
        {
            EXPECT_LE (audio.spread (0, from, to), constantRipple);
            EXPECT_LE (audio.spread (1, from, to), constantRipple);
        }
    }
}

TEST (AudioStems, FmStemsSumToTheFmMixWithinTheQuantizersSteps)
{
    TempFolder dir, mixDir, stemDir;
    const auto song = dir.write ("demo.vgm", makeDemoSong (1)); // six FM channels, LFO, DAC drums
    auto settings = fileTempo();
    settings.snLevel = 0; // FM only: the PSG plays no part in either render
    AudioExportOptions options;
    options.bitDepth = 24;
    options.loops = 1;

    ASSERT_TRUE (exportSong (song, mixDir.folder, options, settings).ok());
    options.multiTrack = true;
    ASSERT_TRUE (exportSong (song, stemDir.folder, options, settings).ok());

    const auto mix = readAudioFile (mixDir.file ("demo.wav"));
    std::vector<DecodedAudio> stems;
    for (const auto& f : audioExportFiles (options, song, stemDir.folder))
        stems.push_back (readAudioFile (f));
    ASSERT_TRUE (mix.ok);

    // The mix quantizes the sum of the six channels, the stems each channel:
    // per chip cycle the two differ by less than seven steps of 1/128 (one
    // for the mix, one per stem), and by about one step on average.
    const double step = 0.3 / 128.0;
    double largest = 0, squares = 0;
    for (juce::int64 i = 0; i < mix.frames; ++i)
        for (int ch = 0; ch < 2; ++ch)
        {
            double sum = 0;
            for (int s = 0; s < 6; ++s)
                sum += stems[(size_t) s].at (ch, i);
            const double d = sum - mix.at (ch, i);
            largest = std::max (largest, std::abs (d));
            squares += d * d;
        }
    const double rms = std::sqrt (squares / (2.0 * (double) mix.frames));
    EXPECT_LT (rms, step);
    EXPECT_LT (largest, 7 * step);
    EXPECT_GT (mix.peak (0, 0, mix.frames), 0.3f); // and the song is loud enough to say so
}

TEST (AudioExport, ACancelKeepsTheOlderFilesAndLeavesNothingBehind)
{
    for (const bool stems : { false, true })
    {
        SCOPED_TRACE (stems ? "stems" : "mix");
        TempFolder dir;
        const auto song = dir.write ("song.vgm", toneSong (441000)); // 10 s
        const juce::String older = stems ? "song - YM3.wav" : "song.wav";
        dir.file (older).replaceWithText ("an older export");
        const auto before = folderContents (dir.folder);

        AudioExportOptions options;
        options.multiTrack = stems;
        CancelAfter cancel (100);
        const auto result = exportSong (song, dir.folder, options, fileTempo(), &cancel);
        EXPECT_EQ (result.outcome, RenderResult::Outcome::canceled);
        EXPECT_EQ (result.batches, 100);
        EXPECT_EQ (folderContents (dir.folder), before);
        EXPECT_EQ (dir.file (older).loadFileAsString(), "an older export");
    }
}

TEST (AudioExport, AFinishedExportReplacesTheOlderFile)
{
    TempFolder dir;
    const auto song = dir.write ("song.vgm", toneSong (4410));
    dir.file ("song.wav").replaceWithText ("an older export");
    ASSERT_TRUE (exportSong (song, dir.folder, {}).ok());
    EXPECT_EQ (folderContents (dir.folder), (std::vector<std::string> { "song.vgm", "song.wav" }));
    EXPECT_TRUE (readAudioFile (dir.file ("song.wav")).ok);
}

// The ten stems of an export take their names as a set. A stem that cannot
// take its name (here a folder is in the way) fails the export, and every
// stem renamed before it goes back to the older file, or away where there
// was none: no export leaves new stems beside older ones.
TEST (AudioStems, TheTenStemsAreReplacedAsASetOrNotAtAll)
{
    struct Case
    {
        const char* name;
        std::vector<int> older; // stems (1-10) with a file from an earlier export
        int blocked;            // the stem whose name is a folder, 0 for none
    };
    const Case cases[] = {
        { "all ten older stems replaced", { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 }, 0 },
        { "a folder in place of stem 5", { 1, 2, 3, 4, 6, 7, 8, 9, 10 }, 5 },
        { "a folder in place of the last stem", { 1, 2, 3, 4, 5, 6, 7, 8, 9 }, 10 },
        { "some older stems, a folder in place of stem 9", { 1, 10 }, 9 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempFolder dir;
        const auto song = dir.write ("song.vgm", toneSong (4410));
        AudioExportOptions options;
        options.multiTrack = true;
        const auto stems = audioExportFiles (options, song, dir.folder);
        for (int stem : c.older)
            stems[stem - 1].replaceWithText ("older stem " + juce::String (stem));
        if (c.blocked > 0)
            stems[c.blocked - 1].getChildFile ("keep").create();
        const auto before = folderContents (dir.folder);

        FolderWatch watch (dir.folder);
        ASSERT_TRUE (watch.ok());
        const auto result = exportSong (song, dir.folder, options);
        watch.collect();

        for (int stem : c.older)
            EXPECT_EQ (watch.deleted.count (stems[stem - 1].getFileName().toStdString()), 0u)
                << "the older " << stems[stem - 1].getFileName() << " went missing on the way";
        if (c.blocked == 0)
        {
            ASSERT_TRUE (result.ok()) << result.error;
            for (const auto& stem : stems)
                EXPECT_TRUE (readAudioFile (stem).ok) << stem.getFileName();
            EXPECT_EQ (folderContents (dir.folder), before) << "no temporary or kept file stays";
            continue;
        }

        EXPECT_EQ (result.outcome, RenderResult::Outcome::failed);
        EXPECT_TRUE (result.error.contains (stems[c.blocked - 1].getFullPathName())) << result.error;
        EXPECT_EQ (folderContents (dir.folder), before) << "no new stem, temporary or kept file stays";
        for (int stem : c.older)
            EXPECT_EQ (stems[stem - 1].loadFileAsString(), "older stem " + juce::String (stem));
        EXPECT_TRUE (stems[c.blocked - 1].getChildFile ("keep").existsAsFile());
    }
}

TEST (AudioExport, AFolderThatCannotBeWrittenFailsAndWritesNothing)
{
    TempFolder dir;
    const auto song = dir.write ("song.vgm", toneSong (4410));
    // /proc takes no new files, not even from root.
    for (const auto& folder : { juce::File ("/proc"), dir.file ("missing") })
    {
        SCOPED_TRACE (folder.getFullPathName());
        for (const bool stems : { false, true })
        {
            AudioExportOptions options;
            options.multiTrack = stems;
            const auto result = exportSong (song, folder, options);
            EXPECT_EQ (result.outcome, RenderResult::Outcome::failed);
            EXPECT_TRUE (result.error.contains ("cannot write " + folder.getFullPathName())) << result.error;
            EXPECT_EQ (result.batches, 0);
        }
    }
    EXPECT_EQ (folderContents (dir.folder), (std::vector<std::string> { "song.vgm" }));
}

TEST (AudioExport, AFullDiskIsNoticedEvenWhileTheWriterFinishesTheFile)
{
    // /dev/full accepts the file but fails every write: no space left.
    juce::Result status = juce::Result::ok();
    {
        std::unique_ptr<juce::OutputStream> stream = std::make_unique<CheckedFileStream> (juce::File ("/dev/full"), "song.wav", status);
        AudioExportOptions options;
        auto writer = createAudioWriter (options, stream);
        ASSERT_NE (writer, nullptr);
        EXPECT_TRUE (status.wasOk()); // the header is still in the stream's buffer
    }
    EXPECT_TRUE (status.failed());
    EXPECT_TRUE (status.getErrorMessage().startsWith ("cannot write song.wav: ")) << status.getErrorMessage();
}

TEST (AudioExport, ARenderThatNeverEndsStopsWithAFailure)
{
    TempFolder dir;
    const auto song = dir.write ("song.vgm", toneSong (4410)); // 0.1 s
    auto prepared = prepareExport (song, fileTempo());
    ASSERT_TRUE (prepared.ok());
    prepared.engine->control().setPaused (true); // the song never advances, so it never ends
    RenderListener quiet;
    const auto result = exportAudioFiles (*prepared.engine, {}, song, dir.folder, quiet);
    EXPECT_EQ (result.outcome, RenderResult::Outcome::failed);
    // Twice the estimate plus ten seconds: 10.2 s at 48000 Hz.
    EXPECT_NEAR ((double) result.batches, 10.2 * 48000 / 64, 1.0);
    EXPECT_EQ (folderContents (dir.folder), (std::vector<std::string> { "song.vgm" }));
}

TEST (AudioExport, TheBenchRenderEncodesTheSameBatchesAndWritesNothing)
{
    TempFolder dir;
    const auto song = dir.write ("song.vgm", loopedToneSong (4410, 4410));
    const auto toFile = exportSong (song, dir.folder, {});
    auto bench = prepareExport (song, fileTempo());
    ASSERT_TRUE (bench.ok());
    RenderListener quiet;
    AudioExportOptions flacStems;
    flacStems.format = AudioExportOptions::flac;
    flacStems.multiTrack = true;
    const auto toNowhere = exportAudioToNowhere (*bench.engine, flacStems, quiet);
    ASSERT_TRUE (toNowhere.ok()) << toNowhere.error;
    EXPECT_EQ (toNowhere.batches, toFile.batches);
    EXPECT_EQ (folderContents (dir.folder), (std::vector<std::string> { "song.vgm", "song.wav" }));
}
