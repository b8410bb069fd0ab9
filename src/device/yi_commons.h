// yi_commons.h -- what the whole device side shares: the device records and the one window
// message (WM_YI_EVENT) by which device threads report to the main window.
#pragma once

#include <QString>
#include <cstdint>

class QObject;

// A device's identity and address, as discovery knows it.
struct TYI_Device_Data {
    QString ip;  // dotted IPv4 text; the key of the device table
    QString mac;  // "00:1A:2B:3C:4D:5E"; discovery only
    QString name;
    QString Manu;
};

// What a control connection has learned of its device.
struct TYI_SETTINGS {
    QString id;
    int32_t inputs = 0;
    int32_t outputs = 0;
    int32_t xMaxGain = 0;
    int32_t yMaxGain = 0;
    int32_t xMaxHp = 0;
    int32_t yMaxHp = 0;
    int32_t xMax48 = 0;
    int32_t yMax48 = 0;
    QString typeInfo;
    int32_t minGain = 0;
    int32_t maxGain = 0;
    int32_t gainStep = 0;
    bool hpOnOff = false;
    bool pp48 = false;
    QString devName;
    bool master48 = false;
};

constexpr int WM_YI_EVENT = 0x8034;

enum YiEventCode : int32_t {
    YI_PARAMS_DONE = 1,
    YI_NOTIFY_GAIN = 0x4000,
    YI_NOTIFY_48V = 0x4001,
    YI_NOTIFY_HPF = 0x4002,
    YI_NOTIFY_MASTER48 = 0x4003,
    YI_PARAM_COUNT = 0x5000,
    YI_DEVICE_FOUND = 0x5001,
    YI_DEVICE_PROBLEM = 0x5002,
    YI_DEVICE_CONNECTED = 0x5003,  // the device's link is up; the opening lines are on their way
};

// input index + device index * 256 + flag * 65536, in 32-bit arithmetic.
int32_t PackChannelEvent(int32_t inputIndex, int32_t deviceIndex, int32_t flag);

// Splits a packed channel event value; the flag is the unsigned top 16 bits.
void DecodeEventParam(uint32_t packed, int32_t& deviceIndex, int32_t& inputIndex, int32_t& flag);

// Posts WM_YI_EVENT(code, lParam) to the window; never waits. Thread-safe.
void PostYiEvent(QObject* window, int32_t code, int32_t lParam);
