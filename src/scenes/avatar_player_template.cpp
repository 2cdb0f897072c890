// The "AvatarPlayer" template: what every peer's player looks like.
//
//   AvatarPlayer            networked object, avatar, player, debugging name, recorder, voice view
//     Avatar                one holder per catalog component, its children the options
//     Face                  the face plane's parent, hidden for a blank face
//       Face Plane          shows the profile picture
//       Face Frame          in the player's colour
//     Name                  the owner's display name, facing the camera
//     Hand Holder           the gesture hands, by index: raised hand, thumb, pointing
//     Static Right Hand, Static Left Hand    the resting hands
//     Party Hat, Text Display, Local Word Panel   the party games' parts
//     Object Picker Holder  hidden until a pickable mode; holds what is carried
//       Object Picker       the picker volume, 0.45 m ahead of the camera
//     Picker Canvas         the PICK button and the AIM toggle, on the screen
//
// Every hand has a skin in the hand colour of the avatar's third component and
// a sleeve in the player's colour. The player's own camera rides inside the
// avatar, so the face and the name sit in front of and above it.

#include "scenes/avatar_player_template.hpp"

#include <memory>
#include <string>

#include "platform/room.hpp"
#include "platform/voice.hpp"
#include "players/avatar_catalog.hpp"
#include "players/billboard.hpp"
#include "players/change_name.hpp"
#include "players/direction_indicator.hpp"
#include "players/eye_blink_handler.hpp"
#include "players/mouth_animation_handler.hpp"
#include "players/player_avatar_handler.hpp"
#include "players/player_color_handler.hpp"
#include "players/player_handler.hpp"
#include "scenes/drawing_room.hpp"
#include "players/speaking_icon_handler.hpp"
#include "scenes/party_games.hpp"
#include "scenes/objects_content.hpp"
#include "scenes/ui_builder.hpp"

