/*
 * Crosses five flag sets with five starting view modes and builds a fresh device for each pair, so
 * no state carries over between pairs. The handler gets two objects and its flags before the first
 * frame is stepped, and both objects are then checked against a small local truth function. Four
 * mode switches follow on the same device, with the same check after each.
 */
#include "objects/xr_object_handler.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/test_device.hpp"
#include "support/view_mode.hpp"

namespace vellumbra {
namespace {

struct Flags {
    const char* Name;
    bool AR;
    bool Screen;
    bool PC;
};

// Every flag set against every view mode, at first activation and after each
// change: the objects show exactly in the modes whose flag is set, and never
// while the mode is unsettled (3, 4) or unknown.
TEST(XRObjectHandler, ShowsItsObjectsOnlyInTheModesItIsSetFor) {
    const Flags cases[] = {
        {"none", false, false, false},       {"AR only", true, false, false},
        {"screen only", false, true, false}, {"PC only", false, false, true},
        {"AR and PC", true, false, true},
    };
    for (const Flags& flags : cases) {
        for (int first : {0, 1, 2, 3, 4}) {
            SCOPED_TRACE(fmt::format("{}, mode {} at first activation", flags.Name, first));
            testing::TestDevice device("xr-objects");
            testing::ViewMode mode(*device, first);
            auto pad = device->GetWorld().CreateObject("Pad");
            auto button = device->GetWorld().CreateObject("Button");
            // Pad starts active and button inactive while both are expected to end up alike, so
            // one of them is in the wrong state and the handler has to change it.
            button->SetActive(false);
            auto handler =
                device->GetWorld().CreateObject("Handler")->AddComponent<XRObjectHandler>();
            handler->_gameObjects = {pad, button};
            handler->_isActiveInAR = flags.AR;
            handler->_isActiveInScreen = flags.Screen;
            handler->_isActiveInPC = flags.PC;
            auto expected = [&](int m) {
                // The set "AR and PC" yields true, false, true for modes 0 to 2; modes 3 and 4
                // fail the last comparison and yield false.
                return m == 0 ? flags.AR : m == 1 ? flags.Screen : m == 2 && flags.PC;
            };
            device->StepFrame();
            EXPECT_EQ(pad->ActiveSelf(), expected(first));
            EXPECT_EQ(button->ActiveSelf(), expected(first));
            for (int next : {1, 0, 2, 3}) {
                mode.Switch(next);
                EXPECT_EQ(pad->ActiveSelf(), expected(next)) << "after a switch to mode " << next;
                EXPECT_EQ(button->ActiveSelf(), expected(next))
                    << "after a switch to mode " << next;
            }
        }
    }
}

}  // namespace
}  // namespace vellumbra
