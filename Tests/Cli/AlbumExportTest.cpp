/*
 * End-to-end tests of the render command's album and tag export. A zip pack of VGM songs, a
 * playlist and a cover is rendered to FLAC, Ogg Opus and Ogg Vorbis. Every output is read back
 * with the flac, opus-tools and vorbis-tools programs rather than the program's own readers.
 * Helpers build the pack, run an external tool and split its printed Vorbis comments into a
 * key-to-values map. A plain WAV render of the same pack supplies the frame count each decoded
 * track must match. Tests needing the tools skip when any is missing; the last test checks only
 * usage errors.
 */
#include "Support/AudioFiles.h"
#include "Support/PackFiles.h"
#include "Support/RenderProcess.h"
#include "Support/TempFiles.h"
#include "Support/VgmBuilder.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

// Album exports read back with Debian's own tools (flac, opus-tools,
// vorbis-tools), which share no code with the writers.
namespace
{
// status stays -1 when the tool could not start or did not finish in time, so callers treat that
// like any failing exit.
struct ToolRun
{
    int status = -1;
    juce::String out;
};

// Only stdout is captured. All output is read first, and then the exit code is awaited for up to
// 60 seconds.
ToolRun runTool (const juce::StringArray& args)
{
    juce::ChildProcess p;
    ToolRun r;
    if (! p.start (args, juce::ChildProcess::wantStdOut))
        return r;
    r.out = p.readAllProcessOutput();
    if (p.waitForProcessToFinish (60000))
        r.status = (int) p.getExitCode();
    return r;
}

// Asks the shell's command -v for each of the six tools. A single missing one returns false, and
// the calling test skips.
bool haveTools()
{
    for (const char* tool : { "metaflac", "flac", "opusinfo", "opusdec", "vorbiscomment", "oggdec" })
        if (runTool ({ "/bin/sh", "-c", juce::String ("command -v ") + tool }).status != 0)
            return false;
    return true;
}

// "KEY=value" lines (the Vorbis comment form all three tools print) as a map
// of key to its values.
std::map<juce::String, juce::StringArray> comments (const juce::String& text)
{
    std::map<juce::String, juce::StringArray> fields;
    // Leading whitespace is trimmed so indented listings count. A line is kept only when a
    // nonempty key before the first '=' uses capitals, digits and underscores. So "TITLE=Stage: 1"
    // adds "Stage: 1" under TITLE, while prose lines that contain '=' are dropped. A repeated key
    // collects each value in order.
    for (auto line : juce::StringArray::fromLines (text))
    {
        line = line.trimStart();
        const int eq = line.indexOfChar ('=');
        if (eq > 0 && line.substring (0, eq).containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZ_0123456789"))
            fields[line.substring (0, eq)].add (line.substring (eq + 1));
    }
    return fields;
}

// A PSG tone of `samples` samples at 44100 Hz at PSG volume `attenuation`
// (0 loudest, 15 silent), with tags.
std::vector<uint8_t> tone (uint32_t samples, uint8_t attenuation, const VgmBuilder::Tags& tags)
{
    // The attenuation goes into the low nibble of the third PSG byte. The wait counts samples at
    // 44100 Hz, so 22050 is half a second.
    return VgmBuilder().psg (0x8E).psg (0x0F).psg ((uint8_t) (0x90 | attenuation)).wait (samples).tags (tags).build();
}

// Every tag field is filled with fixed game, system, author and date values; only the two titles
// vary.
VgmBuilder::Tags tagsOf (const char* title, const char* titleJp)
{
    VgmBuilder::Tags t;
    t.trackName = juce::String::fromUTF8 (title);
    t.trackNameJp = juce::String::fromUTF8 (titleJp);
    t.gameName = "Corvane Adventure";
    t.gameNameJp = juce::String::fromUTF8 ("\xe3\x82\xb3\xe3\x83\xab\xe3\x83\x90\xe3\x83\xb3"); // コルバン
    t.systemName = "Sega Mega Drive";
    t.author = "Composer One";
    t.authorJp = juce::String::fromUTF8 ("\xe4\xbd\x9c\xe6\x9b\xb2\xe8\x80\x85"); // 作曲者
    t.releaseDate = "1991-06-23";
    t.convertedBy = "Ripper";
    return t;
}

// Stands in for a cover: a PNG signature, the header chunk of a 40 x 30 RGB
// picture and some bytes.
std::vector<uint8_t> coverBytes()
{
    std::vector<uint8_t> b { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                             0, 0, 0, 40, 0, 0, 0, 30, 8, 2, 0, 0, 0, 0, 0, 0, 0 };
    // The 300 filler bytes, i * 7 truncated to eight bits, make a 333-byte file, and that size
    // reappears in the opusinfo expectation.
    for (int i = 0; i < 300; ++i)
        b.push_back ((uint8_t) (i * 7));
    return b;
}

// Four tracks in playing order: two tagged tones at different levels, a
// file that is no song, and a song without a GD3 block.
juce::File albumPack (const TempFolder& dir)
{
    // The colon in "02 Stage: 1" is not kept in export file names. The broken entry makes exactly
    // one track fail, and "04 Ending" has no tags, so its title falls back to the file name. The
    // .m3u lists all four entries, so track numbers follow its order.
    return writePack (dir.file ("Adventure.zip"),
                      { { "01 Opening.vgz", VgmBuilder::gzip (tone (22050, 0, tagsOf ("Opening", "\xe3\x82\xaa\xe3\x83\xbc\xe3\x83\x97\xe3\x83\x8b\xe3\x83\xb3\xe3\x82\xb0"))) },
                        { "02 Stage: 1.vgm", tone (44100, 6, tagsOf ("Stage: 1", "")) },
                        { "03 Broken.vgm", textBytes ("this is not a song") },
                        { "04 Ending.vgm", VgmBuilder().psg (0x8E).psg (0x0F).psg (0x92).wait (11025).build() },
                        { "Adventure.m3u", textBytes ("01 Opening.vgz\n02 Stage: 1.vgm\n03 Broken.vgm\n04 Ending.vgm\n") },
                        { "cover.png", coverBytes() } });
}

juce::StringArray visibleNames (const juce::File& folder)
{
    juce::StringArray names;
    // Lists direct children without following symlinks and sorts them case-sensitively, so
    // comparisons with literal lists do not depend on directory order.
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no))
        names.add (f.getFileName());
    names.sort (false);
    return names;
}

