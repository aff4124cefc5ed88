/*
 * Writes a status line to the linked text, or to the log without one.
 */
#include "app/signin/StatusHudText.h"

#include "platform/core/Log.h"

namespace Tarvel::UI {

void StatusHudText::SetText(const std::string& value) {
  if (engine::ui::Text* t = uiText.get())
    t->text = value;
  else
    engine::Debug::Log("[Tarvel HUD] " + value);
}

}  // namespace Tarvel::UI
