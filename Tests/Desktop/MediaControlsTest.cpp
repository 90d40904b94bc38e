/*
 * Drives one MediaControls instance on the session bus through a separate BusClient, as a desktop
 * applet would. It checks the MPRIS properties, change signals and commands against a FakeTarget
 * that records what reached the player. The fixture creates the controls under whatever bus name
 * they obtain, aims a client at it, and skips when there is no session bus. Because publish()
 * returns before the bus shows the change, tests follow it with a property read whose reply
 * arrives only after the change and its signals. printed renders values in GVariant text form, so
 * tables can list expected values as strings.
 */
#include "BusClient.h"
#include "FakeTarget.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <set>
#include <thread>
#include <vector>

namespace
{
using Mpris::playerInterface;
using Mpris::rootInterface;

// A fully described song with every ability on. Tests change one field of it so that exactly that
// difference shows, e.g. lengthUs 83'500'000 reads back as mpris:length "int64 83500000".
MediaState playingSong()
{
    MediaState state;
    state.status = MediaState::Status::playing;
    state.trackId = "1";
    state.title = "Opening Theme";
    state.album = "Test Game";
    state.artists = { "First Composer", "Second Composer" };
    state.lengthUs = 83'500'000;
    state.artUrl = "file:///tmp/cover.png";
    state.canGoNext = state.canGoPrevious = state.canPlay = state.canPause = state.canSeek = true;
    return state;
}

// The printed form of a value ("'Corvane'", "['file']", "int64 5"), so a
// table can say what it expects.
std::string printed (const Mpris::Variant& value)
{
    // A missing key or a failed read prints as "(absent)", so tables can expect absence.
    if (value == nullptr)
        return "(absent)";
    // TRUE adds type annotations where the text alone would be ambiguous, giving forms such as
    // "int64 5" or "@a{sv} {}".
    gchar* text = g_variant_print (value.get(), TRUE);
    std::string result = text;
    g_free (text);
    return result;
}

Mpris::Variant entry (const Mpris::Variant& map, const char* key)
{
    // Looks up one key of an a{sv} dictionary; a missing key gives null.
    return Mpris::Variant (g_variant_lookup_value (map.get(), key, nullptr));
}

// Collects the keys of a PropertiesChanged signal's second argument, the a{sv} of changed values;
// names listed only in the third argument are not included.
std::set<std::string> changedNames (const BusClient::Signal& signal)
{
    std::set<std::string> names;
    Mpris::Variant changed (g_variant_get_child_value (signal.arguments.get(), 1));
    GVariantIter iter;
    g_variant_iter_init (&iter, changed.get());
    const gchar* name = nullptr;
    GVariant* value = nullptr;
    // &s borrows each key from changed, which outlives the loop; each value comes with its own
    // reference, which is released at once.
    while (g_variant_iter_next (&iter, "{&sv}", &name, &value))
    {
        names.insert (name);
        g_variant_unref (value);
    }
    return names;
}

class MediaControlsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // GTEST_SKIP or a failed ASSERT in SetUp ends the test before its body runs.
        if (! BusClient::sessionBusPresent())
            GTEST_SKIP() << "no session bus; ctest runs these under dbus-run-session";
        controls = MediaControls::create (target);
        ASSERT_NE (controls, nullptr);
        // The client targets whichever name the controls obtained, so the fixture works even when
        // another player holds the well-known name.
        client = std::make_unique<BusClient> (controls->busName());
        ASSERT_TRUE (client->connected());
    }

    // Publishes and waits until the player has taken the state in: a
    // property read is answered only after every earlier publish.
    void publishAndSettle (const MediaState& state)
    {
        controls->publish (state);
        // The reply is discarded: only the round trip matters, and PlaybackStatus is simply a
        // cheap property to ask for.
        client->get (playerInterface, "PlaybackStatus");
    }

    // Reads the whole Metadata property each time, so it reflects the state after the latest
    // settle.
    std::string metadataText (const char* key) { return printed (entry (client->get (playerInterface, "Metadata"), key)); }

    // Declared first and so destroyed last: it outlives both the controls and the client.
    FakeTarget target;
    std::unique_ptr<MediaControls> controls;
    // Destroyed first, so the client's connection closes while the player is still on the bus.
    std::unique_ptr<BusClient> client;
};