// The frames a plain WAV render of the same pack writes for each track, by
// track file name: the length every decoded export must have.
std::map<juce::String, juce::int64> plainLengths (const juce::File& pack, const char* rate)
{
    // Renders quietly into its own temporary folder. The broken track writes no WAV, so the map
    // has one entry per playable track, keyed by the name the plain render gives it.
    TempFolder out;
    runRender ({ "-q", "-r", rate, "-o", out.folder.getFullPathName(), pack.getFullPathName() });
    std::map<juce::String, juce::int64> lengths;
    for (const auto& f : out.folder.findChildFiles (juce::File::findFiles, false, "*.wav"))
        lengths[f.getFileNameWithoutExtension()] = readAudioFile (f, false).frames;
    return lengths;
}

// Turns a ReplayGain value such as "-6.54 dB" into -6.54.
double gainOf (const juce::String& text)
{
    return text.upToFirstOccurrenceOf (" dB", false, false).getDoubleValue();
}

// The picture inside METADATA_BLOCK_PICTURE: a FLAC picture block in base64.
juce::MemoryBlock pictureData (const juce::String& base64)
{
    // Returns an empty block when the text is not base64 or when the stated picture length runs
    // past the end of the decoded bytes.
    juce::MemoryOutputStream decoded;
    if (! juce::Base64::convertFromBase64 (decoded, base64))
        return {};
    const auto block = decoded.getMemoryBlock();
    const auto* b = static_cast<const uint8_t*> (block.getData());
    // Fields are big-endian 32-bit. The MIME type and the description are each a length followed
    // by that many bytes, so adding the length skips them.
    size_t at = 4; // picture type
    auto u32 = [&] {
        const uint32_t v = (uint32_t) b[at] << 24 | (uint32_t) b[at + 1] << 16 | (uint32_t) b[at + 2] << 8 | b[at + 3];
        at += 4;
        return v;
    };
    at += u32(); // MIME type
    at += u32(); // description
    at += 16;    // width, height, depth, colours
    const auto size = u32();
    if (at + size > block.getSize())
        return {};
    return juce::MemoryBlock (b + at, size);
}

