/*
 * Puts the program on the session bus as an MPRIS player. export_media_player() connects, parses
 * the interface description and has the exporting object register itself before it asks for its
 * bus name. Calls and property writes from the bus arrive in static callbacks, which find the
 * object through their data pointer and pass the request to the delegate. News travels the other
 * way through properties_changed() and seeked(), which the owner calls. Reads and change signals
 * build player values with the same function, so both give a property the same form.
 */
#include "shell/gtk/gtk_media_player.h"

#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/gtk_session_bus.h"

#include <gio/gio.h>

#include <string>

namespace tessaly::shell::gtk {

namespace {

constexpr const char* object_path = "/org/mpris/MediaPlayer2";
constexpr const char* root_interface = "org.mpris.MediaPlayer2";
constexpr const char* player_interface = "org.mpris.MediaPlayer2.Player";

// GIO checks incoming calls and property access against this description before a callback runs.
// The handlers can therefore unpack arguments with fixed formats, and only properties marked
// readwrite reach set_property().
constexpr const char* introspection = R"(<node>
  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/>
    <method name="Quit"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
    <property name="Identity" type="s" access="read"/>
    <property name="DesktopEntry" type="s" access="read"/>
    <property name="SupportedUriSchemes" type="as" access="read"/>
    <property name="SupportedMimeTypes" type="as" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/>
    <method name="Previous"/>
    <method name="Pause"/>
    <method name="PlayPause"/>
    <method name="Stop"/>
    <method name="Play"/>
    <method name="Seek"><arg direction="in" name="Offset" type="x"/></method>
    <method name="SetPosition">
      <arg direction="in" name="TrackId" type="o"/>
      <arg direction="in" name="Position" type="x"/>
    </method>
    <method name="OpenUri"><arg direction="in" name="Uri" type="s"/></method>
    <signal name="Seeked"><arg name="Position" type="x"/></signal>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="LoopStatus" type="s" access="readwrite"/>
    <property name="Rate" type="d" access="readwrite"/>
    <property name="Shuffle" type="b" access="readwrite"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Volume" type="d" access="readwrite"/>
    <property name="Position" type="x" access="read"/>
    <property name="MinimumRate" type="d" access="read"/>
    <property name="MaximumRate" type="d" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/>
    <property name="CanControl" type="b" access="read"/>
  </interface>
</node>)";

// With the length given as 0 the list may be null; a length of -1 would make GLib look for a
// terminator.
GVariant* empty_string_array()
{
    return g_variant_new_strv(nullptr, 0);
}

// Serves both interfaces from one object path. The delegate is held by reference and the bus
// callbacks by raw pointer to this object, so the delegate must outlive the object, and the object
// must not move once start() has run.
class GtkMediaPlayerExport final : public MediaPlayerExport {
public:
    GtkMediaPlayerExport(GObjectPtr<GDBusConnection> bus, const MediaPlayerIdentity& identity,
        MediaPlayerDelegate& delegate, GDBusNodeInfoPtr node)
        : m_bus(std::move(bus))
        , m_identity(identity)
        , m_delegate(delegate)
        , m_node(std::move(node))
    {
    }

    // Also cleans up after a start() that failed halfway: it unregisters just what was registered,
    // and gives up the name only if it was asked for. Without the unregistering, GIO would keep
    // calling into a destroyed object.
    ~GtkMediaPlayerExport() override
    {
        if (m_owner_id)
            g_bus_unown_name(m_owner_id);
        for (guint registration : m_registrations)
            g_dbus_connection_unregister_object(m_bus.get(), registration);
    }

    // Registers the objects first and asks for the name last, so that a client that sees the name
    // appear finds the interfaces in place. The callbacks later run in the main context that is
    // the thread's default here.
    bool start()
    {
        static const GDBusInterfaceVTable vtable { method_call, get_property, set_property, { nullptr } };
        for (GDBusInterfaceInfo** interface = m_node->interfaces; *interface; ++interface) {
            guint registration = g_dbus_connection_register_object(
                m_bus.get(), object_path, *interface, &vtable, this, nullptr, nullptr);
            // Registrations made before the failure stay in the list for the destructor.
            if (registration == 0)
                return false;
            m_registrations.push_back(registration);
        }
        // A suffix of "demo" gives "org.mpris.MediaPlayer2.demo"; the suffix goes in unchanged, so
        // it must be valid in a bus name.
        std::string name = std::string(root_interface) + "." + m_identity.bus_name_suffix;
        // The single-instance guard keeps a second copy of the program off the bus.
        m_owner_id = g_bus_own_name_on_connection(
            m_bus.get(), name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr, nullptr, nullptr);
        // The name is granted later, through the main loop: true means that the objects are
        // registered, not that the name is held.
        return true;
    }

