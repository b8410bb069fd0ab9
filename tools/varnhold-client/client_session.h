// client_session.h -- the commands of one command line carried out on one connected link.
#pragma once

#include "client_command.h"
#include "link_socket.h"
#include "message_decoding.h"

#include <deque>
#include <ostream>
#include <string>
#include <vector>

class ClientSession {
public:
    // endpoint names the server in messages ("host:port"); json picks the output of get-gains
    // and watch.
    ClientSession(LinkSocket& link, std::string endpoint, bool json, std::ostream& out, std::ostream& err);

    // Sends the commands in order and returns the exit code (exit_codes.h). Without a watch at
    // the end it closes its side and waits briefly for the server to close, so that every
    // command has been handled when it returns.
    int run(const std::vector<ClientCommand>& commands);

private:
    int getGains(const ClientCommand& command);
    int watch();
    int finish();
    int lost(const std::string& reason);
    void print(const DecodedMessage& message);

    LinkSocket& link;
    const std::string endpoint;
    const bool json;
    std::ostream& out;
    std::ostream& err;
    // Messages that arrived while get-gains waited for its replies; a later watch shows them.
    std::deque<ClientMessage> backlog;
};