// rate is passed only for flac and vorbis; opus is always rendered without -r.
struct FormatCase
{
    const char* format;
    const char* extension;
    const char* rate;
};
} // namespace

// The pack is exported once per format. The broken track must cost only its own output and an exit
// status of 1. The other three tracks, the playlist and the cover must appear with full tags,
// gains and the same length as a plain render.
TEST (AlbumExport, APackBecomesATaggedAlbumInEveryFormatAndAFailingTrackStaysContained)
{
    if (! haveTools())
        GTEST_SKIP() << "flac, opus-tools or vorbis-tools missing";
    TempFolder dir, out;
    const auto pack = albumPack (dir);
    const auto cover = coverBytes();
    // Two reference renders are needed because FLAC is exported at 44100 Hz and the Ogg formats at
    // 48000 Hz.
    const auto lengths48 = plainLengths (pack, "48000");
    const auto lengths44 = plainLengths (pack, "44100");
    // The version is the text after the program name in the --version output, and it must reappear
    // in every ENCODER tag.
    const auto version = runRender ({ "--version" }).out.fromFirstOccurrenceOf ("corvane-render ", false, false).trim();
    // Three entries, because the broken track renders nothing.
    ASSERT_EQ (lengths48.size(), 3u);

    for (const auto& c : { FormatCase { "flac", ".flac", "44100" }, FormatCase { "opus", ".opus", "48000" },
                           FormatCase { "vorbis", ".ogg", "48000" } })
    {
        SCOPED_TRACE (c.format);
        const auto root = out.file (c.format);
        juce::StringArray args { "-f", c.format, "--album", "-o", root.getFullPathName(), pack.getFullPathName() };
        // Opus gets no -r, because any rate other than 48000 is a usage error, as the last test
        // checks.
        if (juce::String (c.format) != "opus")
            args.addArray ({ "-r", c.rate });
        const auto run = runRender (args);

        // The broken track: one line, exit status 1, the others finished.
        EXPECT_EQ (run.status, 1) << run.err;
        EXPECT_TRUE (run.err.contains ("03 Broken.vgm: not a VGM file")) << run.err;
        EXPECT_TRUE (run.err.contains ("3 files rendered, 1 failed")) << run.err;

        const auto album = root.getChildFile ("Corvane Adventure (Sega Mega Drive)");
        const juce::String ext = c.extension;
        EXPECT_EQ (visibleNames (root), juce::StringArray { "Corvane Adventure (Sega Mega Drive)" });
        // No temporary file is left, hidden or not.
        EXPECT_EQ (album.findChildFiles (juce::File::findFiles, false, "*").size(), 5);
        // The expected names show the naming rules: the colon becomes an underscore, and the
        // untagged track, titled by its file name, still gets its number prefix, giving "04 04
        // Ending".
        EXPECT_EQ (visibleNames (album),
                   (juce::StringArray { "01 Opening" + ext, "02 Stage_ 1" + ext, "04 04 Ending" + ext,
                                        "Corvane Adventure (Sega Mega Drive).m3u8", "cover.png" }));
        juce::MemoryBlock written;
        album.getChildFile ("cover.png").loadFileAsData (written);
        EXPECT_EQ (written, juce::MemoryBlock (cover.data(), cover.size()));
        // The playlist names only the three written tracks. It shows "artist - title" where tags
        // exist and the bare title otherwise, with whole-number durations.
        EXPECT_EQ (album.getChildFile ("Corvane Adventure (Sega Mega Drive).m3u8").loadFileAsString(),
                   "#EXTM3U\n#EXTINF:1,Composer One - Opening\n01 Opening" + ext + "\n#EXTINF:1,Composer One - Stage: 1\n02 Stage_ 1"
                       + ext + "\n#EXTINF:0,04 Ending\n04 04 Ending" + ext + "\n");

        struct Expected
        {
            const char* file;
            const char* plain; // the track's name in a plain render
            const char* title;
            bool tagged;
        } tracks[] = { { "01 Opening", "01 Opening", "Opening", true },
                       { "02 Stage_ 1", "02 Stage: 1", "Stage: 1", true },
                       { "04 04 Ending", "04 Ending", "04 Ending", false } };
        std::vector<double> albumGains, trackGains;
        for (const auto& t : tracks)
        {
            SCOPED_TRACE (t.file);
            const auto file = album.getChildFile (t.file + ext).getFullPathName();
            const auto decoded = out.file ("decoded.wav");
            // Deleted before each decode so the length read below always comes from this track's
            // output.
            decoded.deleteFile();
            ToolRun tags, decode;
            juce::MemoryBlock picture;
            const auto format = juce::String (c.format);
            // Each format has its own tag lister and decoder. For FLAC the picture is exported to
            // a file, for Vorbis it is read from the base64 comment below, and for Opus only
            // opusinfo's description of it is available.
            if (format == "flac")
            {
                tags = runTool ({ "metaflac", "--export-tags-to=-", file });
                const auto pictureFile = out.file ("picture");
                EXPECT_EQ (runTool ({ "metaflac", "--export-picture-to=" + pictureFile.getFullPathName(), file }).status, 0);
                pictureFile.loadFileAsData (picture);
                decode = runTool ({ "flac", "-d", "-s", "-o", decoded.getFullPathName(), file });
            }
            else if (format == "opus")
            {
                tags = runTool ({ "opusinfo", file });
                decode = runTool ({ "opusdec", "--quiet", "--force-wav", file, decoded.getFullPathName() });
            }
            else
            {
                tags = runTool ({ "vorbiscomment", "-l", file });
                decode = runTool ({ "oggdec", "-Q", "-o", decoded.getFullPathName(), file });
            }
            ASSERT_EQ (tags.status, 0) << tags.out;
            ASSERT_EQ (decode.status, 0);
            auto fields = comments (tags.out);
            if (format == "vorbis")
                picture = pictureData (fields["METADATA_BLOCK_PICTURE"][0]);

            EXPECT_EQ (fields["TITLE"], juce::StringArray { t.title });
            // TRACKTOTAL counts all four playlist entries, including the track that failed.
            EXPECT_EQ (fields["TRACKTOTAL"], juce::StringArray { "4" });
            EXPECT_EQ (fields["GENRE"], juce::StringArray { "Video Game Music" });
            EXPECT_EQ (fields["ENCODER"], juce::StringArray { "Corvane " + version });
            EXPECT_EQ (fields["ALBUM"], juce::StringArray { "Corvane Adventure" });
            if (t.tagged)
            {
                EXPECT_EQ (fields["ARTIST"], juce::StringArray { "Composer One" });
                EXPECT_EQ (fields["DATE"], juce::StringArray { "1991-06-23" });
                EXPECT_EQ (fields["COMMENT"], juce::StringArray { "Sega Mega Drive, ripped by Ripper" });
            }
            else
            {
                EXPECT_EQ (fields.count ("ARTIST"), 0u);
                EXPECT_EQ (fields.count ("COMMENT"), 0u);
            }
            // The expected number is the file name's first two characters without leading zeros:
            // "04 04 Ending" gives "4".
            EXPECT_EQ (fields["TRACKNUMBER"], juce::StringArray { juce::String (t.file).substring (0, 2).trimCharactersAtStart ("0") });
            // opusinfo describes the picture instead of printing it.
            if (format == "opus")
                EXPECT_EQ (fields["METADATA_BLOCK_PICTURE"],
                           juce::StringArray { "3|image/png|Cover|40x30x24|<" + juce::String ((int) cover.size()) + " bytes of image data>" });
            else
                EXPECT_EQ (picture, juce::MemoryBlock (cover.data(), cover.size()));

            // R128 gains are Q7.8 fixed-point integers, hence the check for a bare signed whole
            // number and the division by 256. Adding 5 dB moves them onto the ReplayGain reference
            // level, so both kinds of gain go through the same comparisons after the loop.
            if (format == "opus")
            {
                EXPECT_EQ (fields.count ("REPLAYGAIN_TRACK_GAIN"), 0u);
                ASSERT_EQ (fields["R128_TRACK_GAIN"].size(), 1);
                ASSERT_EQ (fields["R128_ALBUM_GAIN"].size(), 1);
                EXPECT_TRUE (fields["R128_TRACK_GAIN"][0].containsOnly ("-0123456789"));
                trackGains.push_back (fields["R128_TRACK_GAIN"][0].getIntValue() / 256.0 + 5.0);
                albumGains.push_back (fields["R128_ALBUM_GAIN"][0].getIntValue() / 256.0 + 5.0);
            }
            else
            {
                EXPECT_EQ (fields.count ("R128_TRACK_GAIN"), 0u);
                ASSERT_EQ (fields["REPLAYGAIN_TRACK_GAIN"].size(), 1);
                ASSERT_EQ (fields["REPLAYGAIN_ALBUM_GAIN"].size(), 1);
                EXPECT_TRUE (fields["REPLAYGAIN_TRACK_GAIN"][0].endsWith (" dB"));
                // Even the quieter track must show a measurable peak, and no track peak may exceed
                // the album peak.
                const double peak = fields["REPLAYGAIN_TRACK_PEAK"][0].getDoubleValue();
                EXPECT_GT (peak, 0.01);
                EXPECT_LE (peak, fields["REPLAYGAIN_ALBUM_PEAK"][0].getDoubleValue());
                trackGains.push_back (gainOf (fields["REPLAYGAIN_TRACK_GAIN"][0]));
                albumGains.push_back (gainOf (fields["REPLAYGAIN_ALBUM_GAIN"][0]));
            }

            const auto& lengths = format == "flac" ? lengths44 : lengths48;
            // Looked up by the plain render's name, which keeps the colon that the export
            // replaces.
            EXPECT_EQ (readAudioFile (decoded, false).frames, lengths.at (t.plain));
        }
        // The first tone is 6 PSG steps (12 dB) louder than the second; the
        // album gain is one figure for the album, between the tracks' own.
        ASSERT_EQ (trackGains.size(), 3u);
        EXPECT_NEAR (trackGains[1] - trackGains[0], 12.0, 1.0);
        // The untagged third track must share the same album figure too.
        EXPECT_EQ (albumGains[0], albumGains[1]);
        EXPECT_EQ (albumGains[0], albumGains[2]);
        EXPECT_GT (albumGains[0], trackGains[0]);
        EXPECT_LT (albumGains[0], trackGains[1]);
    }

    // A second run into the same folder numbers every new file and
    // replaces nothing.
    const auto album = out.file ("flac/Corvane Adventure (Sega Mega Drive)");
    // Kept only to prove the second run leaves this file's contents untouched.
    const auto firstBytes = album.getChildFile ("01 Opening.flac").loadFileAsString();
    // The same broken track fails again, so the status is again 1.
    const auto again = runRender ({ "-f", "flac", "-r", "44100", "--album", "-o", out.file ("flac").getFullPathName(), pack.getFullPathName() });
    EXPECT_EQ (again.status, 1);
    // Each new track and the new playlist take a " (2)" suffix, no second cover appears, and the
    // new playlist points at the suffixed files.
    EXPECT_EQ (visibleNames (album),
               (juce::StringArray { "01 Opening (2).flac", "01 Opening.flac", "02 Stage_ 1 (2).flac", "02 Stage_ 1.flac",
                                    "04 04 Ending (2).flac", "04 04 Ending.flac", "Corvane Adventure (Sega Mega Drive) (2).m3u8",
                                    "Corvane Adventure (Sega Mega Drive).m3u8", "cover.png" }));
    EXPECT_EQ (album.getChildFile ("01 Opening.flac").loadFileAsString(), firstBytes);
    EXPECT_TRUE (album.getChildFile ("Corvane Adventure (Sega Mega Drive) (2).m3u8").loadFileAsString().contains ("01 Opening (2).flac"));
}

