/*
 * Boils the scene's drawing inputs down to one 64-bit number and decides from such a number
 * whether a frame gets drawn. SceneFingerprint walks the camera, renderers, outlines, AR planes
 * and debug shapes and feeds their raw bytes into a Fingerprint, whose result depends on the order
 * of feeding. FrameDrawer mixes that number with the UI's and the texture upload count, then hands
 * the total to RedrawPolicy::ShouldDraw. An input left out of the walk cannot trigger a drawing by
 * itself, so its change may stay unseen until the policy's time limit runs out.
 */
#include "app/render/frame_fingerprint.hpp"

#include "objects/object_picker.hpp"
#include "platform/xr.hpp"

namespace vellumbra::app {

void Fingerprint::AddBytes(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        // FNV-1a takes the XOR before the multiply; the unsigned product wraps modulo 2^64, which
        // the language defines.
        _hash ^= bytes[i];
        _hash *= 1099511628211ull;
    }
}

void Fingerprint::AddText(std::string_view text) {
    // The length goes in first so that neighbouring texts cannot run together: "ab" then "c" feeds
    // other bytes than "a" then "bc".
    Add(text.size());
    AddBytes(text.data(), text.size());
}

namespace {

void AddMaterial(Fingerprint& print, const std::shared_ptr<engine::Material>& material) {
    if (!material) {
        print.Add(std::uint8_t{0});
        return;
    }
    print.Add(material->Color);
    // The image's address names it: materials never change an image in place.
    print.Add(material->MainTexture.get());
    print.Add(material->TextureOffset);
    print.Add(material->TextureScale);
}

}  // namespace

std::uint64_t SceneFingerprint(engine::Device& device) {
    Fingerprint print;
    const engine::Screen& screen = device.Service<engine::Screen>();
    print.Add(screen.Width());
    print.Add(screen.Height());
    engine::Handle<engine::Camera> camera = engine::Camera::Main(device);
    if (!camera) {
        // Without a main camera the print holds just the screen size and this byte, so moving
        // objects cause no redraw.
        print.Add(std::uint8_t{0});
        return print.Value();
    }
    print.Add(camera->ProjectionMatrix());
    print.Add(camera->WorldToCameraMatrix());
    print.Add(camera->BackgroundColor);
    print.Add(camera->Clear);
    const engine::LayerMask mask = camera->CullingMask;
    for (const auto& handle : device.GetWorld().FindComponents<engine::Renderer>()) {
        const engine::Renderer& renderer = *handle;
        const engine::SceneObject& object = renderer.Object();
        // Renderers that are hidden or on a layer the camera masks out add nothing, so their
        // changes cost no drawing.
        if (!renderer.IsVisible() || (mask & engine::LayerBit(object.Layer())) == 0) {
            continue;
        }
        print.Add(&renderer);
        print.Add(object.LocalToWorldMatrix());
        print.AddText(renderer.Mesh);
        AddMaterial(print, renderer.SharedMaterial());
        if (const auto* morph = dynamic_cast<const engine::MorphWeights*>(&renderer)) {
            for (int shape = 0; shape < morph->ShapeCount(); ++shape) {
                print.Add(morph->Weight(shape));
            }
        }
        if (const auto* line = dynamic_cast<const engine::LineRenderer*>(&renderer)) {
            print.Add(line->StartColor);
            print.Add(line->EndColor);
            print.Add(line->StartWidth);
            print.Add(line->EndWidth);
            print.Add(line->SortingOrder);
            const auto& points = line->Positions();
            print.Add(points.size());
            print.AddBytes(points.data(), points.size() * sizeof(engine::Vector3));
        }
    }
    for (const auto& outline : device.GetWorld().FindComponents<engine::Outline>()) {
        if (outline->IsDrawn()) {
            print.Add(&*outline);
            print.Add(outline->Color);
            print.Add(outline->Object().LocalToWorldMatrix());
        }
    }
    if (device.HasService<xr::ArTracking>()) {
        for (const xr::ArPlane& plane : device.Service<xr::ArTracking>().Planes()) {
            print.Add(plane.Id);
            print.Add(plane.Center);
            print.Add(plane.Rotation);
            print.Add(plane.Outline.size());
            print.AddBytes(plane.Outline.data(), plane.Outline.size() * sizeof(engine::Vector2));
        }
    }
    if (device.IsDevelopmentEditor() && device.HasService<engine::DebugDraw>()) {
        const engine::DebugDraw& draw = device.Service<engine::DebugDraw>();
        for (const auto& ray : draw.Rays()) {
            print.Add(ray.Origin);
            print.Add(ray.Direction);
            print.Add(ray.Color);
        }
        for (const auto& sphere : draw.Spheres()) {
            print.Add(sphere.Center);
            print.Add(sphere.Radius);
            print.Add(sphere.Color);
        }
    }
    for (const auto& picker : device.GetWorld().FindComponents<ObjectPicker>()) {
        print.Add(picker->IsRayMode);
    }
    return print.Value();
}

bool RedrawPolicy::ShouldDraw(std::uint64_t fingerprint, double seconds) {
    // A clock that ran backwards also draws, since the negative difference would otherwise hold an
    // unchanged picture past its limit.
    if (_always || !_valid || fingerprint != _last || seconds - _drawnAt >= LONGEST_STILL_SECONDS ||
        seconds < _drawnAt) {
        _valid = true;
        _last = fingerprint;
        // Set only when drawing, so the limit counts from the last drawing: after one at 10.0, an
        // equal print is refused at 10.5 and drawn at 11.0.
        _drawnAt = seconds;
        return true;
    }
    return false;
}

}  // namespace vellumbra::app
