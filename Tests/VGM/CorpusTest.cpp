#include "VGM/VGMLoader.h"

#include <gtest/gtest.h>

#include <cmath>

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
        EXPECT_FALSE (info.trackName.isEmpty() && s.file->gd3State == VGMFile::GD3State::missing);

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
