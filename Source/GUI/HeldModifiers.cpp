/*
 * Completes JUCE's modifier keys with the Shift, Ctrl and Alt state reported by the X server. On
 * Linux, a static built on first use opens libX11 at run time, resolves six functions and opens
 * its own display connection. addTo asks that connection for the current modifier mask and adds
 * the matching JUCE flags. The Alt bits are looked up in the modifier map on every call. On other
 * platforms addTo returns its input unchanged.
 */
#include "GUI/HeldModifiers.h"

#include <optional>

#if JUCE_LINUX
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <dlfcn.h>
// X.h names an event type KeyPress; here it is juce::KeyPress.
#undef KeyPress
#endif

namespace HeldModifiers
{
#if JUCE_LINUX
namespace
{
    // libX11, opened at run time as the framework opens it, with a connection
    // of its own to the server the windows are on.
    struct X11
    {
        X11()
        {
            // When the library fails to load, every pointer and the display stay null, so state()
            // reports nothing.
            library = dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
            if (library == nullptr)
                return;
            openDisplay = reinterpret_cast<decltype (openDisplay)> (dlsym (library, "XOpenDisplay"));
            defaultRootWindow = reinterpret_cast<decltype (defaultRootWindow)> (dlsym (library, "XDefaultRootWindow"));
            queryPointer = reinterpret_cast<decltype (queryPointer)> (dlsym (library, "XQueryPointer"));
            getModifierMapping = reinterpret_cast<decltype (getModifierMapping)> (dlsym (library, "XGetModifierMapping"));
            freeModifiermap = reinterpret_cast<decltype (freeModifiermap)> (dlsym (library, "XFreeModifiermap"));
            keysymToKeycode = reinterpret_cast<decltype (keysymToKeycode)> (dlsym (library, "XKeysymToKeycode"));
            // The connection is opened only when all six functions were found, so a non-null
            // display means every pointer may be called.
            if (openDisplay != nullptr && defaultRootWindow != nullptr && queryPointer != nullptr
                && getModifierMapping != nullptr && freeModifiermap != nullptr && keysymToKeycode != nullptr)
                display = openDisplay (nullptr);
        }

        // The modifier bits (Mod1 to Mod5) that the Alt keys set: the rows of
        // the modifier map that hold their key codes. Mod1 on most keymaps.
        unsigned int altMask() const
        {
            unsigned int mask = 0;
            const KeyCode altKeys[] = { keysymToKeycode (display, XK_Alt_L), keysymToKeycode (display, XK_Alt_R) };
            if (XModifierKeymap* map = getModifierMapping (display))
            {
                for (int row = Mod1MapIndex; row <= Mod5MapIndex; ++row)
                    for (int k = 0; k < map->max_keypermod; ++k)
                    {
                        // The map holds max_keypermod key codes per modifier row, one row after
                        // another. A zero marks an unused slot, and the check below skips it so
                        // that an Alt keysym with no key code (zero) matches nothing.
                        const KeyCode code = map->modifiermap[row * map->max_keypermod + k];
                        for (const KeyCode alt : altKeys)
                            if (code != 0 && code == alt)
                                mask |= 1u << row;
                    }
                freeModifiermap (map);
            }
            // When no Alt key sits in Mod1 to Mod5, Mod1 is assumed.
            return mask != 0 ? mask : (unsigned int) Mod1Mask;
        }

        // The server's modifier state, or nothing when it cannot be asked.
        std::optional<unsigned int> state() const
        {
            if (display == nullptr)
                return std::nullopt;
            Window root, child;
            int rootX, rootY, x, y;
            unsigned int mask = 0;
            // Only the modifier mask is used; the pointer position and the windows are discarded.
            queryPointer (display, defaultRootWindow (display), &root, &child, &rootX, &rootY, &x, &y, &mask);
            return mask;
        }

        void* library = nullptr;
        Display* display = nullptr;
        decltype (&XOpenDisplay) openDisplay = nullptr;
        decltype (&XDefaultRootWindow) defaultRootWindow = nullptr;
        decltype (&XQueryPointer) queryPointer = nullptr;
        decltype (&XGetModifierMapping) getModifierMapping = nullptr;
        decltype (&XFreeModifiermap) freeModifiermap = nullptr;
        decltype (&XKeysymToKeycode) keysymToKeycode = nullptr;
    };

    const X11& x11()
    {
        // This function-local static is built once, on first use, so libX11 is loaded only when a
        // modifier is first asked for.
        static const X11 instance;
        return instance;
    }
} // namespace

juce::ModifierKeys addTo (juce::ModifierKeys known)
{
    const auto& x = x11();
    const auto state = x.state();
    if (! state)
        return known;
    int flags = 0;
    if ((*state & ShiftMask) != 0)
        flags |= juce::ModifierKeys::shiftModifier;
    if ((*state & ControlMask) != 0)
        flags |= juce::ModifierKeys::ctrlModifier;
    if ((*state & x.altMask()) != 0)
        flags |= juce::ModifierKeys::altModifier;
    // withFlags only adds bits, so a modifier JUCE already knows is kept even when the server does
    // not report it held.
    return known.withFlags (flags);
}
#else
juce::ModifierKeys addTo (juce::ModifierKeys known)
{
    return known;
}
#endif

juce::KeyPress addTo (const juce::KeyPress& key)
{
    // The key code and text character stay as they are; only the modifiers are completed.
    return juce::KeyPress (key.getKeyCode(), addTo (key.getModifiers()), key.getTextCharacter());
}
} // namespace HeldModifiers
