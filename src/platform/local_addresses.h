// local_addresses.h -- the host's own IPv4 addresses, the choices for the local address.
#pragma once

#include <QStringList>

// Dotted-quad IPv4 addresses of the interfaces that are up, loopback left out, in interface
// order; 127.0.0.1 alone when the host has no other.
QStringList GetLocalIpList();
