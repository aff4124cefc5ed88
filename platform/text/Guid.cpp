/*
 * Formats a random libuuid value as 36 characters plus a terminator.
 */
#include "platform/text/Guid.h"

#include <uuid/uuid.h>

namespace engine {

std::string NewGuid() {
  uuid_t id;
  uuid_generate_random(id);
  char text[37];
  uuid_unparse_lower(id, text);
  return text;
}

}  // namespace engine
