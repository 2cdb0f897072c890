/*
 * Paints small pictures in memory from signed distances, which give for any point how many pixels
 * it lies outside (positive) or inside (negative) a shape. Shapes are combined by arithmetic: the
 * minimum of two distances joins them, and the maximum with a negated distance cuts one out of the
 * other. The public functions visit each pixel centre, turn the distance into an opacity and
 * return a new image, so nothing is cached or shared between calls. Glyphs and pictures go through
 * Draw, while icons have their own loop because they blend two colours.
 */
#include "scenes/drawn_pictures.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

namespace vellumbra::scenes {

namespace {

using engine::Vector2;

// Distance in pixels from `p` to a box of half extents `half` whose corners
// are rounded by `radius`, centred on the origin; negative inside.
float RoundedBoxDistance(Vector2 p, Vector2 half, float radius) {
    // Measures to a box shrunk by the radius, then grows the result by it. For half (10, 10),
    // radius 2 and p (13, 0), q is (5, -8), so the distance is 5 + 0 - 2 = 3; at the centre it is
    // 0 - 8 - 2 = -10. The radius must not exceed the smaller half extent.
    const Vector2 q = glm::abs(p) - (half - Vector2(radius));
    return glm::length(glm::max(q, Vector2(0.0f))) + std::min(std::max(q.x, q.y), 0.0f) - radius;
}

// A white picture whose opacity is the coverage of the shape given by its
// signed distance (pixels, negative inside) around the picture's centre, and
// whose brightness `shade` gives (1: white).
engine::Image Draw(int width, int height, const std::function<float(Vector2)>& distance,
                   const std::function<float(Vector2)>& shade) {
    engine::Image image = engine::Image::Filled(width, height, {255, 255, 255, 0});
    const Vector2 centre(static_cast<float>(width) * 0.5f, static_cast<float>(height) * 0.5f);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Y up from the centre; row 0 is the top row.
            const Vector2 p(static_cast<float>(x) + 0.5f - centre.x,
                            centre.y - static_cast<float>(y) - 0.5f);
            // The edge is one pixel wide: distance -0.5 or less is opaque, 0 gives half, 0.5 or
            // more is clear.
            const float coverage = std::clamp(0.5f - distance(p), 0.0f, 1.0f);
            // Clamped because the byte conversion below can't hold values outside 0 to 255.
            const float light = std::clamp(shade(p), 0.0f, 1.0f);
            // Four bytes per pixel, row after row; the casts make the index arithmetic run in
            // size_t rather than int.
            std::uint8_t* pixel =
                &image.Pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                               static_cast<std::size_t>(x)) *
                              4];
            pixel[0] = pixel[1] = pixel[2] = static_cast<std::uint8_t>(std::lround(light * 255.0f));
            pixel[3] = static_cast<std::uint8_t>(std::lround(coverage * 255.0f));
        }
    }
    return image;
}

// Lighter towards the upper left, where the room's light comes from.
float Rounded(Vector2 p, float extent) {
    // Full white at (-0.3, 0.35) times the extent, losing 0.18 per extent of distance: the centre
    // gets about 0.92. The extent must not be zero.
    return 1.0f - 0.18f * glm::length(p - Vector2(-0.3f, 0.35f) * extent) / extent;
}

// Distance to a line from a to b with round ends. The nearest point is found by projecting p on
// the line and clamping to its ends: for a (0, 0), b (10, 0), half width 2 and p (13, 4), t is
// 1.3, clamped to 1, and the result is 5 - 2 = 3. The ends must differ, or the division is by
// zero.
float Segment(Vector2 p, Vector2 a, Vector2 b, float halfWidth) {
    const Vector2 ab = b - a;
    const float t = std::clamp(glm::dot(p - a, ab) / glm::dot(ab, ab), 0.0f, 1.0f);
    return glm::length(p - a - ab * t) - halfWidth;
}

