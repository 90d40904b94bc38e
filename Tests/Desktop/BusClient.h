/*
 * Gives tests a second, independent session-bus connection to the player under test. It runs on a
 * private GLib main context, so the player's signals are dispatched only when the test iterates
 * that context. The constructor pushes that context while connecting and subscribing, so GLib ties
 * the signal callback to it. It then makes one round trip to the bus so the subscription is active
 * before the first test step. Property reads and method calls go through callOn with a five-second
 * timeout, and failures become D-Bus error-name strings. onSignal appends to the public signals
 * vector, which waitUntil and drain fill by iterating the context.
 */
#pragma once

#include "Desktop/MprisProperties.h"

#include <gio/gio.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

// A second connection to the session bus, as a desktop's media applet would
// hold one: reads properties, calls methods and collects the player's
// signals. Calls block until the player answers; signals are collected while
// waitUntil runs.
class BusClient
{
public:
    // One received signal. Signals are kept in arrival order in signals, and arguments holds the
    // whole argument tuple with its own reference.
    struct Signal
    {
        std::string member; // PropertiesChanged or Seeked
        std::string interface; // PropertiesChanged: the interface whose properties changed
        Mpris::Variant arguments;
    };

    // Reply of a method call: empty when it succeeded, else the D-Bus error name.
    using Outcome = std::string;

    // True only when the address variable is set and non-empty; the tests use it to skip rather
    // than fail.
    static bool sessionBusPresent()
    {
        const char* address = std::getenv ("DBUS_SESSION_BUS_ADDRESS");
        return address != nullptr && *address != 0;
    }

