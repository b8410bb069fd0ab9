// posted_message.cpp -- posting messages and work to a QObject's thread through Qt's event queue.
#include "platform/posted_message.h"

#include <QCoreApplication>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace {

class PostedWork : public QEvent {
public:
    explicit PostedWork(std::function<void()> work) : QEvent(Type()), work(std::move(work)) {}
    static QEvent::Type Type()
    {
        // The function-local static makes registerEventType run once per process, so every
        // PostedWork shares this one type, which RunPostedWork compares against.
        static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }
    std::function<void()> work;
};

void Post(QObject* receiver, QEvent* e)
{
#if defined(__SANITIZE_THREAD__)
    // Marks the event as released before Qt queues it; ReceivePosted's acquire on the same pointer
    // completes the pairing on the receiving thread.
    __tsan_release(e);
#endif
    QCoreApplication::postEvent(receiver, e);
}

}  // namespace

PostedMessage::PostedMessage(int message, int64_t wParam, int64_t lParam)
    : QEvent(static_cast<QEvent::Type>(message)), wParam(wParam), lParam(lParam)
{}

void PostMessageTo(QObject* receiver, int message, int64_t wParam, int64_t lParam)
{
    // A null receiver drops the message before any event is allocated.
    if (receiver)
        Post(receiver, new PostedMessage(message, wParam, lParam));
}

void PostWorkTo(QObject* receiver, std::function<void()> work)
{
    Post(receiver, new PostedWork(std::move(work)));
}

void ReceivePosted(const QEvent* e)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(const_cast<QEvent*>(e));
#else
    (void)e;
#endif
}

bool RunPostedWork(QEvent* e)
{
    // Any other event type, PostedMessage included, is left for the caller to handle.
    if (e->type() != PostedWork::Type())
        return false;
    static_cast<PostedWork*>(e)->work();
    return true;
}
