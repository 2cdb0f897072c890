/*
 * Checks which children of a container UIStartUpHandler leaves active, and which of them it hands
 * out as its start and connecting screens. The first test builds a small world for each row of a
 * table, with one child per entry in sceneState, and compares the resulting flags with the row's
 * expected list. The second calls ResetScreens on three children, then adds the handler to an
 * object without children. Screens are told apart by position, so the order of the children
 * matters.
 */
#include "session/ui_start_up_handler.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "support/test_device.hpp"

namespace vellumbra {
namespace {

std::vector<bool> ActiveChildren(const engine::SceneObject& container) {
    std::vector<bool> active;
    for (std::size_t i = 0; i < container.ChildCount(); ++i) {
        active.push_back(container.Child(i)->ActiveSelf());
    }
    return active;
}

TEST(UIStartUpHandler, ShowsTheStartAndConnectingScreensWhenCreated) {
    struct Case {
        const char* name;
        bool onlyLoadingScreen;
        std::vector<bool> sceneState;
        std::vector<bool> expected;
    };
    // Child 0 keeps its scene state, child 1 and the last are turned on, and one between them is
    // turned off: {false, false, true, false} becomes {false, true, false, true}. With
    // onlyLoadingScreen just the last is turned on, and the true at index 2 stays.
    const Case cases[] = {
        {"all screens", false, {false, false, true, false}, {false, true, false, true}},
        {"first screen kept", false, {true, true, true, true}, {true, true, false, true}},
        {"only loading screen", true, {false, false, true, false}, {false, false, true, true}},
        {"only loading screen, others kept",
         true,
         {true, true, false, false},
         {true, true, false, true}},
        {"start screen is the last", false, {true, false}, {true, true}},
        {"one screen", false, {false}, {true}},
    };
    for (const Case& c : cases) {
        testing::TestDevice device;
        engine::World& world = device->GetWorld();
        engine::Handle<UIStartUpHandler> handler;
        engine::Handle<engine::SceneObject> container;
        {
            engine::BuildScope build(world);
            container = world.CreateObject("Screens");
            for (std::size_t i = 0; i < c.sceneState.size(); ++i) {
                world.CreateObject("Screen" + std::to_string(i), container.Get())
                    ->SetActive(c.sceneState[i]);
            }
            handler = container->AddComponent<UIStartUpHandler>();
            // Set while the build scope is still open; the expectations are read after it has
            // closed.
            handler->_onlyLoadingScreen = c.onlyLoadingScreen;
        }
        EXPECT_EQ(ActiveChildren(*container), c.expected) << c.name;
        // Each row has at least one screen, so the subtraction cannot wrap.
        const std::size_t last = c.sceneState.size() - 1;
        EXPECT_EQ(handler->ConnectingScreen().Get(), container->Child(last)) << c.name;
        // With two children, index 1 is also the last, so both handles are expected to name the
        // same object.
        if (!c.onlyLoadingScreen && c.sceneState.size() > 1) {
            EXPECT_EQ(handler->StartScreen().Get(), container->Child(1)) << c.name;
        } else {
            EXPECT_FALSE(handler->StartScreen()) << c.name;
        }
    }
}

TEST(UIStartUpHandler, ResetScreensHidesAllButTheFirst) {
    testing::TestDevice device;
    engine::World& world = device->GetWorld();
    engine::Handle<engine::SceneObject> container = world.CreateObject("Screens");
    for (int i = 0; i < 3; ++i) {
        world.CreateObject("Screen" + std::to_string(i), container.Get());
    }
    engine::Handle<UIStartUpHandler> handler = container->AddComponent<UIStartUpHandler>();
    handler->ResetScreens();
    EXPECT_EQ(ActiveChildren(*container), (std::vector<bool>{true, false, false}));

    // No screens at all is not an error.
    testing::TestDevice other;
    engine::Handle<UIStartUpHandler> empty =
        other->GetWorld().CreateObject("Empty")->AddComponent<UIStartUpHandler>();
    EXPECT_FALSE(empty->ConnectingScreen());
}

}  // namespace
}  // namespace vellumbra
