#pragma once
// Colliders live with the physics world that ray casts search.
#include "platform/physics/Collider.h"
