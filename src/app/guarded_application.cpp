/*
 * Wraps event delivery so an exception thrown by a handler is printed to standard error, passed to
 * reportError when set, and the event is treated as unhandled.
 */
#include "app/guarded_application.h"

#include <cstdio>
#include <exception>

GuardedApplication::GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool GuardedApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        Report(QString::fromUtf8(e.what()));
    } catch (...) {
        Report("unknown error");
    }
    return false;
}

void GuardedApplication::Report(const QString& text)
{
    std::fprintf(stderr, "Error: %s\n", text.toLocal8Bit().constData());
    // Empty before main hooks in the window's log and after the loop ends.
    if (reportError)
        reportError("Error: " + text);
}
