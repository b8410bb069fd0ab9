// interrupt_signals.cpp -- holds SIGINT and SIGTERM back outside waits, so that a signal can
// never slip in between checking the flag and starting to wait.
#include "interrupt_signals.h"

#include <pthread.h>

namespace {

volatile std::sig_atomic_t interruptRequested = 0;

void NoteInterrupt(int)
{
    interruptRequested = 1;
}

sigset_t InterruptSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

}  // namespace

void CatchInterrupts()
{
    const sigset_t signals = InterruptSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    struct sigaction action {};
    action.sa_handler = NoteInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool InterruptRequested()
{
    return interruptRequested != 0;
}

sigset_t WaitMask()
{
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    sigdelset(&mask, SIGINT);
    sigdelset(&mask, SIGTERM);
    return mask;
}
