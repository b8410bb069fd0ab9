// reference_relay.h -- the yardstick relay the bench runs as a child of its own (relay-bench
// --reference-relay PORT).
#pragma once

// Serves the client link on 127.0.0.1:port until killed; returns 1 when it cannot listen.
int RunReferenceRelay(int port);