// With --japanese-tags, the album folder, the track file name and the TITLE and ARTIST tags take
// the Japanese names from the song's tags. A song without a Japanese title keeps its English one.
// No -r is given, so the default rate applies.
TEST (AlbumExport, JapaneseTagsTakeTheJapaneseNamesWhereTheSongHasThem)
{
    if (! haveTools())
        GTEST_SKIP() << "flac, opus-tools or vorbis-tools missing";
    TempFolder dir, out;
    const auto pack = albumPack (dir);
    const auto run = runRender ({ "-f", "flac", "--album", "--japanese-tags", "-o", out.folder.getFullPathName(), pack.getFullPathName() });
    EXPECT_EQ (run.status, 1) << run.err;
    const auto album = out.folder.getChildFile (juce::String::fromUTF8 ("\xe3\x82\xb3\xe3\x83\xab\xe3\x83\x90\xe3\x83\xb3 (Sega Mega Drive)"));
    // On failure, the message lists what was created, so a wrongly named folder shows up.
    ASSERT_TRUE (album.isDirectory()) << visibleNames (out.folder).joinIntoString (", ");
    const auto opening = album.getChildFile (juce::String::fromUTF8 ("01 \xe3\x82\xaa\xe3\x83\xbc\xe3\x83\x97\xe3\x83\x8b\xe3\x83\xb3\xe3\x82\xb0.flac"));
    auto fields = comments (runTool ({ "metaflac", "--export-tags-to=-", opening.getFullPathName() }).out);
    EXPECT_EQ (fields["TITLE"][0], juce::String::fromUTF8 ("\xe3\x82\xaa\xe3\x83\xbc\xe3\x83\x97\xe3\x83\x8b\xe3\x83\xb3\xe3\x82\xb0"));
    EXPECT_EQ (fields["ARTIST"][0], juce::String::fromUTF8 ("\xe4\xbd\x9c\xe6\x9b\xb2\xe8\x80\x85"));
    // No Japanese title: the English one.
    fields = comments (runTool ({ "metaflac", "--export-tags-to=-", album.getChildFile ("02 Stage_ 1.flac").getFullPathName() }).out);
    EXPECT_EQ (fields["TITLE"][0], "Stage: 1");
}

