/*
 * Shows a timed message over the LCD. show stores the texts and starts the timer; the timer then
 * hides the alert and broadcasts any dismiss message to its action listeners.
 */
#include "GUI/LCDAlert.h"

#include "Base/Diagnostics.h"
#include "GUI/LCDStyle.h"

LCDAlert::LCDAlert()
    : font (LCDStyle::lcdFont())
{
    setVisible (false);
}

void LCDAlert::show (const juce::String& message, const juce::String& messageOnDismiss, int delayMs)
{
    text = message;
    dismissMessage = messageOnDismiss;
    setVisible (true);
    repaint();
    startTimer (delayMs);
}

void LCDAlert::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (LCDStyle::foreground);
    g.fillRect (bounds);

    g.setFont (font);
    g.setColour (LCDStyle::ink);
    g.drawRect (bounds, 1.0f);
    g.drawText (text, bounds, juce::Justification::centred, true);
}

void LCDAlert::mouseUp (const juce::MouseEvent&)
{
    Diagnostics::line ("mouseUp");
    setVisible (false);
}

void LCDAlert::timerCallback()
{
    // The timer is stopped first so that one show sends at most one dismiss message; a later show
    // restarts it.
    stopTimer();
    setVisible (false);
    if (dismissMessage.isNotEmpty())
        sendActionMessage (dismissMessage);
}
