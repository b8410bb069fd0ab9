/*
 * Turns SIGTERM, SIGINT and SIGHUP into a call on the application's event loop through a
 * self-pipe: the handler only writes a byte, and a socket notifier on the read end drains the pipe
 * and calls onSignal on the application's thread.
 */
#include "platform/termination_signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

// Only async-signal-safe work here: the byte wakes the event loop, which does the rest.
void WakeEventLoop(int)
{
    const char byte = 1;
    (void)!::write(signalPipe[1], &byte, 1);
}

}  // namespace

void CatchTerminationSignals(std::function<void()> onSignal)
{
    // Nonblocking ends keep the handler from stalling and let the drain stop once empty; on
    // failure no handler is set and the signals keep their default action.
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [onSignal = std::move(onSignal)] {
        char drained[16];
        while (::read(signalPipe[0], drained, sizeof drained) > 0) {
        }
        onSignal();
    });
    struct sigaction action {};
    action.sa_handler = WakeEventLoop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signalNumber, &action, nullptr);
}
