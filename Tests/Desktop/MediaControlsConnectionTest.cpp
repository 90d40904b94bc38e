/*
 * Checks how media controls start and stop against working, missing and broken session buses.
 * Cases that change the environment or expect failure run in death-test child processes, judged by
 * exit code and stderr. createAndExit turns the result of MediaControls::create into exit code 0
 * or 1. The name tests need a live session bus and skip otherwise; the last test starts its own
 * dbus-daemon and stops it under a live player.
 */
#include "BusClient.h"
#include "FakeTarget.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

// How the media controls come up and go away: which name they take on the
// bus, and what happens where there is no bus to take one on.
namespace
{
// The name a first player is expected to own; a second player in the same session gets this plus
// ".instance" and its process id.
const std::string wellKnownName = "org.mpris.MediaPlayer2.corvane";

// A folder under the temporary directory, removed with what is in it.
struct ScratchFolder
{
    // g_dir_make_tmp replaces the X's with a unique suffix and creates the folder.
    ScratchFolder() : path (g_dir_make_tmp ("corvane-bus-XXXXXX", nullptr)) {}
    ~ScratchFolder()
    {
        // Only the two names the tests create are removed, so rmdir succeeds only when nothing
        // else was put there.
        for (const char* name : { "bus", "silent" })
            unlink ((path + "/" + name).c_str());
        rmdir (path.c_str());
    }
    const std::string path;
};

// A Unix socket that takes connections into its backlog and never says a
// word: a bus that has hung.
int listenSilently (const std::string& socketPath)
{
    const int fd = socket (AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The address is value-initialised and at most size minus one bytes are copied, so an
    // over-long path is cut short but stays terminated.
    std::strncpy (address.sun_path, socketPath.c_str(), sizeof (address.sun_path) - 1);
    // Nothing ever accepts on this socket, so a client's connect succeeds through the backlog
    // while its authentication waits with no reply.
    if (bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0 || listen (fd, 4) != 0)
        return -1;
    return fd;
}

// Runs in a child process (the environment changes stay there). Exits 0 when
// the controls came up, 1 when creation failed.
[[noreturn]] void createAndExit (const MediaControls::Options& options)
{
    FakeTarget target;
    const bool created = MediaControls::create (target, options) != nullptr;
    // _Exit skips atexit handlers and static destructors, so only the exit code and what create
    // itself printed reach the death test.
    std::_Exit (created ? 0 : 1);
}

TEST (MediaControlsWithoutBus, CreationFailsWithOneLineAndThePlayerGoesOn)
{
    // The threadsafe style re-runs the test binary for each death test instead of forking a
    // process that may hold other threads.
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    // Each case prepares the options or environment inside the child and names the part of the
    // one-line message it expects.
    const struct
    {
        const char* what;
        void (*prepare) (MediaControls::Options&, const std::string& folder);
        const char* line;
    } cases[] = {
        { "no session bus named anywhere",
          [] (MediaControls::Options&, const std::string& folder)
          {
              unsetenv ("DBUS_SESSION_BUS_ADDRESS");
              setenv ("XDG_RUNTIME_DIR", folder.c_str(), 1);
          },
          "no session bus" },
        { "a named bus that is not there",
          [] (MediaControls::Options&, const std::string& folder)
          { setenv ("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + folder + "/missing").c_str(), 1); },
          "cannot reach the session bus" },
        { "an address that means nothing",
          [] (MediaControls::Options& options, const std::string&)
          { options.busAddress = "no-such-transport:"; },
          "cannot reach the session bus" },
        { "a bus that never answers",
          [] (MediaControls::Options& options, const std::string& folder)
          {
              // Exit code 2 marks a setup failure, distinct from the 1 the case expects.
              if (listenSilently (folder + "/silent") < 0)
                  std::_Exit (2);
              options.busAddress = "unix:path=" + folder + "/silent";
              // A short connect timeout makes the silent bus fail after 200 ms; the expected text
              // escapes the parentheses because it is a regex.
              options.connectTimeoutMs = 200;
          },
          "cannot reach the session bus \\(no answer within 200 ms\\)" },
    };
    for (const auto& c : cases)
    {
        // Pins stderr to exactly one line that starts with the prefix and contains the case's
        // text, e.g. "Media controls are off: no session bus" followed by a newline.
        const std::string oneLine = std::string ("^Media controls are off: [^\n]*") + c.line + "[^\n]*\n$";
        // ExitedWithCode(1) shows that create returned null and the process ended normally rather
        // than crashing.
        EXPECT_EXIT (
            {
                ScratchFolder folder;
                MediaControls::Options options;
                c.prepare (options, folder.path);
                createAndExit (options);
            },
            testing::ExitedWithCode (1),
            oneLine)
            << c.what;
    }
}

TEST (MediaControlsOnTheBus, FindsTheSessionBusInTheRuntimeFolder)
{
    if (! BusClient::sessionBusPresent())
        GTEST_SKIP() << "no session bus; ctest runs these under dbus-run-session";
    const std::string address = std::getenv ("DBUS_SESSION_BUS_ADDRESS");
    const std::string prefix = "unix:path=";
    if (address.rfind (prefix, 0) != 0)
        GTEST_SKIP() << "the bus does not listen on a socket file";
    // Takes the text between "unix:path=" and the first comma, e.g. "unix:path=/tmp/b,guid=x"
    // gives "/tmp/b". Without a comma, find returns npos, and npos minus the prefix length is
    // still large enough for substr to take the rest.
    const std::string socketPath = address.substr (prefix.size(), address.find (',') - prefix.size());

    GTEST_FLAG_SET (death_test_style, "threadsafe");
    // Exit code 0 means create found the bus through the symlinked bus file; the empty pattern
    // accepts any output.
    EXPECT_EXIT (
        {
            // A systemd user session keeps its bus at $XDG_RUNTIME_DIR/bus
            // and may leave the address variable unset.
            ScratchFolder folder;
            if (symlink (socketPath.c_str(), (folder.path + "/bus").c_str()) != 0)
                std::_Exit (2);
            unsetenv ("DBUS_SESSION_BUS_ADDRESS");
            setenv ("XDG_RUNTIME_DIR", folder.path.c_str(), 1);
            createAndExit ({});
        },
        testing::ExitedWithCode (0),
        "");
}

TEST (MediaControlsOnTheBus, TakesTheWellKnownNameAndGivesItBack)
{
    if (! BusClient::sessionBusPresent())
        GTEST_SKIP() << "no session bus; ctest runs these under dbus-run-session";
    FakeTarget target;
    // Default options use the session bus named by the environment.
    auto controls = MediaControls::create (target);
    ASSERT_NE (controls, nullptr);
    EXPECT_EQ (controls->busName(), wellKnownName);

    BusClient client (wellKnownName);
    EXPECT_TRUE (client.nameHasOwner (wellKnownName));
    EXPECT_EQ (client.getString (Mpris::rootInterface, "Identity"), "Corvane");

    // Destroying the controls has to release the name, which the read below checks from the
    // client's side.
    controls.reset();
    EXPECT_FALSE (client.nameHasOwner (wellKnownName));

    // A player started right after finds the name free again.
    controls = MediaControls::create (target);
    ASSERT_NE (controls, nullptr);
    EXPECT_EQ (controls->busName(), wellKnownName);
}

TEST (MediaControlsOnTheBus, ASecondPlayerTakesTheNameOfItsProcess)
{
    if (! BusClient::sessionBusPresent())
        GTEST_SKIP() << "no session bus; ctest runs these under dbus-run-session";
    FakeTarget firstTarget, secondTarget;
    auto first = MediaControls::create (firstTarget);
    // Created while the first player still holds the well-known name, so the second falls back to
    // its per-process name.
    auto second = MediaControls::create (secondTarget);
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (first->busName(), wellKnownName);
    // Both players live in this process, so the suffix carries the test's own process id.
    EXPECT_EQ (second->busName(), wellKnownName + ".instance" + std::to_string (getpid()));

    // Each name leads to its own player.
    BusClient toFirst (first->busName()), toSecond (second->busName());
    EXPECT_EQ (toFirst.callPlayer ("Stop"), "");
    EXPECT_EQ (toSecond.callPlayer ("Stop"), "");
    EXPECT_EQ (firstTarget.takeRequests(), std::vector<std::string> { "stop" });
    EXPECT_EQ (secondTarget.takeRequests(), std::vector<std::string> { "stop" });
}
// A bus of the test's own, stopped while the player is connected: the
// player neither exits with it nor fails when it talks to it afterwards.
TEST (MediaControlsOnTheBus, TheBusGoingAwayLeavesThePlayerRunning)
{
    // The daemon is started with --print-address=1, which writes its address to stdout for the
    // pipe below. DO_NOT_REAP_CHILD keeps the pid valid for waitpid.
    gchar* daemon = g_find_program_in_path ("dbus-daemon");
    if (daemon == nullptr)
        GTEST_SKIP() << "dbus-daemon is not installed";
    gchar* argv[] = { daemon, (gchar*) "--session", (gchar*) "--nofork", (gchar*) "--print-address=1", nullptr };
    GPid pid = 0;
    int addressPipe = -1;
    const bool started = g_spawn_async_with_pipes (nullptr, argv, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid, nullptr, &addressPipe, nullptr, nullptr);
    g_free (daemon);
    ASSERT_TRUE (started);

    std::string address;
    // Reads byte by byte up to the first newline, which ends the address line; anything after it
    // is ignored.
    for (char c; read (addressPipe, &c, 1) == 1 && c != '\n';)
        address += c;
    close (addressPipe);
    ASSERT_FALSE (address.empty());

    FakeTarget target;
    MediaControls::Options options;
    options.busAddress = address;
    auto controls = MediaControls::create (target, options);
    // EXPECT rather than ASSERT, so the daemon is still killed when creation fails.
    EXPECT_NE (controls, nullptr);

    kill (pid, SIGTERM);
    // Waiting for the daemon to exit ensures the bus is gone before the player talks to it again.
    waitpid (pid, nullptr, 0);

    if (controls != nullptr)
    {
        MediaState state;
        state.status = MediaState::Status::playing;
        state.trackId = "1";
        state.title = "After the bus";
        // Publishing, announcing a seek and destroying the controls after the bus is gone must not
        // crash or end the process; reaching SUCCEED is the check.
        controls->publish (state);
        controls->seeked (1'000'000);
        controls.reset();
    }
    SUCCEED() << "still running";
}
} // namespace
