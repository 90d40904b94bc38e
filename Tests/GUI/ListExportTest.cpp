// The export page's whole-list export: with a list open, "list" exports every
// track into a tagged album folder on the export thread, a track that cannot
// be read is reported and left out while the others are finished, a cancel
// leaves nothing behind, and a song opened alone exports as it always has.
// The files are read back with Debian's metaflac, which shares no code with
// the writers.

#include "App/MainComponent.h"
#include "GuiTestSupport.h"
#include "LcdTestSupport.h"

#include "Engine/Engine.h"
#include "Export/AppController.h"
#include "Export/Exporter.h"
#include "Support/PackFiles.h"
#include "Support/TempFiles.h"
#include "Support/VgmBuilder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace
{
juce::String runTool (const juce::StringArray& args, int* status = nullptr)
{
    juce::ChildProcess p;
    if (! p.start (args, juce::ChildProcess::wantStdOut))
        return {};
    const auto out = p.readAllProcessOutput();
    p.waitForProcessToFinish (60000);
    if (status != nullptr)
        *status = (int) p.getExitCode();
    return out;
}

bool haveMetaflac()
{
    int status = -1;
    runTool ({ "/bin/sh", "-c", "command -v metaflac" }, &status);
    return status == 0;
}

// "KEY=value" lines as a map of key to value.
std::map<juce::String, juce::String> flacTags (const juce::File& file)
{
    std::map<juce::String, juce::String> fields;
    for (const auto& line : juce::StringArray::fromLines (runTool ({ "metaflac", "--export-tags-to=-", file.getFullPathName() })))
        if (line.containsChar ('='))
            fields[line.upToFirstOccurrenceOf ("=", false, false)] = line.fromFirstOccurrenceOf ("=", false, false);
    return fields;
}

VgmBuilder::Tags tagsOf (const char* title)
{
    VgmBuilder::Tags t;
    t.trackName = title;
    t.gameName = "Harbour Quest";
    t.systemName = "Sega Mega Drive";
    t.author = "Composer Two";
    return t;
}

// A PSG tone of `seconds` at PSG attenuation `attenuation` (0 loudest).
std::vector<uint8_t> tone (double seconds, uint8_t attenuation, const VgmBuilder::Tags& tags)
{
    return VgmBuilder()
        .psg (0x8E)
        .psg (0x0F)
        .psg ((uint8_t) (0x90 | attenuation))
        .wait ((uint32_t) (seconds * 44100.0))
        .tags (tags)
        .build();
}

// A PNG signature and header chunk, standing in for a cover.
std::vector<uint8_t> coverBytes()
{
    std::vector<uint8_t> b { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                             0, 0, 0, 16, 0, 0, 0, 16, 8, 2, 0, 0, 0, 0, 0, 0, 0 };
    for (int i = 0; i < 100; ++i)
        b.push_back ((uint8_t) (i * 3));
    return b;
}

class ListExportTest : public testing::Test
{
protected:
    void SetUp() override
    {
        REQUIRE_DISPLAY();
        panel = std::make_unique<MainContentComponent> (engine, bus, patches);
        panel->shutdownAudio();
        panel->transport.chooseSongFiles = [this] { return chosen; };
        LcdTest::pump (30);
        panel->display.setMode (info);
        diagnostics = std::tmpfile();
        panel->renderer.diagnostics = diagnostics;
        out.folder.createDirectory();
    }

    void TearDown() override
    {
        panel.reset();
        if (diagnostics != nullptr)
            std::fclose (diagnostics);
        bus.deleteTempFiles();
    }

    Display& display() { return panel->display; }

    void open (const juce::Array<juce::File>& items)
    {
        chosen = items;
        panel->transport.open (false);
    }

    void click (juce::Button& button)
    {
        button.triggerClick();
        LcdTest::pump (20);
    }

    // The export page with FLAC at 44.1 kHz into `out`, then the export
    // button; waits until the export thread has answered.
    void exportAsFlac()
    {
        display().setMode (audioExport);
        display().setDestinationFolder (out.folder);
        click (display().flacButton);
        click (display().rate44Button);
        display().alert.text = {};
        click (display().exportButton);
        for (int waited = 0; waited < 60000 && (panel->renderer.isThreadRunning() || display().alert.text.isEmpty());
             waited += 20)
            LcdTest::pump (20);
    }

    juce::String diagnosticLines()
    {
        std::fflush (diagnostics);
        std::rewind (diagnostics);
        juce::String text;
        char line[1024];
        while (std::fgets (line, sizeof line, diagnostics) != nullptr)
            text << line;
        return text;
    }

    TempFolder temp, out;
    juce::Array<juce::File> chosen;
    Engine engine;
    // The application's bus and patch exporter, as the player makes them.
    AppController bus;
    Exporter patches { bus };
    std::unique_ptr<MainContentComponent> panel;
    std::FILE* diagnostics = nullptr;
};
} // namespace

