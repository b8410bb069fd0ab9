// console_backend.h -- what the web console needs from the program: the channel store to read,
// and the operations the window and the client link offer, done by the program's own functions.
#pragma once

#include <QString>
#include <cstdint>

// One device slot as the console shows it (slot counted from 1, as the window shows it).
struct SlotView {
    int slot = 0;
    QString address;
    int status = 0;
    QString device;  // the device's text as the log names it; empty without a device
};

class ConsoleBackend {
public:
    virtual ~ConsoleBackend() = default;

    // Called on the web console's thread; none of them waits for the window thread.
    virtual uint8_t Gain(int channel) const = 0;
    virtual bool Phantom(int channel) const = 0;
    virtual bool RSafe(int channel) const = 0;
    virtual int ClientCount() = 0;

    // A change as if a client had sent it: stored, sent to the device and to every client.
    virtual void SetGain(int channel, uint8_t value) = 0;
    virtual void SetPhantom(int channel, bool on) = 0;
    virtual void SetRSafe(int channel, bool on) = 0;

    // Handed to the window thread and done there later (slot 1..4).
    virtual void SetSlotAddress(int slot, const QString& address) = 0;
    virtual void RestartSlot(int slot) = 0;
    virtual void Scan() = 0;
    virtual void ClearAll() = 0;
    virtual void Log(const QString& line) = 0;
};
