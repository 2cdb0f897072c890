#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>

#include "app/render/texture_cache.hpp"
#include "app/ui_draw/glyph_coverage.hpp"
#include "platform/engine.hpp"

struct ImFont;
struct ImDrawList;
struct ImGuiContext;
// One entry of an ImGui glyph range list (ImWchar, 16 bits here).
using ImWcharRange = unsigned short;

namespace vellumbra::app {

// Draws the device's UI widgets with Dear ImGui's draw lists, in hierarchy
// order (children above their parent, later siblings above earlier ones):
// pictures and plain rectangles, buttons tinted by their current colour,
// labels with their colour tags, text inputs with a caret while focused, and
// toggles; opacity groups fade whole subtrees. Labels that are not part of the
// screen-space UI (no RectElement on their object) are world labels: their
// text is drawn over the scene where the main camera sees their object, while
// their front faces the camera (facing components turn them). ImGui is used
// for drawing only: input reaches the widgets through the engine's UiEvents.
// Needs a current OpenGL 3.3 context for its whole life.
class UiDrawer {
public:
    // The font drawn with; a missing file falls back to ImGui's own font.
    static constexpr const char* FONT_PATH = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    // Chinese, Japanese and Korean, when Debian's fonts-noto-cjk is
    // installed; its glyphs are loaded as the interface's texts need them.
    static constexpr const char* CJK_FONT_PATH =
        "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
    // Height in metres of a world label's text per unit of FontSize, before
    // its object's scale.
    static constexpr float WORLD_LABEL_METRES_PER_UNIT = 0.01f;

    UiDrawer() = default;
    ~UiDrawer();
    UiDrawer(const UiDrawer&) = delete;
    UiDrawer& operator=(const UiDrawer&) = delete;

    // Makes the ImGui context, loads the font and the GL objects; the error
    // says what failed.
    engine::Status Initialize(engine::Log& log);
    // Lays the UI out for a framebuffer of `width` x `height` pixels without
    // drawing it, and returns the fingerprint of what it would draw.
    // `seconds` is the real time, for the caret's blink. Decorative motion
    // moves to its current place only when `decorationsMayMove`.
    std::uint64_t Prepare(engine::Device& device, TextureCache& textures, int width, int height,
                          double seconds, bool decorationsMayMove = true);
    // Draws what the last Prepare laid out over the bound framebuffer.
    void Render();

private:
    struct Walk;

    // (Re)builds both sizes from the bundled font and the CJK characters
    // asked for so far; characters no font has draw as a box.
    void BuildFonts(engine::Log& log);
    // Notes the CJK characters of a text about to be drawn.
    void NoteText(std::string_view text);
    // The texture offset a decorative picture shows this frame: its own when
    // it may move (or is new), else the one it showed last.
    engine::Vector2 ShownOffset(const engine::ImageElement& image, bool mayMove);

    ImGuiContext* _context = nullptr;
    ImFont* _smallFont = nullptr;
    ImFont* _largeFont = nullptr;
    bool _backendReady = false;
    bool _hasCjkFont = false;
    bool _fontsStale = false;
    CjkDemand _cjk;
    // Decorative pictures' offsets as last shown, and as shown this frame.
    std::unordered_map<const engine::ImageElement*, engine::Vector2> _shownOffsets;
    std::unordered_map<const engine::ImageElement*, engine::Vector2> _offsetsThisFrame;
    // ImGui keeps pointers to the ranges for the fonts' life.
    std::vector<ImWcharRange> _bundledRanges;
    std::vector<ImWcharRange> _cjkRanges;
};

}  // namespace vellumbra::app
