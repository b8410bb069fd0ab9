#include "platform/posted_message.h"

#include <QCoreApplication>

PostedMessage::PostedMessage(int message, int64_t wParam, int64_t lParam)
    : QEvent(static_cast<QEvent::Type>(message)), wParam(wParam), lParam(lParam)
{
}

void PostMessageTo(QObject* receiver, int message, int64_t wParam, int64_t lParam)
{
    if (receiver)
        QCoreApplication::postEvent(receiver, new PostedMessage(message, wParam, lParam));
}
