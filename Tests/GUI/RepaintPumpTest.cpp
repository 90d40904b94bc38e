// The repaint pump: windows made while it exists get no refresh timer from
// the framework and are painted when the pump says; it paints fast while
// the user works and slowly otherwise.

#include "GUI/RepaintPump.h"
#include "GuiTestSupport.h"
#include "LcdTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// A window that counts its paints.
struct CountingWindow : juce::Component
{
    CountingWindow()
    {
        setOpaque (true);
        setBounds (40, 40, 120, 80);
        addToDesktop (0);
        setVisible (true);
    }
    ~CountingWindow() override { removeFromDesktop(); }
    void paint (juce::Graphics& g) override
    {
        ++paints;
        g.fillAll (juce::Colours::black);
    }
    int paints = 0;
};

std::vector<std::optional<double>> screenRates()
{
    std::vector<std::optional<double>> rates;
    for (const auto& screen : juce::Desktop::getInstance().getDisplays().displays)
        rates.push_back (screen.verticalFrequencyHz);
    return rates;
}
} // namespace

// A window made while a pump exists is painted by nothing else: once the pump
// is gone, a repaint it asks waits, however long, until someone paints it.
// (This is what the player's idle saving rests on: the framework's timer of
// that window does not run.) The screens' rates are the framework's again.
TEST (RepaintPump, AWindowMadeWhileItExistsIsPaintedOnlyWhenAsked)
{
    REQUIRE_DISPLAY();
    const auto ratesBefore = screenRates();
    auto pump = std::make_unique<RepaintPump>();
    CountingWindow window;
    ASSERT_TRUE (LcdTest::pumpUntil ([&] { return window.paints > 0; }, 3000)) << "the pump's own ticks paint the new window";
    // A few more of its ticks: the screen's notice that the first paint
    // arrived is taken in.
    LcdTest::pump (300);
    pump.reset();
    EXPECT_EQ (screenRates(), ratesBefore);

    const int paints = window.paints;
    window.repaint();
    LcdTest::pump (400);
    EXPECT_EQ (window.paints, paints);
    EXPECT_TRUE (LcdTest::pumpUntil ([&] {
        RepaintPump::paintNow();
        return window.paints == paints + 1;
    }, 3000));
}

// Quiet, a few ticks a second; a mouse event in a watched window, or another
// window of the player showing, brings it to the screen's rate, and a second
// without either brings it back.
TEST (RepaintPump, FastWhileTheUserWorksSlowOtherwise)
{
    REQUIRE_DISPLAY();
    RepaintPump pump;
    CountingWindow window;
    pump.watch (window);
    EXPECT_EQ (pump.ticksPerSecond(), RepaintPump::quietTicksPerSecond);

    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, { 10.0f, 10.0f }, {},
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                            juce::Time::currentTimeMillis());
    const int fast = pump.ticksPerSecond();
    EXPECT_GE (fast, 30);
    EXPECT_TRUE (LcdTest::pumpUntil ([&] { return pump.ticksPerSecond() == RepaintPump::quietTicksPerSecond; }, 3000));

    {
        CountingWindow dialog;
        EXPECT_TRUE (LcdTest::pumpUntil ([&] { return pump.ticksPerSecond() == fast; }, 3000));
        LcdTest::pump (RepaintPump::busyMs + 300);
        EXPECT_EQ (pump.ticksPerSecond(), fast) << "a dialog showing keeps it fast";
    }
    EXPECT_TRUE (LcdTest::pumpUntil ([&] { return pump.ticksPerSecond() == RepaintPump::quietTicksPerSecond; }, 3000));
}
