// client_link_fuzzer.cpp -- fuzz target: the byte stream of one client connection, cut into
// writes of any size, handled by the real window's connection handlers on a connection thread
// while a second client listens and the window thread carries out the work handed to it.
//
// Input: the stream comes from the front of the data; the sizes of the writes (1..64 bytes) are
// taken from its back.
#include "gain_server/network_gain_manager.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// A client: our end of a socket pair, and the server's connection on the other end.
struct Link {
    int ours = -1;
    std::shared_ptr<TcpConnection> connection;
};

Link MakeLink(const QString& peer)
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        std::abort();
    ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
    return {ends[0], std::make_shared<TcpConnection>(ends[1], peer)};
}

// Reads and drops whatever the server sent to this client.
void Drain(const Link& link)
{
    char sink[4096];
    while (::recv(link.ours, sink, sizeof sink, MSG_DONTWAIT) > 0) {
    }
}

size_t Unread(const Link& link)
{
    int unread = 0;
    ::ioctl(link.connection->Handle(), FIONREAD, &unread);
    return static_cast<size_t>(unread);
}

}  // namespace

// Friend of the window: reaches its connection handlers and resets its channels between inputs.
struct ClientLinkFuzzAccess {
    static TNetworkGainManager& Window()
    {
        static TNetworkGainManager* window = new TNetworkGainManager;
        return *window;
    }

    static void Reset(TNetworkGainManager& w)
    {
        for (int channel = 0; channel <= kChannelCount; ++channel) {
            w.werte[channel] = 0;
            w.phantom[channel] = false;
            w.reSave[channel] = false;
        }
        w.ClearLog();
    }

    // What the server's connection thread does for one connection.
    static void Serve(TNetworkGainManager& w, const std::shared_ptr<TcpConnection>& context)
    {
        QString error;
        bool failed = false;
        try {
            w.ServerConnect(context);
            while (context->Connected())
                w.ServerExecute(context);
        } catch (const std::exception& e) {
            failed = true;
            error = QString::fromUtf8(e.what());
        }
        context->Disconnect();
        w.ServerDisconnect(context);
        if (failed)
            w.ServerException(context, error);
    }

    static void Run(const uint8_t* data, size_t size)
    {
        TNetworkGainManager& w = Window();
        Reset(w);
        FuzzedDataProvider input(data, size);
        Link listener = MakeLink("127.0.0.2");
        w.ServerConnect(listener.connection);
        Link sender = MakeLink("127.0.0.3");
        std::atomic<bool> served{false};
        std::thread connectionThread([&] {
            Serve(w, sender.connection);
            served = true;
        });
        // Each piece is written only once the one before it was read, so the handlers see the
        // stream in exactly these pieces.
        while (input.remaining_bytes() > 0 && !served) {
            const size_t pieceSize = input.ConsumeIntegralInRange<size_t>(1, 64);
            const std::vector<uint8_t> piece = input.ConsumeBytes<uint8_t>(pieceSize);
            if (::send(sender.ours, piece.data(), piece.size(), MSG_NOSIGNAL) < 0)
                break;
            while (Unread(sender) > 0 && !served) {
                Drain(sender);
                Drain(listener);
                std::this_thread::yield();
            }
        }
        ::shutdown(sender.ours, SHUT_WR);
        while (!served) {
            Drain(sender);
            Drain(listener);
            std::this_thread::yield();
        }
        connectionThread.join();
        listener.connection->Disconnect();
        w.ServerDisconnect(listener.connection);
        QCoreApplication::processEvents();  // the log lines and slot restarts handed to the window
        ::close(sender.ours);
        ::close(listener.ours);
    }
};

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static int argc = 1;
    static char name[] = "client_link_fuzzer";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QTemporaryDir configHome;
    qputenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit());
    qputenv("XDG_STATE_HOME", (configHome.path() + "/state").toLocal8Bit());
    // Port 0 cannot be listened on: the window serves only the connections given to it here.
    QDir().mkpath(configHome.path() + "/ORVANE");
    QFile settings(configHome.path() + "/ORVANE/KESSLOW.conf");
    if (!settings.open(QIODevice::WriteOnly) || settings.write("[General]\nPORT=0\nWEB_PORT=0\n") < 0)
        std::abort();
    settings.close();
    // The window mirrors its log to standard output; the fuzzer reports on standard error.
    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(devNull, STDOUT_FILENO);
    ::close(devNull);
    new QApplication(argc, argv);
    // Fonts are set up on first use and keep that memory for good; a first paint here keeps it
    // from being counted as a leak of whichever input happens to draw text first.
    ClientLinkFuzzAccess::Window().grab();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ClientLinkFuzzAccess::Run(data, size);
    return 0;
}
