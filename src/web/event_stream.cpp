// event_stream.cpp -- changes fanned out to the browsers over WebSockets.
#include "web/event_stream.h"

#include "web/allow_list.h"

#include <QWebSocket>

EventStream::EventStream(ConsoleBackend& backend, PendingChanges& pending, QObject* parent)
    : QObject(parent), backend(backend), pending(pending)
{
    // Slot numbers are set to 1..4 here so each slot shows its number before the window has
    // reported on it.
    for (int slot = 0; slot < kWebSlotCount; ++slot)
        slotViews[slot].slot = slot + 1;
    // Single-shot: FlushSoon arms it only when a flush is due later, and Flush stops it.
    flushTimer.setSingleShot(true);
    connect(&flushTimer, &QTimer::timeout, this, [this] { Flush(); });
}

EventStream::~EventStream()
{
    // Pending is told no browser is watching any more before the sockets go.
    pending.SetWatched(false);
    for (QWebSocket* socket : browsers) {
        // Signals are cut before abort, so the disconnected handler cannot run Forget during
        // destruction; the sockets, children of the stream, are deleted with it.
        socket->disconnect(this);
        socket->abort();
    }
}

ChannelValues EventStream::ReadChannel(int channel) const
{
    return {channel, backend.Gain(channel), backend.Phantom(channel), backend.RSafe(channel)};
}

void EventStream::Flush()
{
    // Stopping keeps an armed timer from flushing again at once; restarting the clock makes the
    // next FlushSoon wait a full interval from now.
    flushTimer.stop();
    sinceFlush.start();
    Apply(pending.Take());
}

void EventStream::FlushSoon()
{
    if (flushTimer.isActive())
        return;
    // Example: 5 ms after the last flush the wait is 15 ms; with no flush yet, or 20 ms or more
    // gone, it flushes at once.
    const qint64 wait = sinceFlush.isValid() ? kFlushIntervalMs - sinceFlush.elapsed() : 0;
    if (wait <= 0)
        Flush();
    else
        flushTimer.start(static_cast<int>(wait));
}

// Log lines first: a slot event after its "Starting TIO" line reads as the window shows them.
void EventStream::Apply(const PendingChanges::Batch& batch)
{
    for (const QString& line : batch.logLines) {
        log.push_back(line);
        // The deque keeps at most 1000 lines by dropping the oldest.
        if (static_cast<int>(log.size()) > kLogLinesKept)
            log.pop_front();
        SendToAll(Compact(LogEventJson(line)));
    }
    if (batch.port)
        port = *batch.port;
    for (const auto& [index, view] : batch.slotViews) {
        // Indexes outside 1..4 are skipped so the array is never written past its end.
        if (index < 1 || index > kWebSlotCount)
            continue;
        slotViews[index - 1] = view;
        SendToAll(Compact(SlotEventJson(view)));
    }
    // Channels are read from the backend at the flush, so an event carries the value current then,
    // and many changes to one channel in a round give one event per field.
    for (int channel = 1; channel <= kWebChannelCount; ++channel) {
        const uint8_t fields = batch.channelFields[channel];
        if (!fields)
            continue;
        const ChannelValues values = ReadChannel(channel);
        for (ChannelField field : {FieldGain, FieldPhantom, FieldRSafe})
            if (fields & field)
                SendToAll(Compact(ChannelEventJson(field, values)));
    }
}

QJsonObject EventStream::State()
{
    std::vector<ChannelValues> channels;
    for (int channel = 1; channel <= kWebChannelCount; ++channel)
        channels.push_back(ReadChannel(channel));
    return StateJson(port, channels, {slotViews.begin(), slotViews.end()}, backend.ClientCount());
}

QStringList EventStream::NewestLogLines(int count) const
{
    QStringList lines;
    // When fewer lines are kept than asked, all of them are given.
    const int first = std::max(0, static_cast<int>(log.size()) - count);
    for (auto line = log.begin() + first; line != log.end(); ++line)
        lines << *line;
    return lines;
}

// Changes are watched from before the state is read, so none falls between the two; what was
// pending goes to the others first, so the newcomer's first message is the state. Browsers have
// nothing to say on this stream, so what they may send is kept small.
void EventStream::AddBrowser(QWebSocket* socket)
{
    // From here the stream owns the socket: it is deleted through Forget or with the stream.
    socket->setParent(this);
    socket->setMaxAllowedIncomingMessageSize(kMaxIncomingBytes);
    socket->setMaxAllowedIncomingFrameSize(kMaxIncomingBytes);
    pending.SetWatched(true);
    // Flushing before the socket is listed keeps those changes from it; the state sent below
    // already holds them.
    Flush();
    browsers.push_back(socket);
    connect(socket, &QWebSocket::disconnected, this, [this, socket] { Forget(socket); });
    QJsonObject state = State();
    state.insert("type", "state");
    Send(socket, Compact(state));
}

void EventStream::SendToAll(const QByteArray& text)
{
    // A copy is walked because Send may Forget a socket and erase it from `browsers` during the
    // loop.
    const std::vector<QWebSocket*> receivers = browsers;
    for (QWebSocket* socket : receivers)
        Send(socket, text);
}

bool EventStream::Send(QWebSocket* socket, const QByteArray& text)
{
    socket->sendTextMessage(QString::fromUtf8(text));
    // bytesToWrite is what the socket still holds unsent; past 1 MiB the browser is dropped.
    if (socket->bytesToWrite() <= kBacklogBytes)
        return true;
    backend.Log(QString("Browser %1 dropped: backlog over 1 MiB").arg(PeerText(socket->peerAddress())));
    Forget(socket);
    socket->abort();
    return false;
}

void EventStream::Forget(QWebSocket* socket)
{
    const auto entry = std::find(browsers.begin(), browsers.end(), socket);
    if (entry == browsers.end())
        return;
    browsers.erase(entry);
    socket->disconnect(this);
    // deleteLater, since this may run inside the socket's own disconnected signal.
    socket->deleteLater();
    // Watching stops with the last browser and resumes with the next one.
    pending.SetWatched(!browsers.empty());
}
