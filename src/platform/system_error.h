// system_error.h -- the system's reason for a failure, as the Qt side of the program reports it:
// "what: <the system's text>".
#pragma once

#include "platform/socket_helpers.h"

#include <QString>

inline QString SystemError(const QString& what, int err)
{
    return QString::fromStdString(SystemErrorText(what.toStdString(), err));
}
