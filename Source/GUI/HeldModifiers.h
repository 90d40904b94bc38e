#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The modifier keys held on the keyboard now, as the display server has them.
//
// On X11, JUCE follows Alt by the key symbols it sees go by. Many keymaps
// (Xvfb's among them) give the Alt key a second symbol, Meta, for when Shift
// is held, so an Alt pressed after Shift never counts as Alt in JUCE,
// although the server sets its Alt modifier all the same. This asks the
// server. Message thread only.
namespace HeldModifiers
{
// `known` with Shift, Ctrl and Alt added where the server has them held.
// Without a display server to ask (or off X11), `known` as it is.
juce::ModifierKeys addTo (juce::ModifierKeys known);

// A key press with its modifiers completed by addTo.
juce::KeyPress addTo (const juce::KeyPress& key);
} // namespace HeldModifiers
