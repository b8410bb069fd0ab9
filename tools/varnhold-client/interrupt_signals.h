// interrupt_signals.h -- SIGINT and SIGTERM as a request to stop waiting, for the watch command.
#pragma once

#include <csignal>

// From now on SIGINT and SIGTERM no longer end the process: they are held back and arrive only
// while the link waits in WaitMask(), which then returns with the request noted.
void CatchInterrupts();

// True once SIGINT or SIGTERM has arrived after CatchInterrupts.
bool InterruptRequested();

// The signal mask for waiting: the current mask with SIGINT and SIGTERM let through, so that
// they either end the process (not caught) or end the wait (caught).
sigset_t WaitMask();
