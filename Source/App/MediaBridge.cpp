#include "App/MediaBridge.h"

#include "App/AlbumController.h"
#include "Engine/PlayerControl.h"
#include "Library/CoverArt.h"
#include "App/MainComponent.h"

#include <cmath>
#include <limits>

namespace
{
constexpr int positionIntervalMs = 200;

int64_t toMicroseconds (double seconds)
{
    return std::isfinite (seconds) ? (int64_t) std::llround (seconds * 1.0e6) : 0;
}
} // namespace

MediaBridge::MediaBridge (MainContentComponent& p) : panel (&p)
{
    controls = MediaControls::create (*this);
    if (controls == nullptr)
        return;
    p.onStateChanged = [this] { publish(); };
    p.onSeeked = [this] (double seconds) {
        positionUs = toMicroseconds (seconds);
        controls->seeked (positionUs);
    };
    publish();
}

MediaBridge::~MediaBridge()
{
    stopTimer();
    if (auto* p = panel.getComponent())
    {
        p->onStateChanged = nullptr;
        p->onSeeked = nullptr;
    }
    // Waits for a request the bus thread is passing on; none comes after.
    controls.reset();
    for (const auto& picture : extractedCovers)
        picture.deleteFile();
}

MediaState MediaBridge::currentState()
{
    MediaState state;
    auto* p = panel.getComponent();
    if (p == nullptr)
        return state;
    const auto& playback = p->album.playback();
    state.loop = playback.repeat == Repeat::track  ? MediaState::Loop::track
                 : playback.repeat == Repeat::list ? MediaState::Loop::playlist
                                                   : MediaState::Loop::none;
    state.shuffle = playback.shuffle;
    // The knob's 0 to 1 is the desktop's volume as it stands.
    state.volume = p->volume();
    const PlayerControl& player = p->player;
    if (player.song() == nullptr || player.song()->file == nullptr)
        return state;

    state.status = ! player.isPlaying() ? MediaState::Status::stopped
                   : player.isPaused()  ? MediaState::Status::paused
                                     : MediaState::Status::playing;
    const auto& song = *player.song();
    const VGMInfo noTags;
    const auto& tags = song.file->trackInfo != nullptr ? *song.file->trackInfo : noTags;
    const auto* track = p->album.currentTrack();
    const auto identity = track != nullptr ? track->identity() : song.file->file.getFullPathName();

    state.trackId = (juce::String (p->album.currentIndex() + 1) + ":" + identity).toStdString();
    state.title = songTitle (*song.file, track != nullptr ? track->displayName() : song.file->file.getFileName()).toStdString();
    state.album = tags.gameName.toStdString();
    if (tags.author.isNotEmpty())
        state.artists = { tags.author.toStdString() };
    state.lengthUs = toMicroseconds (song.duration);
    state.artUrl = coverUrlFor (identity).toStdString();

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
    lengthUs = state.lengthUs;
    if (auto* p = panel.getComponent())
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
    if (trackIdentity == coverTrack)
        return coverUrl;
    coverTrack = trackIdentity;
    coverUrl = {};
    auto* p = panel.getComponent();
    const auto* track = p != nullptr ? p->album.currentTrack() : nullptr;
    if (track == nullptr)
        return coverUrl;
    const auto picture = CoverArt::find (*track).toFile (true);
    if (! picture.existsAsFile())
        return coverUrl;
    if (track->isPackEntry())
        extractedCovers.addIfNotAlreadyThere (picture);
    coverUrl = juce::URL (picture).toString (false);
    return coverUrl;
}

void MediaBridge::timerCallback()
{
    if (auto* p = panel.getComponent())
        positionUs = toMicroseconds (p->songPosition());
}

void MediaBridge::onPanel (std::function<void (MainContentComponent&)> action)
{
    juce::Component::SafePointer<MainContentComponent> target = panel;
    juce::MessageManager::callAsync ([target, action = std::move (action)] {
        if (auto* p = target.getComponent())
            action (*p);
    });
}

void MediaBridge::play()
{
    // Play also resumes a paused song.
    onPanel ([] (MainContentComponent& p) { p.play(); });
}

void MediaBridge::pause()
{
    onPanel ([] (MainContentComponent& p) { p.setPaused (true); });
}

void MediaBridge::playPause()
{
    onPanel ([] (MainContentComponent& p) {
        if (p.player.isPlaying() && ! p.isPaused())
            p.setPaused (true);
        else
            p.play();
    });
}

void MediaBridge::stop()
{
    onPanel ([] (MainContentComponent& p) { p.stop(); });
}

void MediaBridge::next()
{
    onPanel ([] (MainContentComponent& p) { p.nextTrack(); });
}

void MediaBridge::previous()
{
    onPanel ([] (MainContentComponent& p) { p.previousTrack(); });
}

void MediaBridge::seek (int64_t offsetUs)
{
    // Saturates: a client may send any offset, up to the largest 64-bit
    // value, and an overflow would wrap to a position before the start.
    int64_t target = 0;
    if (__builtin_add_overflow (positionUs.load(), offsetUs, &target))
        target = offsetUs > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    if (target > lengthUs.load())
    {
        next();
        return;
    }
    setPosition (std::max<int64_t> (target, 0));
}

void MediaBridge::setPosition (int64_t us)
{
    onPanel ([us] (MainContentComponent& p) { p.seekTo ((double) us / 1.0e6); });
}

int64_t MediaBridge::position()
{
    return positionUs.load();
}

void MediaBridge::openFile (const std::string& path)
{
    const auto file = juce::File (juce::String::fromUTF8 (path.c_str()));
    onPanel ([file] (MainContentComponent& p) { p.openItems ({ file }, true); });
}

void MediaBridge::setLoop (MediaState::Loop loop)
{
    onPanel ([loop] (MainContentComponent& p) {
        auto settings = p.album.playback();
        settings.repeat = loop == MediaState::Loop::track      ? Repeat::track
                          : loop == MediaState::Loop::playlist ? Repeat::list
                                                               : Repeat::off;
        p.setPlayback (settings);
    });
}

void MediaBridge::setShuffle (bool shuffle)
{
    onPanel ([shuffle] (MainContentComponent& p) {
        auto settings = p.album.playback();
        settings.shuffle = shuffle;
        p.setPlayback (settings);
    });
}

void MediaBridge::setVolume (double volume)
{
    onPanel ([volume] (MainContentComponent& p) { p.setVolume (volume); });
}

void MediaBridge::raise()
{
    onPanel ([] (MainContentComponent& p) {
        if (auto* window = p.getTopLevelComponent())
            window->toFront (true);
    });
}

void MediaBridge::quit()
{
    juce::MessageManager::callAsync ([] {
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
    });
}
