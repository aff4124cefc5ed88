// The two updaters' banners: found by object name or built on first use; each message replaces
// the text. They belong to the scene and go with it.
#include <exception>
#include <string>

#include "app/update/TarvelUpdateFollow.h"
#include "app/update/TarvelVrUpdater.h"
#include "app/update/TarvelWorkplaceUpdater.h"
#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/core/Transform.h"
#include "platform/graphics/Camera.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"

namespace Tarvel::Update {
namespace {

// Drops the height and keeps the heading: (0.6, -0.5, 0.8) becomes (0.6, 0, 0.8). Rotations built
// from it stay upright.
engine::Vector3 Flat(engine::Vector3 v) { return {v.x, 0, v.z}; }

engine::GameObject* Child(engine::GameObject& parent, const std::string& name) {
  engine::GameObject* child = engine::GameObject::Create(name);
  child->transform().SetParent(&parent.transform(), false);
  return child;
}

// Builds the headset banner, which floats in the world and follows the gaze through
// TarvelUpdateFollow. ShowUpdateBanner finds it again by its object name and its text by type, so
// both must stay as they are here.
engine::GameObject* BuildWorldBanner() {
  engine::GameObject* banner = engine::GameObject::Create("TQ_UpdateBanner");
  auto* canvas = banner->AddComponent<engine::ui::Canvas>();
  canvas->renderMode = engine::ui::RenderMode::WorldSpace;
  canvas->sortingOrder = 200;
  banner->AddComponent<TarvelUpdateFollow>();
  banner->transform().set_localScale(engine::Vector3::one() * 0.0014f);  // 1200 x 220 units: 1.68 m x 0.308 m

  auto* background = Child(*banner, "Bg")->AddComponent<engine::ui::Image>();
  background->color = {0.05f, 0.12f, 0.10f, 0.94f};

  auto* text = Child(*banner, "Text")->AddComponent<engine::ui::Text>();
  text->font = "LegacyRuntime.ttf";
  text->fontSize = 36;
  text->alignment = engine::ui::TextAnchor::MiddleCenter;
  text->color = {0.95f, 0.86f, 0.5f, 1};

  // A first pose, 1.6 m ahead and 0.35 m higher, until the follow component moves it to 1.35 m.
  // Without a main camera this pose is skipped.
  if (engine::Camera* camera = engine::Camera::main()) {
    engine::Transform& head = camera->transform();
    banner->transform().set_position(head.position() + head.forward() * 1.6f + engine::Vector3::up() * 0.35f);
    banner->transform().set_rotation(engine::Quaternion::LookRotation(Flat(head.forward()), engine::Vector3::up()));
  }
  return banner;
}

// A screen overlay needs no camera, so this one gets neither a pose nor a follow component.
engine::GameObject* BuildScreenBanner() {
  engine::GameObject* banner = engine::GameObject::Create("TQ_WorkplaceUpdateBanner");
  auto* canvas = banner->AddComponent<engine::ui::Canvas>();
  canvas->renderMode = engine::ui::RenderMode::ScreenSpaceOverlay;
  canvas->sortingOrder = 80;
  // Anchored over (0.08, 0.78)..(0.92, 0.96) of an 800 x 400 reference screen.
  auto* text = Child(*banner, "Text")->AddComponent<engine::ui::Text>();
  text->font = "LegacyRuntime.ttf";
  text->fontSize = 18;
  text->color = engine::Color::white();
  text->alignment = engine::ui::TextAnchor::MiddleCenter;
  return banner;
}

}  // namespace

// The first message builds the banner and later ones reuse it. A standard exception costs only a
// warning, so a banner problem does not stop the update.
void TarvelVrUpdater::ShowUpdateBanner(const std::string& message) {
  try {
    engine::GameObject* banner = engine::GameObject::Find("TQ_UpdateBanner");
    if (!banner) banner = BuildWorldBanner();
    // The text is replaced before the banner is switched on, so a hidden banner does not reappear
    // with its old message.
    if (auto* text = banner->GetComponentInChildren<engine::ui::Text>(true)) text->text = message;
    banner->SetActive(true);
  } catch (const std::exception& e) {
    engine::Debug::LogWarning(std::string("[Tarvel Update] banner: ") + e.what());
  }
}

void TarvelWorkplaceUpdater::ShowBanner(const std::string& message) {
  try {
    engine::GameObject* banner = engine::GameObject::Find("TQ_WorkplaceUpdateBanner");
    if (!banner) banner = BuildScreenBanner();
    // Only the text changes here; an existing banner's active state is left as it was.
    if (auto* text = banner->GetComponentInChildren<engine::ui::Text>(true)) text->text = message;
  } catch (const std::exception& e) {
    engine::Debug::LogWarning(std::string("[Tarvel Workplace Update] banner: ") + e.what());
  }
}

void TarvelUpdateFollow::LateUpdate() {
  engine::Camera* camera = engine::Camera::main();
  // Without a camera the banner keeps its last pose.
  if (!camera) return;
  engine::Transform& head = camera->transform();
  transform().set_position(head.position() + head.forward() * 1.35f);
  // Points from the head to the banner with the height removed, so the banner turns about the
  // vertical axis only.
  engine::Vector3 away = Flat(transform().position() - head.position());
  // Looking almost straight up or down leaves no usable heading, so the last rotation is kept. The
  // limit is a squared length: 0.0001 means 0.01 m, whereas a gaze 60 degrees down still leaves
  // 0.675 m.
  if (away.sqrMagnitude() < 0.0001f) return;
  transform().set_rotation(engine::Quaternion::LookRotation(away, engine::Vector3::up()));
}

}  // namespace Tarvel::Update
