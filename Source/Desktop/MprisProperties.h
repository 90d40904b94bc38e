#pragma once

#include "Desktop/MediaControls.h"

#include <gio/gio.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

// The two interfaces a media player shows on the bus (MPRIS version 2):
// their description, and the value of every property for a given state.
// Both the property reads and the change notices take their values from here,
// so a property always reads as it was last announced.
namespace Mpris
{
inline constexpr const char* busNamePrefix = "org.mpris.MediaPlayer2.";
inline constexpr const char* objectPath = "/org/mpris/MediaPlayer2";
inline constexpr const char* rootInterface = "org.mpris.MediaPlayer2";
inline constexpr const char* playerInterface = "org.mpris.MediaPlayer2.Player";

// The track id MPRIS reserves for "no track".
inline constexpr const char* noTrackPath = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

// Root and player interfaces, in D-Bus introspection XML.
extern const char* const introspectionXml;

struct VariantRelease
{
    void operator() (GVariant* value) const { g_variant_unref (value); }
};
using Variant = std::unique_ptr<GVariant, VariantRelease>;

// Takes ownership of a freshly built (floating) value.
inline Variant own (GVariant* value) { return Variant (g_variant_ref_sink (value)); }

struct Property
{
    const char* name;
    Variant value;
};

// Every property of the root interface.
std::vector<Property> rootProperties (const MediaState&);

// Every property of the player interface except Position, which is read
// from the player at the moment it is asked for and never announced.
std::vector<Property> playerProperties (const MediaState&);

// LoopStatus values: "None", "Track", "Playlist"; an unknown name has none.
const char* loopStatusName (MediaState::Loop);
std::optional<MediaState::Loop> loopFromName (const std::string& name);

// The a{sv} metadata map: empty without a current track.
Variant metadata (const MediaState&);

// "/org/corvane/track/" followed by the id with every byte other than an
// ASCII letter or digit written as '_' and two hex digits, so that two
// different ids never share a path. An empty id gives the no-track path.
std::string trackObjectPath (const std::string& trackId);
} // namespace Mpris
