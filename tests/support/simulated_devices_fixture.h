// simulated_devices_fixture.h -- the window's fixture for tests that talk to tio-sim: they run
// only inside the private network namespace, and hold the simulator lock for their whole run.
#pragma once

#include "support/device_sim.h"
#include "support/gain_server_fixture.h"
#include "support/netns.h"

#include <QStringList>
#include <memory>

class SimulatedDevicesFixture : public GainServerFixture {
protected:
    void SetUp() override
    {
        GainServerFixture::SetUp();
        REQUIRE_PRIVATE_NETNS();
        ASSERT_TRUE(simLock.Held());
    }

    // Starts tio-sim with these arguments and waits until its devices listen.
    void StartSim(const QStringList& args)
    {
        sim = std::make_unique<TioSimProcess>(args);
        ASSERT_TRUE(sim->Ready()) << sim->Failure().toStdString();
    }

    // The address of the simulated device that slot `slot` (0..3) is given by StartWithSlots.
    static QString SimAddress(int slot) { return QString("127.0.0.%1").arg(2 + slot); }

    // Starts the simulator, then the window with its first `slotCount` slots bound to the
    // simulated devices in order.
    void StartWithSlots(const QStringList& simArgs, int slotCount)
    {
        ASSERT_NO_FATAL_FAILURE(StartSim(simArgs));
        for (int slot = 0; slot < slotCount; ++slot)
            initialSettings[QString("TIO_IP_%1").arg(slot)] = SimAddress(slot);
        StartWindow();
    }

    bool WaitForSlotStatus(int slot, int status, int timeoutMs = 8000)
    {
        return WaitUntil([&] { return window->SlotStatus(slot) == status; }, timeoutMs);
    }

    TioSimLock simLock;
    std::unique_ptr<TioSimProcess> sim;
};
