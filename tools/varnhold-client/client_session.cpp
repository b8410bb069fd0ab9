// client_session.cpp -- sending the commands, collecting get-gains replies and watching the link.
#include "client_session.h"

#include "exit_codes.h"
#include "gain_table.h"
#include "interrupt_signals.h"
#include "message_encoding.h"
#include "message_json.h"
#include "message_text.h"

#include <chrono>

namespace {

// The server answers get-gains at once; this only bounds the wait when it does not.
constexpr int kGainReplyTimeoutMs = 3000;
// How long to wait for the server to close its side after the last command.
constexpr int kCloseTimeoutMs = 2000;

int MillisecondsLeft(std::chrono::steady_clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Clamped to 0 once the deadline has passed, so a late read never gets a negative wait.
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

ClientSession::ClientSession(LinkSocket& link, std::string endpoint, bool json, std::ostream& out, std::ostream& err)
    : link(link), endpoint(std::move(endpoint)), json(json), out(out), err(err)
{}

int ClientSession::run(const std::vector<ClientCommand>& commands)
{
    for (const ClientCommand& command : commands) {
        std::string error;
        // A command without an encoded message sends nothing, but its kind still decides what
        // follows.
        const auto message = EncodeCommand(command);
        if (message && !link.send(*message, error))
            return lost(error);
        if (command.kind == CommandKind::Watch)
            return watch();
        if (command.kind == CommandKind::GetGains) {
            const int code = getGains(command);
            if (code != ExitOk)
                return code;
        }
    }
    return finish();
}

int ClientSession::getGains(const ClientCommand& command)
{
    // The range is inclusive: channels 3 to 6 expect 4 gain dumps.
    const std::size_t expected = command.last - command.channel + 1u;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGainReplyTimeoutMs);
    std::vector<DecodedMessage> dumps;
    while (dumps.size() < expected) {
        ClientMessage bytes{};
        std::string error;
        switch (link.read(bytes, MillisecondsLeft(deadline), error)) {
        case ReadStatus::Message: {
            const DecodedMessage message = DecodeMessage(bytes);
            const bool inRange = message.channel >= command.channel && message.channel <= command.last;
            if (message.kind == MessageKind::GainDump && inRange)
                dumps.push_back(message);
            else
                backlog.push_back(bytes);
            break;
        }
        case ReadStatus::TimedOut:
        case ReadStatus::Interrupted:
            // The integer division reports the 3000 ms timeout as "3 s".
            err << "varnhold-client: " << endpoint << " answered get-gains with " << dumps.size() << " of " << expected
                << " gains within " << kGainReplyTimeoutMs / 1000 << " s\n";
            return ExitNoReply;
        case ReadStatus::Closed: return lost("closed by the server");
        case ReadStatus::Failed: return lost(error);
        }
    }
    if (!json) {
        out << FormatGainTable(dumps) << std::flush;
        return ExitOk;
    }
    for (const DecodedMessage& dump : dumps)
        print(dump);
    return ExitOk;
}

int ClientSession::watch()
{
    // Installed before the loop so Ctrl-C ends the read as Interrupted, which counts as a normal
    // exit.
    CatchInterrupts();
    bool closingSeen = false;
    for (;;) {
        ClientMessage bytes{};
        std::string error;
        ReadStatus status = ReadStatus::Message;
        // Messages set aside by getGains are printed first, before anything new is read.
        if (backlog.empty()) {
            status = link.read(bytes, -1, error);
        } else {
            bytes = backlog.front();
            backlog.pop_front();
        }
        if (status == ReadStatus::Message) {
            const DecodedMessage message = DecodeMessage(bytes);
            // Once seen, the closing notice stays remembered, so the close or failure that follows
            // is not reported as a lost link.
            closingSeen = closingSeen || message.kind == MessageKind::ServerClosing;
            print(message);
            continue;
        }
        // After its closing notice the server drops the link, however that looks from here.
        if (closingSeen || status == ReadStatus::Interrupted)
            return ExitOk;
        return lost(status == ReadStatus::Closed ? "closed by the server" : error);
    }
}

int ClientSession::finish()
{
    // After its side is shut, replies are read and dropped until the server closes or the 2000 ms
    // run out; only a read failure counts as a lost link.
    link.finishSending();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCloseTimeoutMs);
    for (;;) {
        ClientMessage ignored{};
        std::string error;
        const ReadStatus status = link.read(ignored, MillisecondsLeft(deadline), error);
        if (status == ReadStatus::Failed)
            return lost(error);
        if (status != ReadStatus::Message)
            return ExitOk;
    }
}

int ClientSession::lost(const std::string& reason)
{
    err << "varnhold-client: connection to " << endpoint << " lost: " << reason << '\n';
    return ExitConnectionLost;
}

void ClientSession::print(const DecodedMessage& message)
{
    // Flushed per message so a pipe reader sees each one as it arrives.
    out << (json ? MessageToJson(message) : DescribeMessage(message)) << '\n' << std::flush;
}
