#pragma once

#include <string>

namespace bridge {

// The user's session bus: DBUS_SESSION_BUS_ADDRESS, else unix:path=/run/user/<uid>/bus.
std::string sessionBusAddress();

// Asks the bus to start the service by name (D-Bus activation, so the program starts with the
// desktop session's environment) and waits only for the bus's reply. Any failure (no bus, no
// such service) is dropped: the caller's tries run anyway.
void startService(const std::string& busAddress, const std::string& name);

}  // namespace bridge