    // Sends the named player properties with their values from the given status, without asking
    // the delegate. The names are those of the player interface; one that player_property() does
    // not know is left out of the signal.
    void properties_changed(const MediaPlayerStatus& status, const std::vector<std::string>& names) override
    {
        GVariantBuilder changed;
        g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
        for (const auto& name : names) {
            if (GVariant* value = player_property(status, name))
                g_variant_builder_add(&changed, "{sv}", name.c_str(), value);
        }
        // Building the tuple uses up the builder, so it needs no clearing. The null in third place
        // becomes an empty list of invalidated properties, since the values themselves are sent,
        // and the null destination makes this a broadcast.
        g_dbus_connection_emit_signal(m_bus.get(), nullptr, object_path, "org.freedesktop.DBus.Properties",
            "PropertiesChanged", g_variant_new("(sa{sv}as)", player_interface, &changed, nullptr), nullptr);
    }

    // Announces a jump in playback, in microseconds: 90 seconds is 90000000.
    void seeked(std::int64_t position_us) override
    {
        g_dbus_connection_emit_signal(m_bus.get(), nullptr, object_path, player_interface, "Seeked",
            g_variant_new("(x)", static_cast<gint64>(position_us)), nullptr);
    }

private:
    static GVariant* metadata_variant(const std::optional<TrackMetadata>& metadata)
    {
        // Without metadata the builder stays empty, and the result is an empty dictionary rather
        // than null, so the property can still be read.
        GVariantBuilder entries;
        g_variant_builder_init(&entries, G_VARIANT_TYPE("a{sv}"));
        if (metadata) {
            // The track id is the core's, always a valid object path.
            g_variant_builder_add(
                &entries, "{sv}", "mpris:trackid", g_variant_new_object_path(metadata->track_id.c_str()));
            g_variant_builder_add(&entries, "{sv}", "xesam:title", g_variant_new_string(metadata->title.c_str()));
            // The artist entry is a list even for a single name. The type given here lets it end
            // as a valid empty list when there are no artists.
            GVariantBuilder artists;
            g_variant_builder_init(&artists, G_VARIANT_TYPE("as"));
            for (const auto& artist : metadata->artists)
                g_variant_builder_add(&artists, "s", artist.c_str());
            g_variant_builder_add(&entries, "{sv}", "xesam:artist", g_variant_builder_end(&artists));
            g_variant_builder_add(&entries, "{sv}", "xesam:album", g_variant_new_string(metadata->album.c_str()));
            // An unknown cover or length is left out entirely, so that clients don't take an empty
            // address or a length of 0 for a real value.
            if (metadata->art_url)
                g_variant_builder_add(
                    &entries, "{sv}", "mpris:artUrl", g_variant_new_string(metadata->art_url->c_str()));
            if (metadata->length_us)
                g_variant_builder_add(&entries, "{sv}", "mpris:length", g_variant_new_int64(*metadata->length_us));
        }
        return g_variant_builder_end(&entries);
    }

    // Returns a floating reference that the receiver takes over, be it a builder or GIO, so
    // callers must not release it. Null means an unknown name. The equal minimum and maximum rate
    // tell clients that the speed is fixed.
    static GVariant* player_property(const MediaPlayerStatus& status, std::string_view name)
    {
        if (name == "PlaybackStatus")
            return g_variant_new_string(status.playback_status.c_str());
        if (name == "LoopStatus")
            return g_variant_new_string(status.loop_status.c_str());
        if (name == "Shuffle")
            return g_variant_new_boolean(status.shuffle);
        if (name == "CanGoNext")
            return g_variant_new_boolean(status.can_go_next);
        if (name == "CanGoPrevious")
            return g_variant_new_boolean(status.can_go_previous);
        if (name == "CanPlay")
            return g_variant_new_boolean(status.can_play);
        if (name == "CanPause")
            return g_variant_new_boolean(status.can_pause);
        if (name == "Metadata")
            return metadata_variant(status.metadata);
        // The page tells the shell nothing of speed or volume.
        if (name == "Rate" || name == "MinimumRate" || name == "MaximumRate" || name == "Volume")
            return g_variant_new_double(1.0);
        if (name == "Position")
            return g_variant_new_int64(status.position_us);
        if (name == "CanSeek")
            return g_variant_new_boolean(status.can_seek);
        if (name == "CanControl")
            return g_variant_new_boolean(TRUE);
        return nullptr;
    }

    // Unlike the player's values these come from the identity copied at construction, so they stay
    // the same while the object lives.
    GVariant* root_property(std::string_view name) const
    {
        if (name == "CanQuit" || name == "CanRaise")
            return g_variant_new_boolean(TRUE);
        if (name == "HasTrackList")
            return g_variant_new_boolean(FALSE);
        if (name == "Identity")
            return g_variant_new_string(m_identity.identity.c_str());
        if (name == "DesktopEntry")
            return g_variant_new_string(m_identity.desktop_entry.c_str());
        if (name == "SupportedUriSchemes" || name == "SupportedMimeTypes")
            return empty_string_array();
        return nullptr;
    }

