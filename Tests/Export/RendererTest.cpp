/*
 * Checks Renderer, a thread named "renderThread" that renders the song loaded in a live Engine's
 * control into an audio file under destinationFolder. It reports through action messages delivered
 * on the message thread: "progress:<fraction>" as it goes, then one ending, "exportDone",
 * "exportCanceled", "exportFailed" or, for a list, "exportPartlyDone:<n>". The fixture gives each
 * renderer a temporary file for its diagnostic lines and a listener for its messages, and
 * pumpUntil runs the message loop so that those messages arrive. The tests cover progress and
 * diagnostics, independence from the live player, cancel, failure, repeated starts, destruction
 * and list export.
 */
#include "ExportTestSupport.h"

#include "Export/Renderer.h"
#include "Support/DemoSong.h"

#include <cstdio>

namespace
{
// Collects the renderer's messages as the display would receive them.
struct Messages : juce::ActionListener
{
    juce::StringArray received;
    void actionListenerCallback (const juce::String& message) override { received.add (message); }

    // "exportPartlyDone:<n>" is not among these endings, so the list test waits on its own
    // condition instead of pumpUntilEnded.
    bool ended() const
    {
        return received.contains ("exportDone") || received.contains ("exportCanceled") || received.contains ("exportFailed");
    }
};

class RendererTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The message manager is created only when none exists, and TearDown deletes it only in
        // that case.
        if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        {
            juce::MessageManager::getInstance();
            ownsMessageManager = true;
        }
        // The file that std::tmpfile makes is removed when TearDown closes it.
        diagnostics = std::tmpfile();
        ASSERT_NE (diagnostics, nullptr);
    }

    void TearDown() override
    {
        std::fclose (diagnostics);
        if (ownsMessageManager)
            juce::MessageManager::deleteInstance();
    }

    // A renderer that writes into `out` and whose messages and diagnostic
    // lines the test sees.
    std::unique_ptr<Renderer> makeRenderer (const juce::File& out)
    {
        auto r = std::make_unique<Renderer>();
        r->diagnostics = diagnostics;
        r->destinationFolder = out.getFullPathName();
        r->addActionListener (&messages);
        return r;
    }

    // Delivers messages until `done` holds (or 30 s pass).
    template <typename Done>
    bool pumpUntil (Done done)
    {
        // Messages reach `received` only while the dispatch loop runs, so the loop turns in 5 ms
        // slices until `done` holds or 30 seconds pass; the final check decides the answer.
        const auto until = juce::Time::getMillisecondCounter() + 30000;
        while (! done() && juce::Time::getMillisecondCounter() < until)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        return done();
    }

    bool pumpUntilEnded() { return pumpUntil ([this] { return messages.ended(); }); }

    juce::StringArray diagnosticLines() const
    {
        // The renderer writes through this same FILE*, so its buffered lines are flushed before
        // rewinding to read the whole file from its start.
        std::fflush (diagnostics);
        std::rewind (diagnostics);
        juce::MemoryOutputStream text;
        char buffer[4096];
        size_t n = 0;
        while ((n = std::fread (buffer, 1, sizeof buffer, diagnostics)) > 0)
            text.write (buffer, n);
        return juce::StringArray::fromLines (text.toString().trimEnd());
    }

    TempFolder dir;
    Messages messages;
    std::FILE* diagnostics = nullptr;

private:
    bool ownsMessageManager = false;
};
} // namespace

