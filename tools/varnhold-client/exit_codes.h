// exit_codes.h -- what the client's exit status tells a script.
#pragma once

enum ExitCode {
    ExitOk = 0,
    ExitBadArguments = 2,
    ExitCannotConnect = 3,
    ExitConnectionLost = 4,
    ExitNoReply = 5,
};
