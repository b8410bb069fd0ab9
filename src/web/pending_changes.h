// pending_changes.h -- the web console's inbox: what changed in the program since the console's
// thread last looked. Any thread adds and never waits for the console; the console's thread takes
// everything at once. Channel changes are kept as "which field of which channel", so many changes
// to one channel become one, and the console reads the latest value when it takes them.
#pragma once

#include "web/console_backend.h"

#include <QStringList>
#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

class PendingChanges {
public:
    struct Batch {
        std::array<uint8_t, 73> channelFields{};  // index 1..72, ChannelField bits
        std::map<int, SlotView> slotViews;  // newest view per slot (1..4)
        std::optional<int> port;
        QStringList logLines;
    };

    // Called once whenever the inbox turns from empty to not empty, on the adding thread. It must
    // only post; it is called with the inbox's lock held so that SetWake(nullptr) can stop it.
    void SetWake(std::function<void()> wake);

    // Channel changes are only kept while someone watches them (SetWatched): the state for a
    // newcomer is read afresh, not from here.
    void SetWatched(bool watched) { channelsWatched.store(watched); }

    void AddChannel(int channel, uint8_t fields);
    void AddSlot(const SlotView& slot);
    void AddPort(int port);
    void AddLogLine(const QString& line);

    // Everything added since the last call, emptied (console thread).
    Batch Take();

private:
    void Wake();

    std::atomic<bool> channelsWatched{false};
    std::array<std::atomic<uint8_t>, 73> channelFields{};
    std::atomic<bool> wakePosted{false};

    std::mutex lock;  // the members below, and the wake
    std::function<void()> wake;
    std::map<int, SlotView> slotViews;
    std::optional<int> port;
    QStringList logLines;
};
