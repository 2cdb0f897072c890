/*
 * Turns the device's interface tree and its world labels into one ImGui draw list per frame and
 * submits it through OpenGL. Initialize creates the context and fonts, Prepare builds the frame's
 * geometry and returns a fingerprint of it, and Render draws what the last Prepare left, so they
 * must be called in that order. Inside Prepare a Walk visits the objects and calls back into the
 * drawer for fonts, newly seen characters and frozen picture offsets. Characters noted during one
 * walk mark the fonts stale, and the next Prepare rebuilds them before it draws.
 */
#include "app/ui_draw/ui_drawer.hpp"

#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "app/render/frame_fingerprint.hpp"
#include "app/ui_draw/name_label_look.hpp"

namespace vellumbra::app {

namespace {

using engine::Vector2;
using engine::Vector4;

// Glyphs are rasterised at these two heights and scaled to the size a text asks for; Walk::FontFor
// chooses between them.
constexpr float SMALL_FONT_PIXELS = 24.0f;
constexpr float LARGE_FONT_PIXELS = 64.0f;
constexpr float TEXT_PADDING = 10.0f;
// The theme: corner radius of plain panels and buttons (interface pixels),
// and the pressed and hover states of buttons.
constexpr float CORNER_RADIUS = 8.0f;
const Vector4 PRESSED_SHADE(0.78f, 0.8f, 0.86f, 1.0f);
const Vector4 HOVER_TINT(0.72f, 0.86f, 1.0f, 1.0f);
constexpr float HOVER_AMOUNT = 0.35f;
const Vector4 INPUT_TEXT_COLOR(0.0f, 0.0f, 0.0f, 1.0f);
// Dark enough to read on the white field, light enough not to pass for text.
const Vector4 PLACEHOLDER_COLOR(0.42f, 0.43f, 0.47f, 1.0f);

// Opacity scales the colour's own alpha, so a half transparent colour in a half faded group ends
// at 0.25.
ImU32 ToColor(const Vector4& color, float opacity) {
    return ImGui::ColorConvertFloat4ToU32(
        ImVec4(color.r, color.g, color.b, std::clamp(color.a * opacity, 0.0f, 1.0f)));
}

// One word (with the space after it) of one colour, or a line break.
struct Token {
    std::string Text;
    Vector4 Color;
    bool IsBreak = false;
};

// Cuts the runs into the pieces Text can wrap between: "go to\nA" gives "go ", "to", a break and
// "A". The space stays on its word so that widths add up along a line. A run's end also ends a
// token, so a word whose colour changes midway can wrap at the change.
std::vector<Token> Tokenize(const std::vector<engine::TextRun>& runs) {
    std::vector<Token> tokens;
    for (const engine::TextRun& run : runs) {
        std::size_t start = 0;
        const std::string& text = run.Text;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\n') {
                // Without this test two line breaks in a row would put an empty word between them;
                // the breaks alone already make the blank line.
                if (i > start) {
                    tokens.push_back({text.substr(start, i - start), run.Color});
                }
                tokens.push_back({"", run.Color, true});
                start = i + 1;
            } else if (text[i] == ' ') {
                tokens.push_back({text.substr(start, i + 1 - start), run.Color});
                start = i + 1;
            }
        }
        if (start < text.size()) {
            tokens.push_back({text.substr(start), run.Color});
        }
    }
    return tokens;
}

}  // namespace

// The context of one frame's drawing, built by Prepare and dropped when it returns. It is filled
// by position there, so a field added or moved here must be added or moved in that list too.
struct UiDrawer::Walk {
    UiDrawer& Drawer;
    engine::Device& Device;
    TextureCache& Textures;
    ImDrawList& List;
    float ScreenWidth;
    float ScreenHeight;
    // Screen pixels per interface pixel: type grows with the layout.
    float UiScale;
    double Seconds;
    engine::TextInput* Focused;
    // The control under the pointer and the one it holds down, for the
    // hover and pressed states of buttons.
    const engine::UiControl* Hovered;
    const engine::UiControl* Pressed;
    bool DecorationsMayMove;

