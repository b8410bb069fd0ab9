// Template part of loopback_client.h.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

template <typename Condition>
bool WaitUntil(Condition condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // The condition is checked before the clock, so a true condition returns at once even with
    // timeout 0; each round processes events for up to 10 ms, then sleeps 2 ms.
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

template <typename IsMarker>
std::optional<std::vector<Message>> LoopbackClient::ReceiveBefore(IsMarker isMarker, int timeoutMs)
{
    std::vector<Message> before;
    // The marker is consumed but not returned; on a timeout or the link's end, everything
    // collected so far is lost with nullopt.
    while (auto message = Receive(timeoutMs)) {
        if (isMarker(*message))
            return before;
        before.push_back(*message);
    }
    return std::nullopt;
}
