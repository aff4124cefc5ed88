#pragma once
// The pieces the lobby's boards are built from: world-space canvases sized in UI units under a
// uniform scale, stretched children, legacy text labels and images.
#include <string>

#include "platform/core/GameObject.h"
#include "platform/core/Object.h"
#include "platform/math/Math.h"
#include "platform/ui/Text.h"

namespace engine::ui {
class Image;
}

namespace Tarvel::UI::LobbyUi {

// A root object with a world-space canvas and a canvas scaler, `size` UI units at `scale`.
engine::GameObject* WorldCanvas(const std::string& name, engine::Vector2 size, float scale, int sortingOrder);
// A child stretched over the anchors min..max of its parent, with zero offsets.
engine::GameObject* Child(engine::GameObject& parent, const std::string& name, engine::Vector2 min = {0, 0},
                          engine::Vector2 max = {1, 1});
// A legacy text on the object: not a ray target.
engine::ui::Text* AddText(engine::GameObject& go, const std::string& font, const std::string& text, int size,
                          bool bold, engine::Color color,
                          engine::ui::TextAnchor alignment = engine::ui::TextAnchor::MiddleCenter);
engine::ui::Image* AddImage(engine::GameObject& go, engine::Color color, bool rayTarget);
// A child "Label"-like text object stretched over its parent.
engine::ui::Text* Label(engine::GameObject& parent, const std::string& name, const std::string& font,
                        const std::string& text, int size, bool bold, engine::Color color, engine::Vector2 min = {0, 0},
                        engine::Vector2 max = {1, 1},
                        engine::ui::TextAnchor alignment = engine::ui::TextAnchor::MiddleCenter);
// The label text of a button object ("Label" child), or null.
engine::ui::Text* LabelOf(engine::GameObject* button);

// An action that calls `member` with `given` on the object it holds by handle: a click that
// outlives the object does nothing.
template <class T, class... Args, class... Given>
auto Calling(engine::Ref<T> self, void (T::*member)(Args...), Given... given) {
  return [self, member, given...] {
    if (T* object = self.get()) (object->*member)(given...);
  };
}

}  // namespace Tarvel::UI::LobbyUi