    // Sizes up to 30 stretch the 24 pixel glyphs by at most 1.25; larger ones start from the 64
    // pixel glyphs, which stay sharper.
    ImFont* FontFor(float size) const {
        return size > 30.0f ? Drawer._largeFont : Drawer._smallFont;
    }

    // Engine rectangles are in pixels from the lower left; ImGui's from the top left.
    ImVec2 Top(Vector2 point) const { return ImVec2(point.x, ScreenHeight - point.y); }

    // Draws a rectangle turned by `degrees` about its centre, filled with the picture tinted by
    // `color`, or with the plain colour when the cache has no texture for the picture.
    void Picture(const engine::ScreenRect& rect,
                 const std::shared_ptr<const engine::Image>& picture, Vector2 offset, ImU32 color,
                 float degrees) {
        const Vector2 centre = rect.Center();
        const float radians = degrees * engine::math::DEG2RAD;
        const float c = std::cos(radians);
        const float s = std::sin(radians);
        // The turn is done in engine coordinates, with y up, and Top flips the result afterwards.
        // At 90 degrees the offset (10, 0) becomes (0, 10), straight above the centre.
        auto corner = [&](float dx, float dy) {
            // Counter-clockwise on screen for a positive turn about Z.
            return Top(centre + Vector2(c * dx - s * dy, s * dx + c * dy));
        };
        const Vector2 half = rect.Size * 0.5f;
        // Top left, top right, bottom right, bottom left: the rounded fill relies on p[0] and p[2]
        // being opposite corners, and the texture coordinates further down follow the same order.
        ImVec2 p[4] = {corner(-half.x, half.y), corner(half.x, half.y), corner(half.x, -half.y),
                       corner(-half.x, -half.y)};
        GLuint texture = Textures.For(picture);
        if (texture == 0) {
            // The theme rounds plain panels and buttons; rectangles that are
            // turned or cover the whole screen keep their corners.
            const bool isScreen = rect.Size.x >= ScreenWidth && rect.Size.y >= ScreenHeight;
            if (degrees == 0.0f && !isScreen) {
                // Capped at half the shorter side, so a bar 20 pixels high at a scale of 2 gets a
                // radius of 10 instead of 16.
                const float rounding =
                    std::min(CORNER_RADIUS * UiScale, 0.5f * std::min(rect.Size.x, rect.Size.y));
                List.AddRectFilled(p[0], p[2], color, rounding);
            } else {
                List.AddQuadFilled(p[0], p[1], p[2], p[3], color);
            }
            return;
        }
        auto id = reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(texture));
        // The cache puts an image's top row at t = 0, so the offset goes to the top left corner
        // with no flip. Coordinates beyond 1 wrap round because its textures repeat, which is what
        // lets an offset scroll a picture.
        List.AddImageQuad(id, p[0], p[1], p[2], p[3], ImVec2(offset.x, offset.y),
                          ImVec2(offset.x + 1, offset.y), ImVec2(offset.x + 1, offset.y + 1),
                          ImVec2(offset.x, offset.y + 1), color);
    }

    // A round picture view: the picture clipped to the largest circle in the
    // rectangle (the rectangle's own turn is not applied).
    void RoundPicture(const engine::ScreenRect& rect,
                      const std::shared_ptr<const engine::Image>& picture, Vector2 offset,
                      ImU32 color) {
        // ImGui wants the top left corner first, which in engine coordinates is the least x with
        // the greatest y.
        const ImVec2 min = Top(Vector2(rect.Min.x, rect.Max().y));
        const ImVec2 max = Top(Vector2(rect.Max().x, rect.Min.y));
        const float rounding = std::min(rect.Size.x, rect.Size.y) * 0.5f;
        GLuint texture = Textures.For(picture);
        if (texture == 0) {
            List.AddRectFilled(min, max, color, rounding);
            return;
        }
        auto id = reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(texture));
        List.AddImageRounded(id, min, max, ImVec2(offset.x, offset.y),
                             ImVec2(offset.x + 1, offset.y + 1), color, rounding);
    }

    // Wraps the runs to the rectangle's width and centres the block in it.
    void Text(const engine::ScreenRect& rect, const std::vector<engine::TextRun>& runs, float size,
              float opacity) {
        // Characters new to the fonts show as boxes in this frame and get their glyphs after the
        // rebuild in the next Prepare.
        for (const engine::TextRun& run : runs) {
            Drawer.NoteText(run.Text);
        }
        ImFont* font = FontFor(size);
        std::vector<std::vector<const Token*>> lines(1);
        std::vector<float> widths(1, 0.0f);
        // The lines hold pointers into this vector, so it must not grow or be moved once wrapping
        // has begun.
        std::vector<Token> tokens = Tokenize(runs);
        for (const Token& token : tokens) {
            if (token.IsBreak) {
                lines.emplace_back();
                widths.push_back(0.0f);
                continue;
            }
            float width = font->CalcTextSizeA(size, FLT_MAX, 0.0f, token.Text.c_str()).x;
            // A word wider than the rectangle still gets placed, on a line of its own, because an
            // empty line accepts any width. In a width of 100, words of 60, 50 and 120 take three
            // lines.
            if (!lines.back().empty() && widths.back() + width > rect.Size.x) {
                lines.emplace_back();
                widths.push_back(0.0f);
            }
            lines.back().push_back(&token);
            widths.back() += width;
        }
        const float lineHeight = size * 1.15f;
        // Centres the block of lines vertically. Two lines of size 20 are 23 high each, so in a
        // rectangle 100 high the block starts 27 below the top edge; a block taller than the
        // rectangle sticks out equally above and below.
        float top = ScreenHeight - rect.Max().y +
                    (rect.Size.y - lineHeight * static_cast<float>(lines.size())) * 0.5f;
        for (std::size_t line = 0; line < lines.size(); ++line) {
            float x = rect.Min.x + (rect.Size.x - widths[line]) * 0.5f;
            float y = top + lineHeight * static_cast<float>(line) + (lineHeight - size) * 0.5f;
            for (const Token* token : lines[line]) {
                List.AddText(font, size, ImVec2(x, y), ToColor(token->Color, opacity),
                             token->Text.c_str());
                x += font->CalcTextSizeA(size, FLT_MAX, 0.0f, token->Text.c_str()).x;
            }
        }
    }

    // Draws the field's text, or its placeholder, on one line from the left edge, with a caret if
    // the field has the focus. The text height follows the field's: half of it, held between 10
    // and 48.
    void Input(const engine::ScreenRect& rect, const engine::TextInput& input, float opacity) {
        float size = std::clamp(rect.Size.y * 0.5f, 10.0f, 48.0f);
        ImFont* font = FontFor(size);
        ImVec2 at(rect.Min.x + TEXT_PADDING,
                  ScreenHeight - rect.Max().y + (rect.Size.y - size) * 0.5f);
        const bool hint = input.ShowsPlaceholder();
        const std::string& text = hint ? input.Placeholder : input.Text();
        Drawer.NoteText(text);
        // The clip is in ImGui's coordinates, so the engine's upper edge comes first. Text longer
        // than the field is cut at its right end and its beginning stays in view.
        ImVec4 clip(rect.Min.x, ScreenHeight - rect.Max().y, rect.Max().x - TEXT_PADDING * 0.5f,
                    ScreenHeight - rect.Min.y);
        List.AddText(font, size, at, ToColor(hint ? PLACEHOLDER_COLOR : INPUT_TEXT_COLOR, opacity),
                     text.c_str(), nullptr, 0.0f, &clip);
        // The caret shows for the first half of each second of the caller's clock. It is part of
        // the geometry, so Prepare's fingerprint changes as it blinks.
        if (&input == Focused && std::fmod(Seconds, 1.0) < 0.5) {
            float width = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.c_str()).x;
            // Past the right end of the visible text the caret stops at the clip edge instead of
            // leaving the field.
            float x = std::min(at.x + width + 1.0f, clip.z);
            List.AddLine(ImVec2(x, at.y), ImVec2(x, at.y + size),
                         ToColor(INPUT_TEXT_COLOR, opacity), 2.0f);
        }
    }

    // Draws a square outline at the left of the rectangle, with a smaller filled square inside
    // when on. A rectangle of 100 x 40 gets a box of 24 set 8 from the left, with a filled square
    // of 12 in its middle.
    void ToggleMark(const engine::ScreenRect& rect, bool isOn, float opacity) {
        float side = std::min(rect.Size.x, rect.Size.y) * 0.6f;
        Vector2 min(rect.Min.x + (rect.Size.y - side) * 0.5f,
                    rect.Min.y + (rect.Size.y - side) * 0.5f);
        ImU32 color = ToColor(Vector4(0.1f, 0.1f, 0.1f, 1.0f), opacity);
        List.AddRect(Top(min + Vector2(0, side)), Top(min + Vector2(side, 0)), color, 0.0f, 0,
                     2.0f);
        if (isOn) {
            float inset = side * 0.25f;
            List.AddRectFilled(Top(min + Vector2(inset, side - inset)),
                               Top(min + Vector2(side - inset, inset)), color);
        }
    }

    // Draws an object and then its children, depth first, so children cover their parent and later
    // siblings cover earlier ones. An inactive or destroyed object hides its whole subtree, while
    // one that has no rectangle or is fully transparent skips just its own drawing and still
    // passes the walk on.
    void Object(const engine::SceneObject& object) {
        if (!object.ActiveInHierarchy() || object.IsDestroyed()) {
            return;
        }
        auto element = object.GetComponent<engine::RectElement>();
        if (element && element->IsActiveAndEnabled()) {
            const engine::ScreenRect rect = element->WorldRect();
            const float opacity = engine::EffectiveGroup(object).Opacity;
            if (opacity > 0.0f) {
                auto button = object.GetComponent<engine::Button>();
                // Images go first, then the input text, the toggle mark and the labels, since
                // whatever is added later to the draw list lies on top.
                for (const auto& image : object.GetComponents<engine::ImageElement>()) {
                    if (!image->IsActiveAndEnabled()) {
                        continue;
                    }
                    Vector4 color = image->Color;
                    if (button && button->IsActiveAndEnabled()) {
                        color *= button->CurrentColor();
                        // A button that cannot be used keeps its current colour, without hover or
                        // pressed shading, even with the pointer on it.
                        if (button->IsInteractableInHierarchy()) {
                            const engine::UiControl* control = button.Get();
                            // Pressed is tested before hovered because a held button is usually
                            // under the pointer as well, and the darker shade has to win.
                            if (control == Pressed) {
                                color *= PRESSED_SHADE;
                            } else if (control == Hovered) {
                                // Moves the colour 35% of the way to the tint: a red of 1.0
                                // becomes 0.902.
                                color = glm::mix(color, HOVER_TINT, HOVER_AMOUNT);
                            }
                        }
                    }
                    const Vector2 offset = image->DecorativeMotion
                                               ? Drawer.ShownOffset(*image, DecorationsMayMove)
                                               : image->TextureOffset;
                    if (image->RoundMask) {
                        RoundPicture(rect, image->Picture, offset, ToColor(color, opacity));
                        continue;
                    }
                    Picture(rect, image->Picture, offset, ToColor(color, opacity),
                            engine::math::EulerAngles(object.Rotation()).z);
                }
                if (auto input = object.GetComponent<engine::TextInput>();
                    input && input->IsActiveAndEnabled()) {
                    Input(rect, *input, opacity);
                }
                // The mark is for toggles without children; one that has children is shown by what
                // they draw.
                if (auto toggle = object.GetComponent<engine::Toggle>();
                    toggle && toggle->IsActiveAndEnabled() && object.ChildCount() == 0) {
                    ToggleMark(rect, toggle->IsOn(), opacity);
                }
                for (const auto& label : object.GetComponents<engine::Label>()) {
                    if (label->IsActiveAndEnabled()) {
                        // Font sizes are in interface pixels: 20 at a scale of 1.5 is laid out at
                        // 30 screen pixels, and the font is chosen by that result.
                        Text(rect, label->Runs(), label->FontSize * UiScale, opacity);
                    }
                }
            }
        }
        for (std::size_t i = 0; i < object.ChildCount(); ++i) {
            Object(*object.Child(i));
        }
    }

    // Draws the labels that stand in the scene, each centred on the point where the main camera
    // projects it and facing the screen whatever its object's turn. With no main camera there is
    // nothing to project through and none are drawn.
    void WorldLabels() {
        engine::Handle<engine::Camera> camera = engine::Camera::Main(Device);
        if (!camera) {
            return;
        }
        const engine::Vector3 eye = camera->Object().Position();
        // How many pixels one metre covers at a depth of one metre. A screen 1000 high with a 90
        // degree field of view gives 500; dividing by the depth then gives 125 at four metres.
        const float pixelsPerMetreAtOne =
            ScreenHeight / (2.0f * std::tan(camera->FieldOfView * 0.5f * engine::math::DEG2RAD));
        for (const auto& label : Device.GetWorld().FindComponents<engine::Label>()) {
            const engine::SceneObject& object = label->Object();
            // Labels with a rectangle belong to the interface and are drawn by Object, so taking
            // them here would draw them twice. The mask applies the camera's choice of layers to
            // the rest.
            if (object.GetComponent<engine::RectElement>() ||
                (camera->CullingMask & engine::LayerBit(object.Layer())) == 0) {
                continue;
            }
            const engine::Vector3 position = object.Position();
            // The front is the side the object's forward points to: a label
            // turned away shows its back, which carries no text.
            if (glm::dot(object.Forward(), eye - position) <= 0.0f) {
                continue;
            }
            const engine::Vector3 screen = camera->WorldToScreenPoint(position);
            // Drops points behind the eye or in front of the near plane. With a near plane above
            // zero this also protects the division by screen.z below.
            if (screen.z <= camera->NearClip) {
                continue;
            }
            // A mirrored object has a negative scale, and the height must stay positive.
            float metres =
                label->FontSize * WORLD_LABEL_METRES_PER_UNIT * std::abs(object.LossyScale().y);
            // Readable at any distance, and out of the way when very near.
            // World labels are drawn before every UI element, so the
            // interface always covers them, never the other way round.
            const NameLabelLook look =
                NameLabelSizing::LookAt(metres * pixelsPerMetreAtOne / screen.z, screen.z);
            if (look.Opacity <= 0.0f) {
                continue;
            }
            const float size = look.PixelHeight;
            // Runs() keeps a peer's text literal where the label says so.
            std::vector<engine::TextRun> runs = label->Runs();
            float width = 0.0f;
            for (const engine::TextRun& run : runs) {
                width += FontFor(size)->CalcTextSizeA(size, FLT_MAX, 0.0f, run.Text.c_str()).x;
            }
            // The rectangle is 4 pixels larger than the text each way, still centred on the point,
            // so that small differences in adding up word widths do not make Text wrap the last
            // word. Text of 100 x 20 gets 104 x 24.
            engine::ScreenRect rect{
                Vector2(screen.x, screen.y) - Vector2(width, size) * 0.5f - Vector2(2.0f),
                Vector2(width, size) + Vector2(4.0f)};
            // The size is already in screen pixels, so the interface scale is not applied as it is
            // for labels in Object.
            Text(rect, runs, size, look.Opacity);
        }
    }
};