TEST_F (MediaControlsTest, RootInterfaceDescribesThePlayer)
{
    const struct
    {
        const char* property;
        const char* value;
    } cases[] = {
        { "Identity", "'Corvane'" },
        { "DesktopEntry", "'org.corvane.Corvane'" },
        { "HasTrackList", "false" },
        { "CanQuit", "false" },
        { "CanRaise", "false" },
        { "SupportedUriSchemes", "['file']" },
        { "SupportedMimeTypes", "['audio/x-vgm', 'audio/x-vgz']" },
    };
    // Each row reads one root property and compares its printed form.
    for (const auto& c : cases)
        EXPECT_EQ (printed (client->get (rootInterface, c.property)), c.value) << c.property;
}

TEST_F (MediaControlsTest, BeforeAnythingIsPublishedNothingPlaysAndNothingCanBeDone)
{
    const struct
    {
        const char* property;
        const char* value;
    } cases[] = {
        { "PlaybackStatus", "'Stopped'" },
        { "Metadata", "@a{sv} {}" },
        { "CanGoNext", "false" },
        { "CanGoPrevious", "false" },
        { "CanPlay", "false" },
        { "CanPause", "false" },
        { "CanSeek", "false" },
        { "CanControl", "true" },
        { "Rate", "1.0" },
        { "MinimumRate", "1.0" },
        { "MaximumRate", "1.0" },
        { "Volume", "1.0" },
        { "LoopStatus", "'None'" },
        { "Shuffle", "false" },
    };
    // An empty dictionary prints as "@a{sv} {}" because g_variant_print adds the type when it
    // cannot be inferred from the contents.
    for (const auto& c : cases)
        EXPECT_EQ (printed (client->get (playerInterface, c.property)), c.value) << c.property;
}

TEST_F (MediaControlsTest, PublishedSongShowsInStatusMetadataAndAbilities)
{
    publishAndSettle (playingSong());

    EXPECT_EQ (client->getString (playerInterface, "PlaybackStatus"), "Playing");
    EXPECT_EQ (metadataText ("mpris:trackid"), "objectpath '/org/corvane/track/1'");
    EXPECT_EQ (metadataText ("xesam:title"), "'Opening Theme'");
    EXPECT_EQ (metadataText ("xesam:album"), "'Test Game'");
    EXPECT_EQ (metadataText ("xesam:artist"), "['First Composer', 'Second Composer']");
    EXPECT_EQ (metadataText ("mpris:length"), "int64 83500000");
    EXPECT_EQ (metadataText ("mpris:artUrl"), "'file:///tmp/cover.png'");
    // Every ability that playingSong switches on must read back as true.
    for (const auto* ability : { "CanGoNext", "CanGoPrevious", "CanPlay", "CanPause", "CanSeek" })
        EXPECT_EQ (printed (client->get (playerInterface, ability)), "true") << ability;

    // The order playing, paused, stopped, playing means each publish differs from the state before
    // it.
    const std::pair<MediaState::Status, const char*> statuses[] = {
        { MediaState::Status::paused, "Paused" },
        { MediaState::Status::stopped, "Stopped" },
        { MediaState::Status::playing, "Playing" },
    };
    for (const auto& [status, name] : statuses)
    {
        auto state = playingSong();
        state.status = status;
        publishAndSettle (state);
        EXPECT_EQ (client->getString (playerInterface, "PlaybackStatus"), name);
    }
}

TEST_F (MediaControlsTest, MetadataLeavesOutWhatIsNotKnown)
{
    auto noArt = playingSong();
    // An empty art URL leaves the key out instead of publishing an empty string.
    noArt.artUrl.clear();
    publishAndSettle (noArt);
    EXPECT_EQ (metadataText ("mpris:artUrl"), "(absent)");

    auto noLength = playingSong();
    // A length of 0 counts as unknown, not as a song of zero length.
    noLength.lengthUs = 0;
    publishAndSettle (noLength);
    EXPECT_EQ (metadataText ("mpris:length"), "(absent)");

    auto onlyFileName = playingSong();
    onlyFileName.title = "song.vgz";
    onlyFileName.album.clear();
    onlyFileName.artists.clear();
    publishAndSettle (onlyFileName);
    EXPECT_EQ (metadataText ("xesam:title"), "'song.vgz'");
    EXPECT_EQ (metadataText ("xesam:album"), "(absent)");
    EXPECT_EQ (metadataText ("xesam:artist"), "(absent)");

    // No song loaded: no details at all, not even a track id.
    auto noSong = playingSong();
    // An empty trackId means no song, so the map is empty even though the title and other fields
    // are still set.
    noSong.trackId.clear();
    publishAndSettle (noSong);
    EXPECT_EQ (printed (client->get (playerInterface, "Metadata")), "@a{sv} {}");
}

