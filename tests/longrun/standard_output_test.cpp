// standard_output_test.cpp -- the real program with a standard output that nobody reads, or whose
// reader has gone: clients are still served, settings still saved, the log file still gets every
// line, and SIGTERM still ends it with exit status 0.
#include "long_run_fixture.h"

namespace {

TEST_F(LongRun, StalledOrClosedStandardOutputLeavesClientsServedSettingsSavedAndSigtermObeyed)
{
    struct Case {
        const char* what;
        ProgramChild::Output output;
    };
    const Case cases[] = {{"nobody reads it", ProgramChild::Output::StalledPipe},
                          {"its reader has gone", ProgramChild::Output::ClosedPipe}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir caseFolder;
        ProgramChild::Options options;
        options.output = c.output;
        program = std::make_unique<ProgramChild>(caseFolder.path(), port, options);
        ASSERT_TRUE(program->WaitForLog(QString("Current network port: %1").arg(port)));

        constexpr int kVisits = 1500;  // 4500 lines, about 150 kB: more than a pipe holds
        Visit(kVisits);
        EXPECT_TRUE(program->WaitForLogCount("Client 127.0.0.1 disconnected", kVisits, 30000));

        LoopbackClient client(port);
        client.SkipGreeting();
        client.Send({0x00, 0x1A, 7, 99});
        client.Send({0x00, 0x28, 7, 7});
        EXPECT_EQ(client.Receive(), (Message{0x00, 0x00, 7, 99}));
        EXPECT_TRUE(WaitUntil([&] { return program->SettingsLines().contains("Werte%207=99"); }, 3000));
        EXPECT_EQ(program->Terminate(5000), 0);
    }
}

}  // namespace