// The backend's shutdown works on the current context, so this one is made current first and
// destroyed last. The backend is shut down only if it started.
UiDrawer::~UiDrawer() {
    if (_context != nullptr) {
        ImGui::SetCurrentContext(_context);
        if (_backendReady) {
            ImGui_ImplOpenGL3_Shutdown();
        }
        ImGui::DestroyContext(_context);
    }
}

engine::Status UiDrawer::Initialize(engine::Log& log) {
    IMGUI_CHECKVERSION();
    _context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // Nothing of ImGui's own is kept between runs.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    BuildFonts(log);
    // If this fails the context stays alive with _backendReady false, and the destructor then
    // frees the context without touching the backend.
    if (!ImGui_ImplOpenGL3_Init("#version 330 core")) {
        return engine::Error{"ImGui's OpenGL 3 renderer could not start"};
    }
    _backendReady = true;
    return {};
}

// Gives the offset at which to draw a moving decoration. While motion is held, it repeats the last
// frame's value: with 0.30 shown and the image now at 0.34, it returns 0.30. An image with no
// earlier value starts from its own. The result is stored each time, since a held value would
// otherwise be lost when Prepare swaps the maps.
engine::Vector2 UiDrawer::ShownOffset(const engine::ImageElement& image, bool mayMove) {
    auto last = _shownOffsets.find(&image);
    const Vector2 shown =
        mayMove || last == _shownOffsets.end() ? image.TextureOffset : last->second;
    _offsetsThisFrame[&image] = shown;
    return shown;
}

