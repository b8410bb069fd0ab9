// sim_options.h -- the command line of tio-sim: which devices to play, how they behave, and
// which faults they show.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>

enum class SimFault {
    None,
    Refuse,  // no listener: connects are refused
    Close,  // the link is closed right after it was accepted
    Garbage,  // junk lines come before every answer
    Overlong,  // a line of 20000 bytes answers the first command
    Silent,  // commands are read and printed, never answered
    Blackhole,  // connects are never accepted, so they time out
};

// Ways a device that works can still be awkward, as a booting or overloaded box is.
struct SimQuirks {
    int silentAfter = -1;  // answer only the first N command lines of each link (-1: all)
    int busyQueries = 0;  // answer the first N "prmnum" queries with "ERROR prmnum Busy"
    int resetFirst = 0;  // reset the first N links right after accepting them
};

struct SimOptions {
    QStringList addresses;
    uint16_t port = 49280;
    int inputs = 16;
    int outputs = 8;
    int paramCount = 12;
    bool master48 = false;
    int delayMs = 0;
    SimQuirks quirks;
    std::map<QString, SimFault> faults;  // per address; the key "" applies to every device
    bool minimal = false;  // the plain forms instead of a real box's
    QStringList loseFirstReply;  // devices whose first discovery reply is lost
    bool help = false;
};

// Parses the arguments (without the program name). Returns false with the reason in error.
bool ParseSimOptions(const QStringList& args, SimOptions& options, QString& error);

SimFault FaultFor(const SimOptions& options, const QString& address);

QString SimUsage();
