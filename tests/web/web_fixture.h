// web_fixture.h -- the real window in this process with its web console on a free port.
#pragma once

#include "support/gain_server_fixture.h"
#include "support/simulated_devices_fixture.h"
#include "support/web_client.h"

#include <memory>

template <class Base>
class WithWebConsole : public Base {
protected:
    void SetUp() override
    {
        Base::SetUp();
        webPort = FreeTcpPort();
        this->initialSettings["WEB_PORT"] = QString::number(webPort);
    }

    // Starts the window and waits until its web console serves.
    void StartWithWeb()
    {
        this->StartWindow();
        ASSERT_TRUE(this->WaitForLog(QString("Web console: http://%1:%2/").arg(this->window->LocalIp()).arg(webPort)))
            << this->LogLines().join('\n').toStdString();
    }

    QJsonObject State() { return HttpGet(webPort, "/api/state").Json(); }

    // A WebSocket on /api/events that has had its state.
    std::unique_ptr<EventWatcher> WatchEvents()
    {
        auto watcher = std::make_unique<EventWatcher>(webPort);
        EXPECT_FALSE(watcher->WaitFor([](const QJsonObject& e) { return e["type"] == "state"; }).isEmpty());
        return watcher;
    }

    int webPort = 0;
};

using WebConsoleTest = WithWebConsole<GainServerFixture>;
using WebConsoleDevicesTest = WithWebConsole<SimulatedDevicesFixture>;
