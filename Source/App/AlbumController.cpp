#include "App/AlbumController.h"

#include "VGM/VGMFile.h"

juce::String songTitle (const VGMFile& song, const juce::String& fileName)
{
    const bool tagged = song.gd3State == VGMFile::GD3State::ok && song.trackInfo != nullptr;
    return tagged && song.trackInfo->trackName.isNotEmpty() ? song.trackInfo->trackName : fileName;
}

bool AlbumController::setTracks (std::vector<SongSource> list, bool play)
{
    if (list.empty())
        return false;
    auto previous = std::move (tracks);
    auto previousTitles = std::move (titles);
    const auto previousAdvance = advance;
    tracks = std::move (list);
    titles.assign (tracks.size(), {});
    advance = TrackAdvance ((int) tracks.size(), 1.0);
    advance.select (0);
    // Measuring starts before the first track opens, so that a list measured
    // before (in the cache) starts at its gain.
    measureList();
    if (! openFrom (0, play))
    {
        tracks = std::move (previous);
        titles = std::move (previousTitles);
        advance = previousAdvance;
        measureList();
        return false;
    }
    return true;
}

void AlbumController::setPlayback (const PlaybackSettings& s)
{
    settings = s.clamped();
    measureList();
}

void AlbumController::measureList()
{
    if (! isAlbum() || settings.loudness == LoudnessMode::off)
    {
        loudness.clear();
        return;
    }
    loudness.request (tracks, soundSettings != nullptr ? soundSettings() : EmulationSettings(), settings);
}

void AlbumController::setSingle (const SongSource& song)
{
    tracks = { song };
    titles.assign (1, {});
    advance = TrackAdvance (1, 1.0);
    gate.disarm();
    loudness.clear();
    if (changed != nullptr)
        changed();
}

const SongSource* AlbumController::currentTrack() const
{
    return tracks.empty() ? nullptr : &tracks[(size_t) advance.track()];
}

juce::String AlbumController::titleOf (int index)
{
    if (index < 0 || index >= size())
        return {};
    auto& title = titles[(size_t) index];
    if (title.isEmpty())
    {
        // Any chip rate will do for reading the tags.
        const auto& track = tracks[(size_t) index];
        const auto loaded = track.load (44100.0, 1.0);
        title = loaded.ok() ? songTitle (*loaded.stream->file, track.displayName()) : track.displayName();
    }
    return title;
}

juce::String AlbumController::positionText() const
{
    if (! isAlbum())
        return {};
    return juce::String (advance.track() + 1) + "/" + juce::String (size());
}

void AlbumController::next()
{
    if (isAlbum())
        carryOut (advance.next());
}

void AlbumController::previous (double secondsIntoTrack)
{
    if (isAlbum())
        carryOut (advance.previous (secondsIntoTrack));
}

void AlbumController::select (int index)
{
    if (index >= 0 && index < size())
    {
        if (isAlbum())
            carryOut (advance.select (index));
        else
            openFrom (index, true);
    }
}

void AlbumController::poll()
{
    if (isAlbum() && gate.takeEnded())
        next();
}

void AlbumController::carryOut (TrackAdvance::Action action)
{
    switch (action)
    {
        case TrackAdvance::Action::startTrack:
            openFrom (advance.track(), true);
            break;
        case TrackAdvance::Action::stop:
            if (stopTransport != nullptr)
                stopTransport();
            openFrom (advance.track(), false);
            break;
        case TrackAdvance::Action::none:
            break;
    }
}

bool AlbumController::openFrom (int index, bool play)
{
    // A track that cannot be read is passed over (the panel has said why).
    for (int i = index; i < size(); ++i)
    {
        advance.select (i);
        if (openTrack != nullptr && openTrack (tracks[(size_t) i], play))
        {
            if (changed != nullptr)
                changed();
            return true;
        }
    }
    // Nothing from there to the end could be read: as after the last track,
    // stopped on the first one that can be.
    if (index == 0)
        return false;
    if (stopTransport != nullptr)
        stopTransport();
    return openFrom (0, false);
}

void AlbumController::songStarted (const void* song, double chipRate, double outputRate)
{
    if (! isAlbum())
    {
        gate.disarm();
        return;
    }
    // The rule the audio thread follows for this track: the list's machine
    // at the track's start, counting cycles at the song's chip rate.
    TrackAdvance::Timing timing;
    timing.loopsBeforeFade = (uint32_t) settings.loops;
    timing.fadeSeconds = settings.fadeSeconds;
    timing.silenceSeconds = settings.pauseSeconds;
    TrackAdvance rule ((int) tracks.size(), chipRate, timing);
    rule.select (advance.track());
    // The settings may have changed since the list was measured: then it is
    // measured afresh, and this track plays at unity until its figures are
    // known again.
    measureList();
    gate.arm (rule, song, chipRate / outputRate, loudness.gain (advance.track(), settings.loudness));
}