// Without --tags, a single-song FLAC export carries no comments at all. With --tags it does, and
// the folder.png beside the song is not copied into the output folder.
TEST (AlbumExport, TagsKeepTheUsualNamesAndWithoutThemFilesCarryNone)
{
    if (! haveTools())
        GTEST_SKIP() << "flac, opus-tools or vorbis-tools missing";
    TempFolder dir, plain, tagged;
    const auto song = dir.write ("song.vgm", tone (22050, 0, tagsOf ("Opening", "")));
    dir.write ("folder.png", coverBytes());

    ASSERT_EQ (runRender ({ "-f", "flac", "-o", plain.folder.getFullPathName(), song.getFullPathName() }).status, 0);
    auto fields = comments (runTool ({ "metaflac", "--export-tags-to=-", plain.file ("song.flac").getFullPathName() }).out);
    EXPECT_TRUE (fields.empty());

    ASSERT_EQ (runRender ({ "-f", "flac", "--tags", "-o", tagged.folder.getFullPathName(), song.getFullPathName() }).status, 0);
    EXPECT_EQ (visibleNames (tagged.folder), juce::StringArray { "song.flac" });
    fields = comments (runTool ({ "metaflac", "--export-tags-to=-", tagged.file ("song.flac").getFullPathName() }).out);
    EXPECT_EQ (fields["TITLE"][0], "Opening");
    EXPECT_EQ (fields["TRACKNUMBER"][0], "1");
    // With a single track the album is that track, so both gains come out equal.
    EXPECT_EQ (fields["REPLAYGAIN_TRACK_GAIN"], fields["REPLAYGAIN_ALBUM_GAIN"]); // an export of one track

    // WAV keeps its tags in a LIST/INFO chunk: INAM, the title with its
    // ending zero, padded to an even length.
    ASSERT_EQ (runRender ({ "--tags", "-o", tagged.folder.getFullPathName(), song.getFullPathName() }).status, 0);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (tagged.file ("song.wav").loadFileAsData (bytes));
    const std::string wav (static_cast<const char*> (bytes.getData()), bytes.getSize());
    EXPECT_NE (wav.find ("INFO"), std::string::npos);
    // The needle is 16 bytes: "INAM", the little-endian length 8, then "Opening" and its
    // terminating zero. The explicit length keeps the embedded zeros inside the std::string.
    EXPECT_NE (wav.find (std::string ("INAM\x08\0\0\0Opening\0", 16)), std::string::npos);
    // The added LIST chunk must not stop the WAV from reading back.
    EXPECT_TRUE (readAudioFile (tagged.file ("song.wav")).ok);
}

