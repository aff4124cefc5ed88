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
    button_ = engine::Ref(button);
    engine::Ref<View> self(view);
    color_ = player->onColorUpdated.Connect([self](const engine::Color& c) {
      if (self) self->UpdateColor(c);
    });
    name_ = player->onNameUpdated.Connect([self](const std::string& n) {
      if (self) self->UpdateName(n);
    });
    selfMuted_ = player->selfMutedVariable().OnValueChanged.Connect([self](const bool& o, const bool& c) {
      if (self) self->UpdateSelfMutedState(o, c);
    });
    squelched_ = player->squelched.Subscribe([self](const bool& s) {
      if (self) self->UpdateSquelchedState(s);
    });
    if (button) click_ = button->onClick.AddListener([self, onButton] {
      if (auto* v = self.get()) (v->*onButton)();
    });
  }

  void Unbind() {
    if (auto* p = player_.getEvenIfDestroying()) {
      p->onColorUpdated.Disconnect(color_);
      p->onNameUpdated.Disconnect(name_);
      p->selfMutedVariable().OnValueChanged.Disconnect(selfMuted_);
      p->squelched.Unsubscribe(squelched_);
    }
    if (auto* b = button_.getEvenIfDestroying()) b->onClick.RemoveListener(click_);
    color_ = name_ = selfMuted_ = squelched_ = click_ = 0;
    player_ = nullptr;
    button_ = nullptr;
  }

 private:
  engine::Ref<XRINetworkPlayer> player_;
  engine::Ref<engine::ui::Button> button_;
  engine::ListenerId color_ = 0, name_ = 0, selfMuted_ = 0, squelched_ = 0, click_ = 0;
};

}  // namespace XRMultiplayer