// Sets a flag instead of rebuilding at once, because this runs in the middle of a frame whose
// geometry already refers to the present font atlas.
void UiDrawer::NoteText(std::string_view text) {
    if (_hasCjkFont && _cjk.Note(text)) {
        _fontsStale = true;
    }
}

namespace {

// Characters a font lacks draw as the box, not as "?" (or nothing).
void UseBoxForMissingGlyphs(ImFont& font) {
    // The lookup must not fall back, or it would return some substitute glyph; a font without the
    // box is left as it is.
    const ImFontGlyph* box = font.FindGlyphNoFallback(static_cast<ImWchar>(MISSING_GLYPH_BOX));
    if (box == nullptr) {
        return;
    }
    font.FallbackChar = static_cast<ImWchar>(MISSING_GLYPH_BOX);
    font.FallbackGlyph = box;
    font.FallbackAdvanceX = box->AdvanceX;
    // ImGui keeps each character's advance in a table apart from the glyphs, and an index of -1
    // marks a character with no glyph. Those entries get the box's advance too, so that measured
    // widths agree with what is drawn.
    for (int i = 0; i < font.IndexLookup.Size && i < font.IndexAdvanceX.Size; ++i) {
        if (font.IndexLookup[i] == static_cast<ImWchar>(-1)) {
            font.IndexAdvanceX[i] = box->AdvanceX;
        }
    }
}

}  // namespace

