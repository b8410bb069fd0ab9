// pending_changes.cpp -- the web console's inbox between the program's threads and its own.
#include "web/pending_changes.h"

// A new wake is called at once, so what was added before it existed is not left waiting.
void PendingChanges::SetWake(std::function<void()> newWake)
{
    std::lock_guard<std::mutex> guard(lock);
    wake = std::move(newWake);
    if (wake) {
        wakePosted.store(true);
        wake();
    }
}

// The hot path: every change a client makes passes here. Without a watcher it costs one load;
// with one, two atomic operations, and a post only when the console is not already due to look.
void PendingChanges::AddChannel(int channel, uint8_t fields)
{
    if (channel < 1 || channel > 72 || !channelsWatched.load(std::memory_order_relaxed))
        return;
    channelFields[channel].fetch_or(fields);
    Wake();
}

void PendingChanges::AddSlot(const SlotView& slot)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        slotViews[slot.slot] = slot;
    }
    Wake();
}

void PendingChanges::AddPort(int newPort)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        port = newPort;
    }
    Wake();
}

void PendingChanges::AddLogLine(const QString& line)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        logLines << line;
    }
    Wake();
}

// The flag is cleared before the fields are read: a change added after this point either shows
// in this batch or finds the flag clear and posts again, so none is left behind.
PendingChanges::Batch PendingChanges::Take()
{
    wakePosted.store(false);
    Batch batch;
    for (int channel = 1; channel <= 72; ++channel)
        batch.channelFields[channel] = channelFields[channel].exchange(0);
    std::lock_guard<std::mutex> guard(lock);
    batch.slotViews.swap(slotViews);
    batch.port = port;
    port.reset();
    batch.logLines.swap(logLines);
    return batch;
}

void PendingChanges::Wake()
{
    if (wakePosted.exchange(true))
        return;
    std::lock_guard<std::mutex> guard(lock);
    if (wake)
        wake();
}
