/*
 * Builds the GLib values that describe the player on the bus: the introspection XML for its two
 * MPRIS interfaces, and the property values of each interface read from a MediaState. metadata
 * gathers the song details into one dictionary, using trackObjectPath to turn the app's trackId
 * into a bus object path. rootProperties and playerProperties each return name/value pairs, every
 * value passed through own. loopStatusName and loopFromName map the loop setting both ways with
 * the same names, so a written LoopStatus is parsed with exactly the text that is published. Text
 * taken from the state goes through text, which repairs invalid UTF-8 before it reaches the bus.
 */
#include "Desktop/MprisProperties.h"

namespace Mpris
{
// Every property declared here except Position has a value of the same name and type in
// rootProperties or playerProperties below; Position is not built here, since it is read from the
// target whenever asked.
const char* const introspectionXml = R"(
<node>
  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/>
    <method name="Quit"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
    <property name="Identity" type="s" access="read"/>
    <property name="DesktopEntry" type="s" access="read"/>
    <property name="SupportedUriSchemes" type="as" access="read"/>
    <property name="SupportedMimeTypes" type="as" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/>
    <method name="Previous"/>
    <method name="Pause"/>
    <method name="PlayPause"/>
    <method name="Stop"/>
    <method name="Play"/>
    <method name="Seek">
      <arg name="Offset" type="x" direction="in"/>
    </method>
    <method name="SetPosition">
      <arg name="TrackId" type="o" direction="in"/>
      <arg name="Position" type="x" direction="in"/>
    </method>
    <method name="OpenUri">
      <arg name="Uri" type="s" direction="in"/>
    </method>
    <signal name="Seeked">
      <arg name="Position" type="x"/>
    </signal>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Rate" type="d" access="readwrite"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Volume" type="d" access="readwrite"/>
    <property name="LoopStatus" type="s" access="readwrite"/>
    <property name="Shuffle" type="b" access="readwrite"/>
    <property name="Position" type="x" access="read"/>
    <property name="MinimumRate" type="d" access="read"/>
    <property name="MaximumRate" type="d" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/>
    <property name="CanControl" type="b" access="read"/>
  </interface>
</node>
)";

namespace
{
    // The file types the player opens (as its desktop entry declares them).
    constexpr const char* mimeTypes[] = { "audio/x-vgm", "audio/x-vgz" };
    // Only local files are opened, matching MediaTarget::openFile.
    constexpr const char* uriSchemes[] = { "file" };

    // The count is deduced from the array, so the strings need no terminating null: a non-negative
    // length tells g_variant_new_strv how many to copy.
    template <size_t count>
    GVariant* stringArray (const char* const (&strings)[count])
    {
        return g_variant_new_strv (strings, (gssize) count);
    }

    // Text on the bus must be valid UTF-8; a tag read from a file may not be.
    GVariant* text (const std::string& s)
    {
        // Valid text is copied as it is; otherwise g_utf8_make_valid returns a new, repaired copy
        // with replacement characters, which g_variant_new_take_string takes ownership of, so it
        // is not freed here.
        if (g_utf8_validate (s.data(), (gssize) s.size(), nullptr))
            return g_variant_new_string (s.c_str());
        return g_variant_new_take_string (g_utf8_make_valid (s.data(), (gssize) s.size()));
    }

    GVariant* textArray (const std::vector<std::string>& strings)
    {
        GVariantBuilder builder;
        // Builds an "as" array with each element repaired by text; an empty vector gives an empty
        // array.
        g_variant_builder_init (&builder, G_VARIANT_TYPE_STRING_ARRAY);
        for (const auto& s : strings)
            g_variant_builder_add_value (&builder, text (s));
        return g_variant_builder_end (&builder);
    }

    const char* statusName (MediaState::Status status)
    {
        // A value outside the three named ones also reaches the final return and reads as Stopped.
        switch (status)
        {
            case MediaState::Status::playing:
                return "Playing";
            case MediaState::Status::paused:
                return "Paused";
            case MediaState::Status::stopped:
                break;
        }
        return "Stopped";
    }
} // namespace

// Returns the MPRIS LoopStatus strings; an unnamed value reads as None.
const char* loopStatusName (MediaState::Loop loop)
{
    switch (loop)
    {
        case MediaState::Loop::track:
            return "Track";
        case MediaState::Loop::playlist:
            return "Playlist";
        case MediaState::Loop::none:
            break;
    }
    return "None";
}

// Reverses loopStatusName by trying each value, so only the exact, case-sensitive names it
// produces match; "track" or "Repeat" give nullopt.
std::optional<MediaState::Loop> loopFromName (const std::string& name)
{
    for (const auto loop : { MediaState::Loop::none, MediaState::Loop::track, MediaState::Loop::playlist })
        if (name == loopStatusName (loop))
            return loop;
    return std::nullopt;
}

