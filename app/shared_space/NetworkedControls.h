#pragma once
// Networked controls of the shared room: a change of a button, dropdown, slider, toggle, knob
// or lever on one peer changes the same control on every other peer and runs the scene's own
// reactions there. A receiver takes its own listener off while it sets the control, so a
// received value is never sent again. Slider, knob and lever go through the object's owner,
// who keeps the value in a networked variable; the other three go straight to the others.
#include <memory>

#include "platform/netcode/NetworkObject.h"
#include "platform/ui/Button.h"
#include "platform/ui/Dropdown.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Toggle.h"
#include "platform/xr/XRControls.h"

namespace XRMultiplayer {

class NetworkedButton : public engine::net::NetworkBehaviour {
 public:
  NetworkedButton();
  void ButtonClicked();

 protected:
  void Awake() override;

 private:
  engine::Ref<engine::ui::Button> m_Button;
  engine::ListenerId listener_ = 0;
};

class NetworkedDropdown : public engine::net::NetworkBehaviour {
 public:
  NetworkedDropdown();
  bool m_BroadcastValueOnJoin = false;
  void UpdateDropdown(int value);
  int networkValue() const { return m_CurrentDropdownNetworkValue ? m_CurrentDropdownNetworkValue->Value() : 0; }

 protected:
  void Awake() override;
  void OnNetworkSpawn() override;

 private:
  std::unique_ptr<engine::net::NetworkVariable<int>> m_CurrentDropdownNetworkValue;
  engine::Ref<engine::ui::Dropdown> m_Dropdown;
  engine::ListenerId listener_ = 0;
};

class NetworkedSlider : public engine::net::NetworkBehaviour {
 public:
  NetworkedSlider();
  bool m_BroadcastValueOnJoin = false;
  bool m_ResetValueOnDespawn = true;
  void SliderChanged(float value);
  float networkValue() const { return m_NetworkSliderValue ? m_NetworkSliderValue->Value() : 0; }

 protected:
  void Awake() override;
  void OnNetworkSpawn() override;
  void OnNetworkDespawn() override;

 private:
  std::unique_ptr<engine::net::NetworkVariable<float>> m_NetworkSliderValue;
  engine::Ref<engine::ui::Slider> m_Slider;
  float m_StartValue = 0;
  engine::ListenerId listener_ = 0;
};

class NetworkedToggle : public engine::net::NetworkBehaviour {
 public:
  NetworkedToggle();
  bool m_BroadcastValueOnJoin = false;
  void UpdateToggleValue(bool value);
  bool networkValue() const { return m_NetworkToggleValue && m_NetworkToggleValue->Value(); }

 protected:
  void Awake() override;
  void OnNetworkSpawn() override;

 private:
  std::unique_ptr<engine::net::NetworkVariable<bool>> m_NetworkToggleValue;
  engine::Ref<engine::ui::Toggle> m_Toggle;
  engine::ListenerId listener_ = 0;
};

class NetworkXRKnob : public engine::net::NetworkBehaviour {
 public:
  NetworkXRKnob();
  void KnobChanged(float value);
  float networkValue() const { return m_NetworkedKnobValue.Value(); }

 protected:
  void Awake() override;
  void OnNetworkSpawn() override;
  void OnNetworkDespawn() override;

 private:
  engine::net::NetworkVariable<float> m_NetworkedKnobValue{this, 0.0f};
  engine::Ref<engine::xr::XRKnob> m_XRKnob;
  engine::ListenerId listener_ = 0;
};

class NetworkXRLever : public engine::net::NetworkBehaviour {
 public:
  NetworkXRLever();
  void LeverChanged();
  bool networkValue() const { return m_NetworkedLeverValue.Value(); }

 protected:
  void Awake() override;
  void OnNetworkSpawn() override;
  void OnNetworkDespawn() override;

 private:
  void Listen(bool on);
  engine::net::NetworkVariable<bool> m_NetworkedLeverValue{this, false};
  engine::Ref<engine::xr::XRLever> m_XRLever;
  engine::ListenerId activateListener_ = 0, deactivateListener_ = 0;
};

}  // namespace XRMultiplayer
