// wake_signal.h -- a wake-up call between threads: any thread rings it, one waiting thread sees its
// descriptor become readable in poll. Built on eventfd.
#pragma once

// Rings are not counted: one or many rings before the waiter drains it wake it once.
class WakeSignal {
public:
    WakeSignal();
    ~WakeSignal();
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    // Never blocks; safe from any thread.
    void Ring();
    // Clears the signal; the waiter calls it before looking at what it was woken for.
    void Drain();
    // The descriptor to poll for POLLIN; -1 when none could be made (then nothing ever wakes).
    int Handle() const { return fd; }

private:
    const int fd;
};
