// event_stream.h -- the browsers watching the program over WebSockets, and the view they are
// kept up to date with: the slots, the client link's port and the newest log lines, as the window
// reported them, with the channels read from the store itself. Lives on the web console's thread.
#pragma once

#include "web/console_backend.h"
#include "web/console_json.h"
#include "web/pending_changes.h"

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <array>
#include <deque>
#include <vector>

class QWebSocket;

class EventStream : public QObject {
    Q_OBJECT

public:
    // A browser with this much unsent is dropped, as a client of the client link is: the program
    // never keeps an unbounded queue for someone who stopped reading.
    static constexpr qint64 kBacklogBytes = 1 << 20;
    static constexpr int kLogLinesKept = 1000;
    static constexpr quint64 kMaxIncomingBytes = 4096;

    EventStream(ConsoleBackend& backend, PendingChanges& pending, QObject* parent = nullptr);
    ~EventStream() override;

    // Browsers get at most one round of changes per this many milliseconds: under a flood of
    // client changes the console then costs the program a little per round instead of per change,
    // and a lone change still goes out at once.
    static constexpr int kFlushIntervalMs = 20;

    // Takes whatever is pending into the view and sends each change to every browser.
    void Flush();
    // Flush now, or when the interval since the last one is over.
    void FlushSoon();

    // A new browser gets the whole state first, then every change. It belongs to the stream now.
    void AddBrowser(QWebSocket* socket);
    int BrowserCount() const { return static_cast<int>(browsers.size()); }

    // The view as GET /api/state gives it (call Flush first for the newest).
    QJsonObject State();
    // The newest `count` log lines, oldest first.
    QStringList NewestLogLines(int count) const;

private:
    void Apply(const PendingChanges::Batch& batch);
    void SendToAll(const QByteArray& text);
    // False when the browser was dropped for its backlog.
    bool Send(QWebSocket* socket, const QByteArray& text);
    void Forget(QWebSocket* socket);
    ChannelValues ReadChannel(int channel) const;

    ConsoleBackend& backend;
    PendingChanges& pending;
    std::vector<QWebSocket*> browsers;
    std::array<SlotView, kWebSlotCount> slotViews;
    int port = 0;
    std::deque<QString> log;
    QTimer flushTimer;
    QElapsedTimer sinceFlush;
};
