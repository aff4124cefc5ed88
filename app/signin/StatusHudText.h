#pragma once
// A small sink that shows a status text on a UI text, or logs it when there is none.
#include <string>

#include "platform/core/Component.h"
#include "platform/ui/Text.h"

namespace Tarvel::UI {

class StatusHudText : public engine::Behaviour {
 public:
  engine::Ref<engine::ui::Text> uiText;
  void SetText(const std::string& value);
};

}  // namespace Tarvel::UI
