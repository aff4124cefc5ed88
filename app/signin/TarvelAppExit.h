#pragma once
// The app's one way to quit.
#include <string>

namespace Tarvel::Auth {

class TarvelAppExit {
 public:
  static void QuitApp(const std::string& reason = "user");
};

}  // namespace Tarvel::Auth
