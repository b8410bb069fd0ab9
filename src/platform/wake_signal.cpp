// wake_signal.cpp -- the eventfd behind WakeSignal.
#include "platform/wake_signal.h"

#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

// Nonblocking, so Ring and Drain never wait.
WakeSignal::WakeSignal() : fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeSignal::~WakeSignal()
{
    if (fd >= 0)
        ::close(fd);
}

void WakeSignal::Ring()
{
    const uint64_t one = 1;
    (void)!::write(fd, &one, sizeof one);
}

void WakeSignal::Drain()
{
    // One read resets the counter to zero, however many rings added to it.
    uint64_t count = 0;
    (void)!::read(fd, &count, sizeof count);
}