TEST_F (RendererTest, ReportsProgressThenExportDoneAndWritesItsDiagnosticLines)
{
    const auto song = dir.write ("song.vgm", toneSong (22050));
    TempFolder out;
    Engine live;
    ASSERT_TRUE (live.control().openVGMStream (song).wasOk());
    auto renderer = makeRenderer (out.folder);
    EXPECT_EQ (renderer->getThreadName(), "renderThread");
    // Both settings come back as the first two diagnostic lines checked below.
    renderer->setSampleRate (96000);
    renderer->setBitDepth (24);

    ASSERT_TRUE (renderer->startExport (live.control()));
    ASSERT_TRUE (pumpUntilEnded());
    renderer->waitForThreadToExit (5000);

    const auto& got = messages.received;
    ASSERT_GE (got.size(), 2);
    EXPECT_EQ (got[got.size() - 1], "exportDone");
    EXPECT_EQ (got[0], "progress:0.000000");
    for (int i = 0; i < got.size() - 1; ++i)
        EXPECT_TRUE (got[i].startsWith ("progress:")) << got[i];

    const auto lines = diagnosticLines();
    ASSERT_GE (lines.size(), 6);
    EXPECT_EQ (lines[0], "r.sampleRate96000");
    EXPECT_EQ (lines[1], "r.bitDepth24");
    EXPECT_EQ (lines[2], song.getFullPathName());
    ASSERT_TRUE (lines[3].startsWith ("neededBatches:"));
    const auto needed = lines[3].fromFirstOccurrenceOf (":", false, false);
    EXPECT_EQ (lines[4], "batch #0 out of " + needed);
    // Every message but the last is one batch's progress, so there are got.size() - 1 batches and
    // the last index is got.size() - 2: with 9 messages, "batch #0" through "batch #7" appear.
    EXPECT_EQ (lines[lines.size() - 1], "batch #" + juce::String (got.size() - 2) + " out of " + needed);

    const auto audio = readAudioFile (out.file ("song.wav"));
    ASSERT_TRUE (audio.ok);
    EXPECT_EQ (audio.sampleRate, 96000.0);
    EXPECT_EQ (audio.bitsPerSample, 24u);
    // Each batch renders 64 frames, so 8 progress messages mean 512 frames in the file.
    EXPECT_EQ (audio.frames, (got.size() - 1) * 64);
}

TEST_F (RendererTest, TheLivePlayersSpeedPauseAndMutesDoNotReachTheExport)
{
    const auto song = dir.write ("demo.vgm", makeDemoSong (1));
    TempFolder cleanOut, messyOut;

    Engine clean;
    ASSERT_TRUE (clean.control().openVGMStream (song).wasOk());
    Engine messy;
    ASSERT_TRUE (messy.control().openVGMStream (song).wasOk());
    // The second player runs faster, is paused, has channels 0 to 9 muted and is seeking to 3 s;
    // none of it may change the export, whose file must equal the clean one byte for byte.
    messy.control().setSpeed (1.5);
    messy.control().setPaused (true);
    for (int channel = 0; channel < 10; ++channel)
        messy.control().setChannelMute (channel, true);
    messy.control().beginSeek (3.0);

    for (auto [live, out] : { std::pair { &clean, &cleanOut }, std::pair { &messy, &messyOut } })
    {
        auto renderer = makeRenderer (out->folder);
        ASSERT_TRUE (renderer->startExport (live->control()));
        // Clearing after the start loses nothing, because the renderer's messages arrive only when
        // pumpUntilEnded runs the loop.
        messages.received.clear();
        ASSERT_TRUE (pumpUntilEnded());
        EXPECT_TRUE (messages.received.contains ("exportDone"));
    }
    juce::MemoryBlock a, b;
    ASSERT_TRUE (cleanOut.file ("demo.wav").loadFileAsData (a));
    ASSERT_TRUE (messyOut.file ("demo.wav").loadFileAsData (b));
    // Over a megabyte shows that real audio was rendered, not two equal empty files.
    EXPECT_GT (a.getSize(), 1000000u);
    EXPECT_TRUE (a == b);
}

TEST_F (RendererTest, EveryExportStartsFromAFreshEngineWhateverReadsTheSong)
{
    // The panel reads the song again through a song opener (it may lie in a
    // pack); the second export of one renderer must write what the first did.
    const auto song = dir.write ("demo.vgm", makeDemoSong (1));
    Engine live;
    ASSERT_TRUE (live.control().openVGMStream (song).wasOk());
    TempFolder first, second;
    auto renderer = makeRenderer (first.folder);
    // The opener loads the song anew at the rate and rate scale the renderer asks for; the second
    // file must equal the first, so nothing from the first export carries into the second.
    renderer->songOpener = [song] (double chipRate, double rateScale) { return loadVGMStream (song, chipRate, rateScale); };
    for (const auto* out : { &first, &second })
    {
        renderer->destinationFolder = out->folder.getFullPathName();
        messages.received.clear();
        ASSERT_TRUE (renderer->startExport (live.control()));
        ASSERT_TRUE (pumpUntilEnded());
        renderer->waitForThreadToExit (5000);
        EXPECT_TRUE (messages.received.contains ("exportDone"));
    }
    juce::MemoryBlock a, b;
    ASSERT_TRUE (first.file ("demo.wav").loadFileAsData (a));
    ASSERT_TRUE (second.file ("demo.wav").loadFileAsData (b));
    EXPECT_GT (a.getSize(), 1000000u);
    EXPECT_TRUE (a == b) << a.getSize() << " then " << b.getSize() << " bytes";
}

