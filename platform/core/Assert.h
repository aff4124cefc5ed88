#pragma once
// Contract checks for programming errors (a dead handle dereferenced, an API used out of
// order). A failed check names the rule and where it broke, then aborts: misuse stops at
// the line that made it instead of running on into undefined behaviour. Checks are on in
// every build; they guard cold paths only.

namespace engine::detail {
[[noreturn]] void ContractFailed(const char* condition, const char* rule, const char* file, int line) noexcept;
}  // namespace engine::detail

#define TARVEL_ASSERT(condition, rule)                                                   \
  ((condition) ? static_cast<void>(0)                                                    \
               : ::engine::detail::ContractFailed(#condition, rule, __FILE__, __LINE__))
