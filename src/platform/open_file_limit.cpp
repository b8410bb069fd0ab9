// open_file_limit.cpp -- raising the soft limit of open descriptors to the hard limit.
#include "platform/open_file_limit.h"

#include "platform/system_error.h"

#include <cerrno>
#include <sys/resource.h>

bool RaiseOpenFileLimit(QString& error)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        error = SystemError("getrlimit", errno);
        return false;
    }
    if (limit.rlim_cur == limit.rlim_max)
        return true;
    limit.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
        error = SystemError("setrlimit", errno);
        return false;
    }
    return true;
}
