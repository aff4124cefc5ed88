#include "platform/ui/Graphic.h"

#include "platform/ui/Canvas.h"
#include "platform/ui/RectTransform.h"

namespace engine::ui {

RectTransform& Graphic::rectTransform() const { return *gameObject().GetOrAddComponent<RectTransform>(); }

Canvas* Graphic::canvas() const { return GetComponentInParent<Canvas>(true); }

void Graphic::OnAttach() { gameObject().GetOrAddComponent<RectTransform>(); }

}  // namespace engine::ui
