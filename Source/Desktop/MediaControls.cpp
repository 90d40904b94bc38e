#include "Desktop/MediaControls.h"

#include "Base/Diagnostics.h"
#include "Desktop/MprisProperties.h"

#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <variant>
#include <vector>

namespace
{
constexpr const char* playerName = "corvane";
constexpr int busCallTimeoutMs = 3000;

// The bus's RequestName call: a flag (fail at once rather than wait in line
// for the name) and the two replies that mean the name is ours.
constexpr guint32 requestDoNotQueue = 4;
constexpr guint32 replyPrimaryOwner = 1;
constexpr guint32 replyAlreadyOwner = 4;

struct ErrorRelease
{
    void operator() (GError* error) const { g_error_free (error); }
};
using Error = std::unique_ptr<GError, ErrorRelease>;

std::string messageOf (const Error& error)
{
    return error != nullptr ? error->message : "unknown error";
}

// The session bus of this login: DBUS_SESSION_BUS_ADDRESS, or else the
// socket a systemd user session keeps in the runtime folder. Never starts a
// bus of its own (GLib's own lookup would try to launch one), so a machine
// without a session bus costs nothing but the one line.
std::string sessionBusAddress()
{
    if (const char* address = std::getenv ("DBUS_SESSION_BUS_ADDRESS"); address != nullptr && *address != 0)
        return address;
    if (const char* runtime = std::getenv ("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != 0)
    {
        const std::string socket = std::string (runtime) + "/bus";
        if (g_file_test (socket.c_str(), G_FILE_TEST_EXISTS))
        {
            gchar* escaped = g_dbus_address_escape_value (socket.c_str());
            std::string address = std::string ("unix:path=") + escaped;
            g_free (escaped);
            return address;
        }
    }
    return {};
}

// Opens a connection to the bus at `address` and says hello to it, giving up
// after `timeoutMs` (a socket that accepts but never answers would otherwise
// stall the caller forever). Runs `context` on the calling thread meanwhile.
GDBusConnection* connectToBus (const std::string& address, int timeoutMs, GMainContext* context, Error& error)
{
    struct Attempt
    {
        GDBusConnection* connection = nullptr;
        GError* error = nullptr;
        bool done = false;
    } attempt;

    GCancellable* cancellable = g_cancellable_new();
    g_main_context_push_thread_default (context);

    g_dbus_connection_new_for_address (
        address.c_str(),
        (GDBusConnectionFlags) (G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr,
        cancellable,
        [] (GObject*, GAsyncResult* result, gpointer data)
        {
            auto& a = *static_cast<Attempt*> (data);
            a.connection = g_dbus_connection_new_for_address_finish (result, &a.error);
            a.done = true;
        },
        &attempt);

    GSource* timeout = g_timeout_source_new ((guint) std::max (timeoutMs, 0));
    g_source_set_callback (
        timeout,
        [] (gpointer data)
        {
            g_cancellable_cancel (static_cast<GCancellable*> (data));
            return G_SOURCE_REMOVE;
        },
        cancellable,
        nullptr);
    g_source_attach (timeout, context);

    while (! attempt.done)
        g_main_context_iteration (context, TRUE);

    g_source_destroy (timeout);
    g_source_unref (timeout);
    g_main_context_pop_thread_default (context);
    g_object_unref (cancellable);

    if (attempt.error != nullptr && g_error_matches (attempt.error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
    {
        g_error_free (attempt.error);
        attempt.error = g_error_new (G_IO_ERROR, G_IO_ERROR_TIMED_OUT, "no answer within %d ms", timeoutMs);
    }
    error.reset (attempt.error);
    return attempt.connection;
}

// Asks the bus for `name`; returns the bus's reply code, or 0 on an error.
guint32 requestName (GDBusConnection* connection, const std::string& name, Error& error)
{
    GError* failure = nullptr;
    GVariant* reply = g_dbus_connection_call_sync (connection,
                                                   "org.freedesktop.DBus",
                                                   "/org/freedesktop/DBus",
                                                   "org.freedesktop.DBus",
                                                   "RequestName",
                                                   g_variant_new ("(su)", name.c_str(), requestDoNotQueue),
                                                   G_VARIANT_TYPE ("(u)"),
                                                   G_DBUS_CALL_FLAGS_NONE,
                                                   busCallTimeoutMs,
                                                   nullptr,
                                                   &failure);
    error.reset (failure);
    if (reply == nullptr)
        return 0;
    guint32 code = 0;
    g_variant_get (reply, "(u)", &code);
    g_variant_unref (reply);
    return code;
}
} // namespace

// Everything that lives on the bus thread's side. The bus thread runs
// `context`; the method calls and property reads of both interfaces are
// dispatched there. publish() and seeked() queue updates under a lock and
// wake the bus thread, which applies them in order: `current` is only ever
// touched by the bus thread.
struct MediaControls::Bus
{
    Bus (MediaTarget& t, GMainContext* c, GDBusConnection* conn)
        : target (t), context (c), loop (g_main_loop_new (c, FALSE)), connection (conn) {}

    ~Bus()
    {
        if (thread.joinable())
        {
            // Quitting from inside the loop: a quit that came before the loop
            // had started running would be lost.
            runSoon ([] (gpointer bus) -> gboolean
                     {
                         g_main_loop_quit (static_cast<Bus*> (bus)->loop);
                         return G_SOURCE_REMOVE; });
            thread.join();
        }
        for (const auto id : registrations)
            g_dbus_connection_unregister_object (connection, id);
        if (! name.empty())
        {
            GVariant* reply = g_dbus_connection_call_sync (connection,
                                                           "org.freedesktop.DBus",
                                                           "/org/freedesktop/DBus",
                                                           "org.freedesktop.DBus",
                                                           "ReleaseName",
                                                           g_variant_new ("(s)", name.c_str()),
                                                           nullptr,
                                                           G_DBUS_CALL_FLAGS_NONE,
                                                           busCallTimeoutMs,
                                                           nullptr,
                                                           nullptr);
            if (reply != nullptr)
                g_variant_unref (reply);
        }
        g_dbus_connection_close_sync (connection, nullptr, nullptr);
        g_object_unref (connection);
        g_main_loop_unref (loop);
        g_main_context_unref (context);
    }

    bool registerInterfaces (Error& error)
    {
        GError* failure = nullptr;
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml (Mpris::introspectionXml, &failure);
        if (node == nullptr)
        {
            error.reset (failure);
            return false;
        }
        static const GDBusInterfaceVTable vtable { &Bus::onMethodCall, &Bus::onGetProperty, &Bus::onSetProperty, {} };

        // Calls are delivered to the thread-default context at registration.
        g_main_context_push_thread_default (context);
        for (GDBusInterfaceInfo** interface = node->interfaces; *interface != nullptr && failure == nullptr; ++interface)
        {
            const auto id = g_dbus_connection_register_object (connection, Mpris::objectPath, *interface, &vtable, this, nullptr, &failure);
            if (id != 0)
                registrations.push_back (id);
        }
        g_main_context_pop_thread_default (context);
        g_dbus_node_info_unref (node);
        error.reset (failure);
        return failure == nullptr;
    }

    // Takes the well-known name, or its per-process form when another player
    // holds it already.
    bool takeName (Error& error)
    {
        const std::string wanted = std::string (Mpris::busNamePrefix) + playerName;
        const std::string alternatives[] = { wanted, wanted + ".instance" + std::to_string ((long) getpid()) };
        for (const auto& candidate : alternatives)
        {
            const auto reply = requestName (connection, candidate, error);
            if (error != nullptr)
                return false;
            if (reply == replyPrimaryOwner || reply == replyAlreadyOwner)
            {
                name = candidate;
                return true;
            }
        }
        error.reset (g_error_new (G_IO_ERROR, G_IO_ERROR_EXISTS, "the names %s and %s are both taken", alternatives[0].c_str(), alternatives[1].c_str()));
        return false;
    }

    void start()
    {
        thread = std::thread ([this]
                              {
                                  g_main_context_push_thread_default (context);
                                  g_main_loop_run (loop);
                                  g_main_context_pop_thread_default (context); });
    }

    // Has the bus thread run `job` (given this Bus) soon, ahead of any bus
    // traffic waiting. A job still queued at shutdown is dropped.
    void runSoon (GSourceFunc job)
    {
        GSource* source = g_idle_source_new();
        g_source_set_priority (source, G_PRIORITY_HIGH);
        g_source_set_callback (source, job, this, nullptr);
        g_source_attach (source, context);
        g_source_unref (source);
    }

    struct Seek
    {
        int64_t positionUs;
    };
    using Update = std::variant<MediaState, Seek>;

    // Any thread: queues an update. A state replaces a state queued right
    // before it (only the newest matters); a seek keeps its place between
    // the states around it.
    void queue (Update update)
    {
        bool wake = false;
        {
            std::lock_guard<std::mutex> lock (updatesLock);
            wake = updates.empty();
            if (! wake && std::holds_alternative<MediaState> (update) && std::holds_alternative<MediaState> (updates.back()))
                updates.back() = std::move (update);
            else
                updates.push_back (std::move (update));
        }
        if (wake)
            runSoon ([] (gpointer bus) -> gboolean
                     {
                         static_cast<Bus*> (bus)->applyUpdates();
                         return G_SOURCE_REMOVE; });
    }

    // Bus thread: applies the queued updates, announcing to listeners what
    // each one changed.
    void applyUpdates()
    {
        std::vector<Update> taken;
        {
            std::lock_guard<std::mutex> lock (updatesLock);
            taken.swap (updates);
        }
        for (auto& update : taken)
        {
            if (auto* seek = std::get_if<Seek> (&update))
            {
                announceSeek (seek->positionUs);
                continue;
            }
            auto& next = std::get<MediaState> (update);
            announceChanges (Mpris::rootInterface, Mpris::rootProperties (current), Mpris::rootProperties (next));
            announceChanges (Mpris::playerInterface, Mpris::playerProperties (current), Mpris::playerProperties (next));
            current = std::move (next);
        }
    }

    void announceChanges (const char* interface, const std::vector<Mpris::Property>& before, const std::vector<Mpris::Property>& after)
    {
        GVariantBuilder changed;
        g_variant_builder_init (&changed, G_VARIANT_TYPE_VARDICT);
        bool any = false;
        for (size_t i = 0; i < after.size(); ++i)
        {
            if (! g_variant_equal (before[i].value.get(), after[i].value.get()))
            {
                g_variant_builder_add (&changed, "{sv}", after[i].name, after[i].value.get());
                any = true;
            }
        }
        if (! any)
        {
            g_variant_builder_clear (&changed);
            return;
        }
        g_dbus_connection_emit_signal (connection,
                                       nullptr,
                                       Mpris::objectPath,
                                       "org.freedesktop.DBus.Properties",
                                       "PropertiesChanged",
                                       g_variant_new ("(sa{sv}as)", interface, &changed, nullptr),
                                       nullptr);
    }

    void announceSeek (int64_t positionUs)
    {
        g_dbus_connection_emit_signal (connection, nullptr, Mpris::objectPath, Mpris::playerInterface, "Seeked", g_variant_new ("(x)", (gint64) positionUs), nullptr);
    }

    // Bus thread: one method call of either interface.
    void call (const std::string& method, GVariant* arguments, GDBusMethodInvocation* invocation)
    {
        if (method == "Raise")
        {
            if (current.canRaise)
                target.raise();
        }
        else if (method == "Quit")
        {
            if (current.canQuit)
                target.quit();
        }
        else if (method == "Play")
        {
            if (current.canPlay)
                target.play();
        }
        else if (method == "Pause")
        {
            if (current.canPause)
                target.pause();
        }
        else if (method == "PlayPause")
        {
            if (! current.canPause)
                return g_dbus_method_invocation_return_dbus_error (invocation, "org.freedesktop.DBus.Error.NotSupported", "Nothing to pause or resume");
            target.playPause();
        }
        else if (method == "Stop")
        {
            target.stop();
        }
        else if (method == "Next")
        {
            if (current.canGoNext)
                target.next();
        }
        else if (method == "Previous")
        {
            if (current.canGoPrevious)
                target.previous();
        }
        else if (method == "Seek")
        {
            gint64 offset = 0;
            g_variant_get (arguments, "(x)", &offset);
            if (current.canSeek)
                target.seek (offset);
        }
        else if (method == "SetPosition")
        {
            const gchar* track = nullptr;
            gint64 position = 0;
            g_variant_get (arguments, "(&ox)", &track, &position);
            // A request for another track is stale (the song changed since
            // the client looked) and is dropped, as is one off the song.
            const bool sameTrack = ! current.trackId.empty() && Mpris::trackObjectPath (current.trackId) == track;
            const bool onSong = position >= 0 && (current.lengthUs <= 0 || position <= current.lengthUs);
            if (current.canSeek && sameTrack && onSong)
                target.setPosition (position);
        }
        else if (method == "OpenUri")
        {
            const gchar* uri = nullptr;
            g_variant_get (arguments, "(&s)", &uri);
            gchar* path = g_filename_from_uri (uri, nullptr, nullptr);
            if (path == nullptr)
                return g_dbus_method_invocation_return_dbus_error (invocation, "org.freedesktop.DBus.Error.NotSupported", "Only local files (file:// URIs) can be opened");
            target.openFile (path);
            g_free (path);
        }
        g_dbus_method_invocation_return_value (invocation, nullptr);
    }

    GVariant* property (const std::string& interface, const std::string& name)
    {
        if (name == "Position")
            return g_variant_new_int64 (target.position());
        auto properties = interface == Mpris::rootInterface ? Mpris::rootProperties (current) : Mpris::playerProperties (current);
        for (auto& p : properties)
            if (name == p.name)
                return p.value.release();
        return nullptr;
    }

    static void onMethodCall (GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* arguments, GDBusMethodInvocation* invocation, gpointer bus)
    {
        static_cast<Bus*> (bus)->call (method, arguments, invocation);
    }

    static GVariant* onGetProperty (GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* name, GError** error, gpointer bus)
    {
        if (GVariant* value = static_cast<Bus*> (bus)->property (interface, name))
            return value;
        g_set_error (error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", name);
        return nullptr;
    }

    // Writes of LoopStatus, Shuffle and Volume go to the target, which
    // announces the outcome with its next state; Rate is accepted and has no
    // effect. The value comes from any client: a wrong type, an unknown loop
    // status or a volume that is not a number is refused with an error, a
    // volume outside 0 to 1 is brought to the nearer end.
    bool setProperty (const std::string& name, GVariant* value, GError** error)
    {
        auto refuse = [&] (const char* why)
        {
            g_set_error (error, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "%s: %s", name.c_str(), why);
            return false;
        };
        if (name == "LoopStatus")
        {
            if (! g_variant_is_of_type (value, G_VARIANT_TYPE_STRING))
                return refuse ("expected a string");
            const auto loop = Mpris::loopFromName (g_variant_get_string (value, nullptr));
            if (! loop)
                return refuse ("expected None, Track or Playlist");
            target.setLoop (*loop);
            return true;
        }
        if (name == "Shuffle")
        {
            if (! g_variant_is_of_type (value, G_VARIANT_TYPE_BOOLEAN))
                return refuse ("expected a boolean");
            target.setShuffle (g_variant_get_boolean (value) != FALSE);
            return true;
        }
        if (name == "Volume")
        {
            if (! g_variant_is_of_type (value, G_VARIANT_TYPE_DOUBLE))
                return refuse ("expected a double");
            const double volume = g_variant_get_double (value);
            if (std::isnan (volume))
                return refuse ("not a number");
            target.setVolume (std::clamp (volume, 0.0, 1.0));
            return true;
        }
        if (name == "Rate")
            return true;
        g_set_error (error, G_DBUS_ERROR, G_DBUS_ERROR_PROPERTY_READ_ONLY, "%s cannot be written", name.c_str());
        return false;
    }

    static gboolean onSetProperty (GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GVariant* value, GError** error, gpointer bus)
    {
        return static_cast<Bus*> (bus)->setProperty (name, value, error) ? TRUE : FALSE;
    }

    MediaTarget& target;
    GMainContext* const context;
    GMainLoop* const loop;
    GDBusConnection* const connection;
    std::vector<guint> registrations;
    std::string name;
    std::thread thread;

    MediaState current; // bus thread only

    std::mutex updatesLock;
    std::vector<Update> updates;
};

std::unique_ptr<MediaControls> MediaControls::create (MediaTarget& target, const Options& options)
{
    const std::string address = options.busAddress.empty() ? sessionBusAddress() : options.busAddress;
    if (address.empty())
    {
        Diagnostics::line ("Media controls are off: no session bus (DBUS_SESSION_BUS_ADDRESS is not set)");
        return nullptr;
    }

    GMainContext* context = g_main_context_new();
    Error error;
    GDBusConnection* connection = connectToBus (address, options.connectTimeoutMs, context, error);
    if (connection == nullptr)
    {
        g_main_context_unref (context);
        Diagnostics::line ("Media controls are off: cannot reach the session bus (" + messageOf (error) + ")");
        return nullptr;
    }

    auto bus = std::make_unique<Bus> (target, context, connection);
    if (! bus->registerInterfaces (error) || ! bus->takeName (error))
    {
        Diagnostics::line ("Media controls are off: " + messageOf (error));
        return nullptr;
    }
    bus->start();
    return std::unique_ptr<MediaControls> (new MediaControls (std::move (bus)));
}

MediaControls::MediaControls (std::unique_ptr<Bus> b) : bus (std::move (b)) {}

MediaControls::~MediaControls() = default;

void MediaControls::publish (const MediaState& state)
{
    bus->queue (state);
}

void MediaControls::seeked (int64_t positionUs)
{
    bus->queue (Bus::Seek { positionUs });
}

const std::string& MediaControls::busName() const
{
    return bus->name;
}
