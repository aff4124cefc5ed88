#pragma once
// Random (version 4) UUIDs in their usual lower-case text form.
#include <string>

namespace engine {

std::string NewGuid();

}  // namespace engine
