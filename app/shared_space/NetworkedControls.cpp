/*
 * Keeps buttons, dropdowns, sliders, toggles, knobs and levers in step between peers. A local
 * change calls a listener that sends an RPC, and the receiving side applies the value with that
 * listener removed, so the change is not sent back. Button, dropdown and toggle send straight to
 * the other peers. Slider, knob and lever go through the owner, which stores the value in a
 * network variable and relays it to everyone with the sender's id. Awake has to run before the
 * spawn, as it finds the control the other methods work on.
 */
#include "app/shared_space/NetworkedControls.h"

#include "app/multiplayer/Utils.h"
#include "platform/netcode/NetworkManager.h"

namespace XRMultiplayer {

using engine::net::ClientId;
using engine::net::RpcParams;
using engine::net::SendTo;

namespace {
ClientId LocalId(const engine::net::NetworkBehaviour& b) {
  auto* nm = b.networkManager();
  return nm ? nm->LocalClientId() : 0;
}
}  // namespace

// ---------------------------------------------------------------- button

NetworkedButton::NetworkedButton() {
  RegisterRpc<>("ClickButtonRpc", [this](const RpcParams&) {
    auto* button = m_Button.get();
    if (!button) return;
    // Invoke runs every listener on the button, so this one is taken off to keep the remote click
    // from being sent round again. The new id has to be stored for the next removal.
    button->onClick.RemoveListener(listener_);
    button->onClick.Invoke();
    listener_ = button->onClick.AddListener([this] { ButtonClicked(); });
  });
}

void NetworkedButton::Awake() {
  m_Button = engine::Ref(GetComponent<engine::ui::Button>());
  if (auto* button = m_Button.get()) listener_ = button->onClick.AddListener([this] { ButtonClicked(); });
}

// This peer is left out because its own click has already run the button's listeners.
void NetworkedButton::ButtonClicked() { CallRpc("ClickButtonRpc", SendTo::NotMe()); }

// ---------------------------------------------------------------- dropdown

NetworkedDropdown::NetworkedDropdown() {
  RegisterRpc<int>("UpdateDropdownRpc", [this](const RpcParams&, int value) {
    auto* dropdown = m_Dropdown.get();
    if (!dropdown) return;
    // Setting the value raises onValueChanged. With the listener still attached, two peers would
    // send the same change back and forth.
    dropdown->onValueChanged.RemoveListener(listener_);
    dropdown->set_value(value);
    listener_ = dropdown->onValueChanged.AddListener([this](int v) { UpdateDropdown(v); });
  });
}

void NetworkedDropdown::Awake() {
  m_Dropdown = engine::Ref(GetComponent<engine::ui::Dropdown>());
  auto* dropdown = m_Dropdown.get();
  if (dropdown) listener_ = dropdown->onValueChanged.AddListener([this](int v) { UpdateDropdown(v); });
  // Built here and not in the constructor because the starting value comes from the dropdown,
  // which is only found now; without one it is 0.
  m_CurrentDropdownNetworkValue = std::make_unique<engine::net::NetworkVariable<int>>(this, dropdown ? dropdown->value() : 0);
}

void NetworkedDropdown::OnNetworkSpawn() {
  auto* dropdown = m_Dropdown.get();
  if (!dropdown) return;
  // The first form raises onValueChanged, so other listeners react to the value on joining; the
  // second only changes what is shown.
  if (m_BroadcastValueOnJoin) dropdown->set_value(networkValue());
  else dropdown->SetValueWithoutNotify(networkValue());
}

void NetworkedDropdown::UpdateDropdown(int value) { CallRpc("UpdateDropdownRpc", SendTo::NotMe(), value); }

// ---------------------------------------------------------------- slider

NetworkedSlider::NetworkedSlider() {
  RegisterRpc<float, ClientId>("SliderChangedOwnerRpc", [this](const RpcParams&, float value, ClientId id) {
    // Runs on the owner. The value is stored before it is relayed, so a peer that spawns later
    // reads the latest one.
    if (m_NetworkSliderValue) m_NetworkSliderValue->set_Value(value);
    CallRpc("SliderChangedRpc", SendTo::Everyone(), value, id);
  });
  RegisterRpc<float, ClientId>("SliderChangedRpc", [this](const RpcParams&, float value, ClientId id) {
    auto* slider = m_Slider.get();
    // The relay reaches everyone, including the sender, whose slider may have moved on since;
    // applying the older value would make it jump back under the user's hand. The owner, when it
    // is not the sender, updates its own slider through this handler.
    if (id == LocalId(*this) || !slider) return;
    slider->onValueChanged.RemoveListener(listener_);
    slider->set_value(value);
    listener_ = slider->onValueChanged.AddListener([this](float v) { SliderChanged(v); });
  });
}

void NetworkedSlider::Awake() {
  m_Slider = engine::Ref(GetComponent<engine::ui::Slider>());
  auto* slider = m_Slider.get();
  if (slider) {
    listener_ = slider->onValueChanged.AddListener([this](float v) { SliderChanged(v); });
    // Kept for OnNetworkDespawn, and also the first value of the network variable.
    m_StartValue = slider->value();
  }
  m_NetworkSliderValue = std::make_unique<engine::net::NetworkVariable<float>>(this, m_StartValue);
}

void NetworkedSlider::OnNetworkSpawn() {
  auto* slider = m_Slider.get();
  if (!slider) return;
  if (m_BroadcastValueOnJoin) slider->set_value(networkValue());
  else slider->SetValueWithoutNotify(networkValue());
}

void NetworkedSlider::OnNetworkDespawn() {
  // Only the stored value goes back to the start; the slider on screen is not touched.
  if (IsOwner() && m_ResetValueOnDespawn && m_NetworkSliderValue) m_NetworkSliderValue->set_Value(m_StartValue);
}

void NetworkedSlider::SliderChanged(float value) { CallRpc("SliderChangedOwnerRpc", SendTo::Owner(), value, LocalId(*this)); }

// ---------------------------------------------------------------- toggle

NetworkedToggle::NetworkedToggle() {
  RegisterRpc<bool>("UpdateToggleRpc", [this](const RpcParams&, bool value) {
    auto* toggle = m_Toggle.get();
    if (!toggle) return;
    toggle->onValueChanged.RemoveListener(listener_);
    toggle->set_isOn(value);
    listener_ = toggle->onValueChanged.AddListener([this](bool v) { UpdateToggleValue(v); });
  });
}

void NetworkedToggle::Awake() {
  m_Toggle = engine::Ref(GetComponent<engine::ui::Toggle>());
  auto* toggle = m_Toggle.get();
  if (toggle) listener_ = toggle->onValueChanged.AddListener([this](bool v) { UpdateToggleValue(v); });
  // Starts as false when there is no toggle.
  m_NetworkToggleValue = std::make_unique<engine::net::NetworkVariable<bool>>(this, toggle && toggle->isOn());
}

void NetworkedToggle::OnNetworkSpawn() {
  auto* toggle = m_Toggle.get();
  if (!toggle) return;
  if (m_BroadcastValueOnJoin) toggle->set_isOn(networkValue());
  else toggle->SetIsOnWithoutNotify(networkValue());
}

void NetworkedToggle::UpdateToggleValue(bool value) {
  auto* nm = networkManager();
  // A toggle can be switched outside a session; then there is nobody to tell and no call is made.
  if (nm && nm->IsListening()) CallRpc("UpdateToggleRpc", SendTo::NotMe(), value);
}

// ---------------------------------------------------------------- knob

NetworkXRKnob::NetworkXRKnob() {
  RegisterRpc<float, ClientId>("KnobChangedOwnerRpc", [this](const RpcParams&, float value, ClientId id) {
    // Stored first, for the same reason as with the slider: later spawns read this variable.
    m_NetworkedKnobValue.set_Value(value);
    CallRpc("KnobChangedRpc", SendTo::Everyone(), value, id);
  });
  RegisterRpc<float, ClientId>("KnobChangedRpc", [this](const RpcParams&, float value, ClientId id) {
    auto* knob = m_XRKnob.get();
    // The sender's knob already stands at the value or beyond it.
    if (id == LocalId(*this) || !knob) return;
    knob->onValueChange.RemoveListener(listener_);
    knob->set_value(value);
    listener_ = knob->onValueChange.AddListener([this](float v) { KnobChanged(v); });
  });
}

void NetworkXRKnob::Awake() {
  m_XRKnob = engine::Ref(GetComponent<engine::xr::XRKnob>());
  if (!m_XRKnob) {
    Utils::Log("Missing Components! Disabling Now.", 2);
    set_enabled(false);
  }
}

void NetworkXRKnob::OnNetworkSpawn() {
  auto* knob = m_XRKnob.get();
  if (!knob) return;
  // Attached at spawn and not in Awake, so turning the knob before the session sends nothing.
  listener_ = knob->onValueChange.AddListener([this](float v) { KnobChanged(v); });
  // The owner's knob decides the shared value; every other peer takes its position from the
  // variable.
  if (IsOwner()) m_NetworkedKnobValue.set_Value(knob->value());
  else knob->set_value(m_NetworkedKnobValue.Value());
}

void NetworkXRKnob::OnNetworkDespawn() {
  if (auto* knob = m_XRKnob.get()) knob->onValueChange.RemoveListener(listener_);
  // 0 stands for no listener, so a stale id is not kept until the next spawn.
  listener_ = 0;
}

void NetworkXRKnob::KnobChanged(float value) { CallRpc("KnobChangedOwnerRpc", SendTo::Owner(), value, LocalId(*this)); }

// ---------------------------------------------------------------- lever

NetworkXRLever::NetworkXRLever() {
  RegisterRpc<bool, ClientId>("LeverChangedOwnerRpc", [this](const RpcParams&, bool value, ClientId id) {
    m_NetworkedLeverValue.set_Value(value);
    CallRpc("LeverChangedRpc", SendTo::Everyone(), value, id);
  });
  RegisterRpc<bool, ClientId>("LeverChangedRpc", [this](const RpcParams&, bool value, ClientId id) {
    auto* lever = m_XRLever.get();
    if (id == LocalId(*this) || !lever) return;
    // The lever reports through two events, and setting the value may raise either, so both
    // listeners have to be off while it is applied.
    Listen(false);
    lever->set_value(value);
    Listen(true);
  });
}

void NetworkXRLever::Awake() {
  m_XRLever = engine::Ref(GetComponent<engine::xr::XRLever>());
  if (!m_XRLever) {
    Utils::Log("Missing Components! Disabling Now.", 2);
    set_enabled(false);
  }
}

// Removes both listeners before adding any, so calling it twice with true still leaves one of
// each.
void NetworkXRLever::Listen(bool on) {
  auto* lever = m_XRLever.get();
  if (!lever) return;
  lever->onLeverActivate.RemoveListener(activateListener_);
  lever->onLeverDeactivate.RemoveListener(deactivateListener_);
  activateListener_ = deactivateListener_ = 0;
  if (!on) return;
  activateListener_ = lever->onLeverActivate.AddListener([this] { LeverChanged(); });
  deactivateListener_ = lever->onLeverDeactivate.AddListener([this] { LeverChanged(); });
}

void NetworkXRLever::OnNetworkSpawn() {
  auto* lever = m_XRLever.get();
  if (!lever) return;
  Listen(true);
  // Same rule as for the knob: the owner publishes its position and the others adopt it.
  if (IsOwner()) m_NetworkedLeverValue.set_Value(lever->value());
  else lever->set_value(m_NetworkedLeverValue.Value());
}

void NetworkXRLever::OnNetworkDespawn() { Listen(false); }

// Both events lead here without an argument, so the state sent is read from the lever itself.
void NetworkXRLever::LeverChanged() {
  if (auto* lever = m_XRLever.get())
    CallRpc("LeverChangedOwnerRpc", SendTo::Owner(), lever->value(), LocalId(*this));
}

}  // namespace XRMultiplayer