// Tags come from song files and may be in any encoding; the bus accepts only
// UTF-8 and drops a connection that sends anything else.
TEST_F (MediaControlsTest, TagsThatAreNotUtf8ReachTheBusMended)
{
    auto state = playingSong();
    // The lone byte "\xe9" is not valid UTF-8. The test checks only that the title stays valid and
    // keeps the valid text around it, not what replaces the byte.
    state.title = "Caf\xe9 Theme"; // Latin-1
    state.artists = { std::string ("A\0B", 3) }; // an embedded zero byte
    publishAndSettle (state);

    const auto metadata = client->get (playerInterface, "Metadata");
    ASSERT_NE (metadata, nullptr);
    const auto title = entry (metadata, "xesam:title");
    ASSERT_NE (title, nullptr);
    // A title is read at all only if the player's connection survived publishing it.
    const std::string text = g_variant_get_string (title.get(), nullptr);
    EXPECT_TRUE (g_utf8_validate (text.c_str(), -1, nullptr));
    EXPECT_EQ (text.rfind ("Caf", 0), 0u);
    EXPECT_NE (text.find (" Theme"), std::string::npos);
    // The printed artist list begins with "['A", so "'A" sits at index 1; whatever follows the
    // zero byte is not checked.
    EXPECT_EQ (printed (entry (metadata, "xesam:artist")).find ("'A"), 1u);
}

TEST_F (MediaControlsTest, ChangesAreAnnouncedWithOnlyTheChangedProperties)
{
    // The first song after an empty start changes the status, the metadata
    // and every ability at once; the root interface does not change.
    controls->publish (playingSong());
    // Waits for the first signal, then the read and the drain catch any later one, so the size
    // check proves exactly one signal was sent.
    ASSERT_TRUE (client->waitForSignals (1));
    client->get (playerInterface, "PlaybackStatus");
    client->drain();
    ASSERT_EQ (client->signals.size(), 1u);
    // All seven names arrive in a single signal, showing that one publish makes one announcement
    // per interface.
    EXPECT_EQ (client->signals[0].interface, playerInterface);
    EXPECT_EQ (changedNames (client->signals[0]),
               (std::set<std::string> { "PlaybackStatus", "Metadata", "CanGoNext", "CanGoPrevious", "CanPlay", "CanPause", "CanSeek" }));

    // Each case starts from a settled playingSong and publishes one change; a null interface means
    // nothing may be announced. A new track id and length together change only Metadata, and
    // canRaise belongs to the root interface.
    const struct
    {
        const char* what;
        void (*change) (MediaState&);
        const char* interface; // nullptr: nothing is announced
        std::set<std::string> names;
    } cases[] = {
        { "pause", [] (MediaState& s)
          { s.status = MediaState::Status::paused; },
          playerInterface,
          { "PlaybackStatus" } },
        { "retitle", [] (MediaState& s)
          { s.title = "Second Theme"; },
          playerInterface,
          { "Metadata" } },
        { "next song", [] (MediaState& s)
          { s.trackId = "2"; s.lengthUs = 1; },
          playerInterface,
          { "Metadata" } },
        { "last song", [] (MediaState& s)
          { s.canGoNext = false; },
          playerInterface,
          { "CanGoNext" } },
        { "repeat", [] (MediaState& s)
          { s.loop = MediaState::Loop::playlist; },
          playerInterface,
          { "LoopStatus" } },
        { "shuffle and volume", [] (MediaState& s)
          { s.shuffle = true; s.volume = 0.5; },
          playerInterface,
          { "Shuffle", "Volume" } },
        { "window shown", [] (MediaState& s)
          { s.canRaise = true; },
          rootInterface,
          { "CanRaise" } },
        { "no change", [] (MediaState&) {}, nullptr, {} },
    };
    for (const auto& c : cases)
    {
        // Publishing playingSong again and then clearing the signals makes the case's own change
        // the only difference, whatever state the previous case left behind.
        publishAndSettle (playingSong());
        client->drain();
        client->signals.clear();

        auto state = playingSong();
        c.change (state);
        publishAndSettle (state);
        // A signal sent before the reply to that read is already here.
        client->drain();

        if (c.interface == nullptr)
        {
            EXPECT_TRUE (client->signals.empty()) << c.what;
            continue;
        }
        // Exactly one signal: a change on one interface must not also announce the other.
        ASSERT_EQ (client->signals.size(), 1u) << c.what;
        EXPECT_EQ (client->signals[0].member, "PropertiesChanged") << c.what;
        EXPECT_EQ (client->signals[0].interface, c.interface) << c.what;
        EXPECT_EQ (changedNames (client->signals[0]), c.names) << c.what;
    }
}

