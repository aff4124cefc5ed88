#pragma once
// A panel of tools chosen by the signed-in role, placed once in front of the head: most tools open a
// page of the back-end host in the system browser, "host" hosts a workplace through the session
// bridge, and the texts go to the dedicated lobby's status line.
#include <map>
#include <string>
#include <vector>

#include "platform/core/Component.h"

namespace Tarvel::UI {

class TarvelRoleToolsHud : public engine::Behaviour {
 public:
  static constexpr const char* RootName = "TQ_RoleTools";

  struct Tool {
    std::string icon, title, subtitle, action;
  };
  static const std::map<std::string, std::vector<Tool>>& Catalog();

  // Builds the panel unless an active one exists.
  void Build();
  static void OnTool(const std::string& action);
  static std::string UrlFor(const std::string& action);
  static std::string RoleLabel(const std::string& role);
  // The stored role trimmed and lower-cased; a role without a list of its own is "worker".
  static std::string RoleKey(const std::string& storedRole);
};

}  // namespace Tarvel::UI
