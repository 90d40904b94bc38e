// The LCD's small widgets: the alert's delay and dismiss message, the
// progress bar's label and fill, the time bar's seek gestures and marker,
// the LCD button's two looks and the level wedge.

#include "GUI/LCDAlert.h"
#include "GUI/LCDButton.h"
#include "GUI/LCDProgressBar.h"
#include "GUI/TimeBar.h"
#include "GUI/Volume.h"

#include "Engine/Engine.h"
#include "GuiTestSupport.h"
#include "LcdTestSupport.h"
#include "Support/TempFiles.h"
#include "Support/VgmBuilder.h"

#include <gtest/gtest.h>

using namespace LcdTest;

namespace
{
// Opens a ten-second song on `player` (or leaves it without a song).
void resetPlayer (Engine& player, bool withSong, const TempFolder& folder)
{
    // Without a song the player is left as it was constructed, with nothing open, which is what
    // the gesture tests rely on to show that a bar with no song ignores the mouse.
    if (! withSong)
        return;
    VgmBuilder song;
    // VGM waits count samples at 44100 per second, so 441000 samples make the ten seconds; the
    // song holds nothing but this wait.
    song.wait (441000);
    const auto file = folder.write ("ten.vgm", song.build());
    // An ASSERT inside a void helper ends only the helper; the failure is recorded, but the
    // calling test goes on.
    ASSERT_TRUE (player.control().openVGMStream (file).wasOk());
}
} // namespace

TEST (LcdAlert, DismissMessageIsSentWhenTheDelayEndsEvenAfterAClick)
{
    REQUIRE_DISPLAY();
    LCDAlert alert;
    MessageLog log;
    alert.addActionListener (&log);

    // The dismiss message is sent only when the 400 ms delay ends, not when the alert is hidden.
    alert.show ("Audio export done.", "exportDoneAlertDismiss", 400);
    EXPECT_TRUE (alert.isVisible());
    EXPECT_EQ (alert.text, "Audio export done.");

    pump (100);
    alert.mouseUp (mouseAt (alert, 5.0f, 5.0f));
    EXPECT_FALSE (alert.isVisible()) << "a click hides it at once";
    EXPECT_TRUE (log.messages.isEmpty());

    // 800 ms more is well past the 400 ms counted from show, so the message has come and the timer
    // has stopped even though the click hid the alert early.
    pump (800);
    EXPECT_EQ (log.messages, juce::StringArray ("exportDoneAlertDismiss"));
    EXPECT_FALSE (alert.isTimerRunning());
}

TEST (LcdAlert, WarningWithoutDismissMessageHidesAndSendsNothing)
{
    REQUIRE_DISPLAY();
    LCDAlert alert;
    MessageLog log;
    alert.addActionListener (&log);

    // Framework timers may fire up to a tick (100 ms) early: the delays
    // leave room for that.
    alert.show ("first", "exportAlertDismiss", 400);
    // The second show replaces both the text and the dismiss message, so the empty message here is
    // why nothing is logged below.
    alert.show ("Please select a destination folder!", {}, 1000); // replaces texts, restarts the delay
    EXPECT_EQ (alert.text, "Please select a destination folder!");
    pump (600);
    EXPECT_TRUE (alert.isVisible()) << "showing again restarts the delay";
    // 1200 ms in all is past the 1000 ms delay even if the timer fires a tick late, while 600 ms
    // was short of it even a tick early.
    pump (600);
    EXPECT_FALSE (alert.isVisible());
    EXPECT_TRUE (log.messages.isEmpty());
}

TEST (LcdAlert, PaintsWhiteBoxWithInkOutline)
{
    REQUIRE_DISPLAY();
    LCDAlert alert;
    alert.setBounds (0, 0, 397, 41);
    alert.show ("x", {}, 10000);
    const auto image = snapshot (alert);
    // Column 0 at mid height lies on the outline and is drawn in the ink colour, while (3,3) is
    // inside the box.
    EXPECT_EQ (image.getPixelAt (0, 20), juce::Colour (0xFF1D346Bu));
    EXPECT_TRUE (isWhite (image.getPixelAt (3, 3)));
}

TEST (LcdProgressBar, LabelIsPercentWithTwoDecimals)
{
    REQUIRE_DISPLAY();
    LCDProgressBar bar;
    // The label is progress times 100 with two decimals and no clamping: 0.004 gives "0.40%" and
    // 1.25 gives "125.00%".
    const std::pair<float, const char*> cases[] = {
        { 0.0f, "0.00%" }, { 0.004f, "0.40%" }, { 0.5f, "50.00%" }, { 1.0f, "100.00%" }, { 1.25f, "125.00%" },
    };
    for (auto [progress, label] : cases)
    {
        bar.progress = progress;
        EXPECT_EQ (bar.getLabel(), label) << progress;
    }
}

