/*
 * Compares a component's run-time type name with a wanted one, demangling once per type into a map
 * kept with the current player.
 */
#include "app/lobby/TarvelTypeNames.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>

#include "platform/core/Player.h"

namespace Tarvel::UI {
namespace {

struct TypeNames {
  std::unordered_map<std::type_index, std::string> full;
};

// A name that cannot be demangled is cached in its raw form. The returned reference survives later
// insertions, since unordered_map does not move its elements.
const std::string& FullName(const engine::Component& component) {
  auto& names = engine::Player::Current().Statics<TypeNames>().full;
  const std::type_index type(typeid(component));
  auto it = names.find(type);
  if (it != names.end()) return it->second;
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  return names.emplace(type, status == 0 && demangled ? demangled.get() : type.name()).first->second;
}

}  // namespace

bool TypeNameIs(const engine::Component& component, std::string_view qualified, std::string_view plain) {
  const std::string& full = FullName(component);
  if (full == qualified) return true;
  // For "XRMultiplayer::LobbyUI" the last part is "LobbyUI"; a name without "::" is compared
  // whole.
  const std::size_t at = full.rfind("::");
  const std::string_view last = at == std::string::npos ? std::string_view(full) : std::string_view(full).substr(at + 2);
  return last == plain;
}

}  // namespace Tarvel::UI