namespace vellumbra::scenes {

namespace {

using engine::Handle;
using engine::SceneObject;
using engine::Vector3;
using engine::Vector4;
using engine::World;

const Vector4 SLEEVE_GREY(0.8f, 0.8f, 0.82f, 1.0f);
const Vector4 CUFF_DARK(0.15f, 0.15f, 0.17f, 1.0f);

// A hand: its skin takes the hand colour, its sleeve the player's colour.
struct Hand {
    Handle<SceneObject> Root;
    Handle<SceneObject> Skin;
};

Hand CreateHand(World& world, const std::string& name, SceneObject* parent, Vector3 position,
                Vector3 skinScale) {
    Hand hand;
    hand.Root = world.CreateObject(name, parent);
    hand.Root->SetLocalPosition(position);
    hand.Skin =
        CreatePart(world, "Skin", hand.Root.Get(), {0, 0, 0}, skinScale, "Sphere", Vector4(1.0f));
    auto sleeve = CreatePart(world, "Sleeve", hand.Root.Get(), {0, -0.08f, 0},
                             {0.07f, 0.05f, 0.07f}, "Cylinder", SLEEVE_GREY);
    sleeve->AddComponent<PlayerColorHandler>();
    return hand;
}

// One holder per catalog component, in avatar-string order. Every option of
// the hand-colour component carries that colour on its second child.
std::vector<Handle<SceneObject>> CreateAvatarComponents(World& world, SceneObject& avatar) {
    std::vector<Handle<SceneObject>> holders;
    auto components = AvatarComponents();
    for (std::size_t index = 0; index < components.size(); ++index) {
        const AvatarComponent& component = components[index];
        Handle<SceneObject> holder = world.CreateObject(std::string(component.Name), &avatar);
        for (std::size_t option = 0; option < component.Options.size(); ++option) {
            const AvatarOption& choice = component.Options[option];
            const std::string name(choice.Name);
            Handle<SceneObject> shown;
            if (index == HAND_COLOR_COMPONENT) {
                // A wrist band at the collar with a badge in the hand colour.
                shown = world.CreateObject(name, holder.Get());
                shown->SetLocalPosition({0, -0.3f, 0.05f});
                CreatePart(world, "Band", shown.Get(), {0, 0, 0}, {0.25f, 0.02f, 0.25f}, "Cylinder",
                           CUFF_DARK);
                CreatePart(world, "Tone", shown.Get(), {0, 0, 0.12f}, {0.05f, 0.05f, 0.05f},
                           std::string(choice.Mesh).c_str(), choice.Color);
            } else if (index == 0) {
                shown = CreatePart(world, name, holder.Get(), {0, 0, 0}, {0.3f, 0.3f, 0.3f},
                                   std::string(choice.Mesh).c_str(), choice.Color);
            } else {
                shown = CreatePart(world, name, holder.Get(), {0, -0.55f, 0}, {0.35f, 0.4f, 0.3f},
                                   std::string(choice.Mesh).c_str(), choice.Color);
                shown->GetComponent<engine::Renderer>()->CastsShadow = true;
            }
            shown->SetActive(option == 0);
        }
        holders.push_back(holder);
    }
    return holders;
}

// A flat part in front of the face whose shape 0 the face animation drives.
Handle<engine::MorphWeights> CreateMorphPart(World& world, const std::string& name,
                                             SceneObject& face, Vector3 position, Vector3 scale,
                                             Vector4 color) {
    Handle<SceneObject> part = world.CreateObject(name, &face);
    part->SetLocalPosition(position);
    part->SetLocalScale(scale);
    auto material = std::make_shared<engine::Material>();
    material->Name = name;
    material->Color = color;
    auto morph = part->AddComponent<engine::MorphWeights>(1, std::move(material));
    morph->Mesh = "Quad";
    return morph;
}

// Eyelids that blink (shape 0 closes them), a mouth that opens with the voice
// (shape 0 opens it), and the speaking icon above the head, facing the camera.
void BuildFaceAnimation(World& world, SceneObject& root, SceneObject& face,
                        Handle<voice::VoiceView> voiceView) {
    const Vector4 lidColor(0.85f, 0.68f, 0.55f, 1.0f);
    for (const auto& [name, x] :
         {std::pair{"Left Eyelid", -0.05f}, std::pair{"Right Eyelid", 0.05f}}) {
        auto lid =
            CreateMorphPart(world, name, face, {x, 0.04f, 0.004f}, {0.05f, 0.03f, 1.0f}, lidColor);
        lid->Object().AddComponent<EyeBlinkHandler>();
    }
    auto mouth = CreateMorphPart(world, "Mouth", face, {0, -0.06f, 0.004f}, {0.09f, 0.04f, 1.0f},
                                 Vector4(0.35f, 0.08f, 0.1f, 1.0f));
    root.AddComponent<MouthAnimationHandler>()->_mouthRenderer = mouth;

    Handle<SceneObject> icon = world.CreateObject("Speaking Icon", &root);
    icon->SetLocalPosition({0, 0.45f, 0});
    icon->AddComponent<Billboard>()->_rotationType = RotationType::YAxis;
    icon->AddComponent<SpeakingIconHandler>()->_voiceView = voiceView;
    CreatePart(world, "Speaking Icon Image", icon.Get(), {0, 0, 0}, {0.1f, 0.1f, 1.0f}, "Quad",
               Vector4(0.3f, 0.85f, 0.4f, 1.0f));
}

}  // namespace

Handle<SceneObject> BuildAvatarPlayer(World& world, SceneObject* parent) {
    Handle<SceneObject> root = world.CreateObject(AVATAR_PLAYER_TEMPLATE, parent);
    root->AddComponent<net::NetworkedObject>();
    // The avatar is chosen before the player takes stock of what it draws.
    auto avatarHandler = root->AddComponent<PlayerAvatarHandler>();
    auto player = root->AddComponent<PlayerHandler>();
    root->AddComponent<ChangeName>();
    root->AddComponent<DirectionIndicator>();
    auto recorder = root->AddComponent<voice::Recorder>();
    auto voiceView = root->AddComponent<voice::VoiceView>();

    Handle<SceneObject> avatar = world.CreateObject("Avatar", root.Get());
    avatarHandler->_avatarComponents = CreateAvatarComponents(world, *avatar);

    Handle<SceneObject> face = world.CreateObject("Face", root.Get());
    face->SetLocalPosition({0, 0, 0.16f});
    Handle<SceneObject> facePlane = CreatePart(world, "Face Plane", face.Get(), {0, 0, 0},
                                               {0.22f, 0.22f, 1.0f}, "Quad", Vector4(1.0f));
    auto frame = CreatePart(world, "Face Frame", face.Get(), {0, 0, -0.005f}, {0.26f, 0.26f, 1.0f},
                            "Quad", SLEEVE_GREY);
    frame->AddComponent<PlayerColorHandler>();
    BuildFaceAnimation(world, *root, *face, voiceView);

    Handle<SceneObject> name = world.CreateObject("Name", root.Get());
    name->SetLocalPosition({0, 0.32f, 0});
    auto label = name->AddComponent<engine::Label>("", Vector4(1.0f), 24.0f);
    label->RichText = false;
    name->AddComponent<Billboard>()->_rotationType = RotationType::YAxis;

    Handle<SceneObject> handHolder = world.CreateObject("Hand Holder", root.Get());
    const Vector3 palmScale(0.09f, 0.12f, 0.03f);
    Hand rightPalm =
        CreateHand(world, "Right Palm", handHolder.Get(), {0.25f, 0.1f, 0.1f}, palmScale);
    Hand rightThumb = CreateHand(world, "Right Thumb", handHolder.Get(), {0.25f, -0.1f, 0.15f},
                                 {0.08f, 0.08f, 0.08f});
    Hand leftPoint = CreateHand(world, "Left Point", handHolder.Get(), {-0.25f, 0.0f, 0.2f},
                                {0.05f, 0.05f, 0.14f});
    Hand staticRight =
        CreateHand(world, "Static Right Hand", root.Get(), {0.25f, -0.45f, 0}, palmScale);
    Hand staticLeft =
        CreateHand(world, "Static Left Hand", root.Get(), {-0.25f, -0.45f, 0}, palmScale);

    avatarHandler->_hands = {rightPalm.Skin, rightThumb.Skin, leftPoint.Skin, staticRight.Skin,
                             staticLeft.Skin};
    avatarHandler->_staticRightHand = staticRight.Root;
    avatarHandler->_staticLeftHand = staticLeft.Root;
    avatarHandler->_rightPalm = rightPalm.Root;
    avatarHandler->_rightThumb = rightThumb.Root;
    avatarHandler->_leftPoint = leftPoint.Root;

    player->_playerFace = facePlane;
    player->_handHolder = handHolder;
    player->_playerName = label;
    player->_recorder = recorder;
    AddPlayerPartyGames(world, *root);
    BuildPlayerPicker(world, *root);
    AddPlayerDrawing(*root);
    return root;
}

void RegisterAvatarPlayerTemplate(engine::Device& device) {
    device.Templates().Register(AVATAR_PLAYER_TEMPLATE, BuildAvatarPlayer);
}

}  // namespace vellumbra::scenes