TEST_F (MediaControlsTest, SeekedTellsListenersTheNewPosition)
{
    // Thirty seconds in microseconds. Seeked carries the position as its only int64 argument,
    // which prints as a one-element tuple.
    controls->seeked (30'000'000);
    ASSERT_TRUE (client->waitForSignals (1));
    EXPECT_EQ (client->signals[0].member, "Seeked");
    EXPECT_EQ (printed (client->signals[0].arguments), "(int64 30000000,)");
}

// Listeners hear of a seek between the changes published before and after it.
TEST_F (MediaControlsTest, ASeekIsAnnouncedInTheOrderItHappened)
{
    auto paused = playingSong();
    paused.status = MediaState::Status::paused;

    controls->publish (playingSong());
    controls->seeked (12'000'000);
    controls->publish (paused);
    // Publish, seek and publish are issued without waiting. Receiving three signals in this order
    // shows the seek is sent between the two changes, not before or after both.
    ASSERT_TRUE (client->waitForSignals (3));

    ASSERT_EQ (client->signals.size(), 3u);
    EXPECT_EQ (client->signals[0].member, "PropertiesChanged");
    // The first announcement includes Metadata among other names, since it is the first song after
    // an empty start.
    EXPECT_EQ (changedNames (client->signals[0]).count ("Metadata"), 1u);
    EXPECT_EQ (client->signals[1].member, "Seeked");
    EXPECT_EQ (printed (client->signals[1].arguments), "(int64 12000000,)");
    EXPECT_EQ (client->signals[2].member, "PropertiesChanged");
    // Only the status differs between playingSong and paused.
    EXPECT_EQ (changedNames (client->signals[2]), std::set<std::string> { "PlaybackStatus" });
}

TEST_F (MediaControlsTest, PositionIsAskedOfThePlayerAtEachRead)
{
    publishAndSettle (playingSong());
    // Zero is included to show that a zero position is still returned, unlike a zero length.
    for (const int64_t position : { int64_t { 12'345'678 }, int64_t { 0 }, int64_t { 83'000'000 } })
    {
        // Changed between reads with no publish, so the value read must come from
        // target.position() at read time.
        target.positionUs = position;
        EXPECT_EQ (printed (client->get (playerInterface, "Position")), "int64 " + std::to_string (position));
    }
}

