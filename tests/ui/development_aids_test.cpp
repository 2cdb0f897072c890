/*
 * Checks three helper components by stepping a simulated device and reading back what they leave
 * in the world, the debug drawing and the shader globals. Each test or table case builds its own
 * device, so no state passes from one to the next. The device profile decides whether development
 * aids take effect, and it is handed over at construction. Objects are held through handles, which
 * can be asked whether their object still exists.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/probe.hpp"
#include "support/test_device.hpp"
#include "ui/axes_visualizer.hpp"
#include "ui/editor_only_object.hpp"
#include "ui/shader_volume_render.hpp"

namespace vellumbra {
namespace {

using engine::Handle;
using engine::SceneObject;
using engine::Vector3;
using engine::Vector4;
using ::testing::Contains;
using ::testing::Not;

engine::DeviceProfile Profile(bool developmentEditor) {
    engine::DeviceProfile profile;
    profile.IsDevelopmentEditor = developmentEditor;
    return profile;
}

// The component under test sits on the parent only. Outside the editor the child goes too, and its
// probe must not have started, which shows the removal happens before components begin to run.
TEST(EditorOnlyObject, IsGoneFromTheFirstFrameOutsideTheDevelopmentEditor) {
    for (bool editor : {false, true}) {
        SCOPED_TRACE(editor ? "development editor" : "desktop build");
        std::vector<std::string> record;  // outlives the device, whose teardown records
        testing::TestDevice device("editor-only", Profile(editor));
        engine::World& world = device->GetWorld();
        Handle<SceneObject> object;
        Handle<SceneObject> child;
        {
            // The inner block closes the build scope before the first expectations, so those
            // describe the world with no frame stepped yet.
            engine::BuildScope build(world);
            object = world.CreateObject("Gizmo");
            child = world.CreateObject("GizmoPart", object.Get());
            object->AddComponent<EditorOnlyObject>();
            child->AddComponent<testing::Probe>(record, "part");
        }
        EXPECT_EQ(object.IsAlive(), editor);
        EXPECT_EQ(child.IsAlive(), editor);
        device->StepFrame();
        EXPECT_EQ(object.IsAlive(), editor);
        EXPECT_EQ(world.FindObject("GizmoPart") != nullptr, editor);
        if (editor) {
            EXPECT_THAT(record, Contains("part.Update"));
        } else {
            EXPECT_THAT(record, Not(Contains("part.Start")));
            EXPECT_THAT(record, Not(Contains("part.Update")));
        }
    }
}

struct Ray {
    Vector3 Direction;
    Vector4 Color;
};

TEST(AxesVisualizer, DrawsARayOfLengthOneForEachSwitchedOnAxis) {
    // Turned a quarter to the right and scaled: forward is +X, right is -Z.
    const Ray forward{Vector3(1, 0, 0), Vector4(0, 0, 1, 1)};
    // Yaw leaves the up axis where it is, and the scale of 3 must not lengthen it.
    const Ray up{Vector3(0, 1, 0), Vector4(0, 1, 0, 1)};
    const Ray right{Vector3(0, 0, -1), Vector4(1, 0, 0, 1)};
    struct Case {
        const char* Name;
        bool Editor;
        bool Forward, Up, Right;
        std::vector<Ray> Rays;
    };
    // Rays are compared by index, so the order forward, up, right is part of what is expected.
    const Case cases[] = {
        {"none", true, false, false, false, {}},
        {"forward", true, true, false, false, {forward}},
        {"up", true, false, true, false, {up}},
        {"right", true, false, false, true, {right}},
        {"all", true, true, true, true, {forward, up, right}},
        {"outside the editor", false, true, true, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        testing::TestDevice device("axes", Profile(c.Editor));
        Handle<SceneObject> object = device->GetWorld().CreateObject("Axes");
        object->SetPosition(Vector3(1, 2, 3));
        object->SetEulerAngles(Vector3(0, 90, 0));
        object->SetLocalScale(Vector3(3.0f));
        Handle<AxesVisualizer> axes = object->AddComponent<AxesVisualizer>();
        axes->Forward = c.Forward;
        axes->Up = c.Up;
        axes->Right = c.Right;
        // Two frames: each frame's rays replace the previous frame's.
        device->StepFrames(2);
        const auto& rays = device->Service<engine::DebugDraw>().Rays();
        // Stops the case on a count mismatch, because the loop indexes both lists with i. Rays
        // left over from the first frame would make six instead of three in the "all" case.
        ASSERT_EQ(rays.size(), c.Rays.size());
        for (std::size_t i = 0; i < rays.size(); ++i) {
            EXPECT_NEAR(glm::distance(rays[i].Origin, Vector3(1, 2, 3)), 0.0f, 1e-5f);
            EXPECT_NEAR(glm::distance(rays[i].Direction, c.Rays[i].Direction), 0.0f, 1e-5f)
                << "ray " << i;
            EXPECT_EQ(rays[i].Color, c.Rays[i].Color) << "ray " << i;
        }
    }
}

TEST(ShaderVolumeRender, SetsTheWorldToBoxMatrixToTheObjectsWorldToLocalEveryFrame) {
    testing::TestDevice device("volume");
    Handle<SceneObject> parent = device->GetWorld().CreateObject("Room");
    parent->SetPosition(Vector3(0, 1, 0));
    Handle<SceneObject> box = device->GetWorld().CreateObject("Box", parent.Get());
    box->SetLocalPosition(Vector3(2, 0, -1));
    box->SetLocalEulerAngles(Vector3(0, 30, 0));
    box->SetLocalScale(Vector3(2, 4, 6));
    box->AddComponent<ShaderVolumeRender>();
    engine::ShaderGlobals& globals = device->Service<engine::ShaderGlobals>();
    EXPECT_FALSE(globals.HasMatrix("_WorldToBox"));

    // The second position moves the room after a matrix has been published, so one computed only
    // once would fail. The box centre lies at (2, 1, -1) in the first pass and at (-3, 0, 1) in
    // the second, and both must map to the origin.
    for (const Vector3& parentPosition : {Vector3(0, 1, 0), Vector3(-5, 0, 2)}) {
        parent->SetPosition(parentPosition);
        device->StepFrame();
        ASSERT_TRUE(globals.HasMatrix("_WorldToBox"));
        const engine::Matrix4 worldToBox = globals.GetMatrix("_WorldToBox");
        // A corner of the box in the world lands on the corner of the unit box.
        const Vector3 corner = box->TransformPoint(Vector3(0.5f, -0.5f, 0.5f));
        // The w of 1 applies the translation. Scaling takes this corner to (1, -2, 3) before the
        // 30 degree turn, and the matrix has to undo scale, turn and both offsets.
        const Vector3 inBox = Vector3(worldToBox * engine::Vector4(corner, 1.0f));
        EXPECT_NEAR(glm::distance(inBox, Vector3(0.5f, -0.5f, 0.5f)), 0.0f, 1e-4f);
        const Vector3 centre = Vector3(worldToBox * engine::Vector4(box->Position(), 1.0f));
        EXPECT_NEAR(glm::length(centre), 0.0f, 1e-4f);
    }
}

}  // namespace
}  // namespace vellumbra
