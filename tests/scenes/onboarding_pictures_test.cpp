// The onboarding slides show pictures captured from the app, built into the
// program: each decodes, is a real picture rather than a flat colour, and is
// the one its slide shows.

#include "scenes/onboarding_pictures.hpp"

#include <gtest/gtest.h>

#include <set>

#include "ar/instructions_manager.hpp"
#include "scenes/room_scene_parts.hpp"
#include "scenes/scenes.hpp"
#include "support/room_devices.hpp"

namespace vellumbra::scenes {
namespace {

TEST(OnboardingPictures, EachSlideShowsItsCapturedPicture) {
    testing::RoomDevices devices;
    engine::Device& device = devices.Add("ann");
    RegisterScenes(device);
    engine::World& world = device.GetWorld();
    auto canvas = world.CreateObject("Canvas");
    engine::Handle<engine::SceneObject> onboarding = BuildOnboarding(world, *canvas);
    auto instructions = onboarding->GetComponent<InstructionsManager>();
    ASSERT_TRUE(instructions);
    ASSERT_EQ(instructions->_instructionImages.size(), 3u);
    EXPECT_TRUE(OnboardingPicturePng(3).empty()) << "three slides, three pictures";
    for (std::size_t slide = 0; slide < 3; ++slide) {
        SCOPED_TRACE(slide);
        const auto& picture = instructions->_instructionImages[slide];
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture, device.Assets().Get<engine::Image>(OnboardingPictureAsset(slide)));
        EXPECT_EQ(picture->Width, 400);
        EXPECT_EQ(picture->Height, 320);
        // A capture of the room has many colours; a placeholder has one.
        std::set<std::array<std::uint8_t, 4>> colours;
        for (int y = 0; y < picture->Height; y += 4) {
            for (int x = 0; x < picture->Width; x += 4) {
                colours.insert(picture->PixelAt(x, y));
            }
        }
        EXPECT_GT(colours.size(), 200u);
    }
}

}  // namespace
}  // namespace vellumbra::scenes
