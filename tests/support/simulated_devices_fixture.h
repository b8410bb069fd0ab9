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

    TioSimLock simLock;
    std::unique_ptr<TioSimProcess> sim;
};
