/*
 * Builds the panel and the table controls and wires each control's change event to a text that
 * shows its value. MakeRow lays out a panel row, and PlaceRoomControls fills the rows in turn:
 * visuals, control component, starting text, listener, then the network object and its networked
 * component. Starting texts are written by hand because the start values are set without raising
 * the event. The listeners hold Refs and test them, so an event that comes after a text is gone
 * does nothing.
 */
#include "app/shared_space/SceneKit.h"
#include "app/shared_space/RoomControls.h"

#include <memory>
#include <string>

#include "app/looks/TarvelTexturedUnlit.h"
#include "app/shared_space/NetworkedControls.h"
#include "platform/text/Format.h"
#include "platform/graphics/MeshRenderer.h"
#include "platform/graphics/Primitive.h"
#include "platform/netcode/NetworkObject.h"
#include "platform/physics/Collider.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/GraphicRaycaster.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"
#include "platform/xr/XRControls.h"
#include "platform/xr/XRRig.h"

namespace XRMultiplayer {

namespace {

using namespace SceneKit;

using engine::Color;
using engine::GameObject;
using engine::Ref;
using engine::Vector2;
using engine::Vector3;
using engine::ui::Text;

constexpr Color kPanel{0.10f, 0.12f, 0.15f, 0.92f};
constexpr Color kControl{0.22f, 0.42f, 0.62f, 1};
constexpr Color kTrack{0.28f, 0.30f, 0.34f, 1};

engine::ui::Image* Fill(GameObject& go, Color color) {
  auto* image = go.AddComponent<engine::ui::Image>();
  image->color = color;
  return image;
}

// Each control is an object of its own on the network, shared by its key.

// One row of the panel: a caption on the left, the control in the middle, its readout right.
struct Row {
  GameObject* control;
  Text* readout;
};
Row MakeRow(GameObject& panel, const std::string& name, const std::string& caption, int index) {
  // Rows are 0.15 high and start 0.19 apart, as fractions of the panel: row 0 spans 0.67 to 0.82
  // and row 3 spans 0.10 to 0.25, just above the small readouts that end at 0.09. An index of 4
  // would run from -0.09 to 0.06, over those readouts and off the panel.
  const float top = 0.82f - 0.19f * static_cast<float>(index);
  const float bottom = top - 0.15f;
  Label(*Rect(panel, name + "Caption", {0.04f, bottom}, {0.28f, top}), caption, 26, engine::ui::TextAnchor::MiddleLeft);
  // The bare name goes to the control itself: Networked builds the network key from it, and
  // PlaceZones finds the Toggle and Slider rows by it. Renaming a row changes both.
  GameObject* control = Rect(panel, name, {0.30f, bottom}, {0.66f, top});
  Text* readout = Label(*Rect(panel, name + "Readout", {0.69f, bottom}, {0.97f, top}), "", 26,
                        engine::ui::TextAnchor::MiddleLeft);
  return {control, readout};
}

}  // namespace

void PlaceRoomControls(GameObject& room, float tableTop) {
  GameObject* panel = GameObject::Create("ControlPanel");
  panel->transform().SetParent(&room.transform(), false);
  panel->transform().set_localPosition({0, tableTop + 0.72f, 0.36f});
  auto* canvas = panel->AddComponent<engine::ui::Canvas>();
  canvas->renderMode = engine::ui::RenderMode::WorldSpace;
  // A world-space canvas uses this camera to work out what a pointer hits; with no rig in the
  // scene it stays unset.
  if (auto* origin = engine::xr::XROrigin::Find()) canvas->worldCamera = origin->Camera;
  panel->AddComponent<engine::ui::CanvasScaler>();
  panel->AddComponent<engine::ui::TrackedDeviceGraphicRaycaster>();
  // 800 by 500 canvas units at a scale of 0.001 make a panel 0.8 by 0.5 in the room's units. The
  // rect comes with the Canvas, so the Canvas has to be added first.
  panel->GetComponent<engine::ui::RectTransform>()->sizeDelta = {800, 500};
  panel->transform().set_localScale(Vector3::one() * 0.001f);
  Fill(*Rect(*panel, "Bg", {0, 0}, {1, 1}), kPanel)->raycastTarget = false;
  Label(*Rect(*panel, "Title", {0.04f, 0.86f}, {0.96f, 0.98f}), "Shared controls", 32, engine::ui::TextAnchor::MiddleCenter)
      ->fontStyle = engine::ui::FontStyle::Bold;

  // The scene's reactions: each control's readout, run on every peer by its change event.
  {
    Row row = MakeRow(*panel, "Button", "Bell", 0);
    Fill(*row.control, kControl);
    auto* button = row.control->AddComponent<engine::ui::Button>();
    Label(*Rect(*row.control, "Label", {0, 0}, {1, 1}), "Ring", 26, engine::ui::TextAnchor::MiddleCenter);
    // Held by shared pointer so that copies of the listener count together. The number itself
    // isn't sent anywhere: a peer counts the clicks its own event raises.
    auto rings = std::make_shared<int>(0);
    row.readout->text = "Rings: 0";
    button->onClick.AddPersistentListener([rings, readout = Ref(row.readout)] {
      if (Text* t = readout.get()) t->text = "Rings: " + std::to_string(++*rings);
    });
    Networked(*row.control);
    row.control->AddComponent<NetworkedButton>();
  }
  {
    Row row = MakeRow(*panel, "Dropdown", "Colour", 1);
    Fill(*row.control, kControl);
    auto* dropdown = row.control->AddComponent<engine::ui::Dropdown>();
    dropdown->captionText = Ref(Label(*Rect(*row.control, "Caption", {0.05f, 0}, {0.95f, 1}), "", 26,
                                      engine::ui::TextAnchor::MiddleLeft));
    dropdown->AddOptions({"Red", "Green", "Blue"});
    // Needs the caption and the options set above, as it writes the current option, Red at index
    // 0, into the caption. The row's readout is a separate text and is set on its own.
    dropdown->RefreshShownValue();
    row.readout->text = "Red";
    dropdown->onValueChanged.AddPersistentListener([readout = Ref(row.readout), d = Ref(dropdown)](int v) {
      if (Text* t = readout.get(); t && d) t->text = d->options[static_cast<std::size_t>(v)].text;
    });
    Networked(*row.control);
    row.control->AddComponent<NetworkedDropdown>();
  }
  {
    Row row = MakeRow(*panel, "Slider", "Lift", 2);
    Fill(*row.control, kTrack);
    // Starts with no width; the slider widens it through fillRect as the value rises. It takes no
    // rays, so a press reaches the track behind it.
    GameObject* fill = Rect(*row.control, "Fill", {0, 0}, {0, 1});
    Fill(*fill, kControl)->raycastTarget = false;
    auto* slider = row.control->AddComponent<engine::ui::Slider>();
    slider->fillRect = Ref(fill->GetComponent<engine::ui::RectTransform>());
    slider->SetValueWithoutNotify(0);
    row.readout->text = "0.00";
    slider->onValueChanged.AddPersistentListener([readout = Ref(row.readout)](float v) {
      if (Text* t = readout.get()) t->text = engine::fmt::Format("{0:F2}", v);
    });
    Networked(*row.control);
    row.control->AddComponent<NetworkedSlider>();
  }
  {
    Row row = MakeRow(*panel, "Toggle", "Zone", 3);
    Fill(*row.control, {1, 1, 1, 0.06f});  // the whole row takes the press, not only the box
    GameObject* box = Rect(*row.control, "Box", {0, 0.1f}, {0.2f, 0.9f});
    Fill(*box, kTrack);
    GameObject* check = Rect(*box, "Checkmark", {0.2f, 0.2f}, {0.8f, 0.8f});
    auto* mark = Fill(*check, {0.95f, 0.85f, 0.3f, 1});
    mark->raycastTarget = false;
    auto* toggle = row.control->AddComponent<engine::ui::Toggle>();
    // The box is what gets tinted on hover and press, while the mark below is shown or hidden with
    // the toggle's state.
    toggle->targetGraphic = Ref<engine::ui::Graphic>(box->GetComponent<engine::ui::Image>());
    toggle->graphic = Ref<engine::ui::Graphic>(mark);
    toggle->SetIsOnWithoutNotify(false);
    row.readout->text = "Off";
    toggle->onValueChanged.AddPersistentListener([readout = Ref(row.readout)](bool on) {
      if (Text* t = readout.get()) t->text = on ? "On" : "Off";
    });
    Networked(*row.control);
    row.control->AddComponent<NetworkedToggle>();
  }

  // The knob and the lever stand on the table's front edge; their readouts are on the panel's last row.
  Text* knobReadout = Label(*Rect(*panel, "KnobReadout", {0.04f, 0.02f}, {0.24f, 0.09f}), "Knob 0.00", 22,
                            engine::ui::TextAnchor::MiddleLeft);
  Text* leverReadout = Label(*Rect(*panel, "LeverReadout", {0.25f, 0.02f}, {0.44f, 0.09f}), "Lever off", 22,
                             engine::ui::TextAnchor::MiddleLeft);
  // The floor square's news (the zones fill it in).
  Label(*Rect(*panel, "ZoneReadout", {0.45f, 0.02f}, {0.98f, 0.09f}), "", 22, engine::ui::TextAnchor::MiddleLeft);
  GameObject* knob = Shape(engine::PrimitiveType::Cylinder, "Knob", room, {0.25f, tableTop + 0.03f, -0.2f},
                           {0.08f, 0.03f, 0.08f}, {0.75f, 0.75f, 0.78f, 1}, true);
  // Measured in the knob's scaled space: 1.1 up is 0.033 above the knob's centre and 0.3 forward
  // is 0.024. The listener below uses the same offset, so change both together.
  GameObject* pointer = Shape(engine::PrimitiveType::Cube, "Pointer", *knob, {0, 1.1f, 0.3f}, {0.2f, 0.4f, 0.6f},
                              {0.9f, 0.3f, 0.2f, 1});
  auto* xrKnob = knob->AddComponent<engine::xr::XRKnob>();
  (void)xrKnob;
  xrKnob->onValueChange.AddPersistentListener([readout = Ref(knobReadout), p = Ref(&pointer->transform()),
                                                k = Ref(xrKnob)](float v) {
    if (Text* t = readout.get()) t->text = engine::fmt::Format("Knob {0:F2}", v);
    if (engine::Transform* t = p.get(); t && k) {
      // Maps v from 0..1 onto the knob's range; with limits of -90 and 90, 0.75 gives 45 degrees.
      // The offset is then turned about the upright axis, so the pointer circles over the knob at
      // a constant height.
      const float angle = k->minAngle + (k->maxAngle - k->minAngle) * v;
      t->set_localPosition(engine::Quaternion::AngleAxis(angle, Vector3::up()) * Vector3{0, 1.1f, 0.3f});
    }
  });
  Networked(*knob);
  knob->AddComponent<NetworkXRKnob>();

  GameObject* lever = Shape(engine::PrimitiveType::Cube, "Lever", room, {0.5f, tableTop + 0.02f, -0.2f},
                            {0.06f, 0.04f, 0.1f}, {0.35f, 0.35f, 0.38f, 1}, true);
  // XRLever turns this empty object at the lever's centre, so the handle swings about the base and
  // not about its own middle.
  GameObject* pivot = GameObject::Create("Pivot");
  pivot->transform().SetParent(&lever->transform(), false);
  Shape(engine::PrimitiveType::Cube, "Handle", *pivot, {0, 2.5f, 0}, {0.3f, 4, 0.2f},
        {0.9f, 0.75f, 0.2f, 1});
  // The lever's own box grows up to the handle's reach, so a hand at the handle takes it.
  if (auto* box = dynamic_cast<engine::BoxCollider*>(lever->GetComponent<engine::Collider>())) {
    // In the lever's scaled space the box now spans -0.5 to 4.5 in height, from the underside of
    // the base to the top of the handle, whose centre is at 2.5 and whose height is 4.
    box->center = {0, 2, 0};
    box->size = {1, 5, 1};
  }
  auto* xrLever = lever->AddComponent<engine::xr::XRLever>();
  xrLever->handle = Ref(&pivot->transform());
  xrLever->onLeverActivate.AddPersistentListener([readout = Ref(leverReadout)] {
    if (Text* t = readout.get()) t->text = "Lever on";
  });
  xrLever->onLeverDeactivate.AddPersistentListener([readout = Ref(leverReadout)] {
    if (Text* t = readout.get()) t->text = "Lever off";
  });
  Networked(*lever);
  lever->AddComponent<NetworkXRLever>();
}

}  // namespace XRMultiplayer
