// The lobby scene: the connection, the start-up screens, the entry form with
// its avatar and picture choosers, the slide-in menu, the help overlay and the
// dialog.
//
// Drawing order is hierarchy order (later siblings on top), so the canvas
// holds, bottom to top: the screens, the loading overlay, the menu, the help
// overlay, and the dialog, which must never hide under an overlay or panel.

#include "ar/ar_check_manager.hpp"
#include "ar/start_button_handler_ar.hpp"
#include "players/avatar_catalog.hpp"
#include "players/avatar_options_handler.hpp"
#include "players/avatar_preview.hpp"
#include "players/player_avatar_data_handler.hpp"
#include "players/profile_picture_button.hpp"
#include "scenes/drawn_pictures.hpp"
#include "scenes/scenes.hpp"
#include "scenes/ui_builder.hpp"
#include "session/connection_ui_handler.hpp"
#include "session/join_button_handler.hpp"
#include "session/loading_wheel_handler.hpp"
#include "session/main_menu_manager.hpp"
#include "session/modal_manager.hpp"
#include "session/networking_manager.hpp"
#include "session/player_data.hpp"
#include "session/player_data_handler.hpp"
#include "session/reconnect_button_handler.hpp"
#include "session/start_button_handler.hpp"
#include "session/ui_start_up_handler.hpp"
#include "ui/animate_background.hpp"
#include "ui/button_navigator.hpp"
#include "ui/button_state_handler.hpp"
#include "ui/button_toggle_handler.hpp"
#include "ui/character_counter.hpp"
#include "ui/help_panel_manager.hpp"
#include "ui/ignore_ui_raycast_when_inactive.hpp"
#include "ui/previous_panel_navigator.hpp"
#include "ui/return_key_handler.hpp"
#include "ui/webpage_button_handler.hpp"

