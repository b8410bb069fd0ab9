// open_file_limit.cpp -- raising the soft limit of open descriptors to the hard limit.
#include "platform/open_file_limit.h"

#include <cerrno>
#include <cstring>
#include <sys/resource.h>

bool RaiseOpenFileLimit(QString& error)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        error = QString("getrlimit: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (limit.rlim_cur == limit.rlim_max)
        return true;
    limit.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
        error = QString("setrlimit: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    return true;
}
