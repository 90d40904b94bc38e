/*
 * Writes the tags of a finished export file with TagLib, chosen by export format. FLAC, Ogg Vorbis
 * and Ogg Opus get Vorbis comments and a front-cover picture block through the shared fillXiph and
 * pictureOf, WAV gets a RIFF INFO chunk and AIFF its ID3 tag. Each writer opens the file by its
 * path, fails with a message naming the file when TagLib cannot read it, writes its fields and
 * saves. Loudness is written as ReplayGain for FLAC and Vorbis and as R128 gains for Opus.
 */
#include "Export/TagWriter.h"

#include "Export/AudioExport.h"

#include <taglib/aifffile.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/opusfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <cstring>

namespace
{
// TagLib strings are built from UTF-8 bytes in both overloads.
TagLib::String text (const juce::String& s)
{
    return TagLib::String (s.toRawUTF8(), TagLib::String::UTF8);
}

TagLib::String text (const std::string& s)
{
    return TagLib::String (s, TagLib::String::UTF8);
}

// Zero or negative gives empty text, which the writers skip; a trackTotal of 0 writes no
// TRACKTOTAL.
juce::String numberText (int n)
{
    return n > 0 ? juce::String (n) : juce::String();
}

// A PNG's size and bits per pixel from its header chunk, which players show
// and some check; other pictures keep zeros ("not known").
void describePng (const juce::MemoryBlock& bytes, TagLib::FLAC::Picture& picture)
{
    const auto* b = static_cast<const uint8_t*> (bytes.getData());
    // 29 bytes cover the 8-byte signature, the chunk length, "IHDR" and its 13 data bytes: width
    // at 16, height at 20, bit depth at 24 and colour type at 25.
    if (bytes.getSize() < 29 || std::memcmp (b, "\x89PNG\r\n\x1a\n", 8) != 0 || std::memcmp (b + 12, "IHDR", 4) != 0)
        return;
    // Reads a big-endian 32-bit value, as PNG stores its numbers.
    auto u32 = [b] (size_t at) { return (int) ((uint32_t) b[at] << 24 | (uint32_t) b[at + 1] << 16 | (uint32_t) b[at + 2] << 8 | b[at + 3]); };
    const int bitDepth = b[24];
    int samplesPerPixel = 1; // grey or palette
    switch (b[25])
    {
        case 2: samplesPerPixel = 3; break; // RGB
        case 4: samplesPerPixel = 2; break; // grey and alpha
        case 6: samplesPerPixel = 4; break; // RGBA
        default: break;
    }
    picture.setWidth (u32 (16));
    picture.setHeight (u32 (20));
    // Colour depth is bits per sample times samples per pixel: an 8-bit RGBA picture gives 8 × 4 =
    // 32, an 8-bit palette picture 8.
    picture.setColorDepth (bitDepth * samplesPerPixel);
}

// The picture as a FLAC picture block (also what METADATA_BLOCK_PICTURE
// holds, in base64). The caller owns the result.
TagLib::FLAC::Picture* pictureOf (const TrackTags& tags)
{
    // Allocated with new because addPicture takes ownership of the block in both callers.
    auto* picture = new TagLib::FLAC::Picture();
    picture->setType (TagLib::FLAC::Picture::FrontCover);
    picture->setMimeType (text (tags.pictureMimeType));
    picture->setDescription ("Cover");
    picture->setData (TagLib::ByteVector (static_cast<const char*> (tags.picture.getData()), (unsigned int) tags.picture.getSize()));
    describePng (tags.picture, *picture);
    return picture;
}

enum class Gains { none, replayGain, r128 };

void fillXiph (TagLib::Ogg::XiphComment& c, const TrackTags& tags, Gains gains)
{
    // Every field of the key is removed first, so a rewrite replaces it rather than adding a
    // second one, and an empty value leaves the key absent.
    auto set = [&c] (const char* key, const juce::String& value) {
        c.removeFields (key);
        if (value.isNotEmpty())
            c.addField (key, text (value));
    };
    set ("TITLE", tags.title);
    set ("ALBUM", tags.album);
    set ("ARTIST", tags.artist);
    set ("DATE", tags.date);
    set ("TRACKNUMBER", numberText (tags.trackNumber));
    set ("TRACKTOTAL", numberText (tags.trackTotal));
    set ("COMMENT", tags.comment);
    set ("GENRE", tags.genre);
    set ("ENCODER", tags.encoder);

    // Gains are written only where the loudness was measured; track and album are independent.
    if (gains == Gains::replayGain)
    {
        if (tags.trackLoudness)
        {
            c.addField ("REPLAYGAIN_TRACK_GAIN", text (LoudnessTags::replayGain (*tags.trackLoudness)));
            c.addField ("REPLAYGAIN_TRACK_PEAK", text (LoudnessTags::replayGainPeak (*tags.trackLoudness)));
        }
        if (tags.albumLoudness)
        {
            c.addField ("REPLAYGAIN_ALBUM_GAIN", text (LoudnessTags::replayGain (*tags.albumLoudness)));
            c.addField ("REPLAYGAIN_ALBUM_PEAK", text (LoudnessTags::replayGainPeak (*tags.albumLoudness)));
        }
    }
    else if (gains == Gains::r128)
    {
        // Relative to the stream header's output gain, which the encoder leaves at 0.
        if (tags.trackLoudness)
            c.addField ("R128_TRACK_GAIN", text (std::to_string (LoudnessTags::r128Gain (*tags.trackLoudness))));
        if (tags.albumLoudness)
            c.addField ("R128_ALBUM_GAIN", text (std::to_string (LoudnessTags::r128Gain (*tags.albumLoudness))));
    }
}

// Gives, for example, "cannot write the tags of <path>: the file could not be saved".
juce::Result failed (const juce::File& file, const char* what)
{
    return juce::Result::fail ("cannot write the tags of " + file.getFullPathName() + ": " + what);
}

template <typename OggFile>
juce::Result writeOgg (const juce::File& file, const TrackTags& tags, Gains gains)
{
    OggFile f (file.getFullPathName().toRawUTF8());
    if (! f.isValid() || f.tag() == nullptr)
        return failed (file, "not a readable Ogg file");
    fillXiph (*f.tag(), tags, gains);
    // Existing pictures go before the new one is added, so the file holds one cover at most, or
    // none when the picture is empty.
    f.tag()->removeAllPictures();
    if (! tags.picture.isEmpty())
        f.tag()->addPicture (pictureOf (tags));
    return f.save() ? juce::Result::ok() : failed (file, "the file could not be saved");
}

juce::Result writeFlac (const juce::File& file, const TrackTags& tags)
{
    TagLib::FLAC::File f (file.getFullPathName().toRawUTF8());
    if (! f.isValid())
        return failed (file, "not a readable FLAC file");
    // true makes TagLib create the comment block when the file has none.
    fillXiph (*f.xiphComment (true), tags, Gains::replayGain);
    f.removePictures();
    if (! tags.picture.isEmpty())
        f.addPicture (pictureOf (tags));
    return f.save() ? juce::Result::ok() : failed (file, "the file could not be saved");
}

juce::Result writeWav (const juce::File& file, const TrackTags& tags)
{
    TagLib::RIFF::WAV::File f (file.getFullPathName().toRawUTF8());
    if (! f.isValid())
        return failed (file, "not a readable WAV file");
    // Only non-empty values are set, so fields the file already holds stay. INFO has no
    // track-total field.
    auto* info = f.InfoTag();
    auto set = [info] (const char* id, const juce::String& value) {
        if (value.isNotEmpty())
            info->setFieldText (id, text (value));
    };
    set ("INAM", tags.title);
    set ("IPRD", tags.album);
    set ("IART", tags.artist);
    set ("ICRD", tags.date);
    set ("ITRK", numberText (tags.trackNumber));
    set ("ICMT", tags.comment);
    set ("IGNR", tags.genre);
    set ("ISFT", tags.encoder);
    // Only the INFO tag is saved, so the file gets no ID3 chunk.
    return f.save (TagLib::RIFF::WAV::File::Info) ? juce::Result::ok() : failed (file, "the file could not be saved");
}

juce::Result writeAiff (const juce::File& file, const TrackTags& tags)
{
    TagLib::RIFF::AIFF::File f (file.getFullPathName().toRawUTF8());
    if (! f.isValid() || f.tag() == nullptr)
        return failed (file, "not a readable AIFF file");
    auto* tag = f.tag();
    // Unlike the other writers, every field is set, empty ones included.
    tag->setTitle (text (tags.title));
    tag->setAlbum (text (tags.album));
    tag->setArtist (text (tags.artist));
    // The year is the date's first four characters, so "1994-03-12" gives 1994; text that is not a
    // number gives 0, and negatives are raised to 0.
    tag->setYear ((unsigned int) juce::jmax (0, tags.date.substring (0, 4).getIntValue()));
    tag->setTrack ((unsigned int) juce::jmax (0, tags.trackNumber));
    tag->setComment (text (tags.comment));
    tag->setGenre (text (tags.genre));
    return f.save() ? juce::Result::ok() : failed (file, "the file could not be saved");
}
} // namespace

// Any other format value fails without opening the file.
juce::Result writeTrackTags (const juce::File& file, int format, const TrackTags& tags)
{
    switch (format)
    {
        case AudioExportOptions::flac: return writeFlac (file, tags);
        case AudioExportOptions::vorbis: return writeOgg<TagLib::Ogg::Vorbis::File> (file, tags, Gains::replayGain);
        case AudioExportOptions::opus: return writeOgg<TagLib::Ogg::Opus::File> (file, tags, Gains::r128);
        case AudioExportOptions::wav: return writeWav (file, tags);
        case AudioExportOptions::aiff: return writeAiff (file, tags);
        default: return failed (file, "unknown format");
    }
}
