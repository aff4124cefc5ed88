/*
 * Builds the whack-a-pig station: a table with six holes, a decoy in each, two hammers, and the
 * two components that run the game. PlaceWhackStation hands the decoys, hammers and pig templates
 * to those components, whose Start methods read the lists, so the lists must be filled before
 * Start runs. Pigs are not built here in advance: the templates call MakePig for each pig that
 * appears, and a broken pig calls MakeSplat for its remains. The shared "Hammer" tag is what links
 * a hammer to the pigs it can break.
 */
#include "app/looks/TarvelTexturedUnlit.h"
#include "app/minigames/MiniGameManager.h"
#include "app/minigames/Station.h"
#include "app/minigames/Stations.h"
#include "app/minigames/Whack.h"
#include "app/shared_space/AffordanceStateProvider.h"
#include "app/shared_space/ClientNetworkTransform.h"
#include "app/shared_space/NetworkPhysicsInteractable.h"
#include "platform/core/Routine.h"
#include "platform/graphics/MeshRenderer.h"
#include "platform/netcode/NetworkObject.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"
#include "platform/xr/XRInteraction.h"

namespace XRMultiplayer::MiniGames {

namespace {

using engine::Color;
using engine::GameObject;
using engine::PrimitiveType;
using engine::Vector3;

constexpr float kTableTop = 1.0f;
const Color kPink{0.96f, 0.62f, 0.70f, 1};
const Color kBadPink{0.45f, 0.20f, 0.55f, 1};

// What is left of a broken pig: a flat splat that clears itself a moment later.
class Splat : public engine::Behaviour {
 protected:
  void Start() override { StartRoutine(Clear()); }

