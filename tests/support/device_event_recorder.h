// device_event_recorder.h -- a stand-in window for device tests: collects every WM_YI_EVENT
// posted to it, in order of arrival.
#pragma once

#include <QObject>
#include <cstdint>
#include <vector>

class DeviceEventRecorder : public QObject {
public:
    struct Event {
        int32_t code;
        int64_t lParam;
    };

    bool event(QEvent* e) override;

    // Waits (processing events) until at least count events with the code have arrived.
    bool WaitFor(int32_t code, int count = 1, int timeoutMs = 5000);
    // Delivers whatever is already posted, without waiting for more.
    void Deliver();

    int Count(int32_t code) const;
    std::vector<int64_t> Values(int32_t code) const;
    const std::vector<Event>& Events() const { return events; }

private:
    std::vector<Event> events;
};