    static GVariant* get_property(GDBusConnection*, const gchar*, const gchar*, const gchar* interface,
        const gchar* name, GError** error, gpointer data)
    {
        auto& self = *static_cast<GtkMediaPlayerExport*>(data);
        // The status is fetched anew for each player read, so a client that asks for Position gets
        // what the delegate reports at that moment.
        GVariant* value = g_str_equal(interface, root_interface) ? self.root_property(name)
                                                                 : player_property(self.m_delegate.status(), name);
        // GIO expects an error to be set whenever null is returned.
        if (!value)
            g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No such property: %s", name);
        return value;
    }

    // Passes a write to the delegate and turns its refusal into a D-Bus error. No change signal is
    // sent from here; that is left to properties_changed().
    static gboolean set_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
        GVariant* value, GError** error, gpointer data)
    {
        auto& self = *static_cast<GtkMediaPlayerExport*>(data);
        Result<void> done;
        // Rate and Volume are declared writable too, so they arrive here and end in the last
        // branch: writing Rate gives "Rate cannot be changed".
        if (g_str_equal(name, "Shuffle"))
            done = self.m_delegate.set_shuffle(g_variant_get_boolean(value));
        else if (g_str_equal(name, "LoopStatus"))
            done = self.m_delegate.set_loop_status(g_variant_get_string(value, nullptr));
        else
            done = Error(std::string(name) + " cannot be changed");
        if (!done) {
            g_set_error_literal(error, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, done.error().message().c_str());
            return FALSE;
        }
        return TRUE;
    }

    // Handles the methods of both interfaces by name alone, which works because no method name
    // occurs in both. Every path must answer the invocation exactly once, as answering also gives
    // up the reference to it.
    static void method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data)
    {
        auto& self = *static_cast<GtkMediaPlayerExport*>(data);
        struct Entry {
            const char* name;
            MediaPlayerCommand command;
        };
        // Holds the methods without arguments, which need nothing but a command. A new one needs
        // an entry here and a declaration in the interface description.
        static constexpr Entry commands[] = {
            { "Raise", MediaPlayerCommand::Raise },
            { "Quit", MediaPlayerCommand::Quit },
            { "PlayPause", MediaPlayerCommand::PlayPause },
            { "Play", MediaPlayerCommand::Play },
            { "Pause", MediaPlayerCommand::Pause },
            { "Stop", MediaPlayerCommand::Stop },
            { "Next", MediaPlayerCommand::Next },
            { "Previous", MediaPlayerCommand::Previous },
        };
        for (const auto& entry : commands) {
            if (g_str_equal(method, entry.name)) {
                // Answer first: Quit ends the loop that would send the answer.
                g_dbus_method_invocation_return_value(invocation, nullptr);
                self.m_delegate.command(entry.command);
                return;
            }
        }
        if (g_str_equal(method, "Seek")) {
            // The offset is relative and signed, in microseconds: -5000000 asks to go back five
            // seconds.
            gint64 offset = 0;
            g_variant_get(parameters, "(x)", &offset);
            g_dbus_method_invocation_return_value(invocation, nullptr);
            // Without a seekto handler in the page the core ignores it, as MPRIS asks.
            self.m_delegate.seek(offset);
            return;
        }
        if (g_str_equal(method, "SetPosition")) {
            const char* track = nullptr;
            gint64 position = 0;
            // The & borrows the track id from the parameters, so there is nothing to free. The
            // position is absolute, and the delegate gets the id along with it because this class
            // does not compare it with the current track.
            g_variant_get(parameters, "(&ox)", &track, &position);
            g_dbus_method_invocation_return_value(invocation, nullptr);
            self.m_delegate.set_position(track, position);
            return;
        }
        // OpenUri ends up here: it is declared but has no handler, and the caller still gets an
        // answer instead of waiting for its timeout.
        g_dbus_method_invocation_return_error(
            invocation, G_DBUS_ERROR, G_DBUS_ERROR_NOT_SUPPORTED, "%s is not supported", method);
    }

    GObjectPtr<GDBusConnection> m_bus;
    MediaPlayerIdentity m_identity;
    MediaPlayerDelegate& m_delegate;
    GDBusNodeInfoPtr m_node;
    std::vector<guint> m_registrations;
    // Stays 0 until start() asks for the name; GLib never hands out 0 as an id.
    guint m_owner_id = 0;
};

}

// Null when there is no bus, the description does not parse or an interface cannot be registered.
// The caller owns the result, and destroying it takes the player off the bus.
std::unique_ptr<MediaPlayerExport> export_media_player(
    const MediaPlayerIdentity& identity, MediaPlayerDelegate& delegate)
{
    auto bus = connect_session_bus();
    if (!bus)
        return nullptr;
    GDBusNodeInfoPtr node(g_dbus_node_info_new_for_xml(introspection, nullptr));
    if (!node)
        return nullptr;
    auto player = std::make_unique<GtkMediaPlayerExport>(std::move(bus), identity, delegate, std::move(node));
    // Registration is apart from construction so that it can report failure; the player is then
    // destroyed on return, which undoes a partial registration.
    if (!player->start())
        return nullptr;
    return player;
}

}
