// The party games in the room scene and on every player.
//
//   ReferenceObject
//     Room Timer                Timer, TimerUI: always active
//     Room Modes
//       Timer (mode 0)          Timer Label (hidden until a countdown), Timer Length, Timer Button
//       Party                   Party Mode Manager (networked, its flame, label and button),
//                               Candle, Flame, Bottle on the table's back, Turn Manager (networked)
//                               with the SPIN button
//       Word Games              Word Board, Word Entry (DisplayTextManager ShowToOthers,
//                               SecretWordGenerator) with its field and SHOW/HIDE, NEXT WORD
//
//   AvatarPlayer
//     Party Hat                 on the head, below the name
//     Text Display              above the name: Others Panel, Local Panel (label second)
//     Local Word Panel          over the avatar on screen: field, SHOW/HIDE (ShowToLocal)

#include "scenes/party_games.hpp"

#include "modes/display_text_manager.hpp"
#include "modes/party_mode_manager.hpp"
#include "modes/player_word_game_handler.hpp"
#include "modes/timer.hpp"
#include "modes/turn_manager.hpp"
#include "platform/room.hpp"
#include "players/billboard.hpp"
#include "scenes/room_scene_parts.hpp"
#include "scenes/ui_builder.hpp"
#include "ui/world_anchored_panel.hpp"

