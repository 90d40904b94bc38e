#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// What the desktop's media controls (panel applets, media keys, lock-screen
// players) see of the player: the song playing, whether it plays, and what
// can be done with it. The app fills one in and hands it to
// MediaControls::publish whenever any of it changes.
struct MediaState
{
    enum class Status
    {
        stopped,
        paused,
        playing
    };

    Status status = Status::stopped;

    // What follows the end of a track: nothing, the same track again, or the
    // rest of the list and then its start.
    enum class Loop
    {
        none,
        track,
        playlist
    };

    Loop loop = Loop::none;
    bool shuffle = false;
    double volume = 1.0; // 0 (silent) to 1 (full level)

    // The play position is not part of the state: the controls ask the
    // target for it whenever a listener reads it (see MediaTarget::position)
    // and the app calls MediaControls::seeked when it jumps.

    // Names the current song among the songs of this session, for example its
    // place in the play queue; any text will do, it is escaped into a bus
    // object path. Empty when no song is loaded (then no song details are
    // shown). A seek request carrying another song's id is dropped as stale.
    std::string trackId;
    std::string title; // the song's name, or its file name
    std::string album; // the game
    std::vector<std::string> artists; // composers
    int64_t lengthUs = 0; // microseconds; 0 when unknown
    std::string artUrl; // file:// URL of a PNG or JPEG picture, or empty

    // What the controls may ask for; a request that is not allowed never
    // reaches the target. canPlay, canPause and canSeek describe the loaded
    // song, not the moment: a paused song can still be paused (desktops grey
    // out their buttons from these). Stop is always allowed.
    bool canGoNext = false;
    bool canGoPrevious = false;
    bool canPlay = false;
    bool canPause = false;
    bool canSeek = false;
    bool canRaise = false; // the window can be brought to the front
    bool canQuit = false; // the player can be asked to close
};

// The player as the media controls drive it. Every call arrives on the bus
// thread, one at a time, never on the app's message thread: the app passes
// commands on to its message thread (for example with
// juce::MessageManager::callAsync) and answers position() from a value the
// audio thread publishes atomically. No call arrives once the MediaControls
// that calls it has been destroyed.
class MediaTarget
{
public:
    virtual ~MediaTarget() = default;

    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void playPause() = 0;
    virtual void stop() = 0;
    virtual void next() = 0;
    virtual void previous() = 0;

    // Moves the play position by `offsetUs` microseconds (negative: back).
    // A target before the start goes to the start; one past the end of the
    // song goes on to the next song, as if next() had been called.
    virtual void seek (int64_t offsetUs) = 0;

    // Moves the play position to `positionUs` within the current song. The
    // caller has already checked that the request names the current song and
    // that the position lies between 0 and the song's length.
    virtual void setPosition (int64_t positionUs) = 0;

    // Where playback is now, in microseconds from the start of the song.
    virtual int64_t position() = 0;

    // Opens and plays a local file (a desktop's "open with" on the bus).
    virtual void openFile (const std::string& path) = 0;

    // Writes of the LoopStatus, Shuffle and Volume properties. The value is
    // already checked: a known loop status, a volume between 0 and 1. The
    // target shows what it made of them in its next published state.
    virtual void setLoop (MediaState::Loop loop) = 0;
    virtual void setShuffle (bool shuffle) = 0;
    virtual void setVolume (double volume) = 0;

    // Only called while the published state says they can be.
    virtual void raise() {}
    virtual void quit() {}
};

// Makes the player visible to the desktop's media controls: an MPRIS player
// on the user's session bus, under the name org.mpris.MediaPlayer2.corvane
// (or, when another player already holds that name, the same name followed
// by ".instance" and the process id, as the MPRIS convention asks).
//
// It owns its own bus connection and a thread that answers the bus; the
// app's threads only hand it state. Linux only.
class MediaControls
{
public:
    struct Options
    {
        // A D-Bus address; empty means the user's session bus, found from
        // DBUS_SESSION_BUS_ADDRESS or else $XDG_RUNTIME_DIR/bus.
        std::string busAddress;

        // How long connecting may take before giving up.
        int connectTimeoutMs = 3000;
    };

    // Connects and takes the bus name. Without a reachable bus it prints one
    // line on stderr and returns null: the player goes on without media
    // controls. Never throws. `target` must outlive the returned object.
    static std::unique_ptr<MediaControls> create (MediaTarget& target, const Options& options);
    static std::unique_ptr<MediaControls> create (MediaTarget& target) { return create (target, Options {}); }

    // Releases the name and closes the connection; waits for the bus thread
    // to finish any call to the target it is in.
    ~MediaControls();

    // Hands over the player's current state. The bus thread takes it in
    // shortly after and tells listeners which properties changed. Returns at
    // once; callable from any thread except the audio thread (it allocates).
    void publish (const MediaState& state);

    // Tells listeners that the play position jumped (after a seek, or when
    // the song restarts) to `positionUs`. Same threading as publish.
    void seeked (int64_t positionUs);

    // The bus name actually held.
    const std::string& busName() const;

private:
    struct Bus;
    explicit MediaControls (std::unique_ptr<Bus>);
    std::unique_ptr<Bus> bus;

    MediaControls (const MediaControls&) = delete;
    MediaControls& operator= (const MediaControls&) = delete;
};
