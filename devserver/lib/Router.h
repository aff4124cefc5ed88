#pragma once
// The dev server's own route table. The HTTP server hands every request to one catch-all handler
// once the body is read, so recording and faults come first and see the whole request.
//
// A pattern is literal text (a "." is a dot; "\." is one too) with groups: "([^/]+)" takes one path segment (not empty, no "/"),
// "(.+)" takes the rest of the path up to the literal text that ends the pattern (not empty; a
// decoded path may hold "/" there). Matching is one linear pass, never a recursive search, so a
// path of any length costs no more than its length.
#include <functional>
#include <string>
#include <vector>

#include <httplib.h>

namespace devserver {

class Router {
 public:
  // The texts the pattern's groups took, in order; [0] is the whole path.
  class Match {
   public:
    struct Group {
      std::string text;
      const std::string& str() const { return text; }
    };
    const Group& operator[](std::size_t i) const { return groups_.at(i); }
    std::size_t size() const { return groups_.size(); }

   private:
    friend class Router;
    std::vector<Group> groups_;
  };
  using Handler = std::function<void(const httplib::Request&, httplib::Response&, const Match& match)>;
  // The client a sync token signs in; "" for a token nobody was given.
  using TokenCheck = std::function<std::string(const std::string& token)>;

  explicit Router(TokenCheck clientOf = {}) : clientOf_(std::move(clientOf)) {}

  // `pattern` must match the whole path; the first route added that matches wins. Throws
  // std::logic_error for a pattern the matcher does not take.
  void Add(std::string method, const std::string& pattern, Handler handler);
  // The same, for a route only a signed-in client may use: the sync token (the "X-Tarvel-Token"
  // header, else the "sync_token" query parameter) must be one the server gave out; otherwise the
  // reply is 401 and the handler never runs.
  void AddSignedIn(std::string method, const std::string& pattern, Handler handler);
  // False when no route takes the request.
  bool Dispatch(const httplib::Request& request, httplib::Response& response) const;

  // The client of the request's token ("" when it has none or one nobody was given).
  std::string ClientOf(const httplib::Request& request) const;

 private:
  struct Piece {
    enum class Kind { Literal, Segment, Rest } kind;
    std::string text;  // of a literal
  };
  struct Route {
    std::string method;
    std::vector<Piece> pieces;
    Handler handler;
    bool signedIn = false;
  };
  static std::vector<Piece> Compile(const std::string& pattern);
  static bool Matches(const std::vector<Piece>& pieces, const std::string& path, Match& match);

  TokenCheck clientOf_;
  std::vector<Route> routes_;
};

}  // namespace devserver
