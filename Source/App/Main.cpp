#include "App/DisplayCheck.h"
#include "Base/Diagnostics.h"
#include "App/CommandLine.h"
#include "Engine/Engine.h"
#include "Export/AppController.h"
#include "Export/Exporter.h"
#include "GUI/HeldModifiers.h"
#include "GUI/RepaintPump.h"
#include "GUI/Tweaks.h"
#include "App/InstanceHandover.h"
#include "App/MainComponent.h"
#include "App/SettingsFile.h"
#include "App/WindowScale.h"

#if JUCE_LINUX
#include "App/MediaBridge.h"
#endif

#include <juce_gui_basics/juce_gui_basics.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <utility>

namespace
{
// Where a running player listens for the command lines of later launches.
const char* const handoverName = "Corvane";

const char* const usageText =
    "Usage: corvane [OPTION]... [FILE]...\n"
    "Play a VGM or VGZ file (Sega Mega Drive / Genesis music) by emulating its YM2612 and\n"
    "SN76489 sound chips, with a mixer, oscilloscopes, emulation tweaks, audio export and\n"
    "FM patch export.\n"
    "\n"
    "FILE is the absolute path of a .vgm or .vgz file; it starts playing at once. Several\n"
    "files, a folder, an .m3u/.m3u8 playlist or a .zip pack play as a list, one track\n"
    "after the other. Only one player runs per user: a second launch hands its files to\n"
    "the running one (a list replaces the list playing).\n"
    "\n"
    "Emulation settings (each also on the tweaks panel, Shift+Alt+Down):\n";

// What the help says of each emulation setting, in the order it lists them;
// the default comes from the settings.
struct SettingHelp
{
    Setting id;
    const char* valueName;
    const char* description;
};

constexpr SettingHelp settingHelp[] = {
    { Setting::ymLevel, "LEVEL", "FM level" },
    { Setting::ymClock, "HZ", "YM2612 clock" },
    { Setting::snLevel, "LEVEL", "PSG level" },
    { Setting::snClock, "HZ", "SN76489 clock" },
    { Setting::mainLevel, "LEVEL", "main level" },
    { Setting::vgmRate, "HZ", "rate at which the log is replayed" },
    { Setting::filterCutoff, "HZ", "low-pass filter cutoff" },
    { Setting::ladderThreshold, "VALUE", "DAC ladder threshold" },
    { Setting::ladderOffset, "VALUE", "DAC ladder offset" },
    { Setting::quantizer, "STEPS", "output quantizer steps" },
};

const char* const windowAndKeysText =
    "\n"
    "Window:\n"
    "      --scale=1|1.5|2|3             device pixels per panel pixel (the desktop's:\n"
    "                                    GDK_SCALE, else Xft.dpi / 96)\n"
    "\n"
    "  -h, --help                        show this text and exit\n"
    "      --version                     show the version and exit\n"
    "\n"
    "Keys: F1-F10 mute and Shift+F1-F10 solo the ten channels; Shift+Alt+Down opens the\n"
    "emulation tweaks (Ctrl+R there puts them back to their defaults); Page Down / Page Up\n"
    "play the next / previous track of a list; L (or a click on the title lines) shows the\n"
    "list; S (or a click on the LCD's bottom line) shows the settings of lists.\n"
    "\n"
    "Settings are kept in $XDG_CONFIG_HOME/corvane/settings.conf (~/.config/corvane/ when\n"
    "XDG_CONFIG_HOME is not set); an emulation option given here holds for this run only.\n";

// The whole help, with each emulation setting's start-up default (written
// with the precision of a 32-bit float, so that a level reads as given).
std::string usage()
{
    constexpr size_t column = 36;
    const auto defaults = EmulationSettings::startUp();
    std::string text = usageText;
    for (const auto& help : settingHelp)
    {
        std::string line = std::string ("      --") + infoOf (help.id).optionName + "=" + help.valueName;
        line += std::string (line.size() < column ? column - line.size() : 1, ' ');
        char value[32];
        std::snprintf (value, sizeof value, "%.7g", defaults.get (help.id));
        text += line + help.description + " (" + value + ")\n";
    }
    return text + windowAndKeysText;
}

// --help and --version are answered before anything else starts (no display
// is needed); true when one of them was given.
bool answeredInfoOption (int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if (arg == "-h" || arg == "--help")
        {
            std::fputs (usage().c_str(), stdout);
            return true;
        }
        if (arg == "--version")
        {
            std::printf ("corvane %s\n", CORVANE_VERSION);
            return true;
        }
    }
    return false;
}

