// Placeholder until the device side lands: a manager that knows no device.
#include "device/yi_manager.h"

TYI_Manager::TYI_Manager(QObject* meHa) : meHandle(meHa) {}
TYI_Manager::~TYI_Manager() = default;
int32_t TYI_Manager::StartYI(const QString&, int32_t, const QString&) { return -1; }
bool TYI_Manager::StartById(int32_t, const QString&) { return false; }
bool TYI_Manager::CloseYI(int32_t) { return false; }
void TYI_Manager::StopTio(int32_t) {}
int32_t TYI_Manager::StopAll() { return 0; }
bool TYI_Manager::FSendCommand(int32_t, const QString&) { return false; }
bool TYI_Manager::SetGain(int32_t, int32_t, int32_t) { return false; }
bool TYI_Manager::SetHp(int32_t, int32_t, bool) { return false; }
bool TYI_Manager::SetP48(int32_t, int32_t, bool) { return false; }
void TYI_Manager::YI_Message(int32_t, int32_t) {}
bool TYI_Manager::UpdateInfo(int32_t) { return false; }
int32_t TYI_Manager::GetIdByIp(const QString&) { return -1; }
int32_t TYI_Manager::GetTioId(int32_t) { return -1; }
QString TYI_Manager::GetInfoString(int32_t id, const QString&) { return "Invalid ID: " + QString::number(id); }
QString TYI_Manager::GetDeviceInfo(int32_t Id) { return "Invalid Device ListId: " + QString::number(Id); }
TYI_Managed_Device TYI_Manager::GetDeviceParmeter(int32_t) { return {}; }
bool TYI_Manager::DeviceAvailable() { return false; }
int32_t TYI_Manager::NumDevAvailable() { return 0; }
void TYI_Manager::DoScan() {}
void TYI_Manager::StopScanListening() {}
