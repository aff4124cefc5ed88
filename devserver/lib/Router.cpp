#include "devserver/lib/Router.h"

namespace devserver {

void Router::Add(std::string method, const std::string& pattern, Handler handler) {
  routes_.push_back({std::move(method), std::regex(pattern), std::move(handler)});
}

bool Router::Dispatch(const httplib::Request& request, httplib::Response& response) const {
  for (const Route& route : routes_) {
    std::smatch match;
    if (route.method != request.method || !std::regex_match(request.path, match, route.pattern)) continue;
    route.handler(request, response, match);
    return true;
  }
  return false;
}

}  // namespace devserver