// The scale of the player's windows: --scale when it is given and valid
// (kept for later runs), else the one last chosen that way, else what the
// desktop session asks for (GDK_SCALE, Xft.dpi), else the framework's own
// finding for the screen.
void setWindowScale (const juce::String& commandLine, SettingsStore& kept)
{
    juce::String error;
    double scale = CommandLine::windowScale (CommandLine::parse (commandLine).options, error);
    if (error.isNotEmpty())
        Diagnostics::line (error.toRawUTF8());
    if (scale > 0.0)
        kept.setWindowScale (scale);
    else
        scale = kept.values().windowScale;
    if (scale == 0.0)
        scale = WindowScale::fromSession (juce::SystemStats::getEnvironmentVariable ("GDK_SCALE", {}),
                                          WindowScale::readXResources());
    if (scale > 0.0)
        WindowScale::apply (scale);
}
} // namespace

class CorvaneApplication : public juce::JUCEApplication
{
public:
    CorvaneApplication() = default;

    const juce::String getApplicationName() override { return "Corvane"; }
    const juce::String getApplicationVersion() override { return CORVANE_VERSION; }
    bool moreThanOneInstanceAllowed() override { return false; }

    void initialise (const juce::String& commandLine) override
    {
        initialised = true;
        // A sound device that writes into a pipe whose reader has gone (ALSA's
        // file plugin, a sound server's socket) must fail its write, which the
        // device's watch then reports, instead of ending the player.
        std::signal (SIGPIPE, SIG_IGN);
        // Listening first keeps short the time in which a later launch finds
        // this player's single-instance lock taken but nobody to hand its
        // command line to. What it hands over arrives once the event loop
        // runs, when the window exists.
        handover = std::make_unique<InstanceHandover::Listener> (
            handoverName, [this] (const juce::String& line)
            { anotherInstanceStarted (line); });
        // The settings of the last run, where the command line does not
        // say otherwise (what it says holds for this run and is not saved).
        settings = std::make_unique<SettingsStore> (SettingsFile::defaultLocation());
        settings->setCommandLine (CommandLine::parse (commandLine).options);
        // The options reach the engine before the panel exists, hence before
        // the audio device runs.
        engine = std::make_unique<Engine>();
        CommandLine::apply (engine->control(), commandLine, settings.get());
        setWindowScale (commandLine, *settings);
        // Before the window: windows made while it exists are painted by it.
        repaintPump = std::make_unique<RepaintPump>();
        mainWindow = std::make_unique<MainWindow> (getApplicationName(), *engine, bus, patchExporter);
        repaintPump->watch (*mainWindow);
        mainWindow->tweaks.onUserChange = [this] (Setting id, double value) {
            if (settings != nullptr)
                settings->setEmulation (id, value);
        };
        if (auto* panel = mainPanel())
        {
            panel->useSettings (settings.get());
            const auto items = CommandLine::listItems (commandLine);
            if (! items.isEmpty())
                panel->transport.openItems (items, true);
            // After the song: an output that cannot be opened stops it again
            // and says so once.
            panel->startSoundDevice();
            startMediaControls (panel->transport);
        }
    }

    // Whether this process got as far as starting the player (the framework
    // ends a second copy before that).
    static inline bool initialised = false;

    void shutdown() override
    {
        handover.reset();
        stopMediaControls();
        mainWindow.reset();
        repaintPump.reset();
        // Writes a change still waiting.
        settings.reset();
        // A quit that did not come through systemRequestedQuit (an interrupt
        // from the terminal) still removes the patch files.
        bus.deleteTempFiles();
        // Last: the panel and the dialogs that steer the engine are gone.
        engine.reset();
    }

    void systemRequestedQuit() override
    {
        // The audio callback renders the engine: the device stops first, and
        // the refresh timer with it, so nothing runs the engine any more.
        if (auto* panel = mainPanel())
        {
            panel->shutdownAudio();
            panel->stopTimer();
        }
        // The media controls read the engine's song: they go first.
        stopMediaControls();
        bus.deleteTempFiles();
        quit();
    }

    // A later launch that names songs (or a folder, playlist or pack), or the
    // desktop opening one: it plays at once, as it would have in a player
    // started with it; a list replaces the list playing.
    void anotherInstanceStarted (const juce::String& commandLine) override
    {
        const auto items = CommandLine::handedOverItems (commandLine);
        if (items.isEmpty())
            return;
        if (auto* panel = mainPanel())
            panel->transport.openItems (items, true);
    }