TEST_F (ListExportTest, TheWholeListBecomesATaggedAlbumAndABrokenTrackIsReportedAndLeftOut)
{
    if (! haveMetaflac())
        GTEST_SKIP() << "metaflac missing";
    const auto cover = coverBytes();
    const auto pack = writePack (temp.file ("Harbour.zip"),
                                 { { "1 Dawn.vgm", tone (0.5, 0, tagsOf ("Dawn")) },
                                   { "2 Broken.vgm", textBytes ("this is not a song") },
                                   { "3 Dusk.vgm", tone (1.0, 4, tagsOf ("Dusk")) },
                                   { "cover.png", cover } });
    open ({ pack });
    ASSERT_TRUE (panel->transport.album.isAlbum());

    // The choice shows on the export page only while a list is open.
    display().setMode (audioExport);
    EXPECT_TRUE (display().trackButton.isVisible());
    EXPECT_TRUE (display().listButton.isVisible());
    EXPECT_TRUE (display().trackButton.getToggleState());
    click (display().listButton);

    exportAsFlac();
    EXPECT_EQ (display().alert.text, "Audio export done, 1 track failed.");
    const auto lines = diagnosticLines();
    EXPECT_TRUE (lines.contains ("Audio export failed: ") && lines.contains ("2 Broken.vgm: not a VGM file")) << lines;

    // The album folder alone in the destination: no temporary file is left.
    EXPECT_EQ (childNames (out.folder), std::vector<std::string> { "Harbour Quest (Sega Mega Drive)" });
    const auto album = out.folder.getChildFile ("Harbour Quest (Sega Mega Drive)");
    EXPECT_EQ (childNames (album), (std::vector<std::string> { "01 Dawn.flac", "03 Dusk.flac",
                                                                "Harbour Quest (Sega Mega Drive).m3u8", "cover.png" }));
    EXPECT_EQ (album.getChildFile ("Harbour Quest (Sega Mega Drive).m3u8").loadFileAsString(),
               "#EXTM3U\n#EXTINF:1,Composer Two - Dawn\n01 Dawn.flac\n#EXTINF:1,Composer Two - Dusk\n03 Dusk.flac\n");

    struct Expected
    {
        const char* file;
        const char* title;
        const char* number;
    };
    juce::String albumGain;
    std::map<juce::String, double> trackGains;
    for (const auto& t : { Expected { "01 Dawn.flac", "Dawn", "1" }, Expected { "03 Dusk.flac", "Dusk", "3" } })
    {
        SCOPED_TRACE (t.file);
        const auto file = album.getChildFile (t.file);
        auto tags = flacTags (file);
        EXPECT_EQ (tags["TITLE"], t.title);
        EXPECT_EQ (tags["ALBUM"], "Harbour Quest");
        EXPECT_EQ (tags["ARTIST"], "Composer Two");
        EXPECT_EQ (tags["TRACKNUMBER"], t.number);
        EXPECT_EQ (tags["TRACKTOTAL"], "3");
        ASSERT_TRUE (tags["REPLAYGAIN_TRACK_GAIN"].endsWith (" dB")) << tags["REPLAYGAIN_TRACK_GAIN"];
        trackGains[t.title] = tags["REPLAYGAIN_TRACK_GAIN"].getDoubleValue();
        // One album gain over both tracks.
        if (albumGain.isEmpty())
            albumGain = tags["REPLAYGAIN_ALBUM_GAIN"];
        EXPECT_EQ (tags["REPLAYGAIN_ALBUM_GAIN"], albumGain);

        // The rate and depth the page offers; the cover inside.
        const auto info = runTool ({ "metaflac", "--show-sample-rate", "--show-bps", file.getFullPathName() });
        EXPECT_EQ (juce::StringArray::fromLines (info.trim()), (juce::StringArray { "44100", "16" }));
        const auto picture = temp.file ("picture");
        runTool ({ "metaflac", "--export-picture-to=" + picture.getFullPathName(), file.getFullPathName() });
        juce::MemoryBlock written;
        picture.loadFileAsData (written);
        EXPECT_EQ (written, juce::MemoryBlock (cover.data(), cover.size()));
    }
    // Dusk is 4 steps of 2 dB quieter: about 8 dB more gain.
    EXPECT_NEAR (trackGains["Dusk"] - trackGains["Dawn"], 8.0, 1.0);
    EXPECT_FALSE (albumGain.isEmpty());

    // A second export numbers its files beside the first; nothing is replaced.
    exportAsFlac();
    EXPECT_EQ (display().alert.text, "Audio export done, 1 track failed.");
    EXPECT_EQ (childNames (album), (std::vector<std::string> { "01 Dawn (2).flac", "01 Dawn.flac", "03 Dusk (2).flac",
                                                                "03 Dusk.flac", "Harbour Quest (Sega Mega Drive) (2).m3u8",
                                                                "Harbour Quest (Sega Mega Drive).m3u8", "cover.png" }));
}

