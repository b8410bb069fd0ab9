// device_event_recorder.cpp -- the recording window of the device tests.
#include "device_event_recorder.h"

#include "device/yi_commons.h"
#include "platform/posted_message.h"

#include <QCoreApplication>
#include <QTest>

bool DeviceEventRecorder::event(QEvent* e)
{
    ReceivePosted(e);
    // Every other event type goes to QObject's own handling; only WM_YI_EVENT messages are
    // recorded.
    if (e->type() != static_cast<QEvent::Type>(WM_YI_EVENT))
        return QObject::event(e);
    const auto* message = static_cast<PostedMessage*>(e);
    // wParam is narrowed to the 32-bit code; appending keeps arrival order, so Values lists one
    // code's lParams oldest first.
    events.push_back({static_cast<int32_t>(message->wParam), message->lParam});
    return true;
}

bool DeviceEventRecorder::WaitFor(int32_t code, int count, int timeoutMs)
{
    // qWaitFor processes events while it polls, so posted messages reach event() meanwhile; false
    // when the timeout passes first.
    return QTest::qWaitFor([&] { return Count(code) >= count; }, timeoutMs);
}

void DeviceEventRecorder::Deliver()
{
    QCoreApplication::sendPostedEvents(this);
}

int DeviceEventRecorder::Count(int32_t code) const
{
    // Walks every recorded event.
    int n = 0;
    for (const Event& e : events)
        n += e.code == code ? 1 : 0;
    return n;
}

std::vector<int64_t> DeviceEventRecorder::Values(int32_t code) const
{
    std::vector<int64_t> values;
    for (const Event& e : events) {
        if (e.code == code)
            values.push_back(e.lParam);
    }
    return values;
}
