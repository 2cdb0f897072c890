#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/engine.hpp"

namespace vellumbra {

enum class GridType : std::int32_t { volume = 0, plane = 1 };

// The grid of a snap volume as the search reads it: the volume's pose, its box
// and its grid settings. A `volume` grid is the lattice P + g(iR + jU + kF)
// that fills the box; a `plane` grid is the layer of g x g cell centres
// P + (g/2)(iR + oU + jF), i and j odd, lifted `PlaneOffset` half steps.
struct SnapGrid {
    engine::Pose VolumePose;           // world pose of the volume's object, lossy scale
    engine::Vector3 LocalScale{1.0f};  // the volume object's own scale
    engine::Vector3 BoxSize{0.0f};     // the box, in the volume's local units
    float GridSize = 0.06f;            // one step, in world units
    GridType Type = GridType::volume;
    std::int32_t PlaneOffset = 0;  // half steps along the volume's up axis

    // The grid of the box collider `box` on its object.
    static SnapGrid Of(const engine::BoxCollider& box, float gridSize, GridType type,
                       std::int32_t planeOffset);
};

// How far and how loudly a search looks.
struct GridSearchOptions {
    // A plane window spans this many half steps either side of the object's
    // cell (2·ci, 2·ck); a volume window always spans one step.
    std::int32_t PlaneWindow = 4;
    // The testbed's lines: a plain "Checking" for volume points too, and no
    // point after "LowerDistance" on a volume grid.
    bool TestbedLog = false;
};

// The grid point nearest to the world point `point` among those the search
// window holds and nearer than 1 unit, ties to the earlier point (lower i,
// then j, then k). Empty when none qualifies, and also, with a line saying
// why, when the grid step is not a positive finite number, the volume's scale
// is zero, or an index leaves the 32-bit range. Logs each examined point and
// each improvement to `log`.
std::optional<engine::Vector3> FindClosestGridPoint(const SnapGrid& grid,
                                                    const engine::Vector3& point,
                                                    const GridSearchOptions& options,
                                                    engine::Log& log);

// Every point of the grid with the half extents rounded down, for drawing;
// at most `limit` points.
std::vector<engine::Vector3> GridPointsForDrawing(const SnapGrid& grid, std::size_t limit);

// A box in the room whose grid shared pickable objects snap onto. It marks
// the objects its local peer controls as they enter (or are found inside
// while it controls them), and unmarks them as they leave, whoever controls
// them. It needs a BoxCollider on its object, which it makes a trigger.
class SnapVolume : public engine::Component, public engine::TriggerListener {
public:
    static constexpr float GRID_POINT_RADIUS = 0.01f;

    // Scene settings.
    float _gridSize = 0.06f;
    GridType _gridType = GridType::volume;
    std::int32_t _planeOffset = 0;
    // Taken from the object when created.
    engine::Handle<engine::BoxCollider> _collider;

    SnapGrid Grid() const;

    void OnTriggerEnter(engine::Collider& other) override;
    void OnTriggerStay(engine::Collider& other) override;
    void OnTriggerExit(engine::Collider& other) override;

protected:
    void OnCreate() override;
    void OnUpdate() override;
};

// A development twin of the snap volume: the P key glides `_snapObject` onto
// its grid in 0.3 s, without turning it and whoever controls it. Not for the
// room.
class SnapVolumeTestbed : public engine::Component {
public:
    static constexpr double GLIDE_SECONDS = 0.3;
    static constexpr std::int32_t PLANE_WINDOW = 2;

    // Scene settings.
    float _gridSize = 0.05f;
    GridType _gridType = GridType::volume;
    std::int32_t _planeOffset = 0;
    engine::Handle<engine::BoxCollider> _collider;
    // Carries a PickedObjectHandler.
    engine::Handle<engine::SceneObject> _snapObject;

    SnapGrid Grid() const;
    // Starts the glide of `_snapObject` onto the grid point nearest its true
    // centre; nothing moves when there is no such point.
    void SnapPosition();

protected:
    void OnCreate() override;
    void OnUpdate() override;

private:
    engine::Routine LerpPosition(engine::Vector3 targetPosition, double duration);
};

// The box collider of a volume's object, made a trigger; logs when missing.
engine::Handle<engine::BoxCollider> TakeTriggerBox(engine::Component& volume);
// Draws the grid's points as small yellow spheres, in the development editor only.
void DrawGrid(engine::Device& device, const SnapGrid& grid);

}  // namespace vellumbra
