// Cost of ray casts against 1,000 colliders (boxes, balls and capsules strewn
// through a 100 m square, turned at random), per call, and of a physics step
// that has to read all of their poses.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "vellumbra/engine/device.hpp"
#include "vellumbra/engine/physics/collider.hpp"
#include "vellumbra/engine/physics/physics_body.hpp"
#include "vellumbra/engine/physics/physics_world.hpp"

namespace {

using namespace vellumbra::engine;

// Scatters colliders through a field and times three kinds of ray query and a whole frame against
// them. Populate fills the world and steps it once before a benchmark casts any ray. Positions,
// sizes and rays are drawn from the device's own random generator, MakeRays after Populate, so
// changing what Populate draws also changes the rays. The ray benchmarks go round a list of rays
// made before timing, and each iteration casts one.
constexpr int COLLIDERS = 1000;
constexpr int RAYS = 256;

std::unique_ptr<Device> MakeDevice() {
    DeviceProfile profile;
    profile.Name = "bench";
    profile.LogToConsole = false;
    profile.DataFolder =
        std::filesystem::temp_directory_path() / ("vellumbra-bench-" + std::to_string(::getpid()));
    return std::make_unique<Device>(profile);
}

void Populate(Device& device, int count) {
    Random& random = device.GetRandom();
    for (int i = 0; i < count; ++i) {
        auto object = device.GetWorld().CreateObject("Collider" + std::to_string(i));
        object->SetPosition(Vector3(random.Range(-50.0f, 50.0f), random.Range(0.0f, 10.0f),
                                    random.Range(-50.0f, 50.0f)));
        object->SetEulerAngles(Vector3(random.Range(0.0f, 360.0f), random.Range(0.0f, 360.0f), 0));
        object->SetLayer(i % 4);
        // Shapes take turns by index: of 1,000 colliders, 334 are boxes, 333 balls and 333
        // capsules.
        switch (i % 3) {
            case 0:
                object->AddComponent<BoxCollider>(
                    Vector3(random.Range(0.5f, 3.0f), random.Range(0.5f, 3.0f), 1.0f));
                break;
            case 1:
                object->AddComponent<SphereCollider>(random.Range(0.25f, 1.5f));
                break;
            default:
                object->AddComponent<CapsuleCollider>(0.4f, random.Range(1.0f, 3.0f));
                break;
        }
        // Looks the collider up by its base type, so one line serves all three shapes. Every tenth
        // index is a trigger, and as 10 and 3 share no factor, the triggers are spread over all
        // the shapes.
        object->GetComponent<Collider>()->IsTrigger = i % 10 == 0;
    }
    // One fixed step lets the physics world take in the new poses before the first query.
    device.StepFrame(PhysicsWorld::FIXED_STEP);
}

// Direction is not a unit vector: MakeRays stores the whole way from origin to target, which is at
// least 110 m long.
struct Ray {
    Vector3 Origin;
    Vector3 Direction;
};

// Rays from the edge of the field across it, some of which miss everything.
std::vector<Ray> MakeRays(Device& device) {
    Random& random = device.GetRandom();
    std::vector<Ray> rays;
    for (int i = 0; i < RAYS; ++i) {
        // Collider centres lie between -50 and 50 in z, so a start at -60 is at least 10 m in
        // front of all of them. The longest way to a target is about 156 m, so the 200 m limit of
        // the long casts covers it.
        const Vector3 origin(random.Range(-60.0f, 60.0f), random.Range(0.0f, 10.0f), -60.0f);
        const Vector3 target(random.Range(-50.0f, 50.0f), random.Range(0.0f, 10.0f), 50.0f);
        rays.push_back({origin, target - origin});
    }
    return rays;
}

void BM_RaycastNearest(benchmark::State& state) {
    auto device = MakeDevice();
    Populate(*device, COLLIDERS);
    std::vector<Ray> rays = MakeRays(*device);
    const PhysicsWorld& physics = device->Service<PhysicsWorld>();
    std::size_t next = 0;
    std::int64_t hits = 0;
    for (auto _ : state) {
        // The index wraps after 256 rays, so longer runs repeat the same set and the mix of hits
        // and misses stays steady.
        const Ray& ray = rays[next++ % rays.size()];
        auto hit = physics.Raycast(ray.Origin, ray.Direction, 200.0f);
        hits += hit.has_value() ? 1 : 0;
        benchmark::DoNotOptimize(hit);
    }
    // Shows how much of the time went on rays that struck something: 192 hits in 256 casts give
    // 0.75.
    state.counters["hit_ratio"] =
        benchmark::Counter(static_cast<double>(hits) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_RaycastNearest);

void BM_RaycastNearestShort(benchmark::State& state) {
    auto device = MakeDevice();
    Populate(*device, COLLIDERS);
    std::vector<Ray> rays = MakeRays(*device);
    const PhysicsWorld& physics = device->Service<PhysicsWorld>();
    std::size_t next = 0;
    for (auto _ : state) {
        // Halving an origin moves it into the field: (60, 10, -60) becomes (30, 5, -30). The
        // direction stays as it was, so the ray no longer points at its target, which does not
        // matter for a cost.
        const Ray& ray = rays[next++ % rays.size()];
        // Starting inside the field, 10 m long: what a pointer ray does.
        auto hit = physics.Raycast(ray.Origin * 0.5f, ray.Direction, 10.0f);
        benchmark::DoNotOptimize(hit);
    }
}
BENCHMARK(BM_RaycastNearestShort);

void BM_RaycastAll(benchmark::State& state) {
    auto device = MakeDevice();
    Populate(*device, COLLIDERS);
    std::vector<Ray> rays = MakeRays(*device);
    const PhysicsWorld& physics = device->Service<PhysicsWorld>();
    std::size_t next = 0;
    for (auto _ : state) {
        const Ray& ray = rays[next++ % rays.size()];
        // The time includes building and freeing the collection of hits.
        auto hits = physics.RaycastAll(ray.Origin, ray.Direction, 200.0f);
        benchmark::DoNotOptimize(hits);
    }
}
BENCHMARK(BM_RaycastAll);

// One frame with one physics step: every pose read, 100 triggers tested, and
// 20 bodies falling onto the field.
void BM_PhysicsStep(benchmark::State& state) {
    auto device = MakeDevice();
    Populate(*device, COLLIDERS);
    for (int i = 0; i < 20; ++i) {
        auto crate = device->GetWorld().CreateObject("Crate");
        // The crates stand in a row from x = -40 to x = 36, 4 m apart, and start 20 m above the
        // highest possible collider centre. They keep their motion from one iteration to the next.
        crate->SetPosition(Vector3(static_cast<float>(i) * 4.0f - 40.0f, 30.0f, 0.0f));
        crate->AddComponent<BoxCollider>();
        crate->AddComponent<PhysicsBody>();
    }
    for (auto _ : state) {
        device->StepFrame(PhysicsWorld::FIXED_STEP);
    }
}
BENCHMARK(BM_PhysicsStep);

}  // namespace