TEST_F (RendererTest, ACancelAnswersExportCanceledAndKeepsTheOlderFile)
{
    const auto song = dir.write ("long.vgm", toneSong (44100 * 60));
    TempFolder out;
    out.file ("long.wav").replaceWithText ("an older export");
    Engine live;
    ASSERT_TRUE (live.control().openVGMStream (song).wasOk());
    auto renderer = makeRenderer (out.folder);

    ASSERT_TRUE (renderer->startExport (live.control()));
    // Ten messages in, the export of a minute-long song is still running when the cancel arrives.
    ASSERT_TRUE (pumpUntil ([this] { return messages.received.size() > 10; }));
    renderer->cancelExport();
    ASSERT_TRUE (pumpUntilEnded());
    renderer->waitForThreadToExit (5000);

    EXPECT_EQ (messages.received[messages.received.size() - 1], "exportCanceled");
    EXPECT_FALSE (messages.received.contains ("exportDone"));
    // The older "long.wav" is the only file left and its text is unchanged, so a canceled export
    // leaves neither a partial file nor a replaced one.
    EXPECT_EQ (folderContents (out.folder), (std::vector<std::string> { "long.wav" }));
    EXPECT_EQ (out.file ("long.wav").loadFileAsString(), "an older export");
}

TEST_F (RendererTest, AFolderThatCannotBeWrittenAnswersExportFailedNeverExportDone)
{
    const auto song = dir.write ("song.vgm", toneSong (4410));
    Engine live;
    ASSERT_TRUE (live.control().openVGMStream (song).wasOk());
    for (const bool stems : { false, true })
    {
        // "/proc" cannot take new files; in both single-file and stem exports the only message is
        // "exportFailed", with no progress before it.
        auto renderer = makeRenderer (juce::File ("/proc"));
        renderer->multiTrack = stems;
        messages.received.clear();
        ASSERT_TRUE (renderer->startExport (live.control()));
        ASSERT_TRUE (pumpUntilEnded());
        renderer->waitForThreadToExit (5000);
        EXPECT_EQ (messages.received, juce::StringArray ("exportFailed"));
    }
    EXPECT_TRUE (diagnosticLines().joinIntoString ("\n").contains ("Audio export failed: cannot write /proc/song"));
}

TEST_F (RendererTest, ASecondStartWhileRunningIsIgnored)
{
    const auto song = dir.write ("long.vgm", toneSong (44100 * 60));
    TempFolder out;
    Engine live;
    ASSERT_TRUE (live.control().openVGMStream (song).wasOk());
    auto renderer = makeRenderer (out.folder);

    ASSERT_TRUE (renderer->startExport (live.control()));
    // A start while the thread runs answers false and sets nothing up again.
    EXPECT_FALSE (renderer->startExport (live.control()));
    renderer->cancelExport();
    ASSERT_TRUE (pumpUntilEnded());
    renderer->waitForThreadToExit (5000);
    // A further 50 ms of the loop lets any late message arrive, so that a second ending would be
    // seen.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    // exportCanceled must be the last message, one from the end.
    EXPECT_EQ (messages.received.size() - messages.received.indexOf ("exportCanceled"), 1); // one ending only
    const auto lines = diagnosticLines();
    // The song's path is written as a diagnostic line at setup, so it appears once.
    EXPECT_EQ (std::count (lines.begin(), lines.end(), song.getFullPathName()), 1); // set up once
}

TEST_F (RendererTest, DestroyingARunningRendererStopsItAndLeavesNothingBehind)
{
    const auto song = dir.write ("long.vgm", toneSong (44100 * 60));
    TempFolder out;
    Engine live;
    ASSERT_TRUE (live.control().openVGMStream (song).wasOk());
    auto renderer = makeRenderer (out.folder);
    ASSERT_TRUE (renderer->startExport (live.control()));
    ASSERT_TRUE (pumpUntil ([this] { return messages.received.size() > 5; }));
    // Destroying the renderer mid-export stops it, and the folder is left with no partial or
    // temporary file.
    renderer.reset();
    EXPECT_TRUE (folderContents (out.folder).empty());
}

