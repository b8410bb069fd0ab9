// open_file_limit.h -- the process's limit of open descriptors, which caps the number of clients.
#pragma once

#include <QString>

// Raises the soft limit of open descriptors to the hard limit, as busy servers do: every client
// takes one, and the usual soft limit of 1024 would turn clients away long before the system has
// to. Returns false, with the system's reason in `error`, when the limit cannot be read or set.
bool RaiseOpenFileLimit(QString& error);