// Object path elements allow only ASCII letters, digits and '_', so every other byte, '_'
// included, becomes '_' plus two lowercase hex digits. Escaping '_' keeps distinct ids on distinct
// paths. Example: "12 a_" gives "/org/corvane/track/12_20a_5f"; a UTF-8 byte 0xC3 gives "_c3".
// Reading bytes as unsigned keeps c >> 4 within 0 to 15.
std::string trackObjectPath (const std::string& trackId)
{
    if (trackId.empty())
        return noTrackPath;
    static constexpr char hex[] = "0123456789abcdef";
    std::string path = "/org/corvane/track/";
    for (const unsigned char c : trackId)
    {
        if (g_ascii_isalnum ((gchar) c))
        {
            path += (char) c;
        }
        else
        {
            path += '_';
            path += hex[c >> 4];
            path += hex[c & 15];
        }
    }
    return path;
}

// With no trackId the dictionary is empty, so no song details are shown. A length of 0 or less and
// empty strings are left out rather than sent as blanks.
Variant metadata (const MediaState& state)
{
    GVariantBuilder builder;
    g_variant_builder_init (&builder, G_VARIANT_TYPE_VARDICT);
    if (! state.trackId.empty())
    {
        g_variant_builder_add (&builder, "{sv}", "mpris:trackid", g_variant_new_object_path (trackObjectPath (state.trackId).c_str()));
        if (state.lengthUs > 0)
            g_variant_builder_add (&builder, "{sv}", "mpris:length", g_variant_new_int64 (state.lengthUs));
        if (! state.artUrl.empty())
            g_variant_builder_add (&builder, "{sv}", "mpris:artUrl", text (state.artUrl));
        if (! state.title.empty())
            g_variant_builder_add (&builder, "{sv}", "xesam:title", text (state.title));
        if (! state.album.empty())
            g_variant_builder_add (&builder, "{sv}", "xesam:album", text (state.album));
        if (! state.artists.empty())
            g_variant_builder_add (&builder, "{sv}", "xesam:artist", textArray (state.artists));
    }
    return own (g_variant_builder_end (&builder));
}

// Only CanQuit and CanRaise come from the state; HasTrackList is false because no TrackList
// interface is declared in the XML.
std::vector<Property> rootProperties (const MediaState& state)
{
    std::vector<Property> properties;
    properties.push_back ({ "CanQuit", own (g_variant_new_boolean (state.canQuit)) });
    properties.push_back ({ "CanRaise", own (g_variant_new_boolean (state.canRaise)) });
    properties.push_back ({ "HasTrackList", own (g_variant_new_boolean (false)) });
    properties.push_back ({ "Identity", own (g_variant_new_string ("Corvane")) });
    properties.push_back ({ "DesktopEntry", own (g_variant_new_string ("org.corvane.Corvane")) });
    properties.push_back ({ "SupportedUriSchemes", own (stringArray (uriSchemes)) });
    properties.push_back ({ "SupportedMimeTypes", own (stringArray (mimeTypes)) });
    return properties;
}

// Position is not among these values. CanControl is always true, so desktops keep offering the
// controls and the can* flags decide which are enabled.
std::vector<Property> playerProperties (const MediaState& state)
{
    std::vector<Property> properties;
    properties.push_back ({ "PlaybackStatus", own (g_variant_new_string (statusName (state.status))) });
    properties.push_back ({ "Metadata", metadata (state) });
    // Playback speed is the player's own setting, not offered to the
    // desktop: it reads as 1 and a write to it is ignored.
    properties.push_back ({ "Rate", own (g_variant_new_double (1.0)) });
    // With both limits at 1, 1 is the only rate the desktop may pick.
    properties.push_back ({ "MinimumRate", own (g_variant_new_double (1.0)) });
    properties.push_back ({ "MaximumRate", own (g_variant_new_double (1.0)) });
    // Published as the state holds it; writes arrive through MediaTarget::setVolume and show here
    // only after the app publishes again.
    properties.push_back ({ "Volume", own (g_variant_new_double (state.volume)) });
    properties.push_back ({ "LoopStatus", own (g_variant_new_string (loopStatusName (state.loop))) });
    properties.push_back ({ "Shuffle", own (g_variant_new_boolean (state.shuffle)) });
    properties.push_back ({ "CanGoNext", own (g_variant_new_boolean (state.canGoNext)) });
    properties.push_back ({ "CanGoPrevious", own (g_variant_new_boolean (state.canGoPrevious)) });
    properties.push_back ({ "CanPlay", own (g_variant_new_boolean (state.canPlay)) });
    properties.push_back ({ "CanPause", own (g_variant_new_boolean (state.canPause)) });
    properties.push_back ({ "CanSeek", own (g_variant_new_boolean (state.canSeek)) });
    properties.push_back ({ "CanControl", own (g_variant_new_boolean (true)) });
    return properties;
}
} // namespace Mpris