TEST_F (RendererTest, ASongThatCannotBeReopenedAnswersExportFailed)
{
    const auto song = dir.write ("gone.vgm", toneSong (4410));
    TempFolder out;
    Engine live;
    auto renderer = makeRenderer (out.folder);
    // Without a loaded song, startExport answers false and sends no message at all, as the single
    // message checked below shows.
    EXPECT_FALSE (renderer->startExport (live.control())); // no song loaded: nothing happens

    ASSERT_TRUE (live.control().openVGMStream (song).wasOk());
    ASSERT_TRUE (song.deleteFile());
    // With the song deleted, reopening it fails: startExport answers false, yet sends
    // "exportFailed", and no thread is left running.
    EXPECT_FALSE (renderer->startExport (live.control()));
    ASSERT_TRUE (pumpUntilEnded());
    EXPECT_EQ (messages.received, juce::StringArray ("exportFailed"));
    EXPECT_FALSE (renderer->isThreadRunning());
}

TEST_F (RendererTest, AListReportsProgressOverTheWholeListAndFailsOnlyWhenNoTrackIsWritten)
{
    // Two songs of equal length without tags, and a file that is no song.
    const auto good = toneSong (22050);
    const auto broken = std::vector<uint8_t> { 'n', 'o', 't', ' ', 'a', ' ', 's', 'o', 'n', 'g' };
    const struct
    {
        const char* what;
        std::vector<const std::vector<uint8_t>*> songs;
        const char* outcome;
        // Two written tracks leave three files in the album folder, both when every track is
        // written and when one fails.
        int files; // in the album folder
    } cases[] = {
        { "every track written", { &good, &good }, "exportDone", 3 },
        { "one track fails", { &good, &broken, &good }, "exportPartlyDone:1", 3 },
        { "no track written", { &broken, &broken }, "exportFailed", 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TempFolder songs, out;
        std::vector<Renderer::ListTrack> list;
        for (size_t i = 0; i < c.songs.size(); ++i)
        {
            const auto file = songs.write ("track " + juce::String ((int) i + 1) + ".vgm", *c.songs[i]);
            Renderer::ListTrack track;
            // Each track opens its own file; its label, the full path, names it in a failure's
            // diagnostic line, and the group name "Tones" names the album folder checked below.
            track.open = [file] (double chipRate, double rateScale) { return loadVGMStream (file, chipRate, rateScale); };
            track.label = file.getFullPathName();
            track.album.name = file.getFileNameWithoutExtension();
            track.album.groupName = "Tones";
            list.push_back (std::move (track));
        }
        Engine live;
        ASSERT_TRUE (live.control().openVGMStream (songs.write ("live.vgm", good)).wasOk());
        auto renderer = makeRenderer (out.folder);
        renderer->setList (std::move (list));
        messages.received.clear();
        ASSERT_TRUE (renderer->startListExport (live.control()));
        // Waits until the last message is anything but progress, since ended() does not know
        // "exportPartlyDone:1".
        ASSERT_TRUE (pumpUntil ([this] { return messages.received.size() > 0 && ! messages.received.end()[-1].startsWith ("progress"); }));
        renderer->waitForThreadToExit (5000);

        const auto& got = messages.received;
        EXPECT_EQ (got[got.size() - 1], c.outcome);
        // The bar runs once from 0 to nearly 1 over the whole list, never back.
        double last = -1;
        // The fraction after "progress:" must never fall across the list; when anything was
        // written, it must end above 0.95.
        for (int i = 0; i < got.size() - 1; ++i)
        {
            const double fraction = got[i].fromFirstOccurrenceOf (":", false, false).getDoubleValue();
            EXPECT_GE (fraction, last) << got[i];
            last = fraction;
        }
        if (c.files > 0)
        {
            EXPECT_GT (last, 0.95);
        }

        // Only the album folder, without temporary files; a failed track is
        // named with its cause.
        const auto album = out.file ("Tones");
        // The output holds the album folder alone, or nothing at all when no track was written.
        EXPECT_EQ (out.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), c.files > 0 ? 1 : 0);
        EXPECT_EQ (album.getNumberOfChildFiles (juce::File::findFiles), c.files);
        const auto lines = diagnosticLines().joinIntoString ("\n");
        for (size_t i = 0; i < c.songs.size(); ++i)
        {
            const auto name = songs.file ("track " + juce::String ((int) i + 1) + ".vgm").getFullPathName();
            // A failure line, with the track's path and a cause after ": ", appears for the broken
            // tracks and only for them.
            EXPECT_EQ (lines.contains ("Audio export failed: " + name + ": "), c.songs[i] == &broken) << lines;
        }
    }
}