// Each combination must exit with status 2 and contain its own message, matched as a substring so
// the surrounding text may vary.
TEST (AlbumExport, OptionsThatTheFormatCannotHonourAreUsageErrors)
{
    TempFolder dir;
    const auto song = dir.write ("song.vgm", tone (4410, 0, tagsOf ("Opening", "")));
    struct Case
    {
        juce::StringArray args;
        const char* message;
    } cases[] = {
        { { "-f", "opus", "-r", "44100" }, "Ogg Opus is written at 48000 Hz only" },
        { { "-f", "vorbis", "-b", "24" }, "--bits applies to wav, aiff and flac only" },
        { { "-f", "opus", "--bitrate", "5" }, "invalid value '5' for --bitrate (expected kilobits per second from 6 to 510)" },
        { { "-f", "opus", "--bitrate", "511" }, "invalid value '511' for --bitrate" },
        { { "-f", "flac", "--bitrate", "128" }, "--bitrate applies to -f opus only" },
        { { "-f", "vorbis", "--quality", "11" }, "invalid value '11' for --quality (expected a whole number from 0 to 10)" },
        { { "-f", "opus", "--quality", "5" }, "--quality applies to -f vorbis only" },
        { { "--japanese-tags" }, "--japanese-tags needs --tags or --album" },
        { { "--album", "--stems" }, "--album cannot be combined with --stems" },
        { { "--tags", "--bench" }, "--tags cannot be combined with --info, --bench, --patches-at or --loudness" },
    };
    for (const auto& c : cases)
    {
        auto args = c.args;
        args.add (song.getFullPathName());
        const auto run = runRender (args);
        EXPECT_EQ (run.status, 2) << args.joinIntoString (" ");
        EXPECT_TRUE (run.err.contains (c.message)) << run.err;
    }
    // The song's folder still holds only song.vgm, so no rejected command left output beside it.
    EXPECT_EQ (dir.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}
