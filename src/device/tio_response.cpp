// tio_response.cpp -- the reader thread body: one pass per line or read time-out.
#include "device/tio_response.h"

#include "device/tio_reply_parser.h"
#include "platform/tcp_client.h"

TioResponse::~TioResponse()
{
    Terminate();
    WaitFor();
}

void TioResponse::Init(TcpClient* clientHandle, QObject* meHa, int32_t cId)
{
    hIp = clientHandle;
    messageTarget = meHa;
    myId = cId;
}

TYI_SETTINGS TioResponse::GetSettings() const
{
    std::lock_guard<std::mutex> guard(settingsLock);
    return mySettings;
}

void TioResponse::Execute()
{
    myParamCount = 0;
    bool readError = false;
    while (!readError && hIp && !Terminated() && hIp->Connected()) {
        QString line;
        QString error;
        const TcpClient::ReadStatus status = hIp->ReadLn(line, ReadTimeoutMs, error);
        if (status == TcpClient::ReadStatus::Line)
            HandleLine(line);
        readError = status == TcpClient::ReadStatus::Closed || status == TcpClient::ReadStatus::Failed;
    }
    if (!Terminated()) {
        reportedLinkLoss.store(true);
        PostYiEvent(messageTarget, YI_DEVICE_PROBLEM, myId);
    }
}

void TioResponse::HandleLine(const QString& line)
{
    std::optional<YiEvent> event;
    {
        std::lock_guard<std::mutex> guard(settingsLock);
        event = ParseReplyLine(line, myId, mySettings, myParamCount);
    }
    if (event)
        PostYiEvent(messageTarget, event->code, event->lParam);
}
