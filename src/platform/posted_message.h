// posted_message.h -- a window message posted to a QObject's thread: the stand-in for
// PostMessageW. Posting is thread-safe and never waits; the receiver handles the message later
// on its own thread, in the order of posting.
#pragma once

#include <QEvent>
#include <cstdint>

class QObject;

class PostedMessage : public QEvent {
public:
    PostedMessage(int message, int64_t wParam, int64_t lParam);
    int message() const { return static_cast<int>(type()); }
    const int64_t wParam;
    const int64_t lParam;
};

// Queues the message for the receiver; a null receiver loses it, as a failed post does.
void PostMessageTo(QObject* receiver, int message, int64_t wParam, int64_t lParam);
