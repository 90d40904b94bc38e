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
    const auto previousOrder = order;
    tracks = std::move (list);
    titles.assign (tracks.size(), {});
    order = PlayOrder ((int) tracks.size(), settings.repeat, settings.shuffle);
    // Measuring starts before the first track opens, so that a list measured
    // before (in the cache) starts at its gain.
    measureList();
    if (! openFromOrder (play))
    {
        tracks = std::move (previous);
        titles = std::move (previousTitles);
        order = previousOrder;
        measureList();
        return false;
    }
    return true;
}

void AlbumController::setPlayback (const PlaybackSettings& s)
{
    settings = s.clamped();
    order.setMode (settings.repeat, settings.shuffle);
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
    order = PlayOrder (1, settings.repeat, settings.shuffle);
    gate.disarm();
    loudness.clear();
    if (changed != nullptr)
        changed();
}

const SongSource* AlbumController::currentTrack() const
{
    return tracks.empty() ? nullptr : &tracks[(size_t) order.track()];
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
    return juce::String (order.track() + 1) + "/" + juce::String (size());
}

void AlbumController::next()
{
    if (isAlbum())
        carryOut (order.next());
}

void AlbumController::previous (double secondsIntoTrack)
{
    if (! isAlbum())
        return;
    // Past its first seconds, the same track from its start.
    if (secondsIntoTrack < TrackAdvance::Timing().restartSeconds)
        carryOut (order.previous());
    else
        carryOut (PlayOrder::Step::play);
}

void AlbumController::select (int index)
{
    if (index >= 0 && index < size())
    {
        order.select (index);
        openFromOrder (true);
    }
}

void AlbumController::poll()
{
    if (isAlbum() && gate.takeEnded())
        carryOut (order.afterEnd());
}

void AlbumController::carryOut (PlayOrder::Step step)
{
    switch (step)
    {
        case PlayOrder::Step::play:
            openFromOrder (true);
            break;
        case PlayOrder::Step::stop:
            if (stopTransport != nullptr)
                stopTransport();
            openFromOrder (false);
            break;
    }
}

bool AlbumController::openFromOrder (bool play)
{
    // A track that cannot be read is passed over (the transport has said why),
    // up to the end of the pass.
    if (tracks.empty())
        return false;
    const bool fromStart = order.position() == 0;
    for (;;)
    {
        if (openTrack != nullptr && openTrack (tracks[(size_t) order.track()], play))
        {
            if (changed != nullptr)
                changed();
            return true;
        }
        if (order.position() + 1 >= order.size())
            break;
        order.next();
    }
    // Nothing from there to the end could be read: as after the last track,
    // stopped on the first one that can be.
    if (fromStart)
        return false;
    if (stopTransport != nullptr)
        stopTransport();
    order.toStartOfPass();
    return openFromOrder (false);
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
    rule.select (order.track());
    // The settings may have changed since the list was measured: then it is
    // measured afresh, and this track plays at unity until its figures are
    // known again.
    measureList();
    gate.arm (rule, song, chipRate / outputRate, loudness.gain (order.track(), settings.loudness));
}
