/*
 * Connects a transport object to desktop media controls in both directions. The constructor
 * creates the controls, hooks the transport's change and seek callbacks and publishes a first
 * state. Each publish builds a MediaState, stores the song length and position in atomics, and
 * runs a 200 ms timer only while the song plays. Requests from the controls go through
 * onTransport, which posts them to the message thread and drops them if the transport is gone.
 * position() and seek() read only the atomics.
 */
#include "App/MediaBridge.h"

#include "App/AlbumController.h"
#include "Engine/PlayerControl.h"
#include "Library/CoverArt.h"

#include <cmath>
#include <limits>

namespace
{
// At 200 ms the position the controls read lags the song by at most a fifth of a second while it
// plays.
constexpr int positionIntervalMs = 200;

int64_t toMicroseconds (double seconds)
{
    // Rounds to the nearest microsecond, so 1.5 s gives 1500000. NaN or infinity gives 0.
    return std::isfinite (seconds) ? (int64_t) std::llround (seconds * 1.0e6) : 0;
}
} // namespace

MediaBridge::MediaBridge (Transport& t, std::function<void()> raise) : transport (&t), raiseWindow (std::move (raise))
{
    controls = MediaControls::create (*this);
    // With no controls the transport callbacks are never hooked, so publish() returns at once and
    // the bridge stays inert.
    if (controls == nullptr)
        return;
    t.onStateChanged = [this] { publish(); };
    t.onSeeked = [this] (double seconds) {
        // A seek is stored and reported at once, because the timer may be stopped while paused and
        // would not pick it up.
        positionUs = toMicroseconds (seconds);
        controls->seeked (positionUs);
    };
    publish();
}

MediaBridge::~MediaBridge()
{
    // Stopped first so no timer callback reads the transport while the bridge is being torn down.
    stopTimer();
    if (auto* p = transport.get())
    {
        // The callbacks capture this, so they are cleared before the bridge goes.
        p->onStateChanged = nullptr;
        p->onSeeked = nullptr;
    }
    // Waits for a request the bus thread is passing on; none comes after.
    controls.reset();
    // Only the pictures coverUrlFor took out of packs are recorded here, so only those are
    // deleted.
    for (const auto& picture : extractedCovers)
        picture.deleteFile();
}

MediaState MediaBridge::currentState()
{
    MediaState state;
    auto* p = transport.get();
    if (p == nullptr)
        return state;
    const auto& playback = p->playback();
    state.loop = playback.repeat == Repeat::track  ? MediaState::Loop::track
                 : playback.repeat == Repeat::list ? MediaState::Loop::playlist
                                                   : MediaState::Loop::none;
    state.shuffle = playback.shuffle;
    // The volume's 0 to 1 is the desktop's volume as it stands.
    state.volume = p->volume();
    const PlayerControl& player = p->player;
    // Without a song or file, the loop, shuffle and volume are still filled; the track fields stay
    // empty.
    if (player.song() == nullptr || player.song()->file == nullptr)
        return state;

    state.status = ! player.isPlaying() ? MediaState::Status::stopped
                   : player.isPaused()  ? MediaState::Status::paused
                                     : MediaState::Status::playing;
    const auto& song = *player.song();
    // Stands in for a file without tags, so the album and artist come out empty.
    const VGMInfo noTags;
    const auto& tags = song.file->trackInfo != nullptr ? *song.file->trackInfo : noTags;
    const auto* track = p->album.currentTrack();
    // The album track's identity when there is one, else the file's full path.
    const auto identity = track != nullptr ? track->identity() : song.file->file.getFullPathName();

    // The one-based list index leads, so index 2 with identity "x" gives "3:x" and one file at two
    // places in the list gets two ids.
    state.trackId = (juce::String (p->album.currentIndex() + 1) + ":" + identity).toStdString();
    state.title = songTitle (*song.file, track != nullptr ? track->displayName() : song.file->file.getFileName()).toStdString();
    state.album = tags.gameName.toStdString();
    if (tags.author.isNotEmpty())
        state.artists = { tags.author.toStdString() };
    state.lengthUs = toMicroseconds (song.duration);
    state.artUrl = coverUrlFor (identity).toStdString();

    // Next and previous are offered only when the transport holds an album.
    state.canGoNext = state.canGoPrevious = p->album.isAlbum();
    state.canPlay = state.canPause = state.canSeek = true;
    state.canRaise = state.canQuit = true;
    return state;
}

void MediaBridge::publish()
{
    if (controls == nullptr)
        return;
    const auto state = currentState();
    // Kept in an atomic for seek(), which compares against it off the message thread.
    lengthUs = state.lengthUs;
    if (auto* p = transport.get())
        positionUs = toMicroseconds (p->songPosition());
    // The position moves only while the song plays; paused or stopped it is
    // the one just taken (a seek reports its own), so nothing is polled.
    if (state.status == MediaState::Status::playing)
    {
        if (! isTimerRunning())
            startTimer (positionIntervalMs);
    }
    else
    {
        stopTimer();
    }
    controls->publish (state);
}

