// guarded_application.h -- the application object, with one last handler for errors that
// escape an event handler: they are reported and the program goes on.
#pragma once

#include <QApplication>
#include <functional>

class GuardedApplication : public QApplication {
public:
    GuardedApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;

    // Where escaped errors are reported besides standard error (the window's log).
    std::function<void(const QString&)> reportError;

private:
    void Report(const QString& text);
};
