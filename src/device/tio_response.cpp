// tio_response.cpp -- the device I/O thread: connecting, the opening lines, writing the outbox,
// reading and parsing replies, and noticing a link that failed.
#include "device/tio_response.h"

#include "device/tio_commands.h"
#include "device/tio_reply_parser.h"

#include <algorithm>

namespace {

// A device that floods us is read in turns with our own writes and with stop requests.
constexpr int kLinesPerTurn = 256;

int MsUntil(std::chrono::steady_clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

TioResponse::TioResponse(QObject* meHa, int32_t cId, const QString& deviceIp, const QString& boundIp)
    : messageTarget(meHa), myId(cId), deviceIp(deviceIp)
{
    if (boundIp.size() > 5)
        hIp.SetBoundIp(boundIp);
    mySettings.inputs = -1;
    mySettings.outputs = -1;
}

TioResponse::~TioResponse()
{
    Stop();
}

void TioResponse::RequestStart()
{
    {
        std::lock_guard<std::mutex> guard(queueLock);
        ++pendingStarts;
    }
    work.Ring();
}

bool TioResponse::Queue(const QString& line)
{
    {
        std::lock_guard<std::mutex> guard(queueLock);
        if (!linkUp.load())
            return false;
        outbox.Push(line.toUtf8());
    }
    work.Ring();
    return true;
}

void TioResponse::Stop()
{
    Terminate();
    work.Ring();
    WaitFor();
}

bool TioResponse::Idle() const
{
    std::lock_guard<std::mutex> guard(queueLock);
    return !linkUp.load() && !connectUnderWay.load() && pendingStarts == 0;
}

TYI_SETTINGS TioResponse::GetSettings() const
{
    std::lock_guard<std::mutex> guard(settingsLock);
    return mySettings;
}

QString TioResponse::LastFailure() const
{
    std::lock_guard<std::mutex> guard(queueLock);
    return lastFailure;
}

// Each pass looks at everything that may have changed since the work signal was drained, so a
// request that rings during the pass makes the next wait return at once.
void TioResponse::Execute()
{
    while (!Terminated()) {
        work.Drain();
        if (hIp.Connected())
            ServeLink();
        else if (hIp.Connecting())
            AwaitConnect();
        else if (StartsPending())
            BeginConnect();
        else
            hIp.Wait(false, work.Handle(), -1);
    }
    hIp.Disconnect();
    std::lock_guard<std::mutex> guard(queueLock);
    linkUp = false;
    connectUnderWay = false;
    outbox.Clear();
}

bool TioResponse::StartsPending() const
{
    std::lock_guard<std::mutex> guard(queueLock);
    return pendingStarts > 0;
}

void TioResponse::BeginConnect()
{
    connectUnderWay = true;
    QString error;
    if (!hIp.BeginConnect(deviceIp, kControlPort, error)) {
        Fail(error);
        return;
    }
    connectDeadline = Clock::now() + std::chrono::milliseconds(kConnectTimeoutMs);
}

void TioResponse::AwaitConnect()
{
    const TcpClient::Readiness ready = hIp.Wait(true, work.Handle(), MsUntil(*connectDeadline));
    if (ready.writable || ready.readable) {
        FinishConnect();
    } else if (Clock::now() >= *connectDeadline) {
        QString error;
        hIp.AbandonConnect(error);
        Fail(error);
    }
}

// A new link starts from nothing, as a device that was switched off and on again may have
// changed: its information is asked for again and collected afresh.
void TioResponse::FinishConnect()
{
    QString error;
    if (!hIp.FinishConnect(error)) {
        Fail(error);
        return;
    }
    connectDeadline.reset();
    hIp.DetectLostPeer(kLostPeerMs, error);  // without it a link still works; it is noticed later
    myParamCount = 0;
    {
        std::lock_guard<std::mutex> guard(settingsLock);
        mySettings = TYI_SETTINGS();
    }
    {
        // The opening lines go in before anyone else can queue a line for the new link.
        std::lock_guard<std::mutex> guard(queueLock);
        linkUp = true;
        connectUnderWay = false;
        outbox.Clear();
        OpenConversationLocked();
    }
    PostYiEvent(messageTarget, YI_DEVICE_CONNECTED, myId);
}

// Every start asks the device through its start-up conversation again, and gives it the time
// that conversation may take.
void TioResponse::OpenConversationLocked()
{
    if (pendingStarts == 0)
        return;
    for (; pendingStarts > 0; --pendingStarts) {
        for (const QString& line : StartupCommands() + DeviceInfoRequests())
            outbox.Push(line.toUtf8());
    }
    startupDeadline = Clock::now() + std::chrono::milliseconds(kStartupTimeoutMs);
}

void TioResponse::ServeLink()
{
    {
        std::lock_guard<std::mutex> guard(queueLock);
        OpenConversationLocked();
    }
    WriteQueued();
    if (!hIp.Connected())
        return;
    const TcpClient::Readiness ready = hIp.Wait(!writing.isEmpty(), work.Handle(), WaitBudgetMs());
    if (ready.readable)
        ReadLines();
    if (hIp.Connected())
        CheckDeadlines();
}

void TioResponse::ReadLines()
{
    for (int n = 0; n < kLinesPerTurn; ++n) {
        QString line;
        QString error;
        const TcpClient::ReadStatus status = hIp.ReadLn(line, 0, error);
        if (status == TcpClient::ReadStatus::TimedOut)
            return;
        if (status != TcpClient::ReadStatus::Line) {
            Fail(error);
            return;
        }
        HandleLine(line);
    }
}

bool TioResponse::TakeNextLine()
{
    std::lock_guard<std::mutex> guard(queueLock);
    if (outbox.Empty())
        return false;
    writing = outbox.TakeFront() + "\r\n";
    return true;
}

// Lines go out whole and in order; what the socket cannot take yet waits, and the lines behind it
// stay in the outbox, where newer values may still replace them.
void TioResponse::WriteQueued()
{
    QString error;
    for (;;) {
        if (writing.isEmpty() && !TakeNextLine()) {
            lastWriteProgress.reset();
            return;
        }
        const long sent = hIp.Send(writing.constData(), static_cast<std::size_t>(writing.size()), error);
        if (sent < 0) {
            Fail(error);
            return;
        }
        if (sent > 0 || !lastWriteProgress)
            lastWriteProgress = Clock::now();
        writing.remove(0, sent);
        if (!writing.isEmpty())
            return;  // the socket is full
    }
}

void TioResponse::CheckDeadlines()
{
    const auto now = Clock::now();
    if (lastWriteProgress && now - *lastWriteProgress >= std::chrono::milliseconds(kWriteStallMs))
        Fail(QString("write: no progress for %1 ms").arg(kWriteStallMs));
    else if (startupDeadline && now >= *startupDeadline)
        Fail(QString("start-up conversation not done within %1 ms").arg(kStartupTimeoutMs));
}

// How long the next wait may last: until the nearest deadline, or for ever without one.
int TioResponse::WaitBudgetMs() const
{
    int budget = -1;
    const auto take = [&budget](int ms) { budget = budget < 0 ? ms : std::min(budget, ms); };
    if (lastWriteProgress)
        take(MsUntil(*lastWriteProgress + std::chrono::milliseconds(kWriteStallMs)));
    if (startupDeadline)
        take(MsUntil(*startupDeadline));
    return budget;
}

void TioResponse::HandleLine(const QString& line)
{
    std::optional<YiEvent> event;
    {
        std::lock_guard<std::mutex> guard(settingsLock);
        event = ParseReplyLine(line, myId, mySettings, myParamCount);
    }
    if (!event)
        return;
    if (event->code == YI_PARAMS_DONE)
        startupDeadline.reset();
    PostYiEvent(messageTarget, event->code, event->lParam);
}

// One failure, one report; a stop is no failure.
void TioResponse::Fail(const QString& reason)
{
    hIp.Disconnect();
    writing.clear();
    connectDeadline.reset();
    startupDeadline.reset();
    lastWriteProgress.reset();
    {
        std::lock_guard<std::mutex> guard(queueLock);
        linkUp = false;
        connectUnderWay = false;
        pendingStarts = 0;
        outbox.Clear();
        lastFailure = reason;
    }
    if (!Terminated())
        PostYiEvent(messageTarget, YI_DEVICE_PROBLEM, myId);
}