// The symbol's distance (pixels, negative inside) on an icon of half size `h`.
float SymbolDistance(IconSymbol symbol, Vector2 p, float h) {
    // Half the line's thickness, as Segment and the rings take it: 3.52 for h = 32, so lines are
    // about 7 pixels wide.
    const float stroke = h * 0.11f;
    switch (symbol) {
        case IconSymbol::NONE:
            // Far enough away for zero coverage; the same value hides the cut-off parts of rings
            // below.
            return 1e9f;
        case IconSymbol::HELP: {
            // The hook of "?": the upper part of a ring and a stem, then a dot.
            const Vector2 c(0.0f, h * 0.22f);
            // Taking the absolute distance from a circle's outline turns the disc into a ring,
            // here of radius 0.26h and reaching one stroke to either side.
            const float ring = std::abs(glm::length(p - c) - h * 0.26f) - stroke;
            // Drops the lower left quarter. The ring then ends at the bottom, at y 0.22h - 0.26h =
            // -0.04h, just where the stem starts.
            const float hook = (p.y < c.y && p.x < 0.0f) ? 1e9f : ring;
            const float stem = Segment(p, {h * 0.0f, h * -0.04f}, {0.0f, h * -0.2f}, stroke);
            const float dot = glm::length(p - Vector2(0.0f, -h * 0.45f)) - stroke * 1.3f;
            return std::min({hook, stem, dot});
        }
        case IconSymbol::INFO:
            return std::min(Segment(p, {0.0f, h * 0.12f}, {0.0f, -h * 0.45f}, stroke),
                            glm::length(p - Vector2(0.0f, h * 0.38f)) - stroke * 1.3f);
        case IconSymbol::ALERT:
            return std::min(Segment(p, {0.0f, h * 0.3f}, {0.0f, -h * 0.18f}, stroke),
                            glm::length(p - Vector2(0.0f, -h * 0.42f)) - stroke * 1.2f);
        case IconSymbol::ERROR:
        // Both share this cross; GroundDistance tells them apart with a disc for ERROR and a
        // rounded square for MENU_CLOSE.
        case IconSymbol::MENU_CLOSE: {
            const float arm = h * 0.36f;
            return std::min(Segment(p, {-arm, -arm}, {arm, arm}, stroke),
                            Segment(p, {-arm, arm}, {arm, -arm}, stroke));
        }
        case IconSymbol::MENU: {
            float bars = 1e9f;
            for (float y : {-0.35f, 0.0f, 0.35f}) {
                bars = std::min(bars, Segment(p, {-h * 0.45f, y * h}, {h * 0.45f, y * h}, stroke));
            }
            return bars;
        }
        case IconSymbol::MICROPHONE: {
            const float capsule = Segment(p, {0.0f, h * 0.2f}, {0.0f, h * 0.55f}, h * 0.24f);
            // The holder: the lower half of a ring round the capsule.
            const Vector2 c(0.0f, h * 0.2f);
            // The ring's inner edge is at 0.42h - 0.11h = 0.31h, which leaves a gap of 0.07h round
            // the 0.24h capsule. Its lowest point, 0.2h - 0.42h = -0.22h, is where the stem
            // begins.
            const float ring = std::abs(glm::length(p - c) - h * 0.42f) - stroke;
            const float holder = p.y > c.y ? 1e9f : ring;
            const float stem = Segment(p, {0.0f, -h * 0.22f}, {0.0f, -h * 0.62f}, stroke);
            const float foot = Segment(p, {-h * 0.3f, -h * 0.66f}, {h * 0.3f, -h * 0.66f}, stroke);
            return std::min({capsule, holder, stem, foot});
        }
        case IconSymbol::CAMERA: {
            const Vector2 lens(0.0f, -h * 0.1f);
            float body =
                RoundedBoxDistance(p - Vector2(0.0f, -h * 0.1f), {h * 0.85f, h * 0.52f}, h * 0.14f);
            body = std::min(body, RoundedBoxDistance(p - Vector2(-h * 0.2f, h * 0.46f),
                                                     {h * 0.3f, h * 0.14f}, h * 0.06f));
            // The lens: a ring cut out of the body with a disc inside it.
            const float hole = glm::length(p - lens) - h * 0.36f;
            // The cut comes before the union, otherwise the hole would remove the inner disc too.
            // The gap between 0.2h and 0.36h shows the ground in an icon and is transparent in a
            // glyph.
            return std::min(std::max(body, -hole), glm::length(p - lens) - h * 0.2f);
        }
        case IconSymbol::FACE: {
            const float outline = std::abs(glm::length(p) - h * 0.8f) - stroke;
            const float eyes = std::min(glm::length(p - Vector2(-h * 0.3f, h * 0.22f)),
                                        glm::length(p - Vector2(h * 0.3f, h * 0.22f))) -
                               h * 0.12f;
            const Vector2 c(0.0f, h * 0.1f);
            const float arc = std::abs(glm::length(p - c) - h * 0.45f) - stroke;
            // Keeps only the part of the ring more than 0.2h below its centre, which makes the arc
            // shorter than a half circle.
            const float smile = p.y > c.y - h * 0.2f ? 1e9f : arc;
            return std::min({outline, eyes, smile});
        }
        case IconSymbol::LOCK: {
            const Vector2 centre(0.0f, -h * 0.28f);
            float body = RoundedBoxDistance(p - centre, {h * 0.6f, h * 0.42f}, h * 0.1f);
            body = std::max(body, -(glm::length(p - centre) - h * 0.11f));  // the keyhole
            const Vector2 top(0.0f, h * 0.22f);
            const float bow = std::abs(glm::length(p - top) - h * 0.36f) - stroke * 1.3f;
            // The half ring continues in two straight legs of the same thickness. They end at y 0,
            // below the body's top edge at -0.28h + 0.42h = 0.14h, so no gap shows.
            const float shackle =
                std::min({p.y < top.y ? 1e9f : bow,
                          Segment(p, {-h * 0.36f, top.y}, {-h * 0.36f, 0.0f}, stroke * 1.3f),
                          Segment(p, {h * 0.36f, top.y}, {h * 0.36f, 0.0f}, stroke * 1.3f)});
            return std::min(body, shackle);
        }
    }
    return 1e9f;
}