 private:
  engine::Routine Clear() {
    co_await engine::WaitSeconds(1.0);
    engine::Object::Destroy(&gameObject());
  }
};

// Serves as a pig's broken template: Breakable::Break moves the result to the pig's position and
// rotation but leaves the scale set here.
GameObject* MakeSplat(Color color) {
  GameObject* splat = engine::CreatePrimitive(PrimitiveType::Cylinder);
  splat->set_name("BrokenPig");
  splat->transform().set_localScale({0.22f, 0.01f, 0.22f});
  // The splat is only for show, so hammers must not knock against it.
  if (auto* c = splat->GetComponent<engine::Collider>()) c->set_enabled(false);
  if (auto* r = splat->GetComponent<engine::MeshRenderer>()) r->set_sharedMaterial(Tarvel::UI::TarvelTexturedUnlit::CreateColor(color));
  splat->AddComponent<Splat>();
  return splat;
}

// A pig: a pink head with ears and a snout that the hammers' heads break.
GameObject* MakePig(const std::string& name, Color color, int points) {
  GameObject* pig = engine::CreatePrimitive(PrimitiveType::Sphere);
  pig->set_name(name);
  pig->transform().set_localScale({0.18f, 0.18f, 0.18f});
  if (auto* r = pig->GetComponent<engine::MeshRenderer>()) r->set_sharedMaterial(Tarvel::UI::TarvelTexturedUnlit::CreateColor(color));
  auto* collider = pig->GetComponent<engine::Collider>();
  // As a trigger the pig reports touches without pushing the hammer back, and triggerEntered is
  // the event that Breakable listens to.
  collider->isTrigger = true;
  pig->AddComponent<engine::Rigidbody>()->isKinematic = true;  // a trigger meets a hammer only beside a body
  // Positions and sizes of the parts are in units of the pig's own scale: an ear at 0.32 sits 0.32
  // * 0.18, or about 0.058, from the middle.
  for (float x : {-0.32f, 0.32f})
    StationPart(PrimitiveType::Sphere, "Ear", *pig, {x, 0.45f, 0}, {0.3f, 0.3f, 0.12f}, {color.r * 0.8f, color.g * 0.7f, color.b * 0.75f, 1}, false);
  // Turned a quarter about x so that the cylinder's round end faces along z, on the side towards
  // the pad.
  StationPart(PrimitiveType::Cylinder, "Snout", *pig, {0, -0.05f, -0.48f}, {0.4f, 0.1f, 0.3f}, {color.r * 0.85f, color.g * 0.6f, color.b * 0.7f, 1}, false)
      ->transform()
      .set_localRotation(engine::Quaternion::Euler(90, 0, 0));
  auto* breakable = pig->AddComponent<Breakable>();
  breakable->pointValue = points;
  breakable->m_Collider = engine::Ref(collider);
  breakable->m_BreakTag = "Hammer";
  // The colour is captured by value because the template runs long after MakePig has returned.
  breakable->m_BrokenTemplate = [color] { return MakeSplat(color); };
  return pig;
}

GameObject* MakeHammer(const std::string& name, GameObject& parent, Vector3 position) {
  GameObject* hammer = StationPart(PrimitiveType::Cube, name, parent, position, {0.07f, 0.07f, 0.34f}, {0.45f, 0.30f, 0.18f, 1}, true);
  // Must equal the m_BreakTag given to the pigs, and must sit on this object because the handle
  // carries the collider that touches them.
  hammer->tag = "Hammer";
  // The head inherits the handle's scale: 2.2 * 0.07 makes it about 0.15 wide, and 0.35 * 0.34
  // about 0.12 long.
  GameObject* head =
      StationPart(PrimitiveType::Cube, "Head", *hammer, {0, 0, 0.42f}, {2.2f, 2.2f, 0.35f}, {0.55f, 0.56f, 0.6f, 1}, false);
  // The handle's box is the hammer's one collider: a returned hammer switches every collider
  // of it back on, and the head's would stand in the table.
  engine::Object::Destroy(head->GetComponent<engine::Collider>());
  hammer->AddComponent<engine::Rigidbody>()->mass = 0.6f;
  auto* grab = hammer->AddComponent<engine::xr::XRGrabInteractable>();
  grab->movementType = engine::xr::XRGrabInteractable::MovementType::VelocityTracking;
  hammer->AddComponent<XRInteractableAffordanceStateProvider>();
  // The key is built from the name, so each hammer needs a name of its own.
  hammer->AddComponent<engine::net::NetworkObject>()->sceneKey = "MiniGames/WhackAPig/" + name;
  hammer->AddComponent<ClientNetworkTransform>();
  hammer->AddComponent<NetworkPhysicsInteractable>();
  return hammer;
}

}  // namespace

// Left of the spawn, behind the climbing wall's station: a table of six holes ahead of the pad, with a hammer at each end.
void PlaceWhackStation() {
  Station s = BuildStation("WhackAPig", {-6.8f, 0, -2.0f}, -90);
  s.manager->m_InGameOffset = {1.2f, 0.5f, 1.6f};
  // The 10 and 15 in this text repeat the values passed to MakePig below, so change them together.
  SetStationHowTo(s, "<b>How to play</b>\n\nJoin, then step onto the green pad to get ready. The game starts when the count runs out.\n\n"
                     "Grip a hammer and hit the pigs as they pop up: a pink pig scores 10, a purple one costs 15.\n\n"
                     "The most points in 90 seconds win.");
  GameObject& area = *s.playArea;
  // Centred at half its height, so its upper face lies at kTableTop.
  StationPart(PrimitiveType::Cube, "Table", area, {0, kTableTop / 2, 2.0f}, {1.7f, kTableTop, 0.9f}, {0.36f, 0.52f, 0.30f, 1}, true);

  auto* game = s.root->AddComponent<MiniGame_Whack>();
  game->gameName = "Whack-a-Pig";
  game->set_currentGameType(MiniGameBase::GameType::Score);
  // Sits on the same object as MiniGame_Whack because each finds the other there with GetComponent
  // in its Start.
  auto* pigs = s.root->AddComponent<NetworkedWhackAPig>();

  int n = 0;
  // The build order sets the hole index that the owner sends, so it must be the same on every
  // peer. Hole4, at x -0.5 and z 2.2, has index 3.
  for (float z : {1.8f, 2.2f})
    for (float x : {-0.5f, 0.0f, 0.5f}) {
      ++n;
      StationPart(PrimitiveType::Cylinder, "HoleRim" + std::to_string(n), area, {x, kTableTop + 0.002f, z}, {0.24f, 0.004f, 0.24f},
                  {0.12f, 0.10f, 0.08f, 1}, false);
      // Each decoy gets a parent of its own because its routines write local heights. The hole
      // lies 0.2 above the table, so the decoy's -0.25, equal to m_HiddenHeight, rests it 0.05
      // below the table top, and a peak of -0.05 lifts it 0.15 above.
      GameObject* hole = GameObject::Create("Hole" + std::to_string(n));
      hole->transform().SetParent(&area.transform(), false);
      hole->transform().set_localPosition({x, kTableTop + 0.2f, z});
      GameObject* decoy = StationPart(PrimitiveType::Sphere, "Decoy", *hole, {0, -0.25f, 0}, {0.14f, 0.14f, 0.14f}, kPink, false);
      pigs->m_ProxyPigs.emplace_back(decoy);
    }
  pigs->m_PigTemplate = [] { return MakePig("Pig", kPink, 10); };
  pigs->m_BadPigTemplate = [] { return MakePig("BadPig", kBadPink, -15); };

  for (float x : {-0.7f, 0.7f}) {
    GameObject* hammer = MakeHammer(x < 0 ? "HammerLeft" : "HammerRight", area, {x, kTableTop + 0.08f, 1.85f});
    // Each hammer is registered twice: here to decide whose touch breaks a pig, and below so that
    // the game returns it to this spot when it is dropped.
    pigs->m_Hammers.emplace_back(hammer->GetComponent<NetworkPhysicsInteractable>());
    game->m_GameInteractables.emplace_back(hammer->GetComponent<engine::xr::XRGrabInteractable>());
  }
}

}  // namespace XRMultiplayer::MiniGames