TEST (LcdProgressBar, FillCoversTheFractionDone)
{
    REQUIRE_DISPLAY();
    LCDProgressBar bar;
    bar.setBounds (0, 0, 273, 13);
    const int row = 11; // below the label's glyphs

    bar.progress = 0.25f; // 68.25 pixels: columns 0 to 67, clear of the centred label
    auto image = snapshot (bar);
    EXPECT_TRUE (isWhite (image.getPixelAt (40, row)));
    EXPECT_TRUE (isWhite (image.getPixelAt (67, row)));
    // Column 68 is only a quarter covered, so it may be neither white nor clear; it is left
    // unchecked.
    EXPECT_TRUE (isClear (image.getPixelAt (69, row)));
    EXPECT_TRUE (isClear (image.getPixelAt (230, row)));
    EXPECT_TRUE (isWhite (image.getPixelAt (272, row))) << "outline";

    // A negative progress is drawn as no fill, though the label would still show the value.
    bar.progress = -0.5f;
    image = snapshot (bar);
    EXPECT_TRUE (isClear (image.getPixelAt (40, row))) << "below 0 nothing is filled";

    bar.progress = 1.5f;
    image = snapshot (bar);
    EXPECT_TRUE (isWhite (image.getPixelAt (230, row))) << "above 1 the whole bar is filled";
}

class TimeBarGestures : public ::testing::Test
{
protected:
    void SetUp() override
    {
        REQUIRE_DISPLAY();
        // At 277 pixels wide, x 69.25 is a quarter of the bar and x 138.5 is half of it.
        bar.setBounds (0, 0, 277, 11);
        bar.addActionListener (&log);
    }

    TempFolder folder;
    Engine player;
    TimeBar bar { player.control() };
    MessageLog log;
};

TEST_F (TimeBarGestures, PlainClickSeeksToTheClickedPointOnRelease)
{
    resetPlayer (player, true, folder);
    bar.playPosition = 0.2f;

    // The press starts the drag but only the release sets the seek, so the marker keeps the play
    // position until then.
    bar.mouseDown (mouseAt (bar, 69.25f, 5.0f));
    EXPECT_TRUE (bar.dragging);
    EXPECT_FLOAT_EQ (bar.markerPosition(), 0.2f) << "the press itself does not move the marker";

    bar.mouseUp (mouseAt (bar, 69.25f, 5.0f));
    EXPECT_FALSE (bar.dragging);
    EXPECT_TRUE (bar.seekPending);
    EXPECT_FLOAT_EQ (bar.seekPosition, 0.25f);
    EXPECT_FLOAT_EQ (bar.markerPosition(), 0.25f);
    pump (50);
    // The "seek" message is posted, so it arrives only once the message loop has run.
    EXPECT_EQ (log.messages, juce::StringArray ("seek"));
}

TEST_F (TimeBarGestures, DragIsPinnedToTheBarButTheReleaseIsNot)
{
    resetPlayer (player, true, folder);
    struct Case
    {
        float dragX, pinned, releaseX, released;
    };
    // Drags are clamped to 0..1 (400 gives 1.0, -50 gives 0.0), but the release divides by the
    // width unclamped: 415.5 / 277 = 1.5 and -69.25 / 277 = -0.25.
    const Case cases[] = {
        { 400.0f, 1.0f, 415.5f, 1.5f },
        { -50.0f, 0.0f, -69.25f, -0.25f },
        { 138.5f, 0.5f, 138.5f, 0.5f },
    };
    for (const auto& c : cases)
    {
        // Each case starts with a fresh press so the previous release has ended the drag.
        bar.mouseDown (mouseAt (bar, 10.0f, 5.0f));
        bar.mouseDrag (mouseAt (bar, c.dragX, 5.0f));
        EXPECT_FLOAT_EQ (bar.seekPosition, c.pinned) << c.dragX;
        EXPECT_FLOAT_EQ (bar.markerPosition(), c.pinned) << c.dragX;
        bar.mouseUp (mouseAt (bar, c.releaseX, 5.0f));
        EXPECT_FLOAT_EQ (bar.seekPosition, c.released) << c.releaseX;
    }
    pump (50);
    // Each of the three releases posts one "seek".
    EXPECT_EQ (log.messages.size(), 3);
}

TEST_F (TimeBarGestures, NothingHappensWithoutASong)
{
    // With no song open, no press starts a drag, so the seek position keeps its starting 0 and the
    // marker keeps the play position.
    resetPlayer (player, false, folder);
    bar.playPosition = 0.3f;
    bar.mouseDown (mouseAt (bar, 100.0f, 5.0f));
    bar.mouseDrag (mouseAt (bar, 200.0f, 5.0f));
    bar.mouseUp (mouseAt (bar, 200.0f, 5.0f));
    pump (50);
    EXPECT_FALSE (bar.dragging);
    EXPECT_FALSE (bar.seekPending);
    EXPECT_FLOAT_EQ (bar.seekPosition, 0.0f);
    EXPECT_FLOAT_EQ (bar.markerPosition(), 0.3f);
    EXPECT_TRUE (log.messages.isEmpty());
}

