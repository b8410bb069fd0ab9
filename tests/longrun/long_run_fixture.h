// long_run_fixture.h -- a test that runs the real program as a child on a free port, in a
// folder of its own, and clients of it.
#pragma once

#include "program_child.h"
#include "support/loopback_client.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

class LongRun : public ::testing::Test {
protected:
    // Starts the program and waits until it listens.
    void Start(const ProgramChild::Options& options = {})
    {
        ASSERT_TRUE(folder.isValid());
        program = std::make_unique<ProgramChild>(folder.path(), port, options);
        ASSERT_TRUE(program->WaitForLog(QString("Current network port: %1").arg(port)))
            << "the program did not start; see " << folder.path().toStdString();
    }

    // Clients that connect, take their greeting and leave, one after the other.
    void Visit(int count)
    {
        for (int i = 0; i < count; ++i) {
            LoopbackClient client(port);
            ASSERT_TRUE(client.IsConnected());
            client.SkipGreeting();
        }
    }

    QTemporaryDir folder;
    int port = FreeTcpPort();
    std::unique_ptr<ProgramChild> program;
};
