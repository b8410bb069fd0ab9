// The web console's page in a real headless Chromium: tests/web/browser/console_test.js run by
// node against this window, with simulated devices behind it. Leaves the page's picture in
// build/web.png.
#include "web_fixture.h"

#include <QFileInfo>
#include <QProcess>

namespace {

// VARNHOLD_SOURCE_DIR must be a string literal, joined at compile time.
const QString kBrowserTests = VARNHOLD_SOURCE_DIR "/tests/web/browser";

TEST_F(WebConsoleDevicesTest, PageShowsAndChangesTheProgramInARealBrowser)
{
    // A missing browser or missing script dependencies skip the test rather than fail it.
    if (!QFileInfo::exists("/usr/bin/chromium") || !QFileInfo::exists(kBrowserTests + "/node_modules/playwright-core"))
        GTEST_SKIP() << "needs /usr/bin/chromium and `npm ci` in tests/web/browser (scripts/setup.sh does both)";
    ASSERT_NO_FATAL_FAILURE(StartSim({"--devices", "2", "--master", "on"}));
    // Slot 3's address gets no answer from the two simulated boxes, so the page also has a slot
    // that never connects.
    initialSettings["TIO_IP_0"] = "127.0.0.2";
    initialSettings["TIO_IP_1"] = "127.0.0.3";
    initialSettings["TIO_IP_2"] = "127.0.0.9";
    // With Start_Zero off, the stored Werte values stay in place at start; channel 5 keeps 23 and
    // the loop gives, for example, channel 17 the value 27.
    initialSettings["Start_Zero"] = "0";
    initialSettings["Werte 5"] = "23";
    for (int channel : {1, 2, 3, 4, 17, 18, 33})
        initialSettings[QString("Werte %1").arg(channel)] = QString::number(10 + channel);
    ASSERT_NO_FATAL_FAILURE(StartWithWeb());
    // Both connected slots must reach status 3 before the box-side change below can move the
    // second one.
    ASSERT_TRUE(WaitUntil([&] { return window->SlotStatus(0) == 3 && window->SlotStatus(1) == 3; }, 8000));
    // The second box reports master off, and its slot drops to status 2.
    sim->Command("notify 127.0.0.3 master off");
    ASSERT_TRUE(WaitUntil([&] { return window->SlotStatus(1) == 2; }));
    {
        auto client = Connect();
        // Two four-byte client messages; the wait below checks that their effect is phantom on for
        // channels 5 and 17.
        client->Send({0x00, 0x50, 5, 1, 0x00, 0x50, 17, 1});
        // The block ends before node starts, so this client link is closed while the page runs.
        ASSERT_TRUE(WaitUntil([&] { return window->Phantom(5) && window->Phantom(17); }));
    }

    QProcess node;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The script gets the web address, the client port and the picture path through its
    // environment.
    environment.insert("WEB_URL", QString("http://127.0.0.1:%1/").arg(webPort));
    environment.insert("CLIENT_PORT", QString::number(port));
    environment.insert("SCREENSHOT", VARNHOLD_BUILD_DIR "/web.png");
    node.setProcessEnvironment(environment);
    node.setWorkingDirectory(kBrowserTests);
    // Merged channels put the script's errors in the same output as its results.
    node.setProcessChannelMode(QProcess::MergedChannels);
    node.start("node", {"console_test.js"});
    ASSERT_TRUE(node.waitForStarted()) << node.errorString().toStdString();
    // The window's thread keeps turning meanwhile: the page's slot, scan and restart work runs on it.
    const bool finished = WaitUntil([&] { return node.state() == QProcess::NotRunning; }, 120000);
    if (!finished)
        node.kill();
    // Waiting after the kill lets the exit status and the remaining output be read.
    node.waitForFinished(5000);
    const QString output = QString::fromUtf8(node.readAll());
    EXPECT_TRUE(finished);
    EXPECT_EQ(node.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(node.exitCode(), 0) << output.toStdString();
    // The script's output is printed even when it passed.
    std::printf("%s", output.toUtf8().constData());
}

}  // namespace