TEST (TimeBarLook, MarkerIsADiamondAsHighAsTheBar)
{
    REQUIRE_DISPLAY();
    Engine player;
    TimeBar bar (player.control());
    bar.setBounds (0, 0, 201, 11);
    bar.playPosition = 0.5f; // centre at x 100.5, y 5.5, radius 5.5
    const auto image = snapshot (bar);

    EXPECT_TRUE (isWhite (image.getPixelAt (100, 5)));
    EXPECT_TRUE (isWhite (image.getPixelAt (96, 5)));
    EXPECT_TRUE (isWhite (image.getPixelAt (104, 5)));
    EXPECT_TRUE (isClear (image.getPixelAt (94, 5)));
    EXPECT_TRUE (isClear (image.getPixelAt (107, 5)));
    // (96,2) is 4.5 from the centre across and 3.5 up: 8 in all, beyond the 5.5 radius of a
    // diamond though inside a square of that size.
    EXPECT_TRUE (isClear (image.getPixelAt (96, 2))) << "a diamond, not a square";
    EXPECT_TRUE (isClear (image.getPixelAt (50, 5)));
    EXPECT_TRUE (isWhite (image.getPixelAt (50, 0))) << "outline";
}

TEST (LcdButtonLook, OutlineWhenOffBlockWhenOnOrHeld)
{
    REQUIRE_DISPLAY();
    LCDButton button ("stereo");
    button.setBounds (0, 0, 62, 13);
    EXPECT_EQ (button.getName(), "stereo");

    auto image = snapshot (button);
    // (0,6) is on the left edge, so the outline is drawn even when off; (3,3) is inside and shows
    // whether the button is filled.
    EXPECT_TRUE (isWhite (image.getPixelAt (0, 6)));
    EXPECT_TRUE (isClear (image.getPixelAt (3, 3)));

    button.setToggleState (true, juce::dontSendNotification);
    image = snapshot (button);
    EXPECT_TRUE (isWhite (image.getPixelAt (3, 3)));

    button.setToggleState (false, juce::dontSendNotification);
    // A held button is filled even with its toggle off.
    button.setState (juce::Button::buttonDown);
    image = snapshot (button);
    EXPECT_TRUE (isWhite (image.getPixelAt (3, 3)));
}

TEST (VolumeLook, WedgeGrowsFromTheBottomLeft)
{
    REQUIRE_DISPLAY();
    Volume volume;
    volume.setBounds (0, 0, 26, 9);

    auto image = snapshot (volume);
    EXPECT_TRUE (isClear (image.getPixelAt (18, 6))) << "level 0: only the outline";
    EXPECT_FALSE (isClear (image.getPixelAt (25, 4))) << "right edge";
    EXPECT_TRUE (isWhite (image.getPixelAt (12, 8))) << "bottom edge";

    volume.level = 0.5f; // filled up to x 13
    image = snapshot (volume);
    EXPECT_TRUE (isWhite (image.getPixelAt (10, 6)));
    EXPECT_TRUE (isClear (image.getPixelAt (18, 6)));

    volume.level = 1.0f;
    image = snapshot (volume);
    EXPECT_TRUE (isWhite (image.getPixelAt (18, 6)));
    // The wedge rises from the bottom left, so near the left edge its top is still low and row 2
    // lies above it.
    EXPECT_TRUE (isClear (image.getPixelAt (4, 2))) << "above the hypotenuse stays empty";
}

// The refresh asks the bar to show the song's position 25 times a second; it
// repaints only when the marker is to be drawn somewhere else.
TEST (TimeBarRefresh, RepaintsOnlyWhenTheMarkerMoves)
{
    REQUIRE_DISPLAY();
    Engine player;
    TimeBar bar (player.control());
    bar.setBounds (0, 0, 277, 11);
    struct Step
    {
        const char* what;
        float play;
        bool pending;
        float requested;
        bool repaints;
    };
    // Each row relies on what the previous call drew, because repaintIfMoved compares against the
    // last drawn marker: "the same request" keeps showing 0.75 while a seek is pending, and "the
    // seek arrived" finds the play position already at 0.75, so neither repaints.
    const Step steps[] = {
        { "first position", 0.25f, false, 0.0f, true },
        { "the same position", 0.25f, false, 0.0f, false },
        { "a step too small to see at once", 0.2501f, false, 0.0f, true },
        { "a seek on its way shows the request", 0.2501f, true, 0.75f, true },
        { "the same request", 0.3f, true, 0.75f, false },
        { "the seek arrived", 0.75f, false, 0.75f, false },
        { "playing on", 0.76f, false, 0.75f, true },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        bar.playPosition = step.play;
        bar.seekPending = step.pending;
        bar.seekPosition = step.requested;
        EXPECT_EQ (bar.repaintIfMoved(), step.repaints);
    }
}
