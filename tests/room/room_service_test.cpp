#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vellumbra/net/transport/local_network.hpp>
#include <vellumbra/room/room_service.hpp>

#include "support/test_device.hpp"

namespace vellumbra::net {
namespace {

using ::testing::ElementsAre;

TEST(RoomServiceTest, ConnectWithoutSettingsFailsWithAReason) {
    testing::TestDevice device{"room"};
    RoomService& service = device->Service<RoomService>();
    engine::Status status = service.Connect();
    ASSERT_FALSE(status);
    EXPECT_EQ(status.ErrorMessage(), "The room service has no connection settings; nothing to connect to");
}

}  // namespace
}  // namespace vellumbra::net