// Builds both font sizes from scratch, with the CJK characters noted so far. It changes the atlas
// in memory; once the backend is running, the caller has to replace the texture as well.
void UiDrawer::BuildFonts(engine::Log& log) {
    ImGuiIO& io = ImGui::GetIO();
    io.Fonts->Clear();
    // Clearing the atlas destroyed the fonts these pointed to.
    _smallFont = _largeFont = nullptr;
    _bundledRanges.clear();
    for (const auto& [first, last] : BundledRanges()) {
        _bundledRanges.push_back(static_cast<ImWcharRange>(first));
        _bundledRanges.push_back(static_cast<ImWcharRange>(last));
    }
    // ImGui reads ranges as pairs up to a zero. It keeps the pointer and reads the array when the
    // atlas is built, so the ranges live in members rather than in locals.
    _bundledRanges.push_back(0);
    _hasCjkFont = std::filesystem::exists(CJK_FONT_PATH);
    _cjkRanges.clear();
    for (char32_t point : _cjk.Characters()) {
        if (point <= 0xFFFF) {  // ImGui's characters are 16 bits wide here
            // Each character is a range of its own, with the same first and last value.
            _cjkRanges.push_back(static_cast<ImWcharRange>(point));
            _cjkRanges.push_back(static_cast<ImWcharRange>(point));
        }
    }
    _cjkRanges.push_back(0);
    if (std::filesystem::exists(FONT_PATH)) {
        auto load = [&](float pixels) {
            ImFont* font =
                io.Fonts->AddFontFromFileTTF(FONT_PATH, pixels, nullptr, _bundledRanges.data());
            // A size of 1 means the list holds just its closing zero, so there is nothing to
            // merge.
            if (font != nullptr && _hasCjkFont && _cjkRanges.size() > 1) {
                ImFontConfig merged;
                // Merging adds glyphs to the font loaded just before, so this load must directly
                // follow that one.
                merged.MergeMode = true;
                io.Fonts->AddFontFromFileTTF(CJK_FONT_PATH, pixels, &merged, _cjkRanges.data());
            }
            return font;
        };
        _smallFont = load(SMALL_FONT_PIXELS);
        _largeFont = load(LARGE_FONT_PIXELS);
    }
    // One missing size is enough to replace both, so the two pointers always come from the same
    // source.
    if (_smallFont == nullptr || _largeFont == nullptr) {
        log.Warning(
            "Font {} not found (Debian's fonts-dejavu-core); drawing text with ImGui's own font",
            FONT_PATH);
        io.Fonts->Clear();
        _smallFont = _largeFont = io.Fonts->AddFontDefault();
    }
    io.Fonts->Build();
    // Has to follow Build, which fills the glyph tables this changes.
    for (ImFont* font : io.Fonts->Fonts) {
        UseBoxForMissingGlyphs(*font);
    }
    _fontsStale = false;
}

