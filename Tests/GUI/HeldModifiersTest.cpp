// The modifier keys as the X server has them held, whichever went down first.
// Keys are pressed on the test's X server through its XTest extension.

#include "GUI/HeldModifiers.h"
#include "GuiTestSupport.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <dlfcn.h>
// X.h names an event type KeyPress; here it is juce::KeyPress.
#undef KeyPress

#include <vector>

namespace
{
// A keyboard played through XTest on a connection of its own. Every key it
// pressed is released when it goes.
class FakeKeyboard
{
public:
    FakeKeyboard()
    {
        x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        xtst = dlopen ("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
        if (x11 == nullptr || xtst == nullptr)
            return;
        auto openDisplay = reinterpret_cast<decltype (&XOpenDisplay)> (dlsym (x11, "XOpenDisplay"));
        keysymToKeycode = reinterpret_cast<decltype (&XKeysymToKeycode)> (dlsym (x11, "XKeysymToKeycode"));
        sync = reinterpret_cast<decltype (&XSync)> (dlsym (x11, "XSync"));
        closeDisplay = reinterpret_cast<decltype (&XCloseDisplay)> (dlsym (x11, "XCloseDisplay"));
        fakeKeyEvent = reinterpret_cast<FakeKeyEvent> (dlsym (xtst, "XTestFakeKeyEvent"));
        if (openDisplay != nullptr && keysymToKeycode != nullptr && sync != nullptr && closeDisplay != nullptr
            && fakeKeyEvent != nullptr)
            display = openDisplay (nullptr);
    }

    ~FakeKeyboard()
    {
        releaseAll();
        if (display != nullptr)
            closeDisplay (display);
    }

    bool ok() const { return display != nullptr; }

    void press (KeySym key)
    {
        const auto code = keysymToKeycode (display, key);
        fakeKeyEvent (display, code, True, 0);
        sync (display, False);
        held.push_back (code);
    }

    void releaseAll()
    {
        if (display == nullptr)
            return;
        for (auto code = held.rbegin(); code != held.rend(); ++code)
            fakeKeyEvent (display, *code, False, 0);
        sync (display, False);
        held.clear();
    }

private:
    using FakeKeyEvent = int (*) (Display*, unsigned int, Bool, unsigned long);

    void* x11 = nullptr;
    void* xtst = nullptr;
    Display* display = nullptr;
    decltype (&XKeysymToKeycode) keysymToKeycode = nullptr;
    decltype (&XSync) sync = nullptr;
    decltype (&XCloseDisplay) closeDisplay = nullptr;
    FakeKeyEvent fakeKeyEvent = nullptr;
    std::vector<KeyCode> held;
};
} // namespace

// Alt pressed after Shift comes as Meta on Xvfb's keymap (as on many
// desktops), yet the server holds its Alt modifier: it counts as Alt.
TEST (HeldModifiers, AltCountsWhicheverModifierWentDownFirst)
{
    REQUIRE_DISPLAY();
    FakeKeyboard keyboard;
    if (! keyboard.ok())
        GTEST_SKIP() << "no XTest on this X server";

    const int shift = juce::ModifierKeys::shiftModifier;
    const int alt = juce::ModifierKeys::altModifier;
    const int ctrl = juce::ModifierKeys::ctrlModifier;
    struct Case
    {
        const char* name;
        std::vector<KeySym> keys;
        int held;
    };
    const Case cases[] = {
        { "Shift, then Alt", { XK_Shift_L, XK_Alt_L }, shift | alt },
        { "Alt, then Shift", { XK_Alt_L, XK_Shift_L }, shift | alt },
        { "Alt alone", { XK_Alt_L }, alt },
        { "Ctrl, then Shift", { XK_Control_L, XK_Shift_L }, ctrl | shift },
        { "nothing", {}, 0 },
    };
    const int keyFlags = shift | alt | ctrl;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        for (auto key : c.keys)
            keyboard.press (key);
        EXPECT_EQ (HeldModifiers::addTo (juce::ModifierKeys()).getRawFlags() & keyFlags, c.held);

        // What JUCE already knows stays; a key press keeps its key.
        const auto known = juce::ModifierKeys (juce::ModifierKeys::commandModifier | juce::ModifierKeys::leftButtonModifier);
        EXPECT_EQ (HeldModifiers::addTo (known).getRawFlags(), known.getRawFlags() | c.held);
        const auto down = HeldModifiers::addTo (juce::KeyPress (juce::KeyPress::downKey));
        EXPECT_EQ (down.getKeyCode(), juce::KeyPress::downKey);
        EXPECT_EQ (down.getModifiers().getRawFlags() & keyFlags, c.held);

        keyboard.releaseAll();
        EXPECT_EQ (HeldModifiers::addTo (juce::ModifierKeys()).getRawFlags() & keyFlags, 0);
    }
}
