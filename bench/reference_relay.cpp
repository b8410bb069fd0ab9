// reference_relay.cpp -- the plainest relay of the client link, run beside Varnhold as a yardstick:
// a thread per client, one lock for all, and one blocking send per message per receiver. The
// relay targets were set from this design's figures on another machine; measured here, in the
// same pass, it shows what those targets mean on this one.
#include "reference_relay.h"

#include "net.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

std::mutex clientsLock;
std::vector<int> clients;

// As Varnhold greets a client: the state of each of the four slots, all off.
void Greet(int fd)
{
    const uint8_t states[16] = {0x36, 0, 0, 0, 0x36, 0, 1, 0, 0x36, 0, 2, 0, 0x36, 0, 3, 0};
    ::send(fd, states, sizeof states, MSG_NOSIGNAL);
}

void* Serve(void* argument)
{
    const int fd = static_cast<int>(reinterpret_cast<intptr_t>(argument));
    {
        std::lock_guard<std::mutex> guard(clientsLock);
        clients.push_back(fd);
        Greet(fd);
    }
    uint8_t message[4];
    while (::recv(fd, message, sizeof message, MSG_WAITALL) == sizeof message) {
        const uint8_t gain[4] = {0x00, 0x8F, message[2], message[3]};
        std::lock_guard<std::mutex> guard(clientsLock);
        for (int client : clients) {
            if (client != fd)
                ::send(client, gain, sizeof gain, MSG_NOSIGNAL);
        }
    }
    std::lock_guard<std::mutex> guard(clientsLock);
    clients.erase(std::find(clients.begin(), clients.end(), fd));
    ::close(fd);
    return nullptr;
}

}  // namespace

int RunReferenceRelay(int port)
{
    const int listener = ListenLoopback(port, 4096);
    if (listener < 0)
        return 1;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 256 * 1024);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    for (;;) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        pthread_t thread;
        if (::pthread_create(&thread, &attributes, Serve, reinterpret_cast<void*>(static_cast<intptr_t>(fd))) != 0)
            ::close(fd);
    }
}
