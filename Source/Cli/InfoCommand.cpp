/*
 * Builds the JSON line for the info command: it loads a song, then writes fields from its stream
 * timing, its file header and its GD3 tag info as one object in a fixed key order. When loading
 * fails it returns the load error text with a false flag instead.
 */
#include "InfoCommand.h"

#include "Json.h"
#include "VGM/VGMLoader.h"

namespace
{
const char* gd3Text (VGMFile::GD3State s)
{
    switch (s)
    {
        case VGMFile::GD3State::ok: return "ok";
        case VGMFile::GD3State::invalid: return "invalid";
        case VGMFile::GD3State::missing: break;
    }
    // The missing case and any value outside the enum both give "missing".
    return "missing";
}
} // namespace

InfoLine describeSong (const SongSource& song)
{
    // Timing is reported at the default chip rate and the file's own tempo.
    auto loaded = song.load (53266.0, 1.0);
    if (! loaded.ok())
        return { false, loaded.error.toStdString() };

    const VGMStream& s = *loaded.stream;
    const VGMFile& f = *s.file;
    const VGMInfo& i = *f.trackInfo;
    // These give bare JSON literals; text goes through Json::quote and timing values through
    // Json::number.
    auto b = [] (bool v) { return std::string (v ? "true" : "false"); };
    auto u = [] (uint64_t v) { return std::to_string (v); };

    std::string j = "{";
    j += "\"path\":" + Json::quote (song.identity());
    j += ",\"version\":" + Json::quote (i.versionText);
    j += ",\"totalSamples\":" + u (i.totalSamples);
    j += ",\"durationText\":" + Json::quote (i.durationText);
    j += ",\"hasLoop\":" + b (i.hasLoop);
    j += ",\"loopSamples\":" + u (i.loopSamples);
    j += ",\"introDuration\":" + Json::number (s.introDuration);
    j += ",\"loopDuration\":" + Json::number (s.loopDuration);
    j += ",\"duration\":" + Json::number (s.duration);
    j += ",\"dataOffset\":" + u (f.dataOffset);
    j += ",\"eventCount\":" + u (s.eventCount);
    j += ",\"loopIndex\":" + u (s.loopIndex);
    j += ",\"trackName\":" + Json::quote (i.trackName);
    j += ",\"gameName\":" + Json::quote (i.gameName);
    j += ",\"systemName\":" + Json::quote (i.systemName);
    j += ",\"author\":" + Json::quote (i.author);
    j += ",\"releaseDate\":" + Json::quote (i.releaseDate);
    j += ",\"convertedBy\":" + Json::quote (i.convertedBy);
    j += ",\"notes\":" + Json::quote (i.notes);
    j += ",\"gd3\":" + Json::quote (gd3Text (f.gd3State));
    j += ",\"chipsNotPlayed\":[";
    // A comma goes before every element but the first, so an empty list gives [].
    for (int c = 0; c < i.chipsNotPlayed.size(); ++c)
        j += (c > 0 ? "," : "") + Json::quote (i.chipsNotPlayed[c]);
    j += "]";
    j += "}";
    // The third field is true only for an invalid GD3 tag, not for a missing one.
    return { true, j, f.gd3State == VGMFile::GD3State::invalid };
}
