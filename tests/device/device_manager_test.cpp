// device_manager_test.cpp -- the device manager's answers for an empty table (no network needed).
#include "device/yi_manager.h"
#include "support/device_event_recorder.h"

#include <gtest/gtest.h>

namespace {

// Builds a manager whose device table is empty and checks its answers for ids 0, 3, 5 and -1 and
// for unknown addresses: lookups give -1 or an "Invalid …" text, setters, starts, closes, updates
// and commands give false, and stopping, stopping all and delivering message codes change nothing.
// The table then reports no device, and the recorder window gets no event.
TEST(DeviceManagerWithoutDevices, EveryIndexIsInvalidAndNothingHappens)
{
    DeviceEventRecorder window;
    TYI_Manager manager(&window);
    EXPECT_EQ(manager.GetIdByIp("127.0.0.2"), -1);
    EXPECT_EQ(manager.GetIdByIp(""), -1);
    EXPECT_EQ(manager.GetTioId(0), -1);
    EXPECT_EQ(manager.GetInfoString(-1, " - "), "Invalid ID: -1");
    EXPECT_EQ(manager.GetDeviceInfo(3), "Invalid Device ListId: 3");
    EXPECT_FALSE(manager.SetGain(0, 0, 10));
    EXPECT_FALSE(manager.SetHp(0, 0, true));
    EXPECT_FALSE(manager.SetP48(0, 0, true));
    EXPECT_FALSE(manager.StartById(0, ""));
    EXPECT_FALSE(manager.CloseYI(0));
    EXPECT_FALSE(manager.UpdateInfo(0));
    EXPECT_FALSE(manager.FSendCommand(0, "prmnum"));
    manager.StopTio(5);
    // The last value is not one of the named codes, so an unknown code goes through the same
    // handler.
    const int32_t codes[] = {YI_PARAMS_DONE, YI_PARAM_COUNT, YI_DEVICE_PROBLEM, YI_DEVICE_FOUND, 0x1234};
    for (int32_t code : codes)
        manager.YI_Message(0, code);
    EXPECT_EQ(manager.GetDeviceParmeter(0).managerHandle, nullptr);
    EXPECT_FALSE(manager.DeviceAvailable());
    EXPECT_EQ(manager.NumDevAvailable(), 0);
    EXPECT_EQ(manager.StopAll(), 0);
    // Deliver runs any queued posts first, so an event sent by one of the calls above would appear
    // in Events().
    window.Deliver();
    EXPECT_TRUE(window.Events().empty());
}

}  // namespace