// Distance to the icon's background plate, on the same scale as the symbol's.
float GroundDistance(IconSymbol symbol, Vector2 p, float h) {
    switch (symbol) {
        case IconSymbol::ALERT: {
            // An upward triangle with rounded corners.
            const Vector2 a(0.0f, h * 0.92f), b(-h * 0.98f, -h * 0.8f), c(h * 0.98f, -h * 0.8f);
            // The cross product with a unit edge gives the distance from that edge in pixels,
            // positive on its left. Listing the corners clockwise would flip the sign and turn the
            // shape inside out.
            auto side = [&](Vector2 from, Vector2 to) {
                const Vector2 edge = glm::normalize(to - from);
                return edge.x * (p.y - from.y) - edge.y * (p.x - from.x);
            };
            // Inside lies left of every edge, counter-clockwise.
            return -std::min({side(a, b), side(b, c), side(c, a)}) - 2.0f;
        }
        case IconSymbol::MENU:
        case IconSymbol::MENU_CLOSE:
            return RoundedBoxDistance(p, Vector2(h * 0.95f), h * 0.25f);
        default:
            // Also serves NONE, which gives a plain disc. At h = 32 the radius is 30.4, leaving
            // room for the soft edge inside the picture.
            return glm::length(p) - h * 0.95f;
    }
}

}  // namespace

std::shared_ptr<const engine::Image> DrawnIcon(IconSymbol symbol,
                                               std::array<std::uint8_t, 3> ground,
                                               std::array<std::uint8_t, 3> ink) {
    constexpr int SIDE = 64;
    const float h = SIDE * 0.5f;
    engine::Image image = engine::Image::Filled(SIDE, SIDE, {ground[0], ground[1], ground[2], 0});
    for (int y = 0; y < SIDE; ++y) {
        for (int x = 0; x < SIDE; ++x) {
            const Vector2 p(static_cast<float>(x) + 0.5f - h, h - static_cast<float>(y) - 0.5f);
            const float cover = std::clamp(0.5f - GroundDistance(symbol, p, h), 0.0f, 1.0f);
            // Multiplied by the ground's coverage, so that a symbol can't show beyond its ground.
            const float mark = std::clamp(0.5f - SymbolDistance(symbol, p, h), 0.0f, 1.0f) * cover;
            std::uint8_t* pixel =
                &image.Pixels[(static_cast<std::size_t>(y) * SIDE + static_cast<std::size_t>(x)) *
                              4];
            // Blends from ground to ink; the difference is taken as int and may be negative.
            // Ground 255, ink 0 and mark 0.25 give 191.25, stored as 191.
            for (int c = 0; c < 3; ++c) {
                pixel[c] =
                    static_cast<std::uint8_t>(std::lround(ground[c] + (ink[c] - ground[c]) * mark));
            }
            // Opacity comes from the ground alone. Clear pixels keep the ground's colour, so
            // smoothing across the edge mixes in no other.
            pixel[3] = static_cast<std::uint8_t>(std::lround(cover * 255.0f));
        }
    }
    return std::make_shared<const engine::Image>(std::move(image));
}

