#pragma once
// The dev server's own route table. The HTTP server hands every request to one catch-all handler
// once the body is read, so recording and faults come first and see the whole request.
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <httplib.h>

namespace devserver {

class Router {
 public:
  // `match` holds the pattern's groups over the request path.
  using Handler = std::function<void(const httplib::Request&, httplib::Response&, const std::smatch& match)>;

  // `pattern` must match the whole path; the first route added that matches wins.
  void Add(std::string method, const std::string& pattern, Handler handler);
  // False when no route takes the request.
  bool Dispatch(const httplib::Request& request, httplib::Response& response) const;

 private:
  struct Route {
    std::string method;
    std::regex pattern;
    Handler handler;
  };
  std::vector<Route> routes_;
};

}  // namespace devserver