// Lays out a whole frame without drawing it and returns a fingerprint of the geometry; identical
// output gives the same value. The steps depend on their order: fonts before NewFrame, world
// labels before the interface, and the fingerprint after ImGui::Render has completed the draw
// data.
std::uint64_t UiDrawer::Prepare(engine::Device& device, TextureCache& textures, int width,
                                int height, double seconds, bool decorationsMayMove) {
    ImGui::SetCurrentContext(_context);
    if (_fontsStale) {
        // New CJK characters came up last frame: they draw from this one on.
        BuildFonts(device.GetLog());
        // The backend still holds a texture of the old atlas, which no longer fits the new glyph
        // coordinates.
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        ImGui_ImplOpenGL3_CreateFontsTexture();
    }
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(static_cast<float>(width), static_cast<float>(height));
    // ImGui requires a positive time step; the caret takes its timing from `seconds` instead.
    io.DeltaTime = 1.0f / 60.0f;
    ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    // This list needs no ImGui window around it and takes screen coordinates directly.
    ImDrawList& list = *ImGui::GetBackgroundDrawList();
    engine::TextInput* focused = nullptr;
    if (device.HasService<engine::UiEvents>()) {
        focused = device.Service<engine::UiEvents>().FocusedInput().Get();
    }
    engine::Handle<engine::UiControl> hovered;
    engine::Handle<engine::UiControl> pressed;
    if (device.HasService<engine::UiEvents>()) {
        const auto& events = device.Service<engine::UiEvents>();
        hovered = events.ControlAt(device.Service<engine::Input>().PointerPosition());
        pressed = events.PressedControl(engine::UiEvents::PRIMARY_POINTER);
    }
    Walk walk{*this,
              device,
              textures,
              list,
              static_cast<float>(width),
              static_cast<float>(height),
              device.Service<engine::Screen>().UiScale(),
              seconds,
              focused,
              hovered.Get(),
              pressed.Get(),
              decorationsMayMove};
    walk.WorldLabels();
    for (engine::SceneObject* root : device.GetWorld().Roots()) {
        walk.Object(*root);
    }
    // Pictures gone since are forgotten.
    _shownOffsets.swap(_offsetsThisFrame);
    // After the swap this map holds the offsets of the frame before, which must not linger into
    // the next walk.
    _offsetsThisFrame.clear();
    ImGui::Render();
    // Covers vertices, indices, clip rectangles, texture ids and element counts, but not the
    // pixels in the textures. A new picture under a reused id leaves the value unchanged;
    // TextureCache::Uploads shows that case.
    Fingerprint print;
    const ImDrawData& data = *ImGui::GetDrawData();
    for (int i = 0; i < data.CmdListsCount; ++i) {
        const ImDrawList& drawn = *data.CmdLists[i];
        print.AddBytes(drawn.VtxBuffer.Data,
                       static_cast<std::size_t>(drawn.VtxBuffer.Size) * sizeof(ImDrawVert));
        print.AddBytes(drawn.IdxBuffer.Data,
                       static_cast<std::size_t>(drawn.IdxBuffer.Size) * sizeof(ImDrawIdx));
        for (const ImDrawCmd& command : drawn.CmdBuffer) {
            print.Add(command.ClipRect);
            print.Add(command.TextureId);
            print.Add(command.ElemCount);
        }
    }
    return print.Value();
}

// Draws the data of the latest Prepare into the bound framebuffer. ImGui keeps that data until the
// next NewFrame, so it can be drawn again without another Prepare.
void UiDrawer::Render() {
    ImGui::SetCurrentContext(_context);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

}  // namespace vellumbra::app
