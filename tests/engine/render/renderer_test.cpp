/*
 * Checks the drawing components: which material a renderer uses, when it counts as visible, how
 * morph weights and line points are stored, and when an outline wants drawing again. A renderer
 * points at a shared material until Material() is called, which swaps in a private copy;
 * SetSharedMaterial throws that copy away. Bad indices are tolerated throughout: writes are logged
 * and ignored, and reads give zero. Components are made through the world of a device that is new
 * for each test, and most effects show at once, without stepping a frame.
 */
#include "vellumbra/engine/render/renderer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "support/test_device.hpp"
#include "vellumbra/engine/render/outline.hpp"

namespace vellumbra::engine {
namespace {

using ::testing::ElementsAre;

class RendererTest : public ::testing::Test {
protected:
    testing::TestDevice device{"renderers"};
    World& world = device->GetWorld();
};

TEST_F(RendererTest, MaterialGivesTheRendererItsOwnCopyOnFirstUseAndSharesOtherwise) {
    auto wood = std::make_shared<Material>();
    wood->Name = "wood";
    wood->Color = {0.5f, 0.3f, 0.1f, 1};
    wood->MainTexture = std::make_shared<const Image>(Image::Filled(2, 2, {9, 9, 9, 255}));
    auto table = world.CreateObject("Table")->AddComponent<Renderer>(wood);
    auto chair = world.CreateObject("Chair")->AddComponent<Renderer>(wood);

    // Shared: a change to the shared material shows on both.
    EXPECT_EQ(table->SharedMaterial(), wood);
    // The change is made through `wood` itself and no renderer is told. It shows because both hold
    // the same object.
    wood->TextureOffset = {0.25f, 0};
    EXPECT_EQ(chair->SharedMaterial()->TextureOffset, Vector2(0.25f, 0));
    EXPECT_FALSE(table->HasOwnMaterial());

    // First use: a copy, with everything the shared one had.
    const std::shared_ptr<Material> own = table->Material();
    EXPECT_NE(own, wood);
    EXPECT_TRUE(table->HasOwnMaterial());
    EXPECT_EQ(own->Name, "wood");
    // Only the pointer to the image is copied, so a private material does not duplicate the
    // pixels.
    EXPECT_EQ(own->MainTexture, wood->MainTexture) << "the texture itself stays shared";
    EXPECT_EQ(own->TextureOffset, Vector2(0.25f, 0));
    EXPECT_EQ(table->Material(), own) << "later calls give the same copy";
    EXPECT_EQ(table->SharedMaterial(), own) << "the renderer draws with its copy";

    own->Color = {1, 0, 0, 1};
    EXPECT_EQ(wood->Color, Vector4(0.5f, 0.3f, 0.1f, 1));
    EXPECT_EQ(chair->SharedMaterial()->Color, Vector4(0.5f, 0.3f, 0.1f, 1));
}

TEST_F(RendererTest, SwappingTheMaterialWholeDropsTheRenderersCopy) {
    auto normal = std::make_shared<Material>(Material{.Name = "normal"});
    auto highlight = std::make_shared<Material>(Material{.Name = "highlight"});
    auto renderer = world.CreateObject("Piece")->AddComponent<Renderer>(normal);
    // The green goes into the renderer's copy and leaves `normal` untouched, so setting `normal`
    // again below shows its default colour of ones.
    renderer->Material()->Color = {0, 1, 0, 1};

    renderer->SetSharedMaterial(highlight);
    EXPECT_EQ(renderer->SharedMaterial(), highlight);
    EXPECT_FALSE(renderer->HasOwnMaterial());
    renderer->SetSharedMaterial(normal);
    EXPECT_EQ(renderer->SharedMaterial()->Color, Vector4(1)) << "the earlier copy is gone";

    // Without any material, Material() makes a default one.
    auto bare = world.CreateObject("Bare")->AddComponent<Renderer>();
    // This has to be checked before Material() is called, because that call creates the missing
    // material.
    EXPECT_EQ(bare->SharedMaterial(), nullptr);
    EXPECT_EQ(bare->Material()->Color, Vector4(1));
}

TEST_F(RendererTest, SwitchedOffRenderersAreHiddenAndFoundOnlyWhenAskedFor) {
    auto player = world.CreateObject("Player");
    auto body = player->AddComponent<Renderer>();
    // MorphWeights is found below as a Renderer, so lookups by the base type count it too.
    auto face = world.CreateObject("Face", player.Get())->AddComponent<MorphWeights>(2);
    face->SetEnabled(false);
    EXPECT_TRUE(body->IsVisible());
    EXPECT_FALSE(face->IsVisible());
    // The search starts at the player itself, so the one hit is its own body. The disabled face is
    // counted only with Inactive::Include.
    EXPECT_EQ(player->GetComponentsInChildren<Renderer>().size(), 1u);
    EXPECT_EQ(player->GetComponentsInChildren<Renderer>(Inactive::Include).size(), 2u);

    // Enabling the face again leaves the inactive object as the only reason for the body to be
    // hidden.
    face->SetEnabled(true);
    player->SetActive(false);
    EXPECT_FALSE(body->IsVisible()) << "an inactive object draws nothing";
}

TEST_F(RendererTest, MorphWeightsAreClampedToZeroToHundred) {
    auto face = world.CreateObject("Face")->AddComponent<MorphWeights>(3);
    EXPECT_EQ(face->ShapeCount(), 3);
    struct Case {
        float Set;
        float Read;
    };
    // The values just past the bounds, 100.5 and -0.1, are pulled back to 100 and 0, while 55.5 is
    // kept without rounding. NaN is neither below 0 nor above 100, so it needs its own rule and
    // reads as 0.
    const Case cases[] = {{0, 0},     {20, 20}, {100, 100},     {100.5f, 100},     {250, 100},
                          {-0.1f, 0}, {-50, 0}, {55.5f, 55.5f}, {std::nanf(""), 0}};
    for (const Case& c : cases) {
        face->SetWeight(1, c.Set);
        EXPECT_EQ(face->Weight(1), c.Read) << "set " << c.Set;
    }
    EXPECT_EQ(face->Weight(0), 0.0f) << "other shapes untouched";
}

TEST_F(RendererTest, MorphShapesOutOfRangeAreLoggedAndIgnored) {
    auto face = world.CreateObject("Eyelid")->AddComponent<MorphWeights>(1);
    face->SetWeight(0, 40);
    LogCapture log(device->GetLog());
    face->SetWeight(1, 50);
    face->SetWeight(-1, 50);
    // Reading a missing shape gives 0 silently: this read comes before the log is checked, and the
    // log holds only the two lines from SetWeight.
    EXPECT_EQ(face->Weight(1), 0.0f);
    EXPECT_EQ(face->Weight(0), 40.0f);
    EXPECT_THAT(log.Texts(),
                ElementsAre("MorphWeights on \"Eyelid\": no shape 1 (it has 1); ignored",
                            "MorphWeights on \"Eyelid\": no shape -1 (it has 1); ignored"));

    face->SetShapeCount(2);
    EXPECT_EQ(face->Weight(0), 40.0f) << "kept";
    EXPECT_EQ(face->Weight(1), 0.0f) << "new shapes start off";
}

TEST_F(RendererTest, LinePointsLiveInTheLineObjectsOwnSpace) {
    // Lines come from templates, as the strokes do.
    device->Templates().Register("Stroke", [](World& w, SceneObject* parent) {
        auto object = w.CreateObject("Stroke", parent);
        auto line = object->AddComponent<LineRenderer>();
        // The widths are set in the template, so an instance arrives with them and only its points
        // remain to be filled in.
        line->StartWidth = line->EndWidth = 0.04f;
        return object;
    });
    auto surface = world.CreateObject("Surface");
    surface->SetPosition({0, 1, 0});
    surface->SetLocalScale(Vector3(2.0f));
    // The position given here is in world space although a parent is passed. Taken as local to the
    // surface, it would end up at (2, 3, 0).
    auto stroke =
        device->Templates().Instantiate("Stroke", {1, 1, 0}, math::Identity(), surface.Get());
    auto line = stroke->GetComponent<LineRenderer>();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->StartWidth, 0.04f);

