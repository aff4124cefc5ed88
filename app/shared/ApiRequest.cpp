/*
 * Builds web API calls as plain values and sends them. ApiGet and ApiPost fill an ApiCall,
 * AddTokenHeader may add to it, and SendApiAsync turns it into a request, waits for the reply and
 * returns its body. On failure FormatFailure makes the text of the ApiError that is thrown. The
 * default time-outs are looked up at send time, so a change to them reaches the next call.
 */
#include "app/shared/ApiRequest.h"

#include "platform/core/Player.h"
#include "platform/net/WebClient.h"
#include "platform/text/Excerpt.h"

namespace Tarvel {

ApiTimeouts& DefaultApiTimeouts() { return engine::Player::Current().Statics<ApiTimeouts>(); }

ApiCall ApiGet(std::string baseUrl, std::string path, std::string failurePattern) {
  ApiCall call;
  call.method = "GET";
  call.baseUrl = std::move(baseUrl);
  call.path = std::move(path);
  call.failurePattern = std::move(failurePattern);
  return call;
}

ApiCall ApiPost(std::string baseUrl, std::string path, std::string body, std::string failurePattern) {
  ApiCall call = ApiGet(std::move(baseUrl), std::move(path), std::move(failurePattern));
  call.method = "POST";
  call.body = body.empty() ? "{}" : std::move(body);
  return call;
}

void AddTokenHeader(ApiCall& call, const std::string& token) {
  if (!token.empty()) call.headers.emplace_back("X-Tarvel-Token", token);
}

std::string JoinUrl(const std::string& baseUrl, const std::string& path) {
  // Only the base loses its slashes, so the path must bring its own leading one: "h//" and "/a"
  // give "h/a", but "h" and "a" give "ha".
  std::string base = baseUrl;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + path;
}


std::string FormatFailure(const std::string& pattern, const std::string& method, const std::string& path, long status,
                          const std::string& error, const std::string& body) {
  // Placeholders are filled in one pass so a value holding "{1}" stays as it is.
  std::string out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // A placeholder is exactly three characters, so "{M}" matches, while an unknown "{9}" or an
    // unclosed "{" is copied as it stands.
    if (pattern[i] == '{' && i + 2 < pattern.size() && pattern[i + 2] == '}') {
      char k = pattern[i + 1];
      const std::string* v = nullptr;
      std::string statusText = std::to_string(status);
      switch (k) {
        case 'M': v = &method; break;
        case '0': v = &path; break;
        case '1': v = &statusText; break;
        case '2': v = &error; break;
        case '3': v = &body; break;
        default: break;
      }
      if (v) {
        out += *v;
        // Together with the loop's own ++i this passes all three characters of the placeholder.
        i += 2;
        continue;
      }
    }
    out += pattern[i];
  }
  return out;
}

engine::Task<std::string> SendApiAsync(ApiCall call) {
  engine::WebRequestSpec spec;
  spec.method = call.method;
  spec.url = JoinUrl(call.baseUrl, call.path) + call.query;
  spec.headers = call.headers;
  const ApiTimeouts& limits = DefaultApiTimeouts();
  spec.timeoutSeconds = call.timeoutSeconds > 0 ? call.timeoutSeconds : limits.totalSeconds;
  spec.connectTimeoutSeconds = call.connectTimeoutSeconds > 0 ? call.connectTimeoutSeconds : limits.connectSeconds;
  if (call.method == "POST") {
    spec.body = call.body.empty() ? "{}" : call.body;
    spec.headers.emplace_back("Content-Type", "application/json");
  }
  // The call was taken by value, so it lives in the coroutine across the wait and can still supply
  // the failure text after spec is moved away.
  auto request = engine::Player::Current().web().Send(std::move(spec));
  co_await request;
  if (!request->succeeded()) {
    ApiError e(FormatFailure(call.failurePattern, call.method, call.path, request->status(), request->error(),
                             engine::Excerpt(request->body())));
    e.status = request->status();
    throw e;
  }
  co_return request->body();
}

}  // namespace Tarvel
