#pragma once
// Host-name resolution off the frame loop: the system's resolver runs on a worker thread and
// the caller polls the future once per frame.
#include <future>
#include <string>
#include <vector>

namespace engine::net {

// The addresses `host` resolves to, in the resolver's order, as dotted (or colon) text; empty
// when it does not resolve.
std::future<std::vector<std::string>> ResolveHostAsync(const std::string& host);

}  // namespace engine::net
