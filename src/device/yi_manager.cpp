// yi_manager.cpp -- the device table, starting and stopping connections, command lines for
// gain, HPF and 48 V, the manager's share of the device events, and the device texts.
#include "device/yi_manager.h"

#include "device/tio_commands.h"
#include "device/tio_handler.h"
#include "platform/multicast_listener.h"

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// Ends and frees the entry's connection; false when it had none.
bool DropConnection(TYI_Managed_Device& entry)
{
    // The table owns managerHandle as a raw pointer. EndInterface stops the link thread before the
    // object is deleted.
    if (!entry.managerHandle)
        return false;
    entry.managerHandle->EndInterface();
    delete entry.managerHandle;
    entry.managerHandle = nullptr;
    return true;
}

}  // namespace

TYI_Manager::TYI_Manager(QObject* meHa) : meHandle(meHa)
{
    CreateScanner(QString());
}

// The listener goes first and without the lock: a reply being handled may be waiting for it.
TYI_Manager::~TYI_Manager()
{
    StopScanListening();
    FreeScanner();
    // CloseYI locks the same recursive mutex again, which this thread already holds.
    Guard guard(tableLock);
    for (int32_t i = 0; i < static_cast<int32_t>(aMD.size()); ++i)
        CloseYI(i);
}

int32_t TYI_Manager::StartYI(const QString& IP, int32_t tioId, const QString& boundIp)
{
    Guard guard(tableLock);
    // Every start overwrites masterIp with the latest bound address.
    masterIp = boundIp;
    // An address already in the table reuses its entry, so the index carried by its events stays
    // stable across restarts. A new address is appended and gets the old table size as its index.
    int32_t Id = GetIdByIp(IP);
    if (!ValidId(Id)) {
        TYI_Managed_Device entry;
        entry.DeviceParam.ip = IP;
        aMD.push_back(entry);
        Id = static_cast<int32_t>(aMD.size()) - 1;
    }
    aMD[Id].tioDevice = tioId;
    StartById(Id, boundIp);
    return Id;
}

bool TYI_Manager::StartById(int32_t Id, const QString& bindIp)
{
    Guard guard(tableLock);
    if (!ValidId(Id))
        return false;
    TYI_Managed_Device& entry = aMD[Id];
    // An existing connection object is kept, and bindIp is then ignored. The address from the
    // first start stays in force until CloseYI drops the object.
    if (!entry.managerHandle)
        entry.managerHandle = new TYamahaInterface(bindIp);
    // Id is passed as myId, so every event from this device carries its table index.
    entry.managerHandle->StartInterface(meHandle, entry.DeviceParam.ip, Id);
    return true;
}

bool TYI_Manager::CloseYI(int32_t ID)
{
    Guard guard(tableLock);
    // Entries are never removed, only their connections, so the indexes of other devices stay
    // valid.
    return ValidId(ID) && DropConnection(aMD[ID]);
}

void TYI_Manager::StopTio(int32_t Id)
{
    CloseYI(Id);
}

int32_t TYI_Manager::StopAll()
{
    Guard guard(tableLock);
    int32_t ended = 0;
    for (TYI_Managed_Device& entry : aMD)
        ended += DropConnection(entry) ? 1 : 0;
    return ended;
}

bool TYI_Manager::FSendCommand(int32_t Id, const QString& command)
{
    Guard guard(tableLock);
    if (!ValidId(Id) || !aMD[Id].managerHandle)
        return false;
    // The false that SendCommand returns while the link is down is not passed on. True here only
    // means a connection object exists.
    aMD[Id].managerHandle->SendCommand(command);
    return true;
}

template <typename BuildLine>
bool TYI_Manager::SendChannelCommand(int32_t id, int32_t channel, BuildLine buildLine)
{
    Guard guard(tableLock);
    // Until the device has reported its input count, inputs is 0 or -1 and every channel is
    // refused.
    if (!ValidInput(id, channel))
        return false;
    int32_t x = 0;
    int32_t y = 0;
    // Example with the device's xMaxGain of 8: channel 11 is addressed as x 3, y 1.
    SplitChannel(id, channel, x, y);
    FSendCommand(id, buildLine(x, y));
    return true;
}

bool TYI_Manager::SetGain(int32_t id, int32_t channel, int32_t value)
{
    return SendChannelCommand(id, channel, [value](int32_t x, int32_t y) { return GainCommand(x, y, value); });
}

bool TYI_Manager::SetHp(int32_t Id, int32_t channel, bool hpOn)
{
    return SendChannelCommand(Id, channel, [hpOn](int32_t x, int32_t y) { return HpCommand(x, y, hpOn); });
}

bool TYI_Manager::SetP48(int32_t Id, int32_t channel, bool P48On)
{
    return SendChannelCommand(Id, channel, [P48On](int32_t x, int32_t y) { return P48Command(x, y, P48On); });
}

