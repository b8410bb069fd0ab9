// command_outbox.h -- the command lines waiting for a device to take them. A newer "set" for the
// same parameter and address replaces the older one that has not gone out yet, so a device that
// cannot keep up (or has stopped reading) gets the latest values and the queue stays bounded.
#pragma once

#include <QByteArray>
#include <deque>

// Not thread-safe: the device connection guards it with its own lock.
class CommandOutbox {
public:
    // Queues one command line (without line end). A "set <path> <x> <y> <value>" line whose path,
    // x and y match a line still queued takes that line's place, so the order of first appearance
    // is kept; any other line goes to the back.
    void Push(const QByteArray& line);

    bool Empty() const { return lines.empty(); }
    std::size_t Size() const { return lines.size(); }

    // Takes the first line; the outbox must not be empty.
    QByteArray TakeFront();

    void Clear() { lines.clear(); }

private:
    struct Entry {
        QByteArray key;  // "set <path> <x> <y>" of a set line; empty for any other line
        QByteArray line;
    };
    std::deque<Entry> lines;
};

// The part of a "set <path> <x> <y> <value>" line that names what it sets ("set <path> <x> <y>");
// empty for any other line.
QByteArray SetLineKey(const QByteArray& line);