TEST_F (ListExportTest, ACancelledListLeavesNothingAndStemsAreRefused)
{
    open ({ temp.write ("a.vgm", tone (60.0, 0, tagsOf ("Long A"))), temp.write ("b.vgm", tone (60.0, 0, tagsOf ("Long B"))) });
    ASSERT_TRUE (panel->transport.album.isAlbum());
    display().setMode (audioExport);
    display().setDestinationFolder (out.folder);
    click (display().listButton);

    // An album holds one stereo file per track.
    click (display().multiButton);
    click (display().exportButton);
    EXPECT_EQ (display().alert.text, "Choose stereo to export a list!");
    EXPECT_FALSE (panel->renderer.isThreadRunning());
    click (display().stereoButton);

    click (display().exportButton);
    EXPECT_TRUE (panel->renderer.isThreadRunning());
    click (display().cancelButton);
    EXPECT_EQ (display().mode, info);
    panel->renderer.waitForThreadToExit (10000);
    LcdTest::pump (50);
    EXPECT_EQ (display().alert.text, "Audio export aborted.");
    EXPECT_TRUE (childNames (out.folder).empty());
}

TEST_F (ListExportTest, ASongOpenedAloneExportsAsBeforeEvenAfterAListWasChosen)
{
    if (! haveMetaflac())
        GTEST_SKIP() << "metaflac missing";
    open ({ temp.write ("a.vgm", tone (0.2, 0, tagsOf ("A"))), temp.write ("b.vgm", tone (0.2, 0, tagsOf ("B"))) });
    display().setMode (audioExport);
    click (display().listButton);

    const auto lone = temp.write ("Lone.vgm", tone (0.3, 0, tagsOf ("Lone")));
    open ({ lone });
    display().setMode (audioExport);
    EXPECT_FALSE (display().trackButton.isVisible());
    EXPECT_FALSE (display().listButton.isVisible());

    exportAsFlac();
    EXPECT_EQ (display().alert.text, "Audio export done.");
    EXPECT_EQ (childNames (out.folder), std::vector<std::string> { "Lone.flac" });
    // Without tags, as a plain export writes it.
    EXPECT_TRUE (flacTags (out.folder.getChildFile ("Lone.flac")).empty());
}
