#pragma once
// Web requests of one app instance over the transport's multi interface: Send starts a request and
// returns at once, Poll (once per frame) moves every request on without waiting. Owns the requests
// in flight; several clients may live in one process, each used from one thread.
#include <cstddef>
#include <map>
#include <memory>

#include "platform/net/UrlEscape.h"
#include "platform/net/WebRequest.h"

namespace engine {

class WebClient {
 public:
  WebClient();
  ~WebClient();  // requests still in flight end as failed with the error "Request cancelled"
  WebClient(const WebClient&) = delete;
  WebClient& operator=(const WebClient&) = delete;

  // Never blocks. A request that cannot be sent as asked (a header or method that would break the
  // request line, a download file that cannot be opened) comes back already done and failed.
  std::shared_ptr<WebRequest> Send(WebRequestSpec spec);
  void Poll();
  std::size_t InFlight() const { return transfers_.size(); }

  // For simulated clocks: waits until every request in flight that was sent less than
  // `boundSeconds` of wall time ago is done. Older requests no longer hold it, so a request that
  // hangs costs a test at most the bound.
  void Settle(double boundSeconds);

 private:
  struct Transfer;
  // A finished hop of a request with secure redirects: true when it went on to the next hop.
  bool FollowSecureRedirect(Transfer& transfer, int result);
  void Finish(Transfer& transfer, int result);

  void* multi_ = nullptr;
  std::map<void*, std::unique_ptr<Transfer>> transfers_;  // by transport handle
};

}  // namespace engine
