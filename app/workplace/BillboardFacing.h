#pragma once
// Turns its object about the vertical axis, after each frame's updates, so that its face (the side
// opposite its forward) looks at the worker's head; marker labels and task cards carry it.
#include "platform/core/Component.h"

namespace Tarvel::Media {

class BillboardFacing : public engine::Behaviour {
 protected:
  void LateUpdate() override;
};

}  // namespace Tarvel::Media
