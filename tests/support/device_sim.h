// device_sim.h -- simulated Tio devices for tests: tio-sim as a child process whose trace can be
// waited for, and the lock that keeps tests of one network namespace off each other's addresses.
#pragma once

#include <QByteArray>
#include <QLockFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

// Simulated devices all use port 49280 on 127.0.0.2 .. 127.0.0.5, so tests that run them (or
// rely on an address having no listener) hold this lock for their whole run. It is shared by
// every test process in the same network namespace.
class TioSimLock {
public:
    TioSimLock();
    bool Held() const { return held; }

private:
    std::unique_ptr<QLockFile> file;
    bool held = false;
};

// What the program asks a device from connecting until its channels are pushed, for a device
// that reports `params` parameters.
QStringList StartupConversation(int params);

class TioSimProcess {
public:
    // Starts tio-sim with the arguments and waits for its ready line.
    explicit TioSimProcess(const QStringList& args);
    ~TioSimProcess();

    bool Ready() const { return ready; }
    // Why it is not ready: its standard error and exit state.
    QString Failure();

    // Writes one line to its standard input ("notify A master on", "close A").
    void Command(const QString& line);

    // Command lines device A has received so far, in order.
    QStringList Received(const QString& address);
    // Waits until device A has received at least count lines in total.
    bool WaitForReceivedCount(const QString& address, int count, int timeoutMs = 5000);
    // Waits until device A has received the line.
    bool WaitForReceived(const QString& address, const QString& line, int timeoutMs = 5000);
    // Waits for a trace line (not a received command) that starts with the text.
    bool WaitForTrace(const QString& start, int timeoutMs = 5000);
    bool HasTrace(const QString& start);
    QStringList Trace();

private:
    void Drain();

    QProcess process;
    QByteArray partial;
    QStringList lines;
    bool ready = false;
};
