// tio_handler.cpp -- connecting, start-up lines, writing commands and stopping the reader.
#include "device/tio_handler.h"

#include "device/tio_commands.h"
#include "device/tio_response.h"
#include "platform/tcp_client.h"


TYamahaInterface::TYamahaInterface(const QString& myBoundIp) : hIp(std::make_unique<TcpClient>())
{
    if (myBoundIp.size() > 5)
        hIp->SetBoundIp(myBoundIp);
}

TYamahaInterface::~TYamahaInterface()
{
    StopResponse();
    hIp->Disconnect();
}

bool TYamahaInterface::StartInterface(QObject* mh, const QString& deviceIp, int32_t myId)
{
    meHaIntern = mh;
    yId = myId;
    if (!hIp->Connected()) {
        // A reader of a lost link still holds the old socket; it must be gone before the
        // socket is replaced.
        StopResponse();
        QString error;
        if (hIp->Connect(deviceIp, ControlPort, ConnectTimeoutMs, error))
            CConnected();
    }
    if (hIp->Connected()) {
        myIp = deviceIp;
        for (const QString& line : StartupCommands())
            SendCommand(line);
        return true;
    }
    if (!StopResponse())
        TioProblem();
    return false;
}

bool TYamahaInterface::SendCommand(const QString& cString)
{
    if (!hIp->Connected() || !hResponse)
        return false;
    // A failed write takes the link down; the reader then ends and reports the device as failed,
    // so the caller (often a client's connection thread) is never hit by a device's trouble.
    QString error;
    return hIp->WriteLn(cString, error);
}

void TYamahaInterface::EndInterface()
{
    if (!hIp->Connected())
        return;
    StopResponse();
    hIp->Disconnect();
}

TYI_SETTINGS TYamahaInterface::GetSettings() const
{
    if (hResponse)
        return hResponse->GetSettings();
    TYI_SETTINGS none;
    none.inputs = -1;
    none.outputs = -1;
    return none;
}

bool TYamahaInterface::Connected() const
{
    return hIp->Connected();
}

void TYamahaInterface::TioProblem()
{
    PostYiEvent(meHaIntern, YI_DEVICE_PROBLEM, yId);
}

void TYamahaInterface::CConnected()
{
    hResponse = std::make_unique<TioResponse>();
    hResponse->Init(hIp.get(), meHaIntern, yId);
    hResponse->Start();
}

bool TYamahaInterface::StopResponse()
{
    if (!hResponse)
        return false;
    hResponse->Terminate();
    hResponse->WaitFor();
    const bool reported = hResponse->ReportedLinkLoss();
    hResponse.reset();
    return reported;
}
