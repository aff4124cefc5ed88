#include "devserver/lib/Router.h"

#include <stdexcept>
#include <string_view>

#include "devserver/lib/Reply.h"

namespace devserver {
namespace {

constexpr std::string_view kSegment = "([^/]+)";
constexpr std::string_view kRest = "(.+)";

}  // namespace

std::vector<Router::Piece> Router::Compile(const std::string& pattern) {
  std::vector<Piece> pieces;
  std::string literal;
  bool rest = false;
  for (std::size_t at = 0; at < pattern.size();) {
    const std::string_view tail = std::string_view(pattern).substr(at);
    Piece::Kind kind;
    if (tail.starts_with(kSegment)) {
      kind = Piece::Kind::Segment;
      at += kSegment.size();
    } else if (tail.starts_with(kRest)) {
      kind = Piece::Kind::Rest;
      at += kRest.size();
    } else {
      char c = pattern[at++];
      if (c == '\\' && at < pattern.size()) c = pattern[at++];  // "\." is a dot, as in a regex
      else if (c == '(') throw std::logic_error("route pattern " + pattern + ": the only groups are ([^/]+) and (.+)");
      literal += c;
      continue;
    }
    if (!literal.empty()) pieces.push_back({Piece::Kind::Literal, std::move(literal)});
    literal.clear();
    if (rest) throw std::logic_error("route pattern " + pattern + ": only literal text may follow (.+)");
    rest = kind == Piece::Kind::Rest;
    if (!pieces.empty() && pieces.back().kind != Piece::Kind::Literal)
      throw std::logic_error("route pattern " + pattern + ": two groups need literal text between them");
    pieces.push_back({kind, {}});
  }
  if (!literal.empty()) pieces.push_back({Piece::Kind::Literal, std::move(literal)});
  return pieces;
}

bool Router::Matches(const std::vector<Piece>& pieces, const std::string& path, Match& match) {
  // The whole path goes in as the first group once the route matches: every route tried before
  // would copy it for nothing.
  match.groups_.resize(1);
  std::size_t at = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const Piece& piece = pieces[i];
    if (piece.kind == Piece::Kind::Literal) {
      if (path.compare(at, piece.text.size(), piece.text) != 0) return false;
      at += piece.text.size();
      continue;
    }
    if (piece.kind == Piece::Kind::Segment) {
      // Up to the next "/" (or the end); the literal after it then has to follow.
      const std::size_t end = std::min(path.find('/', at), path.size());
      if (end == at) return false;
      match.groups_.push_back({path.substr(at, end - at)});
      at = end;
      continue;
    }
    // The rest, less the literal text that ends the pattern.
    const std::size_t suffix = i + 1 < pieces.size() ? pieces[i + 1].text.size() : 0;
    if (path.size() < at + suffix + 1) return false;
    const std::size_t end = path.size() - suffix;
    if (suffix > 0 && path.compare(end, suffix, pieces[i + 1].text) != 0) return false;
    match.groups_.push_back({path.substr(at, end - at)});
    match.groups_.front().text = path;
    return true;
  }
  if (at != path.size()) return false;
  match.groups_.front().text = path;
  return true;
}

void Router::Add(std::string method, const std::string& pattern, Handler handler) {
  routes_.push_back({std::move(method), Compile(pattern), std::move(handler), false});
}

void Router::AddSignedIn(std::string method, const std::string& pattern, Handler handler) {
  routes_.push_back({std::move(method), Compile(pattern), std::move(handler), true});
}

std::string Router::ClientOf(const httplib::Request& request) const {
  std::string token = request.get_header_value("X-Tarvel-Token");
  if (token.empty()) token = request.get_param_value("sync_token");
  return token.empty() || !clientOf_ ? std::string() : clientOf_(token);
}

bool Router::Dispatch(const httplib::Request& request, httplib::Response& response) const {
  // The worker's own, so its groups' room is kept from one request to the next. A handler never
  // dispatches again, so no second request on this thread can overwrite it meanwhile.
  thread_local Match match;
  for (const Route& route : routes_) {
    if (route.method != request.method || !Matches(route.pieces, request.path, match)) continue;
    if (route.signedIn && ClientOf(request).empty()) {
      const bool none = request.get_header_value("X-Tarvel-Token").empty() && request.get_param_value("sync_token").empty();
      ReplyError(response, 401, none ? "token_missing" : "token_unknown");
      return true;
    }
    route.handler(request, response, match);
    return true;
  }
  return false;
}

}  // namespace devserver
