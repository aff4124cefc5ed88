// The walkable workplace and its layouts: templates, the server's props and stations with their
// limits, placement in front of the worker, the lobby it hides and restores, imported models.
#include "app/workplace/TarvelWalkableWorkplace.h"

#include <gmock/gmock.h>

#include "app/looks/TarvelReceptionLook.h"
#include "app/workplace/TarvelSiteAtmosphere.h"
#include "platform/graphics/Collider.h"
#include "platform/graphics/Graphics.h"
#include "platform/graphics/MeshRenderer.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"
#include "platform/xr/TeleportationArea.h"
#include "tests/app/workplace/WorkplaceFixture.h"

namespace Tarvel::XR {
namespace {

using engine::Color;
using engine::GameObject;
using engine::Vector3;
using Walkable = TarvelWalkableWorkplace;
using workplace_testing::WorkplaceTest;

// Uses EXPECT rather than ASSERT, so one call reports all three axes when they differ. The
// tolerance of 1e-4 absorbs the rounding left by rotations and parent transforms.
void ExpectNear(Vector3 actual, Vector3 expected, const char* what = "") {
  EXPECT_NEAR(actual.x, expected.x, 1e-4f) << what;
  EXPECT_NEAR(actual.y, expected.y, 1e-4f) << what;
  EXPECT_NEAR(actual.z, expected.z, 1e-4f) << what;
}

// Gives null both when no workplace is shown and when the piece is missing. A check that a piece
// is absent therefore only means something while a workplace is up.
GameObject* Child(const std::string& name) {
  engine::Transform* root = Walkable::ActiveRoot();
  if (!root) return nullptr;
  engine::Transform* t = root->Find(name);
  return t ? &t->gameObject() : nullptr;
}

std::string SignText(GameObject* board) {
  engine::Transform* text = board ? board->transform().Find("Text") : nullptr;
  return text ? text->gameObject().GetComponent<engine::ui::Text>()->text : "<none>";
}

// The object must exist and carry a MeshRenderer with a material, since nothing is checked here.
// The result is a reference, so read it before another Show replaces the workplace.
const engine::Material& MaterialOf(GameObject* go) { return *go->GetComponent<engine::MeshRenderer>()->sharedMaterial(); }

// Sets only the kind and the name, so every other field keeps its TqProp default. Several tests
// rely on this to see what the builder puts in place of an unset size, colour or name.
Net::TqProp Prop(std::string kind, std::string name = "") {
  Net::TqProp prop;
  prop.kind = std::move(kind);
  prop.name = std::move(name);
  return prop;
}

// Hits inside longer words count: "Broadway" contains "road" and "Examine" contains "mine". Order
// decides when several words fit: "plant kitchen" goes to the plant, and "Hospitality" must come
// out as the kitchen although it contains "hospital". Case and outer spaces don't matter, and a
// name that matches nothing falls back to the induction room.
TEST(WalkableNormalize, MapsFreeNamesToTemplatesBySubstringInRuleOrder) {
  const std::pair<const char*, const char*> cases[] = {
      {"Civil works", "trench_site"},    {"ROADWORKS", "trench_site"},     {"Broadway", "trench_site"},
      {"Mine safety", "plant_floor"},    {"Examine", "plant_floor"},       {"plant kitchen", "plant_floor"},
      {"Farm shop", "warehouse"},        {"Hospitality", "kitchen"},       {"Aged care clinic", "clinic_room"},
      {"  Health  ", "clinic_room"},     {"", "induction_room"},           {"office", "induction_room"},
  };
  for (const auto& [name, id] : cases) EXPECT_EQ(Walkable::Normalize(name), id) << name;
}

TEST_F(WorkplaceTest, TemplatesBuildTheirPiecesAndStations) {
  struct Case {
    const char* id;
    std::vector<const char*> pieces;
    std::size_t stations;
  };
  // The piece names are samples of each template, not its full content. The last number is the
  // exact station count, which the log line must repeat.
  const Case cases[] = {
      {"trench_site", {"Ground", "Road", "CentreLine", "Sea", "Cliff7", "FallC", "Barrier5", "Bucket", "Cone4", "RockfallBoard"}, 6},
      {"plant_floor", {"Slab", "ShedN", "ShedS2", "MachineL3", "MachineR0", "BayLine"}, 6},
      {"clinic_room", {"ClinicFloor", "ClinicN1", "ClinicN2", "Bed", "Corridor", "Store"}, 6},
      {"warehouse", {"WarehouseFloor", "Rack0_0", "Rack2_4", "PalletB", "Dock"}, 6},
      {"kitchen", {"KitchenFloor", "KitchenN", "PassL", "Range", "Cold"}, 5},
      {"induction_room", {"RoomFloor", "RoomAN1", "Table", "Board", "RoomBFloor", "RoomBN", "Bench"}, 6},
  };
  // Each Show replaces the workplace of the previous round, so the checks see one template at a
  // time. The null layout selects the built-in pieces.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    Walkable::Show(c.id, "Title", nullptr);
    for (const char* piece : c.pieces) EXPECT_NE(Child(piece), nullptr) << piece;
    EXPECT_EQ(Walkable::Stations().size(), c.stations);
    EXPECT_TRUE(Logged(std::string("[Tarvel Workplace] walkable ") + c.id + " built-in stations=" + std::to_string(c.stations)));
  }
  // Walls with a north door have two north pieces; those without have one.
  Walkable::Show("kitchen", "", nullptr);
  // The table above already found "KitchenN", so a missing "KitchenN1" shows that this wall was
  // built whole.
  EXPECT_EQ(Child("KitchenN1"), nullptr);
  // The board of the induction room is a box, not a canvas.
  Walkable::Show("induction_room", "", nullptr);
  EXPECT_EQ(Child("Board")->GetComponent<engine::ui::Canvas>(), nullptr);
}

TEST_F(WorkplaceTest, TrenchCliffsStandWhereTheTableSays) {
  Walkable::Show("trench_site", "Cliffs", nullptr);
  GameObject* cliff4 = Child("Cliff4");
  GameObject* cliff5 = Child("Cliff5");
  // The centre height of 3.1 is half the 6.2 height, which puts the foot of the rock at ground
  // level. Local values keep the check independent of where the camera stands.
  ExpectNear(cliff4->transform().localPosition(), {-5.85f, 3.1f, 18.4f}, "cliff 4");
  ExpectNear(cliff4->transform().localScale(), {2.4f, 6.2f, 3.2f}, "cliff 4 size");
  EXPECT_NEAR(cliff4->transform().localEulerAngles().y, 8, 1e-3);
  ExpectNear(cliff5->transform().localPosition(), {-6.3f, 1.9f, 22}, "cliff 5");
  // 354 degrees is the same turn as -6; the angle is read back in the range 0 to 360.
  EXPECT_NEAR(cliff5->transform().localEulerAngles().y, 354, 1e-3);
  // The trench is sunlit: its textured rock takes the sun and the cliff colour as tint.
  EXPECT_EQ(MaterialOf(cliff4).shader()->name(), "Tarvel/SunlitTexture");
  EXPECT_EQ(MaterialOf(cliff4).GetColor("_Color"), (Color{0.48f, 0.40f, 0.32f, 1}));
  EXPECT_EQ(SignText(Child("RockfallBoard")), "ROCKFALL\nbarrier check");
}

// The root takes x and z from the camera and drops the eye height, so (2, 1.6, 3) becomes (2, 0,
// 3). Only the horizontal part of the gaze turns it: the 30 degree pitch is ignored and the 90
// degree yaw makes +x the forward direction.
TEST_F(WorkplaceTest, ShowPlacesTheRootAtTheWorkersFeetFacingTheGaze) {
  engine::Camera* camera = engine::Camera::main();
  camera->transform().set_position({2, 1.6f, 3});
  camera->transform().set_rotation(engine::Quaternion::Euler(30, 90, 0));  // looking down and to +x
  Walkable::Show("plant_floor", "", nullptr);
  engine::Transform* root = Walkable::ActiveRoot();
  ASSERT_NE(root, nullptr);
  ExpectNear(root->position(), {2, 0, 3});
  ExpectNear(root->forward(), {1, 0, 0});
  // Stations follow the root: the first, 2 m ahead, lies 2 m along +x.
  ExpectNear(Walkable::Stations().front(), {4, 0, 3});

  // Looking straight down keeps +z.
  camera->transform().set_rotation(engine::Quaternion::Euler(90, 90, 0));
  // At a pitch of 90 the gaze has no horizontal part to take a heading from. The yaw of 90 is
  // still set on the camera but must not leak into the result.
  Walkable::Show("plant_floor", "", nullptr);
  ExpectNear(Walkable::ActiveRoot()->forward(), {0, 0, 1});
}

TEST_F(WorkplaceTest, TitleSignShowsTheTitleOrTheTemplateId) {
  Walkable::Show("office", "", nullptr);
  GameObject* sign = Child("TQ_WorkplaceTitle");
  ASSERT_NE(sign, nullptr);
  // An empty title falls back to the normalized id, not to the name passed in, so "office" reads
  // "induction_room".
  EXPECT_EQ(SignText(sign), "induction_room");
  ExpectNear(sign->transform().localPosition(), {0, 2.2f, 2.4f});
  EXPECT_EQ(sign->GetComponent<engine::ui::RectTransform>()->sizeDelta, (engine::Vector2{900, 180}));
  const auto* text = sign->transform().Find("Text")->gameObject().GetComponent<engine::ui::Text>();
  EXPECT_EQ(text->fontSize, 42);
  // The words must not catch pointer rays meant for what lies behind the sign.
  EXPECT_FALSE(text->raycastTarget);
  Walkable::Show("office", "Induction", nullptr);
  EXPECT_EQ(SignText(Child("TQ_WorkplaceTitle")), "Induction");
}

TEST_F(WorkplaceTest, ServerLayoutKeepsToItsLimits) {
  Net::TqWorkplace layout;
  // Unnamed props are called by their kind plus their place in the list, counted from 1. With 300
  // sent, "box240" is the last one built and "box241" must not exist.
  for (int i = 0; i < 300; ++i) layout.props.push_back(Prop("box"));
  for (int i = 0; i < 30; ++i) layout.stations.push_back({static_cast<float>(i), 0, 1});
  Walkable::Show("warehouse", "Listed", &layout);
  EXPECT_NE(Child("box240"), nullptr);
  EXPECT_EQ(Child("box241"), nullptr);
  EXPECT_EQ(Child("WarehouseFloor"), nullptr);  // the props replace the template
  EXPECT_EQ(Walkable::Stations().size(), 24u);
  // The log gives the 300 props as received, not the 240 built, but the 24 stations as kept from
  // the 30 sent.
  EXPECT_TRUE(Logged("[Tarvel Workplace] walkable warehouse server-props=300 stations=24"));

  layout.props.resize(1);
  // With props but no stations the layout still gets one station, 2 m ahead of the root. The world
  // position is turned back into root space, so the check holds for any camera pose.
  layout.stations.clear();
  Walkable::Show("warehouse", "Listed", &layout);
  ASSERT_EQ(Walkable::Stations().size(), 1u);
  ExpectNear(Walkable::ActiveRoot()->InverseTransformPoint(Walkable::Stations()[0]), {0, 0, 2});
}

TEST_F(WorkplaceTest, PropsTakeTheirNamesColoursSizesAndKinds) {
  Net::TqWorkplace layout;
  // The kind is matched without regard to case. The name loses its outer spaces and both kinds of
  // slash become spaces, giving "a b c".
  layout.props.push_back(Prop("BOX", "  a/b\\c  "));
  // Colour channels are clamped to 0 to 1, so 2 becomes 1, -1 becomes 0, and 0.5 passes through.
  layout.props.back().r = 2;
  layout.props.back().g = -1;
  layout.props.back().b = 0.5f;
  // Names are cut to 48 characters, so the lookup below uses 48 of the 60.
  layout.props.push_back(Prop("box", std::string(60, 'x')));
  // The padded kind is trimmed before it is used, both to choose the shape and to form the name.
  // As the third prop it becomes "cylinder3", and its unset size comes out as 0.3 on each axis.
  layout.props.push_back(Prop(" cylinder "));  // colour (0, 0, 0): light grey
  layout.props.back().yaw = 90;
  layout.props.push_back(Prop("sign", "Notice"));
  layout.props.back().text = "Hard hats";
  // A width of 5 is too small for a sign and is replaced by 700, while the height of 300 is kept.
  layout.props.back().sx = 5;
  layout.props.back().sy = 300;
  layout.props.push_back(Prop("sign", "Blank"));  // no words: nothing is placed
  layout.props.push_back(Prop("floor", "Yard"));
  // Sizes that are too small give way to a fallback that depends on the kind: 0.04 on a floor
  // becomes 4, and 0.005 on the box below becomes 1. Each axis is judged alone, so the box keeps
  // its width of 2.
  layout.props.back().sx = 0.04f;
  layout.props.push_back(Prop("box", "Sized"));
  layout.props.back().sx = 2;
  layout.props.back().sz = 0.005f;
  Walkable::Show("", "Props", &layout);

  EXPECT_EQ(MaterialOf(Child("a b c")).GetColor("_Color"), (Color{1, 0, 0.5f, 1}));
  EXPECT_NE(Child(std::string(48, 'x')), nullptr);
  GameObject* cyl = Child("cylinder3");
  ASSERT_NE(cyl, nullptr);
  EXPECT_EQ(MaterialOf(cyl).GetColor("_Color"), (Color{0.7f, 0.7f, 0.7f, 1}));
  ExpectNear(cyl->transform().localScale(), {0.3f, 0.3f, 0.3f});
  EXPECT_NEAR(cyl->transform().localEulerAngles().y, 90, 1e-3);
  EXPECT_EQ(Child("Notice")->GetComponent<engine::ui::RectTransform>()->sizeDelta, (engine::Vector2{700, 300}));
  EXPECT_EQ(SignText(Child("Notice")), "Hard hats");
  EXPECT_EQ(Child("Blank"), nullptr);
  ExpectNear(Child("Yard")->transform().localScale(), {4, 1, 4});
  EXPECT_NE(Child("Yard")->GetComponent<engine::xr::TeleportationArea>(), nullptr);
  ExpectNear(Child("Sized")->transform().localScale(), {2, 1, 1});
}

TEST_F(WorkplaceTest, ACoastalLayoutTintsItsTexturesAndOthersShowThemPlain) {
  Net::TqWorkplace layout;
  Net::TqProp wall = Prop("box", "Wall");
  // The texture name is accepted with outer spaces and a capital. Only tile_u is set, so the scale
  // comes out as (3, 1).
  wall.tex = " Concrete ";
  wall.r = 0.2f;
  wall.g = 0.4f;
  wall.b = 0.6f;
  wall.tile_u = 3;
  layout.props = {wall};
  Walkable::Show("", "Inland", &layout);
  const engine::Material& plain = MaterialOf(Child("Wall"));
  EXPECT_NE(plain.shader()->name(), "Tarvel/SunlitTexture");
  // The prop's own colour is ignored here: white leaves the texture as it is.
  EXPECT_EQ(plain.GetColor("_Color"), Color::white());
  ASSERT_NE(plain.GetTexture("_MainTex"), nullptr);
  EXPECT_EQ(plain.GetTextureScale("_MainTex"), (engine::Vector2{3, 1}));

  // Only the atmosphere changes between the two builds, so the different shader and tint can come
  // from nothing else. Its case doesn't matter.
  layout.atmosphere = "COASTAL";
  Walkable::Show("", "Coast", &layout);
  const engine::Material& sunlit = MaterialOf(Child("Wall"));
  EXPECT_EQ(sunlit.shader()->name(), "Tarvel/SunlitTexture");
  EXPECT_EQ(sunlit.GetColor("_Color"), (Color{0.2f, 0.4f, 0.6f, 1}));
  // After the build nothing more is sunlit.
  Walkable::Show("plant_floor", "", nullptr);
  // The slab is built straight after the coastal layout and would show it if the sunlit choice
  // carried over to the next build.
  EXPECT_NE(MaterialOf(Child("Slab")).shader()->name(), "Tarvel/SunlitTexture");
}

TEST_F(WorkplaceTest, OutdoorLayoutsBeginTheSiteAndIndoorOnesTheOpenSky) {
  // An empty prop list leaves the template, and a road template is the trench site at 10.5.
  Net::TqWorkplace empty;
  // The layout's template wins over the "kitchen" passed to Show, which is why the trench's "Road"
  // is expected.
  empty.template_ = "Roadworks";
  Walkable::Show("kitchen", "Road", &empty);
  EXPECT_NE(Child("Road"), nullptr);
  EXPECT_EQ(TarvelSiteAtmosphere::ShiftHour(), 10.5f);
  EXPECT_NE(Child("TQ_Npc_Barrier crew"), nullptr);
  EXPECT_NE(Child("TQ_Npc_Plant operator"), nullptr);
  EXPECT_TRUE(engine::Graphics::Current().renderSettings.fog);

  // A coastal server layout with a crew prop of its own gets no default crew, and its hour.
  Net::TqWorkplace coast;
  coast.atmosphere = "coastal";
  coast.hour = 15;
  coast.props = {Prop("Crew", "Lookout")};
  // The figure is named after the trimmed text, not the prop's name, so "TQ_Npc_Spotter" exists
  // and "Lookout" plays no part.
  coast.props[0].text = "  Spotter ";
  Walkable::Show("", "Coast", &coast);
  EXPECT_EQ(TarvelSiteAtmosphere::ShiftHour(), 15.0f);
  EXPECT_NE(Child("TQ_Npc_Spotter"), nullptr);
  EXPECT_EQ(Child("TQ_Npc_Barrier crew"), nullptr);

  // Going indoors right after the coast shows that fog, sky and site sound are all undone by Show
  // itself, without a Dismiss between.
  Walkable::Show("clinic", "", nullptr);
  EXPECT_FALSE(engine::Graphics::Current().renderSettings.fog);
  EXPECT_EQ(engine::Graphics::Current().renderSettings.skybox, UI::TarvelReceptionLook::OpenSkyMaterial());
  EXPECT_EQ(TarvelSiteAtmosphere::SoundRoot(), nullptr);
}

TEST_F(WorkplaceTest, LobbyIsHiddenOnceAndRestoredByOneDismiss) {
  // Both pointers are taken before anything is hidden, because Find no longer returns an object
  // once it is inactive.
  GameObject* rail = Find("RailN");
  GameObject* table = Find("TQ_LobbyTable");
  table->SetActive(false);  // already inactive: never touched
  Walkable::Show("kitchen", "", nullptr);
  for (const char* name : {"TQ_WorkplaceFloor", "RailN", "Environment", "NetworkInteractables", "Pad_Worker", "Pad_Mentor",
                           "TQ_GrabCube_1"})
    EXPECT_EQ(Find(name), nullptr) << name;
  const std::size_t hidden = Walkable::Hidden().size();
  EXPECT_EQ(hidden, 13u);  // ten by name (not the inactive table), two pads, one grab cube

  // A second Show hides nothing more, even what came back meanwhile.
  rail->SetActive(true);
  Walkable::Show("plant_floor", "", nullptr);
  EXPECT_TRUE(rail->activeSelf());
  EXPECT_EQ(Walkable::Hidden().size(), hidden);
  // Hidden again so that finding "RailN" after Dismiss proves the restore and not the line above.
  rail->SetActive(false);

  Walkable::Dismiss();
  for (const char* name : {"TQ_WorkplaceFloor", "RailN", "Environment", "NetworkInteractables", "Pad_Worker", "TQ_GrabCube_1"})
    EXPECT_NE(Find(name), nullptr) << name;
  // The table was inactive before the first Show, so it never entered the hidden list and Dismiss
  // must leave it off.
  EXPECT_FALSE(table->activeSelf());
  EXPECT_TRUE(Walkable::Hidden().empty());
  EXPECT_EQ(Walkable::ActiveRoot(), nullptr);
  EXPECT_TRUE(Walkable::Stations().empty());
  // Destruction takes effect only as the frame passes, so the root can't be looked up as gone
  // before this.
  Frames(1);
  EXPECT_EQ(Find(Walkable::RootName), nullptr);
}

TEST_F(WorkplaceTest, ToySweepHidesLaterToysButNotTheWorkplacesOwnObjects) {
  Net::TqWorkplace layout;
  layout.props = {Prop("box", "Pyramid")};
  Walkable::Show("", "Toys", &layout);
  // These objects appear after Show has done its own hiding, so only the explicit sweep can catch
  // them. The card has "Pyramid" inside its name and must survive, as must the workplace's own
  // prop called exactly "Pyramid".
  GameObject* toy = GameObject::Create("Pyramid (Clone)");
  GameObject* card = GameObject::Create("TQ_Task_Pyramid-check");
  GameObject* cube = GameObject::Create("FlatCube 2");
  Walkable::HideLobbyToys();
  EXPECT_FALSE(toy->activeSelf());
  EXPECT_FALSE(cube->activeSelf());
  EXPECT_TRUE(card->activeSelf());
  EXPECT_TRUE(Child("Pyramid")->activeSelf());
  Walkable::HideLobbyToys();  // listed once however often it sweeps
  const auto hidden = Walkable::Hidden();
  EXPECT_EQ(std::count(hidden.begin(), hidden.end(), toy), 1);
  // Objects caught by a later sweep join the same hidden list, so the one Dismiss brings them back
  // too.
  Walkable::Dismiss();
  EXPECT_TRUE(toy->activeSelf());
  EXPECT_TRUE(cube->activeSelf());
}

TEST_F(WorkplaceTest, WalkSurfaceIsAnInvisibleTeleportFloorWithoutStations) {
  Walkable::Show("kitchen", "", nullptr);
  // Replaces the kitchen that is already up. Without a title the log falls back to the word
  // "workplace".
  Walkable::ShowWalkSurface(std::nullopt);
  EXPECT_TRUE(Logged("[Tarvel Workplace] walk surface for workplace"));
  EXPECT_TRUE(Walkable::Stations().empty());
  GameObject* floor = Child("TQ_WalkFloor");
  ASSERT_NE(floor, nullptr);
  // The floor is the only child, so neither kitchen pieces nor a title sign remain under the
  // active root.
  EXPECT_EQ(Walkable::ActiveRoot()->childCount(), 1u);
  // Only the drawing is switched off; the collider stays so that a teleport ray has something to
  // hit.
  EXPECT_FALSE(floor->GetComponent<engine::MeshRenderer>()->enabled());
  ExpectNear(floor->transform().localScale(), {12, 1, 12});
  EXPECT_EQ(floor->GetComponent<engine::xr::TeleportationArea>()->interactionLayers, 1u << 31);
  EXPECT_NE(floor->GetComponent<engine::Collider>(), nullptr);
  EXPECT_EQ(Find("RailN"), nullptr);
}

TEST_F(WorkplaceTest, ImportedMarkersBecomeStationsInNumberOrder) {
  Walkable::ShowWalkSurface(std::string("Model"));
  GameObject* model = GameObject::Create("TQ_ImportedWorkplace");
  model->transform().set_position({50, 0, 50});  // its world pose is not kept
  // Parents without keeping the world pose and then sets the local position, so the numbers passed
  // in are offsets from the parent.
  const auto marker = [&](const std::string& name, Vector3 at, GameObject* parent) {
    GameObject* go = GameObject::Create(name);
    go->transform().SetParent(&parent->transform(), false);
    go->transform().set_localPosition(at);
    return go;
  };
  // The group's offset has to be added to its marker's own: (0, 0, 10) plus (2, 0, 0) gives the
  // expected (2, 0, 10).
  GameObject* group = marker("Group", {0, 0, 10}, model);
  marker("TQ_Station_10", {1, 0, 0}, model);
  marker("TQ_Station_word", {3, 0, 0}, model);
  marker("TQ_Station_ 2 ", {2, 0, 0}, group)->SetActive(false);  // inactive ones count too
  marker("TQ_Station_+-4", {4, 0, 0}, model);
  // Stations are sorted by number, not as text, so 2 comes before 10. A suffix that is not a plain
  // number gets 1000 plus the markers found before it: "word" becomes 1002 and "+-4" becomes 1003,
  // which puts both last in the order they were found.
  Walkable::AttachImported(model);
  EXPECT_EQ(model->transform().parent(), Walkable::ActiveRoot());
  const auto stations = Walkable::Stations();
  ASSERT_EQ(stations.size(), 4u);
  ExpectNear(stations[0], {2, 0, 10}, "2");
  ExpectNear(stations[1], {1, 0, 0}, "10");
  ExpectNear(stations[2], {3, 0, 0}, "word: 1000 + 2 found before");
  ExpectNear(stations[3], {4, 0, 0}, "+-4: 1000 + 3 found before");

  // A model without markers leaves the stations as they were.
  Walkable::AttachImported(GameObject::Create("TQ_ImportedWorkplace"));
  EXPECT_EQ(Walkable::Stations().size(), 4u);
}

TEST_F(WorkplaceTest, KeepFloorOnlyAndPreferPhotographHideWhatTheySay) {
  Walkable::Show("trench_site", "Site", nullptr);
  // Ordinary pieces lose both their picture and their collider, so they neither cover the
  // photograph nor block the worker. Teleport areas keep the collider, and the title stays up.
  Walkable::PreferPhotograph();
  EXPECT_FALSE(Child("Road")->GetComponent<engine::MeshRenderer>()->enabled());
  EXPECT_FALSE(Child("Road")->GetComponent<engine::Collider>()->enabled());
  EXPECT_TRUE(Child("Ground")->GetComponent<engine::Collider>()->enabled());  // a teleport area
  EXPECT_TRUE(Child("TQ_WorkplaceTitle")->activeSelf());

  // Applied on top of PreferPhotograph, it goes further and switches off the signs as well, yet
  // the ground must still accept teleports.
  Walkable::KeepFloorOnly();
  EXPECT_FALSE(Child("TQ_WorkplaceTitle")->activeSelf());
  EXPECT_FALSE(Child("RockfallBoard")->activeSelf());
  EXPECT_FALSE(Child("Ground")->GetComponent<engine::MeshRenderer>()->enabled());
  EXPECT_TRUE(Child("Ground")->GetComponent<engine::Collider>()->enabled());
}

TEST_F(WorkplaceTest, DismissRemovesADeactivatedRootAndAlwaysEndsTheSite) {
  Walkable::Show("trench_site", "", nullptr);
  engine::Transform* root = Walkable::ActiveRoot();
  // The Ref turns false once its object is destroyed, which the raw root pointer could not show.
  engine::Ref<GameObject> rootRef(&root->gameObject());
  root->gameObject().SetActive(false);  // no longer found by name
  Walkable::Dismiss();
  Frames(1);
  EXPECT_FALSE(rootRef);
  // The ambient level is a global shader value that outlives the root, so Dismiss has to set it
  // back to 1.
  EXPECT_EQ(engine::Graphics::Current().globals.GetGlobalFloat("_TQAmbient"), 1);

  // Without any workplace, Dismiss still ends the site and puts the open sky back.
  engine::Graphics::Current().renderSettings.skybox = nullptr;
  Walkable::Dismiss();
  EXPECT_EQ(engine::Graphics::Current().renderSettings.skybox, UI::TarvelReceptionLook::OpenSkyMaterial());
  EXPECT_TRUE(Walkable::Stations().empty());
}

}  // namespace
}  // namespace Tarvel::XR