    const std::vector<Vector3> points = {{0, 0, 0}, {0.5f, 0, 0}, {0.5f, 0.5f, 0}};
    line->SetPositions(points);
    EXPECT_EQ(line->PositionCount(), 3);
    EXPECT_EQ(line->GetPosition(2), Vector3(0.5f, 0.5f, 0));
    // The object sits at (1, 1, 0) in the world under a surface scaled by 2.
    EXPECT_TRUE(math::ApproximatelyEqual(line->WorldPosition(1), Vector3(2, 1, 0)));
    surface->Translate({0, 0, 3});
    EXPECT_TRUE(math::ApproximatelyEqual(line->WorldPosition(2), Vector3(2, 2, 3)))
        << "the points move with the object";

    line->AddPosition({1, 1, 1});
    line->SetPosition(0, {9, 9, 9});
    // Four points are cut to two from the end, so the replaced first point and the old second one
    // stay.
    line->SetPositionCount(2);
    EXPECT_THAT(line->Positions(), ElementsAre(Vector3(9, 9, 9), Vector3(0.5f, 0, 0)));

    LogCapture log(device->GetLog());
    // Valid indices run from 0 to the count minus one, so 2 is just outside. The write logs one
    // line, and the read after it returns zero without adding another.
    line->SetPosition(2, {1, 2, 3});
    EXPECT_EQ(line->GetPosition(2), Vector3(0.0f));
    EXPECT_THAT(log.Texts(),
                ElementsAre("LineRenderer on \"Stroke\": no point 2 (it has 2); ignored"));
}

TEST_F(RendererTest, OutlineWidthChangesAskForARedraw) {
    auto outline = world.CreateObject("Piece")->AddComponent<Outline>(0.0f);
    // Taking the request also clears it, so a second call returns false until something changes. A
    // caller that takes it must do the redraw.
    EXPECT_TRUE(outline->TakeRedrawRequest()) << "a new outline is drawn once at least";
    EXPECT_FALSE(outline->TakeRedrawRequest());
    EXPECT_FALSE(outline->IsDrawn()) << "width 0 draws nothing";

    outline->SetWidth(10);
    EXPECT_TRUE(outline->IsDrawn());
    EXPECT_TRUE(outline->TakeRedrawRequest());
    // Being disabled hides the outline even though its width is still 10.
    outline->SetEnabled(false);
    EXPECT_FALSE(outline->IsDrawn());
    // Negative widths are stored as 0.
    outline->SetWidth(-3);
    EXPECT_EQ(outline->Width(), 0.0f);
}

}  // namespace
}  // namespace vellumbra::engine
