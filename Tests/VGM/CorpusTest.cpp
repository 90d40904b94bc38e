#include "VGM/VGMLoader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

// Every real file of the shared corpus opens, decodes and plays to its end.
// Skipped on a checkout without the corpus beside it.
TEST (VGMCorpus, EveryFileOpensAndAgreesWithItsHeader)
{
    const juce::File corpus (CORVANE_CORPUS_DIR);
    if (! corpus.isDirectory())
        GTEST_SKIP() << "no corpus at " << corpus.getFullPathName();

    const auto files = corpus.findChildFiles (juce::File::findFiles, false, "*.vgm;*.vgz");
    ASSERT_FALSE (files.isEmpty());
    for (const auto& f : files)
    {
        SCOPED_TRACE (f.getFileName().toStdString());
        auto r = loadVGMStream (f, 53266.0, 1.0);
        ASSERT_TRUE (r.ok()) << r.error;
        auto& s = *r.stream;
        const auto& info = *s.file->trackInfo;

        // DefleMask files state a loop length of 0. A few rips state a header length a sample or so off their waits,
        // and one states none at all.
        const double headerSeconds = info.totalSamples / 44100.0;
        if (info.totalSamples != 0)
        {
            EXPECT_NEAR (s.duration, headerSeconds, 100 / 44100.0);
        }
        if (info.hasLoop && s.loops() && info.loopSamples != 0)
        {
            EXPECT_NEAR (s.loopDuration, info.loopSamples / 44100.0, 100 / 44100.0);
        }
        EXPECT_FALSE (info.versionText.isEmpty());

        // Seek close to the end: one run of calls replays everything before it.
        if (s.duration > 1.0)
        {
            s.BeginSeek (s.duration - 0.5);
            VGMStream::VGMEvent e;
            while (s.seeking)
                ASSERT_TRUE (s.GetNextTimeEvent (e));
            EXPECT_NEAR (s.currentTime, s.duration - 0.5, 2.0 / 53266.0);
        }
    }
}

namespace
{
// The GD3 column of the corpus's manifest, by file name: "no" for a file
// without a tag block, "yes", "yes JP" or "yes (empty)" for one with tags.
std::map<juce::String, juce::String> manifestTags (const juce::File& manifest)
{
    std::map<juce::String, juce::String> tags;
    juce::StringArray lines;
    lines.addLines (manifest.loadFileAsString());
    for (const auto& line : lines)
    {
        if (! line.startsWith ("| `"))
            continue;
        juce::StringArray cells;
        cells.addTokens (line, "|", {});
        // cells[0] is the empty text before the first bar; then file, size,
        // version, length, loop, GD3.
        if (cells.size() > 6)
            tags[cells[1].trim().removeCharacters ("`")] = cells[6].trim();
    }
    return tags;
}
} // namespace

// Each corpus file's tag block is found, or found missing, as the corpus's
// manifest says.
TEST (VGMCorpus, TagBlocksAreFoundWhereTheManifestListsThem)
{
    const juce::File corpus (CORVANE_CORPUS_DIR);
    const auto manifest = corpus.getParentDirectory().getChildFile ("MANIFEST.md");
    if (! corpus.isDirectory() || ! manifest.existsAsFile())
        GTEST_SKIP() << "no corpus at " << corpus.getFullPathName();

    const auto tags = manifestTags (manifest);
    ASSERT_FALSE (tags.empty());
    int withTags = 0, withoutTags = 0;
    for (const auto& [name, column] : tags)
    {
        SCOPED_TRACE (name.toStdString() + " (GD3: " + column.toStdString() + ")");
        const auto file = corpus.getChildFile (name);
        ASSERT_TRUE (file.existsAsFile());
        auto r = loadVGMStream (file, 53266.0, 1.0);
        ASSERT_TRUE (r.ok()) << r.error;
        const auto state = r.stream->file->gd3State;
        if (column == "no")
        {
            ++withoutTags;
            EXPECT_EQ (state, VGMFile::GD3State::missing);
        }
        else
        {
            ++withTags;
            EXPECT_EQ (state, VGMFile::GD3State::ok);
            if (column == "yes (empty)")
                EXPECT_TRUE (r.stream->file->trackInfo->author.isEmpty());
            else
                EXPECT_NE (r.stream->file->trackInfo->trackName, "Untitled") << "a tagged song keeps its title";
        }
    }
    EXPECT_GT (withTags, 0);
    EXPECT_GT (withoutTags, 0);
}

// The corpus's manifest tells which songs carry another chip's clock: an
// arcade rip with a uPD7759 beside its FM chip and PSG, and a YM2151 song.
TEST (VGMCorpus, SongsWithAnotherChipsClockNameIt)
{
    const juce::File corpus (CORVANE_CORPUS_DIR);
    if (! corpus.isDirectory())
        GTEST_SKIP() << "no corpus at " << corpus.getFullPathName();
    const struct
    {
        const char* file;
        const char* notPlayed;
    } cases[] = {
        { "c2_segasonic_mode_select_v161.vgz", "uPD7759" },
        { "other_ym2151_tetris_s16.vgm", "YM2151" },
        { "psg_mml2vgm_dcsg_pcm_stream_v171.vgm", "" },
        { "md_furnace_lost_in_time_v171.vgm", "" },
    };
    for (const auto& c : cases)
    {
        const auto file = corpus.getChildFile (c.file);
        if (! file.existsAsFile())
            continue;
        const auto loaded = loadVGMStream (file, 53266.0, 1.0);
        ASSERT_TRUE (loaded.ok()) << c.file << ": " << loaded.error;
        EXPECT_EQ (loaded.stream->file->trackInfo->chipsNotPlayed.joinIntoString (", "), juce::String (c.notPlayed)) << c.file;
    }
}