namespace vellumbra::scenes {

namespace {

using engine::Handle;
using engine::SceneObject;
using engine::Vector2;
using engine::Vector4;
using engine::World;

constexpr int NAME_LIMIT = 24;
constexpr int ROOM_LIMIT = 32;
// Texture widths per second: a background that drifts, never distracts.
constexpr float BACKGROUND_SCROLL_SPEED = 0.02f;

std::shared_ptr<const engine::Image> Asset(World& world, const char* name) {
    return world.GetDevice().Assets().Get<engine::Image>(name);
}

Panel BuildStartScreen(World& world, SceneObject& screens) {
    Panel start = CreatePanel(world, "Start Screen", &screens, {0, 0}, SCREEN);
    Stretch(*start.Object);
    CreateLabel(world, "Title", start.Object.Get(), {340, 460}, {600, 80}, "VELLUMBRA", 56.0f);
    CreateLabel(world, "Subtitle", start.Object.Get(), {340, 410}, {600, 40},
                "A room to meet in, wherever you are", 22.0f);
    auto button = CreateButton(world, "Start Button", start.Object.Get(), {490, 250}, {300, 70},
                               "CONNECTING");
    for (std::size_t i = 0; i < start.Object->ChildCount(); ++i) {
        PinTo(*start.Object->Child(i), engine::Anchor::CENTER);
    }
    // The start button waits for the connection: off until it is ready.
    button->SetInteractable(false);
    button->Object().AddComponent<ButtonStateHandler>();
    button->Object().AddComponent<StartButtonHandler>();
    return start;
}

// One chooser row per avatar component, built from the catalog the room's
// avatars use too, so the stored digits always name an option.
std::vector<Handle<SceneObject>> BuildAvatarChooser(World& world, SceneObject& parent) {
    std::vector<Handle<SceneObject>> holders;
    auto components = AvatarComponents();
    float y = 210.0f;
    for (std::size_t index = 0; index < components.size(); ++index, y -= 70.0f) {
        const AvatarComponent& component = components[index];
        std::string name(component.Name);
        auto row = engine::CreateUiObject(world, name + " Row", &parent, {0, y}, {420, 60});
        auto left = CreateButton(world, name + " Previous", &row->Object(), {0, 0}, {60, 60}, "<");
        auto holder = engine::CreateUiObject(world, name, &row->Object(), {70, 0}, {280, 60});
        for (std::size_t option = 0; option < component.Options.size(); ++option) {
            const AvatarOption& choice = component.Options[option];
            auto shown = CreateImage(world, std::string(choice.Name), &holder->Object(), {0, 0},
                                     {280, 60}, nullptr, choice.Color);
            CreateLabel(world, std::string(choice.Name) + " Name", &shown->Object(), {0, 0},
                        {280, 60}, std::string(choice.DisplayName), 20.0f, Vector4(0, 0, 0, 1));
            shown->Object().SetActive(option == 0);
        }
        auto right = CreateButton(world, name + " Next", &row->Object(), {360, 0}, {60, 60}, ">");
        auto chooser = holder->Object().AddComponent<AvatarOptionsHandler>();
        chooser->_index = static_cast<int>(index);
        chooser->_leftButton = left;
        chooser->_rightButton = right;
        holders.push_back(holder->Object().Self());
    }
    return holders;
}

// The live picture of the avatar being chosen, beside the choosers: a head
// of the chosen shape, the body and the hands in their colours.
void BuildAvatarPreview(World& world, SceneObject& form,
                        const std::vector<Handle<SceneObject>>& holders) {
    auto area = engine::CreateUiObject(world, "Avatar Preview", &form, {920, 350}, {220, 290});
    SceneObject& preview = area->Object();
    CreateLabel(world, "Preview Title", &preview, {0, 260}, {220, 30}, "YOUR AVATAR", 20.0f);
    auto body = CreateImage(world, "Body", &preview, {60, 40}, {100, 140},
                            DrawnPicture(DrawnShape::TALL_CAPSULE));
    auto head = CreateImage(world, "Head", &preview, {70, 165}, {80, 80}, nullptr);
    auto left = CreateImage(world, "Left Hand", &preview, {22, 80}, {34, 34},
                            DrawnPicture(DrawnShape::CIRCLE));
    auto right = CreateImage(world, "Right Hand", &preview, {164, 80}, {34, 34},
                             DrawnPicture(DrawnShape::CIRCLE));
    auto caption = CreateLabel(world, "Preview Caption", &preview, {0, 0}, {220, 30}, "", 16.0f,
                               Vector4(0.85f, 0.87f, 0.92f, 1.0f));
    auto handler = preview.AddComponent<AvatarPreview>();
    handler->_optionObjectHolders = holders;
    handler->_head = head;
    handler->_body = body;
    handler->_hands = {left, right};
    // One head picture per head option, in catalog order, after the mesh the
    // room's avatar draws for it.
    for (const AvatarOption& option : AvatarComponents().front().Options) {
        handler->_headPictures.push_back(DrawnPicture(DrawnShapeForMesh(option.Mesh)));
    }
    handler->_caption = caption;
}

// A label beside a field's caption that counts its characters against its limit.
void AddCharacterCounter(World& world, SceneObject& form, const Handle<engine::TextInput>& input,
                         Vector2 position) {
    auto label = CreateLabel(world, input->Object().Name() + " Counter", &form, position, {120, 30},
                             "", 18.0f);
    auto counter = label->Object().AddComponent<CharacterCounter>();
    counter->_input = input;
    counter->_label = label;
}

Panel BuildEntryScreen(World& world, SceneObject& screens, const Panel& loading) {
    Panel entry = CreatePanel(world, "Entry Screen", &screens, {0, 0}, SCREEN);
    Stretch(*entry.Object);
    SceneObject& form = *entry.Object;

    // Two columns, centred on the screen: the names and the action on the
    // left; the picture and the avatar on the right, the chooser's rows
    // below the picture button so that nothing covers it.
    CreateLabel(world, "Name Caption", &form, {140, 600}, {300, 30}, "YOUR NAME", 20.0f);
    auto nameInput = CreateTextInput(world, "Name Input", &form, {140, 550}, {460, 50}, NAME_LIMIT);
    CreateLabel(world, "Room Caption", &form, {140, 500}, {300, 30}, "ROOM NAME", 20.0f);
    auto roomInput = CreateTextInput(world, "Room Input", &form, {140, 450}, {460, 50}, ROOM_LIMIT);
    auto instruction = CreateLabel(world, "Instruction", &form, {140, 390}, {460, 50},
                                   "Please enter your details...", 20.0f);
    auto createJoin =
        CreateButton(world, "Create Join Button", &form, {140, 310}, {460, 64}, "Create/Join");

    // The picture: its view, and the button that picks and crops a new one.
    auto picture = CreateImage(world, "Profile Picture", &form, {680, 470}, {170, 170},
                               Asset(world, "Textures/default"));
    auto pick = CreateButton(world, "Profile Picture Button", &form, {660, 410}, {220, 50},
                             "CHOOSE PICTURE");
    auto pictureButton = pick->Object().AddComponent<ProfilePictureButton>();
    pictureButton->displayImage = picture;

    auto avatarArea = engine::CreateUiObject(world, "Avatar Chooser", &form, {700, 50}, {420, 280});
    auto holders = BuildAvatarChooser(world, avatarArea->Object());
    avatarArea->Object().AddComponent<PlayerAvatarDataHandler>()->_optionObjectHolders = holders;
    BuildAvatarPreview(world, form, holders);
    AddCharacterCounter(world, form, nameInput, {480, 600});
    AddCharacterCounter(world, form, roomInput, {480, 500});
    // Tab steps between the two fields (the engine's focus order); Return
    // presses CREATE or JOIN once it is offered.
    auto returnKey = form.AddComponent<ReturnKeyHandler>();
    returnKey->_inputs = {nameInput, roomInput};
    returnKey->_actionButton = createJoin;

    auto handler = form.AddComponent<PlayerDataHandler>();
    handler->_nameInput = nameInput;
    handler->_roomInput = roomInput;
    handler->_instructionText = instruction;
    handler->_createJoinButton = createJoin;
    handler->_loadingScreen = loading.Fader;
    handler->_img = picture;

    // A control of its own for checking the room again; the create/join
    // button keeps its own labels.
    auto check =
        CreateButton(world, "Check Room Button", &form, {140, 240}, {460, 50}, "CHECK ROOM STATUS");
    check->Object().AddComponent<ButtonStateHandler>();
    check->Object().AddComponent<JoinButtonHandler>();
    check->BindClickAction([handler] {
        if (handler) {
            handler->CheckRoomAvailability();
        }
    });
    for (std::size_t i = 0; i < form.ChildCount(); ++i) {
        PinTo(*form.Child(i), engine::Anchor::CENTER);
    }
    return entry;
}

Panel BuildConnectingScreen(World& world, SceneObject& screens) {
    Panel connecting = CreatePanel(world, "Connecting Screen", &screens, {0, 0}, SCREEN,
                                   Vector4(0.05f, 0.05f, 0.08f, 0.97f));
    Stretch(*connecting.Object);
    // The overlay's text sits under its first child.
    auto box = engine::CreateUiObject(world, "Message Box", connecting.Object.Get(), {340, 320},
                                      {600, 80});
    PinTo(box->Object(), engine::Anchor::CENTER);
    CreateLabel(world, "Message", &box->Object(), {0, 0}, {600, 80}, "CONNECTING TO SERVERS",
                30.0f);
    auto handler = connecting.Object->AddComponent<ConnectionUIHandler>();
    handler->_connectionPanel = connecting.Fader;
    // Where the connection goes and for how long it has tried.
    handler->_detailText =
        CreateLabel(world, "Detail", connecting.Object.Get(), {340, 260}, {600, 40}, "", 22.0f);
    return connecting;
}

Panel BuildLoadingScreen(World& world, SceneObject& canvas) {
    Panel loading = CreatePanel(world, "Loading Screen", &canvas, {0, 0}, SCREEN,
                                Vector4(0.05f, 0.05f, 0.08f, 0.9f));
    Stretch(*loading.Object);
    auto wheel = CreateImage(world, "Loading Wheel", loading.Object.Get(), {600, 320}, {80, 80},
                             nullptr, Vector4(0.9f, 0.9f, 1.0f, 1.0f));
    wheel->Object().AddComponent<LoadingWheelHandler>()->_rotationSpeed = 4.0f;
    PinTo(wheel->Object(), engine::Anchor::CENTER);
    auto text = CreateLabel(world, "Loading Text", loading.Object.Get(), {440, 240}, {400, 40},
                            "LOADING", 24.0f);
    PinTo(text->Object(), engine::Anchor::CENTER);
    loading.Object->SetActive(false);
    // While it is off, a press passes through to the screens below.
    loading.Object->AddComponent<IgnoreUiRaycastWhenInactive>();
    return loading;
}

// The slide-in menu; returns its help entry, which the help overlay opens on.
Handle<engine::Button> BuildMenu(World& world, SceneObject& canvas, const Panel& start,
                                 const Panel& entry) {
    auto menuButton = CreateButton(world, "Menu Button", &canvas, {1190, 640}, {64, 64}, "");
    PinTo(menuButton->Object(), engine::Anchor::UPPER_RIGHT);
    auto toggle = menuButton->Object().AddComponent<ButtonToggleHandler>();
    toggle->_sprite1 = Asset(world, "Sprites/menu");
    toggle->_sprite2 = Asset(world, "Sprites/menu-close");

    Panel menu =
        CreatePanel(world, "Menu Panel", &canvas, {MainMenuManager::CLOSED_X, 360}, {320, 240});
    // Under the menu button's corner; the manager slides its left edge.
    PinTo(*menu.Object, engine::Anchor::UPPER_LEFT);
    auto help = CreateButton(world, "Help Entry", menu.Object.Get(), {20, 160}, {280, 60}, "HELP");
    // Back from the entry form to the start screen.
    auto back = CreateButton(world, "Back Entry", menu.Object.Get(), {20, 80}, {280, 60}, "BACK");
    auto navigator = back->Object().AddComponent<ButtonNavigator>();
    navigator->_currentPanel = entry.Fader;
    navigator->_nextPanel = start.Fader;

    auto manager = world.CreateObject("Main Menu", &canvas)->AddComponent<MainMenuManager>();
    manager->_mainMenuButton = menuButton;
    manager->_mainMenuPanel = menu.Fader;
    manager->_menuButton = toggle;
    return help;
}

}  // namespace

void BuildLobbyScene(World& world) {
    // The local user's record (kept across scene loads by its first carrier),
    // the connection and the AR check.
    world.CreateObject("Player Data")->AddComponent<PlayerData>();
    world.CreateObject("Networking Manager")->AddComponent<NetworkingManager>();
    world.CreateObject("AR Check Manager")->AddComponent<ARCheckManager>();

    auto canvas = CreateLayer(world, "Canvas", nullptr);

    // The screens in order: background, start, entry, and the connecting
    // screen last.
    auto screens = CreateLayer(world, "Screens", canvas.Get());
    auto background =
        CreateImage(world, "Background", screens.Get(), {0, 0}, SCREEN,
                    Asset(world, "Textures/background"), Vector4(0.08f, 0.09f, 0.12f, 1.0f));
    Stretch(background->Object());
    background->Object().AddComponent<AnimateBackground>()->scrollSpeed = BACKGROUND_SCROLL_SPEED;
    Panel start = BuildStartScreen(world, *screens);
    // The loading overlay is the canvas's child after the screens, so it draws
    // above them; the entry form raises it.
    Panel loading = BuildLoadingScreen(world, *canvas);
    Panel entry = BuildEntryScreen(world, *screens, loading);
    Panel connecting = BuildConnectingScreen(world, *screens);
    // RECONNECT, under START: offered once a connection failed or was lost,
    // when the dialog saying why shows too, so it sits clear below its box.
    auto reconnect = CreateButton(world, "Reconnect Button", start.Object.Get(), {490, 120},
                                  {300, 60}, ReconnectButtonHandler::RECONNECT_LABEL);
    PinTo(reconnect->Object(), engine::Anchor::CENTER);
    auto again = start.Object->AddComponent<ReconnectButtonHandler>();
    again->_button = reconnect;
    again->_connectionUI = connecting.Object->GetComponent<ConnectionUIHandler>();
    screens->AddComponent<UIStartUpHandler>();

    auto startAR = start.Object->FindChild("Start Button")->AddComponent<StartButtonHandlerAR>();
    startAR->_currentPanel = start.Fader;
    startAR->_nextPanel = entry.Fader;
    // The phone's back key leaves the entry form for the start screen.
    entry.Object->AddComponent<PreviousPanelNavigator>()->_previousPanel = start.Fader;

    Handle<engine::Button> help = BuildMenu(world, *canvas, start, entry);
    const HelpPage pages[] = {
        {"ROOMS",
         "Type your name and the name of a room. CREATE opens a new room; JOIN enters one that "
         "exists. Everyone in the room sees and hears you."},
        {"AVATAR",
         "Choose your avatar's parts with < and >. CHOOSE PICTURE puts a picture from your "
         "gallery on your avatar's face."},
        {"VIEW",
         "On a phone with AR, tap a surface to place the room. Without AR, turn your phone to look "
         "around; on a computer, walk with the keys and look around with the mouse (KEYS)."},
        {"KEYS", ""},
    };
    BuildHelp(world, *canvas, help, pages, true);
    BuildDialog(world, *canvas);
}

}  // namespace vellumbra::scenes
