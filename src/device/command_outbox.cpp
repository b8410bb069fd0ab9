// command_outbox.cpp -- the coalescing queue of command lines for one device.
#include "device/command_outbox.h"

#include <algorithm>

QByteArray SetLineKey(const QByteArray& line)
{
    if (!line.startsWith("set "))
        return {};
    // "set", the path, x, y and the value: four blanks, and the key ends before the last one.
    if (line.count(' ') != 4)
        return {};
    return line.left(line.lastIndexOf(' '));
}

void CommandOutbox::Push(const QByteArray& line)
{
    const QByteArray key = SetLineKey(line);
    if (!key.isEmpty()) {
        const auto queued =
            std::find_if(lines.begin(), lines.end(), [&key](const Entry& entry) { return entry.key == key; });
        if (queued != lines.end()) {
            queued->line = line;
            return;
        }
    }
    lines.push_back({key, line});
}

QByteArray CommandOutbox::TakeFront()
{
    QByteArray line = std::move(lines.front().line);
    lines.pop_front();
    return line;
}
