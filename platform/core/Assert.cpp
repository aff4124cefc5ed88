/*
 * Reports a broken contract on stderr, flushing before the abort because abort need not flush open
 * streams.
 */
#include "platform/core/Assert.h"

#include <cstdio>
#include <cstdlib>

namespace engine::detail {

void ContractFailed(const char* condition, const char* rule, const char* file, int line) noexcept {
  std::fprintf(stderr, "Contract violation: %s (%s) at %s:%d\n", rule, condition, file, line);
  std::fflush(stderr);
  std::abort();
}

}  // namespace engine::detail
