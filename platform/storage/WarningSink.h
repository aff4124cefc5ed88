#pragma once
#include <functional>
#include <string>

namespace engine {

// Where a store reports problems it recovers from (the owner's log, usually).
using WarningSink = std::function<void(const std::string&)>;

}  // namespace engine
