#pragma once
// The web page at the verification address of a device-start reply, standing in for the
// companion phone app: a person types the code the headset shows and approves it. The page's
// script calls the approve control; nothing the person types is ever written into a page.
#include <string>

namespace devserver {

class Router;

class ApprovalPage {
 public:
  static constexpr const char* Path = "/xr/device";
  void Register(Router& router) const;

  static const std::string& Html();
  static const std::string& Script();
};

}  // namespace devserver
