#pragma once
// What a view of one networked player (its name tag, its roster row) listens to: the player's
// colour, name, self-mute and squelch, and the view's mute button. Bound and undone in one place,
// so a destroyed view is never called.
#include "app/multiplayer/XRINetworkPlayer.h"
#include "platform/core/Event.h"
#include "platform/ui/Button.h"

namespace XRMultiplayer {

class PlayerViewBinding {
 public:
  template <class View>
  void Bind(XRINetworkPlayer* player, engine::ui::Button* button, View* view, void (View::*onButton)()) {
    Unbind();
    player_ = engine::Ref(player);
    engine::Ref<View> self(view);
    color_ = player->onColorUpdated.ConnectScoped([self](const engine::Color& c) {
      if (self) self->UpdateColor(c);
    });
    name_ = player->onNameUpdated.ConnectScoped([self](const std::string& n) {
      if (self) self->UpdateName(n);
    });
    selfMuted_ = player->selfMutedVariable().OnValueChanged.ConnectScoped([self](const bool& o, const bool& c) {
      if (self) self->UpdateSelfMutedState(o, c);
    });
    squelched_ = player->squelched.SubscribeScoped([self](const bool& s) {
      if (self) self->UpdateSquelchedState(s);
    });
    if (button) click_ = button->onClick.AddScopedListener([self, onButton] {
      if (auto* v = self.get()) (v->*onButton)();
    });
  }

  void Unbind() {
    for (auto* c : {&color_, &name_, &selfMuted_, &squelched_, &click_}) c->Reset();
    player_ = nullptr;
  }

 private:
  engine::Ref<XRINetworkPlayer> player_;
  engine::ScopedConnection color_, name_, selfMuted_, squelched_, click_;
};

}  // namespace XRMultiplayer
