#include "Desktop/MprisProperties.h"

#include <gtest/gtest.h>

namespace
{
// Letters and digits stay; every other byte becomes '_' and two hex digits,
// '_' itself included, so that no two ids end up on one path.
TEST (TrackObjectPath, EscapesEveryByteButLettersAndDigits)
{
    const struct
    {
        std::string id;
        const char* path;
    } cases[] = {
        { "1", "/org/corvane/track/1" },
        { "Song7", "/org/corvane/track/Song7" },
        { "a b", "/org/corvane/track/a_20b" },
        { "a/b", "/org/corvane/track/a_2fb" },
        { "a_2fb", "/org/corvane/track/a_5f2fb" },
        { "\xc3\xa9", "/org/corvane/track/_c3_a9" },
        { std::string ("\0", 1), "/org/corvane/track/_00" },
        { "", "/org/mpris/MediaPlayer2/TrackList/NoTrack" },
    };
    for (const auto& c : cases)
    {
        const auto path = Mpris::trackObjectPath (c.id);
        EXPECT_EQ (path, c.path);
        EXPECT_TRUE (g_variant_is_object_path (path.c_str())) << path;
    }
}
} // namespace