    explicit BusClient (std::string destination) : destination (std::move (destination))
    {
        // With the private context pushed while subscribing, GLib delivers onSignal through that
        // context, so signals wait for waitUntil or drain instead of running on another thread.
        g_main_context_push_thread_default (context);
        GError* error = nullptr;
        // Connects by address instead of reusing the shared session-bus object, so this client is
        // a separate bus peer even when the player lives in the same process. The message-bus flag
        // makes GLib register with the bus; a null result leaves connected() false.
        connection = g_dbus_connection_new_for_address_sync (std::getenv ("DBUS_SESSION_BUS_ADDRESS"),
                                                             (GDBusConnectionFlags) (G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                             nullptr,
                                                             nullptr,
                                                             &error);
        if (connection != nullptr)
            subscription = g_dbus_connection_signal_subscribe (connection, nullptr, nullptr, nullptr, Mpris::objectPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &BusClient::onSignal, this, nullptr);
        g_main_context_pop_thread_default (context);
        if (error != nullptr)
            g_error_free (error);
        // The bus handles one connection's messages in order: once this call
        // is answered, the subscription is in force.
        if (connection != nullptr)
            callBus ("GetId", nullptr);
    }

    ~BusClient()
    {
        // Unsubscribes before closing and releasing the connection, then dispatches whatever is
        // still queued on the private context before dropping it.
        if (connection != nullptr)
        {
            g_dbus_connection_signal_unsubscribe (connection, subscription);
            g_dbus_connection_close_sync (connection, nullptr, nullptr);
            g_object_unref (connection);
        }
        while (g_main_context_iteration (context, FALSE))
        {
        }
        g_main_context_unref (context);
    }

    bool connected() const { return connection != nullptr; }

    // Unpacks the (v) reply into the inner property value; a failed call gives null instead.
    Mpris::Variant get (const char* interface, const char* property)
    {
        auto reply = callOn ("org.freedesktop.DBus.Properties", "Get", g_variant_new ("(ss)", interface, property));
        if (reply == nullptr)
            return nullptr;
        GVariant* value = nullptr;
        g_variant_get (reply.get(), "(v)", &value);
        return Mpris::Variant (value);
    }

    std::string getString (const char* interface, const char* property)
    {
        auto value = get (interface, property);
        // A failed read or a value of another type gives "(not a string)", so a comparison fails
        // with a readable message instead of crashing.
        return value != nullptr && g_variant_is_of_type (value.get(), G_VARIANT_TYPE_STRING) ? g_variant_get_string (value.get(), nullptr) : "(not a string)";
    }

    Outcome set (const char* interface, const char* property, GVariant* value)
    {
        // An empty Outcome means the player accepted the write; a refused write gives the error
        // name.
        return outcomeOf ("org.freedesktop.DBus.Properties", "Set", g_variant_new ("(ssv)", interface, property, value));
    }

    Outcome call (const char* interface, const char* method, GVariant* arguments = nullptr)
    {
        return outcomeOf (interface, method, arguments);
    }

    Outcome callPlayer (const char* method, GVariant* arguments = nullptr)
    {
        return outcomeOf (Mpris::playerInterface, method, arguments);
    }

    // Asks the bus itself (not the player).
    Mpris::Variant callBus (const char* method, GVariant* arguments)
    {
        // Errors are dropped here, so a null reply is the only sign of failure; the constructor
        // uses GetId purely as an ordered round trip.
        GVariant* reply = g_dbus_connection_call_sync (connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method, arguments, nullptr, G_DBUS_CALL_FLAGS_NONE, timeoutMs, nullptr, nullptr);
        return Mpris::Variant (reply);
    }

    bool nameHasOwner (const std::string& name)
    {
        // Gives false both when the name is free and when the call itself failed.
        auto reply = callBus ("NameHasOwner", g_variant_new ("(s)", name.c_str()));
        gboolean owned = FALSE;
        if (reply != nullptr)
            g_variant_get (reply.get(), "(b)", &owned);
        return owned;
    }

    // Collects signals until `done` holds, for at most a few seconds (a
    // player that never sends the signal fails the test instead of hanging it).
    bool waitUntil (const std::function<bool()>& done)
    {
        // The deadline reuses the five-second call timeout.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
        // The 10 ms tick stops the blocking iteration below from sleeping past the deadline. It
        // also lets a done() that turns true without any signal be noticed, such as one that reads
        // target state.
        GSource* tick = g_timeout_source_new (10);
        g_source_set_callback (
            tick, [] (gpointer) -> gboolean
            { return G_SOURCE_CONTINUE; },
            nullptr,
            nullptr);
        g_source_attach (tick, context);
        // done is checked before the first iteration, so a condition that already holds returns at
        // once.
        bool met = done();
        while (! met && std::chrono::steady_clock::now() < deadline)
        {
            // Blocks until some source on the private context fires: either a signal or the tick.
            g_main_context_iteration (context, TRUE);
            met = done();
        }
        // The tick is removed before returning so it does not keep waking later drains.
        g_source_destroy (tick);
        g_source_unref (tick);
        return met;
    }

    // Takes in the signals that have arrived so far.
    void drain()
    {
        // Non-blocking: dispatches only what is already queued and stops at the first iteration
        // that finds nothing ready.
        while (g_main_context_iteration (context, FALSE))
        {
        }
    }

    bool waitForSignals (size_t count)
    {
        // Counts every signal collected since signals was last cleared, not only new ones.
        return waitUntil ([this, count]
                          { return signals.size() >= count; });
    }

    // onSignal appends to it while the context is iterated on the test's thread; tests read and
    // clear it directly between iterations.
    std::vector<Signal> signals;

private:
    // Calls the player's object path on destination. On failure, errorName gets the remote D-Bus
    // error name when the error carries one, otherwise the local message, for example for a
    // timeout.
    Mpris::Variant callOn (const char* interface, const char* method, GVariant* arguments, std::string* errorName = nullptr)
    {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync (connection, destination.c_str(), Mpris::objectPath, interface, method, arguments, nullptr, G_DBUS_CALL_FLAGS_NONE, timeoutMs, nullptr, &error);
        if (error != nullptr)
        {
            if (errorName != nullptr)
            {
                gchar* remote = g_dbus_error_get_remote_error (error);
                *errorName = remote != nullptr ? remote : error->message;
                g_free (remote);
            }
            g_error_free (error);
        }
        return Mpris::Variant (reply);
    }

    Outcome outcomeOf (const char* interface, const char* method, GVariant* arguments)
    {
        std::string errorName;
        auto reply = callOn (interface, method, arguments, &errorName);
        // An error name is never empty, so the tests compare success against "".
        return reply != nullptr ? Outcome {} : errorName;
    }

    static void onSignal (GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* member, GVariant* arguments, gpointer self)
    {
        // For PropertiesChanged, the first argument names the interface. It is borrowed with &s
        // and copied into the Signal, which keeps its own reference to the arguments.
        Signal signal { member, {}, Mpris::Variant (g_variant_ref (arguments)) };
        if (signal.member == "PropertiesChanged")
        {
            const gchar* interface = nullptr;
            g_variant_get_child (arguments, 0, "&s", &interface);
            signal.interface = interface;
        }
        static_cast<BusClient*> (self)->signals.push_back (std::move (signal));
    }

    // Bounds each blocking call and each waitUntil.
    static constexpr int timeoutMs = 5000;
    const std::string destination;
    // A context of its own, so this client's dispatch never mixes with the player's or with the
    // default context.
    GMainContext* const context = g_main_context_new();
    GDBusConnection* connection = nullptr;
    guint subscription = 0;
};
