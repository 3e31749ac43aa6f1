#include "Launcher.h"

#include <dbus/dbus.h>

#include <cstdlib>
#include <unistd.h>

namespace bridge {

std::string sessionBusAddress() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return address;
    return "unix:path=/run/user/" + std::to_string(::getuid()) + "/bus";
}

void startService(const std::string& busAddress, const std::string& name) {
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* connection = dbus_connection_open_private(busAddress.c_str(), &error);
    if (!connection) {
        dbus_error_free(&error);
        return;
    }
    // A private connection of our own: leaving the bus must not end this process.
    dbus_connection_set_exit_on_disconnect(connection, FALSE);
    if (dbus_bus_register(connection, &error)) {
        DBusMessage* call = dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                         "org.freedesktop.DBus", "StartServiceByName");
        if (call) {
            const char* service = name.c_str();
            dbus_uint32_t flags = 0;
            dbus_message_append_args(call, DBUS_TYPE_STRING, &service, DBUS_TYPE_UINT32, &flags, DBUS_TYPE_INVALID);
            DBusMessage* reply = dbus_connection_send_with_reply_and_block(connection, call, 60000, &error);
            if (reply) dbus_message_unref(reply);
            dbus_message_unref(call);
        }
    }
    dbus_error_free(&error);
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
}

}  // namespace bridge
