// tio_sim_fixture.h -- the fixture of tests that talk to tio-sim without a window: they run only
// inside the private network namespace, hold the simulator lock for their whole run, and start
// the simulator as they need it.
#pragma once

#include "support/device_sim.h"
#include "support/netns.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <memory>

class TioSimFixture : public testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_PRIVATE_NETNS();
        ASSERT_TRUE(simLock.Held()) << "another test kept the simulated devices too long";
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
