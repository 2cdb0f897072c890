/*
 * Builds the load by opening and closing a one-point stroke through the local player's drawing
 * handler, then swapping in a whole sine wave as that line's positions.
 */
#include "app/bench_strokes.hpp"

#include <cmath>
#include <vector>

#include "drawing/player_drawing_handler.hpp"
#include "players/player_handler.hpp"
#include "session/experience_manager.hpp"

namespace vellumbra::app {

bool AddBenchStrokes(engine::Device& device, int count, int points) {
    auto session = ExperienceManager::Instance(device);
    auto player = session ? session->LocalPlayer() : engine::Handle<PlayerHandler>();
    auto handler = player ? player->Object().GetComponent<PlayerDrawingHandler>()
                          : engine::Handle<PlayerDrawingHandler>();
    if (!handler) {
        return false;
    }
    // Both limits get one to spare; each factor is widened before multiplying, so the point total
    // isn't computed in int.
    handler->_maxStrokes = static_cast<std::size_t>(count) + 1;
    handler->_maxTotalPoints =
        static_cast<std::size_t>(count) * static_cast<std::size_t>(points) + 1;
    for (int stroke = 0; stroke < count; ++stroke) {
        // Waves across the surface's face, in its space (a unit square).
        std::vector<engine::Vector3> wave;
        // With count 10, rows run from -0.45 to 0.36 in steps of 0.09.
        const float row = -0.45f + 0.9f * static_cast<float>(stroke) / static_cast<float>(count);
        for (int i = 0; i < points; ++i) {
            const float x = -0.45f + 0.9f * static_cast<float>(i) / static_cast<float>(points);
            wave.push_back({x, row + 0.02f * std::sin(40.0f * x), -0.6f});
        }
        const float shade = static_cast<float>(stroke % 5) / 5.0f;
        // Needs points of at least 1, since front() requires a non-empty wave.
        handler->StartDrawing(0, wave.front(), {shade, 0.2f, 1.0f - shade});
        // Fetched before EndDrawing, while the stroke is still current.
        auto line = handler->CurrentLine();
        handler->EndDrawing();
        // Strokes finished earlier stay in place on this failure.
        if (!line) {
            return false;
        }
        // Points in the line's own space, around its first point.
        for (engine::Vector3& point : wave) {
            point = line->Object().InverseTransformPoint(
                line->Object().Parent()->TransformPoint(point));
        }
        line->SetPositions(wave);
    }
    return true;
}

}  // namespace vellumbra::app