std::shared_ptr<const engine::Image> DrawnGlyph(IconSymbol symbol) {
    constexpr int SIDE = 64;
    const float h = SIDE * 0.5f;
    // The captures by reference hold because Draw calls the function before it returns.
    return std::make_shared<const engine::Image>(Draw(
        SIDE, SIDE, [&](Vector2 p) { return SymbolDistance(symbol, p, h); },
        [](Vector2) { return 1.0f; }));
}

std::shared_ptr<const engine::Image> DrawnPicture(DrawnShape shape) {
    constexpr int SIDE = 96;
    // 46 pixels of the 48 available, a margin that keeps the soft edges from being cropped.
    constexpr float HALF = SIDE * 0.5f - 2.0f;
    switch (shape) {
        case DrawnShape::NONE:
            return nullptr;
        case DrawnShape::CIRCLE:
            return std::make_shared<const engine::Image>(Draw(
                SIDE, SIDE, [](Vector2 p) { return glm::length(p) - HALF; },
                [](Vector2 p) { return Rounded(p, HALF); }));
        case DrawnShape::ROUNDED_SQUARE:
            return std::make_shared<const engine::Image>(Draw(
                SIDE, SIDE,
                [](Vector2 p) { return RoundedBoxDistance(p, Vector2(HALF), HALF * 0.25f); },
                [](Vector2 p) { return Rounded(p, HALF); }));
        case DrawnShape::TALL_CAPSULE: {
            // With the radius equal to the half width, 33.12, the top and bottom become full half
            // circles.
            const Vector2 half(HALF * 0.72f, HALF);
            return std::make_shared<const engine::Image>(Draw(
                SIDE, SIDE, [half](Vector2 p) { return RoundedBoxDistance(p, half, half.x); },
                [](Vector2 p) { return Rounded(p, HALF); }));
        }
        case DrawnShape::DRUM: {
            // A cylinder seen from the front and a little above: straight
            // sides, a darker elliptic top face.
            const Vector2 half(HALF * 0.8f, HALF * 0.8f);
            const float rim = half.y * 0.3f;
            return std::make_shared<const engine::Image>(Draw(
                SIDE, SIDE,
                [half, rim](Vector2 p) {
                    // The box runs from y -36.8 up to 25.76, the height of the ellipse's centre,
                    // so the ellipse's upper half stands above it as the rim.
                    const float box = RoundedBoxDistance(
                        p - Vector2(0.0f, -rim * 0.5f), Vector2(half.x, half.y - rim * 0.5f), 2.0f);
                    // Scales the ellipse to a unit circle. Multiplying by rim afterwards gives
                    // true pixels only along the vertical axis and an approximation elsewhere.
                    const Vector2 top = (p - Vector2(0.0f, half.y - rim)) / Vector2(half.x, rim);
                    const float ellipse = (glm::length(top) - 1.0f) * rim;
                    return std::min(box, ellipse);
                },
                [half, rim](Vector2 p) {
                    // Must match the ellipse in the distance function, or the darker face would
                    // not follow the rim.
                    const Vector2 top = (p - Vector2(0.0f, half.y - rim)) / Vector2(half.x, rim);
                    return glm::length(top) < 1.0f ? 0.82f : Rounded(p, HALF);
                }));
        }
    }
    return nullptr;
}

// The match is exact and case-sensitive: "cube" or "Quad" gives NONE, for which DrawnPicture
// returns a null pointer.
DrawnShape DrawnShapeForMesh(std::string_view mesh) {
    if (mesh == "Sphere") {
        return DrawnShape::CIRCLE;
    }
    if (mesh == "Cube") {
        return DrawnShape::ROUNDED_SQUARE;
    }
    if (mesh == "Capsule") {
        return DrawnShape::TALL_CAPSULE;
    }
    if (mesh == "Cylinder") {
        return DrawnShape::DRUM;
    }
    return DrawnShape::NONE;
}

}  // namespace vellumbra::scenes
