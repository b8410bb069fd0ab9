// yi_commons_test.cpp -- packing, decoding and posting of the device event value.
#include "device/yi_commons.h"
#include "support/device_event_recorder.h"

#include <gtest/gtest.h>

namespace {

struct PackCase {
    int32_t input;
    int32_t device;
    int32_t flag;
    int32_t packed;
    int32_t decodedDevice;
    int32_t decodedInput;
    int32_t decodedFlag;
};

TEST(DeviceEventValue, PacksAndDecodesChannelEvents)
{
    const PackCase cases[] = {
        // A gain of -6 travels as -6 + 256 in the flag field.
        {3, 1, 250, 3 + 256 + 250 * 65536, 1, 3, 250},
        {0, 2, 1, 2 * 256 + 65536, 2, 0, 1},  // 48 V, HPF or master on
        {5, 0, 0, 5, 0, 5, 0},  // ... and off
        {15, 255, 65535, static_cast<int32_t>(0xFFFFFF0Fu), 255, 15, 65535},
        // Indexes above 255 spill into the next field; the decoder then reports other numbers.
        {300, 0, 0, 300, 1, 44, 0},
        {0, 256, 0, 65536, 0, 0, 1},
        // A master report with a non-numeric address carries input -1.
        {-1, 1, 1, -1 + 256 + 65536, 0, 255, 1},
    };
    for (const PackCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "input " << c.input << " device " << c.device << " flag " << c.flag);
        const int32_t packed = PackChannelEvent(c.input, c.device, c.flag);
        EXPECT_EQ(packed, c.packed);
        int32_t device = -9, input = -9, flag = -9;
        DecodeEventParam(static_cast<uint32_t>(packed), device, input, flag);
        EXPECT_EQ(device, c.decodedDevice);
        EXPECT_EQ(input, c.decodedInput);
        EXPECT_EQ(flag, c.decodedFlag);
    }
}

TEST(DeviceEventValue, PostedEventReachesTheWindowSignExtended)
{
    DeviceEventRecorder window;
    PostYiEvent(&window, YI_NOTIFY_MASTER48, -1);
    PostYiEvent(&window, YI_PARAM_COUNT, 2 * 65536 + 7);
    PostYiEvent(nullptr, YI_PARAMS_DONE, 0);  // a lost post, as to a window that is gone
    window.Deliver();
    ASSERT_EQ(window.Events().size(), 2u);
    EXPECT_EQ(window.Events()[0].code, YI_NOTIFY_MASTER48);
    EXPECT_EQ(window.Events()[0].lParam, -1);
    EXPECT_EQ(window.Events()[1].code, YI_PARAM_COUNT);
    EXPECT_EQ(window.Events()[1].lParam, 2 * 65536 + 7);
}

}  // namespace