juce::String MediaBridge::coverUrlFor (const juce::String& trackIdentity)
{
    // A hit also returns a cached empty URL, so a track without a picture is not searched again on
    // each publish.
    if (trackIdentity == coverTrack)
        return coverUrl;
    // Set before the lookup, so a failed lookup is cached as well.
    coverTrack = trackIdentity;
    coverUrl = {};
    auto* p = transport.get();
    const auto* track = p != nullptr ? p->album.currentTrack() : nullptr;
    if (track == nullptr)
        return coverUrl;
    const auto picture = CoverArt::find (*track).toFile (true);
    if (! picture.existsAsFile())
        return coverUrl;
    // Only pictures taken from pack entries are recorded for deletion in the destructor.
    if (track->isPackEntry())
        extractedCovers.addIfNotAlreadyThere (picture);
    coverUrl = juce::URL (picture).toString (false);
    return coverUrl;
}

void MediaBridge::timerCallback()
{
    // Only the atomic changes; nothing is published, and the controls read it through position().
    if (auto* p = transport.get())
        positionUs = toMicroseconds (p->songPosition());
}

void MediaBridge::onTransport (std::function<void (Transport&)> action)
{
    // The weak copy lets the posted call find the transport gone and skip the action.
    juce::WeakReference<Transport> target = transport;
    juce::MessageManager::callAsync ([target, action = std::move (action)] {
        if (auto* t = target.get())
            action (*t);
    });
}

void MediaBridge::play()
{
    // Play also resumes a paused song.
    onTransport ([] (Transport& p) { p.play(); });
}

void MediaBridge::pause()
{
    onTransport ([] (Transport& p) { p.setPaused (true); });
}

void MediaBridge::playPause()
{
    onTransport ([] (Transport& t) { t.playPause(); });
}

void MediaBridge::stop()
{
    onTransport ([] (Transport& p) { p.stop(); });
}

void MediaBridge::next()
{
    onTransport ([] (Transport& p) { p.nextTrack(); });
}

void MediaBridge::previous()
{
    onTransport ([] (Transport& p) { p.previousTrack(); });
}

void MediaBridge::seek (int64_t offsetUs)
{
    // Saturates: a client may send any offset, up to the largest 64-bit
    // value, and an overflow would wrap to a position before the start.
    int64_t target = 0;
    // For example, a position of 10000000 and an offset of 5000000 give 15000000.
    if (__builtin_add_overflow (positionUs.load(), offsetUs, &target))
        target = offsetUs > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    // A target past the song's end moves to the next track instead of seeking.
    if (target > lengthUs.load())
    {
        next();
        return;
    }
    // A target before the start is clamped to 0.
    setPosition (std::max<int64_t> (target, 0));
}

void MediaBridge::setPosition (int64_t us)
{
    // Converts microseconds to the seconds seekTo takes: 2500000 becomes 2.5.
    onTransport ([us] (Transport& p) { p.seekTo ((double) us / 1.0e6); });
}

int64_t MediaBridge::position()
{
    return positionUs.load();
}

void MediaBridge::openFile (const std::string& path)
{
    const auto file = juce::File (juce::String::fromUTF8 (path.c_str()));
    onTransport ([file] (Transport& p) { p.openItems ({ file }, true); });
}

void MediaBridge::setLoop (MediaState::Loop loop)
{
    onTransport ([loop] (Transport& p) {
        // Copies the whole playback settings and changes one field, so the other fields are kept.
        auto settings = p.playback();
        settings.repeat = loop == MediaState::Loop::track      ? Repeat::track
                          : loop == MediaState::Loop::playlist ? Repeat::list
                                                               : Repeat::off;
        p.setPlayback (settings);
    });
}

void MediaBridge::setShuffle (bool shuffle)
{
    onTransport ([shuffle] (Transport& p) {
        auto settings = p.playback();
        settings.shuffle = shuffle;
        p.setPlayback (settings);
    });
}

void MediaBridge::setVolume (double volume)
{
    onTransport ([volume] (Transport& p) { p.setVolume (volume); });
}

void MediaBridge::raise()
{
    // The window is the application's: it says how to bring it forward.
    juce::WeakReference<Transport> target = transport;
    // Skipped when the transport is gone or no raise function was given.
    juce::MessageManager::callAsync ([target, raise = raiseWindow] {
        if (target.get() != nullptr && raise != nullptr)
            raise();
    });
}

void MediaBridge::quit()
{
    // Quitting does not need the transport, only the running application instance.
    juce::MessageManager::callAsync ([] {
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
    });
}
