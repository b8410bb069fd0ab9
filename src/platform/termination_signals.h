// termination_signals.h -- SIGTERM, SIGINT and SIGHUP delivered as a call on the window thread,
// so that they close the program the way the operator would.
#pragma once

#include <functional>

// Installs the handlers; `onSignal` runs on the calling thread's event loop, once per signal.
// Call once, after the application object exists.
void CatchTerminationSignals(std::function<void()> onSignal);