namespace vellumbra::scenes {

namespace {

using engine::Handle;
using engine::SceneObject;
using engine::Vector2;
using engine::Vector3;
using engine::Vector4;
using engine::World;

const Vector4 FLAME_ORANGE(1.0f, 0.55f, 0.1f, 1.0f);
const Vector4 BOTTLE_GREEN(0.2f, 0.55f, 0.3f, 1.0f);
const Vector4 PANEL_DARK(0.1f, 0.11f, 0.14f, 0.85f);

void BuildTimer(World& world, SceneObject& room, SceneObject& mode) {
    // A column of its own left of the room menu: the timer can be on beside
    // any other mode, so it shares no place with their controls.
    auto label = CreateLabel(world, "Timer Label", &mode, {930, 520}, {160, 60}, "", 44.0f);
    label->Object().SetActive(false);
    auto length = CreateTextInput(world, "Timer Length", &mode, {930, 650}, {160, 50}, 7);
    length->Placeholder = "Seconds";
    auto button = CreateButton(world, "Timer Button", &mode, {930, 590}, {160, 50}, "START/STOP");
    PinTo(label->Object(), engine::Anchor::UPPER_RIGHT);
    PinTo(length->Object(), engine::Anchor::UPPER_RIGHT);
    PinTo(button->Object(), engine::Anchor::UPPER_RIGHT);

    auto holder = world.CreateObject("Room Timer", &room);
    holder->AddComponent<Timer>();
    auto ui = holder->AddComponent<TimerUI>();
    ui->timerUI = label;
    ui->timerValue = length;
    Handle<TimerUI> target = ui;
    button->BindClickAction([target] {
        if (target) {
            target->ToggleTimer();
        }
    });
}

void BuildParty(World& world, SceneObject& mode) {
    CreatePart(world, "Candle", &mode, {0.0f, TABLE_TOP + 0.05f, 0.0f}, {0.05f, 0.025f, 0.05f},
               "cylinder", Vector4(0.95f, 0.93f, 0.85f, 1.0f));
    auto flame = CreatePart(world, "Flame", &mode, {0.0f, TABLE_TOP + 0.14f, 0.0f},
                            {0.05f, 0.09f, 0.05f}, "sphere", FLAME_ORANGE);
    flame->SetActive(false);

    auto flameButton = CreateButton(world, "Flame Button", &mode, {20, 480}, {160, 50}, "FLAME");
    auto label = CreateTextInput(world, "Party Label", &mode, {20, 420}, {330, 50},
                                 PARTY_LABEL_CHARACTER_LIMIT);
    label->Placeholder = "Label for everyone";
    PinTo(flameButton->Object(), engine::Anchor::UPPER_LEFT);
    PinTo(label->Object(), engine::Anchor::UPPER_LEFT);
    auto manager = world.CreateObject("Party Mode Manager", &mode);
    manager->AddComponent<net::NetworkedObject>()->SceneId = PARTY_MODE_SCENE_ID;
    auto party = manager->AddComponent<PartyModeManager>();
    party->_labelInput = label;
    party->_flame = flame;
    party->_flameButton = flameButton;

    // The bottle lies in the middle of the table's back and turns about the
    // room's vertical; its body lies along X.
    auto bottle = world.CreateObject("Bottle", &mode);
    bottle->SetLocalPosition({0.0f, TABLE_TOP + 0.045f, 0.28f});
    auto body = CreatePart(world, "Bottle Body", bottle.Get(), {0, 0, 0}, {0.18f, 0.26f, 0.18f},
                           "bottle", BOTTLE_GREEN);
    body->SetLocalRotation(engine::math::Euler(0.0f, 0.0f, 90.0f));
    auto spin = CreateButton(world, "Spin Button", &mode, {20, 360}, {160, 50}, "SPIN");
    PinTo(spin->Object(), engine::Anchor::UPPER_LEFT);
    auto turns = world.CreateObject("Turn Manager", &mode);
    turns->AddComponent<net::NetworkedObject>()->SceneId = TURN_MANAGER_SCENE_ID;
    auto turnManager = turns->AddComponent<TurnManager>();
    turnManager->_spinButton = spin;
    turnManager->_spinObject = bottle;
}

void BuildWordGames(World& world, SceneObject& mode) {
    auto field =
        CreateTextInput(world, "Word Field", &mode, {20, 480}, {330, 50}, WORD_CHARACTER_LIMIT);
    field->Placeholder = "Type a word";
    auto show = CreateButton(world, "Word Show Button", &mode, {20, 420}, {160, 50}, "SHOW/HIDE");
    auto next = CreateButton(world, "Next Word Button", &mode, {190, 420}, {160, 50}, "NEXT WORD");
    for (SceneObject* control : {&field->Object(), &show->Object(), &next->Object()}) {
        PinTo(*control, engine::Anchor::UPPER_LEFT);
    }
    auto entry = world.CreateObject("Word Entry", &mode);
    auto manager = entry->AddComponent<DisplayTextManager>();
    manager->_currentMode = DisplayModes::ShowToOthers;
    manager->_textInput = field;
    manager->_displayButton = show;
    auto words = entry->AddComponent<SecretWordGenerator>();
    words->_inputField = field;
    words->_nextWordButton = next;
}

// One panel of the text display: a backing plate, then the label.
void CreateWordPanel(World& world, SceneObject& display, const std::string& name, float height,
                     Vector4 color) {
    auto panel = world.CreateObject(name, &display);
    panel->SetLocalPosition({0.0f, height, 0.0f});
    panel->AddComponent<Billboard>()->_rotationType = RotationType::YAxis;
    CreatePart(world, "Plate", panel.Get(), {0.0f, 0.0f, -0.01f}, {0.5f, 0.1f, 0.005f}, "cube",
               color);
    auto text = world.CreateObject("Text", panel.Get());
    auto label = text->AddComponent<engine::Label>("", Vector4(0.05f, 0.05f, 0.05f, 1.0f), 20.0f);
    label->RichText = false;
}

}  // namespace

void BuildPartyGames(World& world, SceneObject& room, const PartyGameModes& modes) {
    if (modes.Timer) {
        BuildTimer(world, room, *modes.Timer);
    }
    if (modes.Party) {
        BuildParty(world, *modes.Party);
    }
    if (modes.WordGames) {
        BuildWordGames(world, *modes.WordGames);
    }
}

void AddPlayerPartyGames(World& world, SceneObject& player) {
    auto hat = CreatePart(world, "Party Hat", &player, {0.0f, 0.2f, 0.0f}, {0.16f, 0.16f, 0.16f},
                          "cone", Vector4(0.95f, 0.3f, 0.6f, 1.0f));
    player.AddComponent<PlayerPartyHandler>()->_partyHat = hat;

    auto display = world.CreateObject("Text Display", &player);
    display->SetLocalPosition({0.0f, 0.5f, 0.0f});
    CreateWordPanel(world, *display, "Others Panel", 0.0f, Vector4(1.0f, 0.95f, 0.6f, 1.0f));
    CreateWordPanel(world, *display, "Local Panel", 0.13f, Vector4(0.7f, 0.9f, 1.0f, 1.0f));

    // The local panel rides over the avatar on the screen: the others type
    // the word for this player here.
    auto panel = engine::CreateUiObject(world, "Local Word Panel", &player, {0, 0}, {340, 50});
    panel->Object().AddComponent<engine::OpacityGroup>();
    auto anchor = panel->Object().AddComponent<WorldAnchoredPanel>();
    anchor->_target = player.Self();
    anchor->_offset = Vector3(0.0f, -0.75f, 0.0f);
    auto field = CreateTextInput(world, "Local Word Field", &panel->Object(), {0, 0}, {210, 50},
                                 WORD_CHARACTER_LIMIT);
    field->Placeholder = "Type a word";
    auto show = CreateButton(world, "Local Show Button", &panel->Object(), {220, 0}, {120, 50},
                             "SHOW/HIDE");
    auto entry = panel->Object().AddComponent<DisplayTextManager>();
    entry->_currentMode = DisplayModes::ShowToLocal;
    entry->_currentAvatar = player.Self();
    entry->_textInput = field;
    entry->_displayButton = show;

    auto words = player.AddComponent<PlayerWordGameHandler>();
    words->_textDisplay = display;
    words->_localDisplayPanel = panel->Object().Self();
}

}  // namespace vellumbra::scenes
