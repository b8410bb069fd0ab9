// tcp_server.h -- the thread-per-connection TCP server of the client link. Each accepted
// connection gets its own thread, which calls OnConnect once, OnExecute again and again while the
// connection is open, then OnDisconnect, and OnException when an error ended the loop. The
// handlers run under a WriteCork, so what they write while working through messages that were
// already read goes out once per receiver (tcp_connection.h).
#pragma once

#include "platform/tcp_connection.h"

#include <QString>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TcpServer {
public:
    using ConnectionHandler = std::function<void(const std::shared_ptr<TcpConnection>&)>;
    using ErrorHandler = std::function<void(const std::shared_ptr<TcpConnection>&, const QString&)>;

    // Asked first for each accepted connection, with the peer's address; a connection it refuses
    // is closed at once and reaches no other handler. Runs on the accepting thread. None: all pass.
    std::function<bool(const QString& peer)> Admit;
    ConnectionHandler OnConnect;
    ConnectionHandler OnExecute;
    ConnectionHandler OnDisconnect;
    ErrorHandler OnException;
    // Called on the accept thread when clients cannot be accepted for want of descriptors or
    // memory, with the system's reason: once per shortage, which ends when a client is accepted.
    std::function<void(const QString& reason)> OnAcceptError;

    TcpServer() = default;
    ~TcpServer();
    TcpServer(const TcpServer&) = delete;
    TcpServer& operator=(const TcpServer&) = delete;

    // Listens on every local address at the port. On failure returns false with the system's
    // reason in `error` and stays inactive.
    bool Activate(int port, QString& error);

    // Stops listening, ends every connection and waits until all connection threads are done.
    void Deactivate();

    bool Active() const { return !listeners.empty(); }

    // Stack of each connection thread (a thread that cannot be made drops its connection).
    static constexpr size_t kConnectionStackBytes = 256 * 1024;
    // How long the accept loop rests when it is out of descriptors.
    static constexpr int kAcceptRetryMs = 100;

private:
    bool Listen(int family, int port, QString& error);
    void AcceptLoop();
    bool RestAfterAcceptFailure(int error, bool& reported);
    void StartConnectionThread(const std::shared_ptr<TcpConnection>& connection);
    static void* ConnectionThread(void* start);
    void Serve(std::shared_ptr<TcpConnection> connection);
    void Forget(const TcpConnection* connection);

    std::vector<int> listeners;
    int wakePipe[2] = {-1, -1};
    std::thread acceptThread;

    std::mutex connectionsLock;
    std::condition_variable allServed;
    std::vector<std::shared_ptr<TcpConnection>> connections;
};
