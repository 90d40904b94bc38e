#pragma once

#include "App/LoudnessScanner.h"
#include "App/TrackEndGate.h"
#include "Library/PlaybackSettings.h"
#include "Library/PlayOrder.h"
#include "Library/SongSource.h"
#include "Library/TrackAdvance.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <vector>

class VGMFile;

// A song's name for lists and the desktop: the title from its tags, or
// `fileName` when it has no tag block or no title in it.
juce::String songTitle (const VGMFile& song, const juce::String& fileName);

// The list of tracks the player works through, and where it stands in it:
// several songs, a folder, a playlist or a pack opened together. The
// message thread moves through the list (next, previous, a chosen track, the
// automatic advance at a track's end) and opens each track through the
// transport's own open path; the audio thread ends each track through `gate`.
// A song opened alone is a list of one: no advance, nothing to skip to, and
// the player's own rules for a single song apply.
//
// Message thread only, except `gate`'s audio side.
class AlbumController
{
public:
    // Opens a track as the current song, playing it when asked; false when
    // it cannot be read (the transport has said why).
    std::function<bool (const SongSource&, bool play)> openTrack;
    // Stops the transport (after the last track).
    std::function<void()> stopTransport;
    // The list or the current track changed.
    std::function<void()> changed;
    // The emulation settings the player sounds with now (for measuring the
    // list's loudness); without it, the defaults.
    std::function<EmulationSettings()> soundSettings;

    // Makes `list` the list and opens the first track of its play order (list
    // order, or a shuffled one) that can be read,
    // playing it when asked. An empty list changes nothing and returns false.
    bool setTracks (std::vector<SongSource> list, bool play);

    // A song opened alone: the list is that song.
    void setSingle (const SongSource& song);

    bool isAlbum() const { return tracks.size() > 1; }
    int size() const { return (int) tracks.size(); }
    // The current track's place in the list, from 0; -1 without a list.
    int currentIndex() const { return tracks.empty() ? -1 : order.track(); }
    const std::vector<SongSource>& list() const { return tracks; }
    const SongSource* currentTrack() const;

    // A track's name for lists and the desktop: the title from its tags, or
    // its file name when it has none (or cannot be read). Read once, when
    // first asked for.
    juce::String titleOf (int index);

    // "3/17": the current track's place and the list's length; empty for a
    // song opened alone.
    juce::String positionText() const;

    // The next track of the play order (after the last: stop on the first,
    // or with repeat list the first again); the previous one within the first
    // three seconds of a track, otherwise the same one from its start; a
    // chosen one. Each plays what it opens.
    void next();
    void previous (double secondsIntoTrack);
    void select (int index);

    // The refresh timer's call: when the gate says the track is over, goes
    // on to what the play order says follows it (the next track, the same
    // one again with repeat track, or a stop after the last).
    void poll();

    // The current track's song has just become the player's song, or was
    // rewound or moved: its end is counted afresh from here. `song` names the
    // song object the audio thread renders, `chipRate` its chip cycles a
    // second and `outputRate` the device's samples a second.
    void songStarted (const void* song, double chipRate, double outputRate);

    // How the list is played: where each track ends, what follows it, how
    // loud. A change of the track's end takes effect from the next track
    // that starts; repeat and shuffle at once, the current track playing on.
    //
    // With loudness matching on, a list's tracks are measured in the
    // background (see LoudnessScanner) from the moment the list opens or
    // the matching is switched on; each track starts at the gain its figures
    // give, or at unity while they are not known yet. A song opened alone is
    // played as it is: it has no end to measure to, and nothing to match.
    void setPlayback (const PlaybackSettings& s);
    const PlaybackSettings& playback() const { return settings; }

    TrackEndGate gate;
    LoudnessScanner loudness;

private:
    // Starts measuring the list when loudness matching wants it.
    void measureList();

    void carryOut (PlayOrder::Step step);
    // Opens the order's current track, or the first one after it in this
    // pass that can be read; when none can, stops on the first track of the
    // pass that can.
    bool openFromOrder (bool play);

    std::vector<SongSource> tracks;
    std::vector<juce::String> titles; // empty until read
    PlaybackSettings settings;
    PlayOrder order;
};
