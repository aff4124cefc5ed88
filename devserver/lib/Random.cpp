#include "devserver/lib/Random.h"

#include <sys/random.h>

#include <cerrno>
#include <stdexcept>

namespace devserver {
namespace {

// The kernel's secure generator, read a block at a time by each thread: no lock, no seeding per
// call, and a code costs a few bytes of a buffer rather than a system call per character.
class ThreadRandom {
 public:
  unsigned char Byte() {
    if (used_ == sizeof block_) Refill();
    return block_[used_++];
  }

 private:
  void Refill() {
    std::size_t got = 0;
    while (got < sizeof block_) {
      const ssize_t n = ::getrandom(block_ + got, sizeof block_ - got, 0);
      if (n < 0) {
        if (errno == EINTR) continue;
        throw std::runtime_error("devserver: the system's random generator failed");
      }
      got += static_cast<std::size_t>(n);
    }
    used_ = 0;
  }

  unsigned char block_[4096];
  std::size_t used_ = sizeof block_;
};

thread_local ThreadRandom t_random;

}  // namespace

void RandomText(char* out, std::size_t length, std::string_view alphabet) {
  // Bytes at or past the largest multiple of the alphabet's size are drawn again, so every
  // character is equally likely.
  const unsigned limit = 256 - 256 % static_cast<unsigned>(alphabet.size());
  for (std::size_t made = 0; made < length;) {
    const unsigned byte = t_random.Byte();
    if (byte < limit) out[made++] = alphabet[byte % alphabet.size()];
  }
}

std::string RandomText(std::size_t length, std::string_view alphabet) {
  std::string text(length, '\0');
  RandomText(text.data(), length, alphabet);
  return text;
}

void RandomBytes(char* out, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) out[i] = static_cast<char>(t_random.Byte());
}

std::string RandomBytes(std::size_t length) {
  std::string bytes(length, '\0');
  RandomBytes(bytes.data(), length);
  return bytes;
}

}  // namespace devserver
