#pragma once
#include <httplib.h>

#include <nlohmann/json.hpp>

namespace devserver {

inline void ReplyJson(httplib::Response& response, int status, const nlohmann::ordered_json& body) {
  response.status = status;
  response.set_content(body.dump(), "application/json");
}

}  // namespace devserver