    class MainWindow : public juce::DocumentWindow,
                       public juce::KeyListener
    {
    public:
        MainWindow (const juce::String& name, Engine& engine, AppController& bus, Exporter& patches)
            : juce::DocumentWindow (name,
                                    juce::Colours::lightgrey,
                                    juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton),
              tweaks (engine.control())
        {
            setUsingNativeTitleBar (true);
            setContentOwned (new MainContentComponent (engine, bus, patches), true);
            setResizable (false, false);
            centreWithSize (getWidth(), getHeight());
            setVisible (true);
            addKeyListener (this);
        }

        void closeButtonPressed() override { juce::JUCEApplication::getInstance()->systemRequestedQuit(); }

        // Whenever the window is focused the panel takes the keys (the
        // function keys are its own); keys it leaves still come up to the
        // window's shortcut.
        void focusGained (FocusChangeType) override
        {
            if (auto* content = getContentComponent())
                content->grabKeyboardFocus();
        }

        // The modifiers of the tweaks shortcut are read from the display
        // server as well (HeldModifiers): JUCE misses an Alt pressed after
        // Shift on common X keymaps.
        bool keyPressed (const juce::KeyPress& key, juce::Component*) override
        {
            // The same press was already taken as a key-state change (below).
            if (std::exchange (shortcutSeenAsState, false) && key.getKeyCode() == juce::KeyPress::downKey)
                return true;
            return handleTweaksShortcut (HeldModifiers::addTo (key), tweaks, tweaksDialog);
        }
        using juce::Component::keyPressed;

        // On X11, JUCE 7.0.5 looks a key up on its shifted level while Shift is
        // held; the arrow keys have no such level in the usual keymaps, so
        // Shift+Alt+Down never arrives as a key press there, only as a change
        // of the key states. Catch it there. Each key going down changes the
        // key states before it arrives as a key press (if it does), so the
        // flag always speaks of the press under way; it needs no key release,
        // which goes to the dialog once that is open.
        bool keyStateChanged (bool isKeyDown, juce::Component*) override
        {
            if (! isKeyDown)
                return false;
            const auto modifiers = HeldModifiers::addTo (juce::ModifierKeys::currentModifiers);
            shortcutSeenAsState = modifiers.isShiftDown() && modifiers.isAltDown()
                                  && juce::KeyPress::isKeyCurrentlyDown (juce::KeyPress::downKey);
            if (! shortcutSeenAsState)
                return false;
            return handleTweaksShortcut (juce::KeyPress (juce::KeyPress::downKey, modifiers, 0), tweaks, tweaksDialog);
        }
        using juce::Component::keyStateChanged;

        Tweaks tweaks;
        std::unique_ptr<juce::DialogWindow> tweaksDialog;
        bool shortcutSeenAsState = false;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

private:
    MainContentComponent* mainPanel() const
    {
        return mainWindow != nullptr ? dynamic_cast<MainContentComponent*> (mainWindow->getContentComponent()) : nullptr;
    }

    void startMediaControls (Transport& transport)
    {
#if JUCE_LINUX
        mediaBridge = std::make_unique<MediaBridge> (transport, [this] {
            if (mainWindow != nullptr)
                mainWindow->toFront (true);
        });
#else
        juce::ignoreUnused (transport);
#endif
    }

    void stopMediaControls()
    {
#if JUCE_LINUX
        mediaBridge.reset();
#endif
    }

    // The application's bus (what a later launch hands over, the patch
    // files to delete at quit) and the patch exporter of pauses: made once,
    // here, and handed to the panel; they go after the window.
    AppController bus;
    Exporter patchExporter { bus };
    std::unique_ptr<SettingsStore> settings;
    // The live engine: made once the command line is read, deleted after the
    // window.
    std::unique_ptr<Engine> engine;
    // Paints the windows in place of the framework's refresh timer: made
    // before the window, deleted after it.
    std::unique_ptr<RepaintPump> repaintPump;
    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<InstanceHandover::Listener> handover;
#if JUCE_LINUX
    std::unique_ptr<MediaBridge> mediaBridge;
#endif
};

JUCE_CREATE_APPLICATION_DEFINE (CorvaneApplication)

namespace
{
int launchFailed (const juce::String& why)
{
    Diagnostics::line (("Corvane: " + why).toRawUTF8());
    return 1;
}
} // namespace

// A launch while a player runs hands its command line over and ends here,
// before the framework starts; otherwise the framework runs the application.
//
// When a player runs but does not take the command line (it is stopped,
// hung, or refuses), this launch says why and ends with status 1 rather than
// start a second player: the running one holds the single-instance lock, so
// the framework would end a second one anyway, and two players would contend
// for the sound device. The same message comes when the framework's lock
// stops a launch that found nobody listening (a player still starting up).
//
// Handing over needs no display, so a launch from a terminal without one
// still reaches the player running on the desktop. A launch that would start
// the player first checks that its window can be built (the X11 libraries
// load and the display answers) and otherwise says why and ends with status 1.
int main (int argc, char* argv[])
{
    if (answeredInfoOption (argc, argv))
        return 0;
    const auto sent = InstanceHandover::sendToRunningInstance (handoverName, InstanceHandover::joinArguments (argc, argv));
    if (sent.outcome == InstanceHandover::Sent::Outcome::delivered)
        return 0;
    if (sent.outcome == InstanceHandover::Sent::Outcome::failed)
        return launchFailed ("a Corvane player is already running but did not take this command line: " + sent.reason);
    if (const auto problem = DisplayCheck::problemForThisProcess(); problem.isNotEmpty())
        return launchFailed (problem);

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    const int status = juce::JUCEApplicationBase::main (argc, (const char**) argv);
    if (! CorvaneApplication::initialised)
        return launchFailed ("a Corvane player is already running (or starting) and takes no command line yet; "
                             "nothing was handed over");
    return status;
}
