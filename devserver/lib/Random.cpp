#include "devserver/lib/Random.h"

#include <random>

namespace devserver {

std::string RandomText(std::size_t length, std::string_view alphabet) {
  std::random_device source;  // the kernel's (or the CPU's) secure generator, not a seeded PRNG
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::string text;
  text.reserve(length);
  for (std::size_t i = 0; i < length; ++i) text += alphabet[pick(source)];
  return text;
}

}  // namespace devserver
