#pragma once
// The pieces the reception's boards are built from: world-space canvases that XR pointers
// can use, stretched children, images, labels and buttons in the legacy UI font.
#include <functional>
#include <string>

#include "platform/core/GameObject.h"
#include "platform/math/Math.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"

namespace engine {
class Camera;
}

namespace Tarvel::UI::ReceptionWidgets {

// The XR origin's camera (origin found by type), or null.
engine::Camera* OriginCamera();
// The head camera: the XR origin's camera, else the main camera.
engine::Camera* HeadCamera();

// A world-space canvas of `size` UI units at a uniform `scale`, with a canvas scaler and a
// tracked-device UI raycaster, the XR origin's camera as its event camera when there is one.
// Under `parent` when given, else a scene root.
engine::GameObject* WorldCanvas(const std::string& name, engine::Transform* parent, engine::Vector2 size,
                                float scale, int sortingOrder);

// A child with a rectangle filling anchors min..max of its parent's (zero offsets).
engine::GameObject* StretchedChild(engine::GameObject& parent, const std::string& name,
                                   engine::Vector2 anchorMin = {0, 0}, engine::Vector2 anchorMax = {1, 1});

// Legacy UI text ("LegacyRuntime.ttf") on the object.
engine::ui::Text* AddLabel(engine::GameObject& go, const std::string& text, int size, engine::ui::TextAnchor alignment,
                           engine::Color colour, engine::ui::FontStyle style = engine::ui::FontStyle::Normal);

// An image with a button filling anchors min..max, and a child "Label": bold, centred, white,
// not a raycast target. The click runs `onClick`.
engine::ui::Button* AddButton(engine::GameObject& parent, const std::string& name, engine::Vector2 anchorMin,
                              engine::Vector2 anchorMax, engine::Color colour, const std::string& label,
                              int labelSize, std::function<void()> onClick);

bool IsBlank(const std::string& text);

}  // namespace Tarvel::UI::ReceptionWidgets
