// gain_server_fixture.h -- the real window in this process, with its own settings file and a
// free port, and what tests need to look at it.
#pragma once

#include "gain_server/network_gain_manager.h"
#include "support/loopback_client.h"
#include "support/qt_printing.h"

#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <memory>

class GainServerFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Settings written before the window starts; PORT is set to a free port unless given, and
    // WEB_PORT to 0 (no web console).
    std::map<QString, QString> initialSettings;
    // Writes the settings file from initialSettings.
    void WriteSettings();
    // Writes the settings and creates the window (SetUp does not, so tests can adjust first).
    void StartWindow();
    void StopWindow();

    // A client of the window's server that has already read its four slot states.
    std::unique_ptr<LoopbackClient> Connect();

    // The lines the window's log shows (the newest 1000).
    QStringList LogLines() const;
    // Every line logged so far, from the log file, without the times. The file is written by a
    // thread of its own: a line may reach it a moment after it shows in the window.
    QStringList LogFileLines() const;
    QString LogFile() const;
    bool WaitForLog(const QString& line, int timeoutMs = 3000) const;
    QString SettingsFile() const;
    QStringList SettingsFileLines() const;

    QTemporaryDir configHome;
    int port = 0;
    std::unique_ptr<TNetworkGainManager> window;
};
