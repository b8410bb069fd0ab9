// file_writes.cpp -- whole writes and folder creation over POSIX calls.
#include "platform/file_writes.h"

#include "platform/socket_helpers.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

// A write that takes only part of the bytes moves the pointer on, and the loop sends the rest.
bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes also ends the loop with false, so it cannot spin.
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool MakeFolders(const std::string& path, unsigned mode)
{
    // The search starts at index 1 so that the leading '/' of an absolute path yields no empty
    // name. For "/a/b", "/a" is made first, then "/a/b"; a folder that already exists is passed
    // over.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (::mkdir(folder.c_str(), mode) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            return true;
    }
}

std::string SystemReason(const std::string& what)
{
    return SystemErrorText(what, errno);
}
