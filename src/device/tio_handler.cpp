// tio_handler.cpp -- the device connection's calls, each handed to its I/O thread.
#include "device/tio_handler.h"

#include "device/tio_response.h"

// The bound address is kept for the whole life of this object and is handed to each TioResponse it
// creates.
TYamahaInterface::TYamahaInterface(const QString& myBoundIp) : myBoundIp(myBoundIp) {}

TYamahaInterface::~TYamahaInterface() = default;

void TYamahaInterface::StartInterface(QObject* mh, const QString& deviceIp, int32_t myId)
{
    // Only the first call creates and starts the I/O thread. Later calls reuse it and just count
    // one more start, so the opening lines go out again without a second thread.
    if (!hResponse) {
        hResponse = std::make_unique<TioResponse>(mh, myId, deviceIp, myBoundIp);
        hResponse->Start();
    }
    hResponse->RequestStart();
}

bool TYamahaInterface::SendCommand(const QString& cString)
{
    return hResponse && hResponse->Queue(cString);
}

void TYamahaInterface::EndInterface()
{
    // Destroying the TioResponse runs its Stop, which waits for its thread. The next
    // StartInterface then builds a fresh one.
    hResponse.reset();
}

TYI_SETTINGS TYamahaInterface::GetSettings() const
{
    if (hResponse)
        return hResponse->GetSettings();
    // Without a link object the other fields keep their TYI_SETTINGS defaults.
    TYI_SETTINGS none;
    none.inputs = -1;
    none.outputs = -1;
    return none;
}

bool TYamahaInterface::Connected() const
{
    return hResponse && hResponse->Up();
}

bool TYamahaInterface::Idle() const
{
    return !hResponse || hResponse->Idle();
}