TEST_F (MediaControlsTest, EachCommandReachesThePlayer)
{
    auto state = playingSong();
    // Raise and Quit are passed on only when allowed, so both are switched on here.
    state.canRaise = state.canQuit = true;
    publishAndSettle (state);

    const struct
    {
        const char* interface;
        const char* method;
        const char* request;
    } cases[] = {
        { playerInterface, "Play", "play" },
        { playerInterface, "Pause", "pause" },
        { playerInterface, "PlayPause", "playPause" },
        { playerInterface, "Stop", "stop" },
        { playerInterface, "Next", "next" },
        { playerInterface, "Previous", "previous" },
        { rootInterface, "Raise", "raise" },
        { rootInterface, "Quit", "quit" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (client->call (c.interface, c.method), "") << c.method;
        // Requests are taken after each call, so each case sees exactly the one request its own
        // call produced.
        EXPECT_EQ (target.takeRequests(), std::vector<std::string> { c.request }) << c.method;
    }
}

TEST_F (MediaControlsTest, CommandsThePlayerCannotTakeNowAreDropped)
{
    auto state = playingSong();
    // Every ability is off. canRaise and canQuit keep their defaults, which read as false.
    state.canGoNext = state.canGoPrevious = state.canPlay = state.canPause = state.canSeek = false;
    publishAndSettle (state);

    const struct
    {
        const char* interface;
        const char* method;
        // Arguments are built fresh for each call, since a floating value from g_variant_new is
        // consumed by the call it is passed to.
        GVariant* (*arguments)();
        const char* outcome;
        std::vector<std::string> requests;
    } cases[] = {
        { playerInterface, "Play", nullptr, "", {} },
        { playerInterface, "Pause", nullptr, "", {} },
        { playerInterface, "PlayPause", nullptr, "org.freedesktop.DBus.Error.NotSupported", {} },
        { playerInterface, "Next", nullptr, "", {} },
        { playerInterface, "Previous", nullptr, "", {} },
        { playerInterface, "Seek", []
          { return g_variant_new ("(x)", (gint64) 1'000'000); },
          "",
          {} },
        { playerInterface, "SetPosition", []
          { return g_variant_new ("(ox)", "/org/corvane/track/1", (gint64) 1'000'000); },
          "",
          {} },
        { rootInterface, "Raise", nullptr, "", {} },
        { rootInterface, "Quit", nullptr, "", {} },
        // Stopping is always possible.
        { playerInterface, "Stop", nullptr, "", { "stop" } },
    };
    for (const auto& c : cases)
    {
        // A dropped command still answers with success, except PlayPause, which is refused with
        // NotSupported. No request reaches the player except Stop's.
        EXPECT_EQ (client->call (c.interface, c.method, c.arguments != nullptr ? c.arguments() : nullptr), c.outcome) << c.method;
        EXPECT_EQ (target.takeRequests(), c.requests) << c.method;
    }
}

TEST_F (MediaControlsTest, SeekPassesTheOffsetEitherWay)
{
    publishAndSettle (playingSong());
    // Negative, positive and zero offsets all pass through unchanged.
    for (const gint64 offset : { gint64 { -5'000'000 }, gint64 { 2'500'000 }, gint64 { 0 } })
    {
        EXPECT_EQ (client->callPlayer ("Seek", g_variant_new ("(x)", offset)), "");
        EXPECT_EQ (target.takeRequests(), std::vector<std::string> { "seek " + std::to_string (offset) });
    }
}

TEST_F (MediaControlsTest, SetPositionOnlyWithinTheCurrentSong)
{
    publishAndSettle (playingSong()); // track "1", 83.5 s long

    // The accepted range is 0 to the song's length inclusive. 83'500'000 is taken, but one
    // microsecond more or a negative position is dropped, as is any path other than the current
    // track's.
    const struct
    {
        const char* track;
        gint64 position;
        const char* request; // nullptr: dropped
    } cases[] = {
        { "/org/corvane/track/1", 1'000'000, "setPosition 1000000" },
        { "/org/corvane/track/1", 0, "setPosition 0" },
        { "/org/corvane/track/1", 83'500'000, "setPosition 83500000" },
        { "/org/corvane/track/1", 83'500'001, nullptr },
        { "/org/corvane/track/1", -1, nullptr },
        { "/org/corvane/track/2", 1'000'000, nullptr }, // a stale request for another song
        { "/org/mpris/MediaPlayer2/TrackList/NoTrack", 1'000'000, nullptr },
    };
    for (const auto& c : cases)
    {
        // A dropped request still replies with success, so only the recorded requests tell the
        // cases apart.
        EXPECT_EQ (client->callPlayer ("SetPosition", g_variant_new ("(ox)", c.track, c.position)), "");
        const auto expected = c.request != nullptr ? std::vector<std::string> { c.request } : std::vector<std::string> {};
        EXPECT_EQ (target.takeRequests(), expected) << c.track << " " << c.position;
    }
}

// The track id a client reads from the metadata is the one it hands back,
// whatever characters the app's id holds.
TEST_F (MediaControlsTest, SetPositionAcceptsTheTrackIdReadFromTheMetadata)
{
    auto state = playingSong();
    // Slashes, spaces, a colon, parentheses and a non-ASCII letter cannot stand raw in an object
    // path, so the published path cannot be the raw id. The test requires only that handing back
    // the published path is accepted.
    state.trackId = "queue/3: Emerald Coast (Act 1)_é";
    publishAndSettle (state);

    const auto trackId = entry (client->get (playerInterface, "Metadata"), "mpris:trackid");
    ASSERT_NE (trackId, nullptr);
    // The key must be an object path, or it could not be passed as the "o" argument of SetPosition
    // below.
    ASSERT_TRUE (g_variant_is_of_type (trackId.get(), G_VARIANT_TYPE_OBJECT_PATH));
    EXPECT_EQ (client->callPlayer ("SetPosition", g_variant_new ("(ox)", g_variant_get_string (trackId.get(), nullptr), (gint64) 5'000'000)), "");
    EXPECT_EQ (target.takeRequests(), std::vector<std::string> { "setPosition 5000000" });
}

TEST_F (MediaControlsTest, OpenUriOpensLocalFilesOnly)
{
    // The %20 in the URI is decoded, so the player receives an ordinary path containing a space.
    EXPECT_EQ (client->callPlayer ("OpenUri", g_variant_new ("(s)", "file:///music/Some%20Song.vgz")), "");
    EXPECT_EQ (target.takeRequests(), std::vector<std::string> { "openFile /music/Some Song.vgz" });

    // Other schemes and text that is not a URI are refused with NotSupported, and nothing reaches
    // the player.
    EXPECT_EQ (client->callPlayer ("OpenUri", g_variant_new ("(s)", "https://example.org/song.vgz")), "org.freedesktop.DBus.Error.NotSupported");
    EXPECT_EQ (client->callPlayer ("OpenUri", g_variant_new ("(s)", "not a uri")), "org.freedesktop.DBus.Error.NotSupported");
    EXPECT_TRUE (target.takeRequests().empty());
}

TEST_F (MediaControlsTest, LoopShuffleAndVolumeWritesReachThePlayerCheckedFirst)
{
    // LoopStatus names match case-sensitively. Volumes outside 0 to 1 are clamped, so -3 gives 0
    // and 7.5 or infinity give 1, while NaN is refused. A Rate write is accepted but passed on to
    // no one, and PlaybackStatus cannot be written.
    const struct
    {
        const char* property;
        GVariant* value;
        const char* request; // nullptr: nothing reaches the player
        bool refused;
    } cases[] = {
        { "LoopStatus", g_variant_new_string ("Playlist"), "setLoop Playlist", false },
        { "LoopStatus", g_variant_new_string ("Track"), "setLoop Track", false },
        { "LoopStatus", g_variant_new_string ("None"), "setLoop None", false },
        { "LoopStatus", g_variant_new_string ("playlist"), nullptr, true },
        { "LoopStatus", g_variant_new_int32 (1), nullptr, true },
        { "Shuffle", g_variant_new_boolean (true), "setShuffle true", false },
        { "Shuffle", g_variant_new_boolean (false), "setShuffle false", false },
        { "Shuffle", g_variant_new_string ("On"), nullptr, true },
        { "Volume", g_variant_new_double (0.5), "setVolume 0.500000", false },
        { "Volume", g_variant_new_double (-3.0), "setVolume 0.000000", false },
        { "Volume", g_variant_new_double (7.5), "setVolume 1.000000", false },
        { "Volume", g_variant_new_double (std::numeric_limits<double>::infinity()), "setVolume 1.000000", false },
        { "Volume", g_variant_new_double (std::numeric_limits<double>::quiet_NaN()), nullptr, true },
        { "Volume", g_variant_new_string ("0.5"), nullptr, true },
        { "Rate", g_variant_new_double (2.0), nullptr, false },
        { "PlaybackStatus", g_variant_new_string ("Playing"), nullptr, true },
    };
    for (const auto& c : cases)
    {
        const auto value = Mpris::own (c.value);
        const auto what = std::string (c.property) + " " + printed (value);
        const auto outcome = client->set (playerInterface, c.property, value.get());
        // Refusal is judged only by whether an error name came back, not by which one.
        EXPECT_EQ (! outcome.empty(), c.refused) << what << ": " << outcome;
        const auto requests = target.takeRequests();
        if (c.request == nullptr)
            EXPECT_TRUE (requests.empty()) << what;
        else
            EXPECT_EQ (requests, std::vector<std::string> { c.request }) << what;
    }
    // A write changes nothing by itself: the player's next state does.
    EXPECT_EQ (printed (client->get (playerInterface, "Volume")), "1.0");
    // Rate stays 1.0 even though the write of 2.0 was accepted.
    EXPECT_EQ (printed (client->get (playerInterface, "Rate")), "1.0");
}

// publish() may be called from several threads at once; whatever was handed
// over last is what the bus shows, once things settle.
TEST_F (MediaControlsTest, TheLastPublishedStateWins)
{
    // Two threads publish 300 states each while the main thread keeps reading, so publishes and
    // bus reads overlap.
    auto publishMany = [this] (const std::string& prefix)
    {
        for (int i = 0; i < 300; ++i)
        {
            auto state = playingSong();
            state.title = prefix + std::to_string (i);
            controls->publish (state);
        }
    };
    std::thread first (publishMany, "first "), second (publishMany, "second ");
    for (int i = 0; i < 50; ++i)
        client->get (playerInterface, "Metadata");
    first.join();
    second.join();

    // Published after both threads have joined, so it is certainly the last; the settle then shows
    // whether it won.
    auto last = playingSong();
    last.title = "Last Theme";
    publishAndSettle (last);
    EXPECT_EQ (metadataText ("xesam:title"), "'Last Theme'");
}
// Scripts (the player's own end-to-end run among them) reach the player
// through the stock bus tools, by its well-known name.
TEST_F (MediaControlsTest, StockBusToolsReadAndDriveThePlayer)
{
    publishAndSettle (playingSong());

    // The commands use the well-known name directly, so they reach this test's player only while
    // it holds that name.
    const struct
    {
        const char* tool;
        const char* command;
        const char* output; // a part of what the tool prints
        const char* request; // what reached the player, if anything
    } cases[] = {
        { "gdbus",
          "gdbus call --session --dest org.mpris.MediaPlayer2.corvane --object-path /org/mpris/MediaPlayer2"
          " --method org.freedesktop.DBus.Properties.Get org.mpris.MediaPlayer2.Player Metadata",
          "'xesam:title': <'Opening Theme'>",
          nullptr },
        { "gdbus",
          "gdbus call --session --dest org.mpris.MediaPlayer2.corvane --object-path /org/mpris/MediaPlayer2"
          " --method org.mpris.MediaPlayer2.Player.Next",
          "()",
          "next" },
        { "busctl",
          "busctl --user get-property org.mpris.MediaPlayer2.corvane /org/mpris/MediaPlayer2 org.mpris.MediaPlayer2.Player PlaybackStatus",
          "s \"Playing\"",
          nullptr },
        { "busctl",
          "busctl --user call org.mpris.MediaPlayer2.corvane /org/mpris/MediaPlayer2 org.mpris.MediaPlayer2.Player Pause",
          "",
          "pause" },
    };
    for (const auto& c : cases)
    {
        gchar* found = g_find_program_in_path (c.tool);
        g_free (found);
        // A tool that is not installed skips its own rows instead of failing the test.
        if (found == nullptr)
            continue;
        std::string output;
        // stderr is merged into stdout so a failing tool's message shows in the assertion output.
        FILE* pipe = popen ((std::string (c.command) + " 2>&1").c_str(), "r");
        ASSERT_NE (pipe, nullptr);
        char buffer[4096];
        // Reads until the end of output; pclose then waits for the tool and returns its exit
        // status, which must be 0.
        for (size_t got; (got = std::fread (buffer, 1, sizeof (buffer), pipe)) > 0;)
            output.append (buffer, got);
        EXPECT_EQ (pclose (pipe), 0) << c.command << "\n"
                                     << output;
        EXPECT_NE (output.find (c.output), std::string::npos) << c.command << "\n"
                                                              << output;
        // Requests are taken after every command, so a read-only command must leave the list
        // empty.
        const auto expected = c.request != nullptr ? std::vector<std::string> { c.request } : std::vector<std::string> {};
        EXPECT_EQ (target.takeRequests(), expected) << c.command;
    }
}
} // namespace