void TYI_Manager::YI_Message(int32_t lparam, int32_t wParam)
{
    Guard guard(tableLock);
    // Only these three codes matter here; the notify codes and YI_DEVICE_CONNECTED are ignored.
    switch (wParam) {
    case YI_PARAMS_DONE: UpdateInfo(lparam); break;
    case YI_PARAM_COUNT: RequestParamInfo(lparam); break;
    case YI_DEVICE_PROBLEM: TioFailed(lparam); break;
    default: break;
    }
}

bool TYI_Manager::UpdateInfo(int32_t id)
{
    Guard guard(tableLock);
    if (!ValidId(id) || !aMD[id].managerHandle)
        return false;
    // Settings are copied from the connection only when it reports that parameters are done. Until
    // then, DeviceSettings keeps the previous copy, including inputs.
    aMD[id].DeviceSettings = aMD[id].managerHandle->GetSettings();
    return true;
}

int32_t TYI_Manager::GetIdByIp(const QString& Ip)
{
    Guard guard(tableLock);
    int32_t found = -1;
    for (int32_t i = 0; i < static_cast<int32_t>(aMD.size()); ++i) {
        // Every entry is scanned without regard to case, and the last match wins.
        if (aMD[i].DeviceParam.ip.compare(Ip, Qt::CaseInsensitive) == 0)
            found = i;
    }
    return found;
}

int32_t TYI_Manager::GetTioId(int32_t yiId)
{
    Guard guard(tableLock);
    return ValidId(yiId) ? aMD[yiId].tioDevice : -1;
}

QString TYI_Manager::GetInfoString(int32_t id, const QString& sepStr)
{
    Guard guard(tableLock);
    if (!ValidId(id))
        return "Invalid ID: " + QString::number(id);
    const TYI_Device_Data& param = aMD[id].DeviceParam;
    const TYI_SETTINGS& settings = aMD[id].DeviceSettings;
    return QStringList{param.ip,
                       settings.typeInfo,
                       param.name,
                       settings.devName,
                       settings.id,
                       "Inputs: " + QString::number(settings.inputs),
                       "Outputs: " + QString::number(settings.outputs)}
        .join(sepStr);
}

QString TYI_Manager::GetDeviceInfo(int32_t Id)
{
    Guard guard(tableLock);
    if (!ValidId(Id))
        return "Invalid Device ListId: " + QString::number(Id);
    const TYI_Device_Data& param = aMD[Id].DeviceParam;
    QString info = param.ip + ": ";
    if (!param.Manu.isEmpty())
        info += param.Manu + ": ";
    return info + param.name;
}

TYI_Managed_Device TYI_Manager::GetDeviceParmeter(int32_t id)
{
    Guard guard(tableLock);
    // The result is a copy. Its managerHandle pointer still belongs to the table and dies with
    // CloseYI.
    return ValidId(id) ? aMD[id] : TYI_Managed_Device{};
}

bool TYI_Manager::DeviceAvailable()
{
    Guard guard(tableLock);
    return !aMD.empty();
}

int32_t TYI_Manager::NumDevAvailable()
{
    Guard guard(tableLock);
    return static_cast<int32_t>(aMD.size());
}

bool TYI_Manager::ValidId(int32_t id) const
{
    return id >= 0 && id < static_cast<int32_t>(aMD.size());
}

bool TYI_Manager::ValidInput(int32_t id, int32_t channel) const
{
    return ValidId(id) && channel >= 0 && channel <= aMD[id].DeviceSettings.inputs - 1;
}

void TYI_Manager::SplitChannel(int32_t id, int32_t input, int32_t& x, int32_t& y) const
{
    ::SplitChannel(input, aMD[id].DeviceSettings.xMaxGain, x, y);
}

void TYI_Manager::RequestParamInfo(int32_t lparam)
{
    // This reverses ParseOkReply's packing: the upper 16 bits are the index and the lower 16 the
    // count. It runs under YI_Message's lock.
    const uint32_t packed = static_cast<uint32_t>(lparam);
    const int32_t id = static_cast<int32_t>(packed >> 16);
    const int32_t count = static_cast<int32_t>(packed & 0xFFFFu);
    if (!ValidId(id) || !aMD[id].managerHandle)
        return;
    // One information request is queued per parameter number from 0 to count - 1, behind the lines
    // already queued. A count of 0 sends none.
    for (int32_t i = 0; i < count; ++i)
        aMD[id].managerHandle->SendCommand(ParamInfoRequest(i));
}

void TYI_Manager::TioFailed(int32_t id)
{
    // A problem report is acted on only while the connection is Idle. If a newer start has
    // overtaken the report, the connection is left alone; otherwise StopTio frees it.
    if (ValidId(id) && aMD[id].managerHandle && aMD[id].managerHandle->Idle())
        StopTio(id);
}
