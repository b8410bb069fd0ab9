// posted_message.h -- a window message posted to a QObject's thread: the stand-in for
// PostMessageW, and work handed to that thread the same way (a queued request). Posting is
// thread-safe and never waits; the receiver handles what was posted later, on its own thread, in
// the order of posting.
#pragma once

#include <QEvent>
#include <cstdint>
#include <functional>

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

// Queues the work for the receiver's thread, where its event() runs it through RunPostedWork.
// Work still queued when the receiver is destroyed is dropped unrun.
void PostWorkTo(QObject* receiver, std::function<void()> work);

// Call first thing in a receiver's event(), for any event: when the event was posted by
// PostMessageTo or PostWorkTo, it tells ThreadSanitizer that everything the poster did before
// posting happened before this point. Qt guarantees that with a lock of its own, which
// ThreadSanitizer cannot see in a Qt that was not built for it. Does nothing in other builds.
void ReceivePosted(const QEvent* e);

// Runs the event's work and returns true when it is posted work; false for any other event.
bool RunPostedWork(QEvent* e);
