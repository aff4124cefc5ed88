#pragma once
#include <httplib.h>

#include <nlohmann/json.hpp>

namespace devserver {

inline void ReplyJson(httplib::Response& response, int status, const nlohmann::ordered_json& body) {
  response.status = status;
  response.set_content(body.dump(), "application/json");
}

inline void ReplyError(httplib::Response& response, int status, const char* error) {
  ReplyJson(response, status, {{"success", false}, {"error", error}});
}

// A body that is a JSON object, or a 400 reply and false.
inline bool ReadBody(const httplib::Request& request, httplib::Response& response, nlohmann::json& body) {
  body = nlohmann::json::parse(request.body.empty() ? std::string("{}") : request.body, nullptr, false);
  if (body.is_object()) return true;
  ReplyError(response, 400, "invalid_json");
  return false;
}

}  // namespace devserver
