// Arbitrary bytes through the model-document reader, then every lookup over the whole tree: nothing
// may hang, crash, read out of bounds or hit undefined behaviour.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/workplace/TarvelMiniJson.h"

namespace {

using Tarvel::XR::J;
using Tarvel::XR::MiniJson;

std::size_t Walk(const J& value, int depth) {
  // The reader caps nesting, so a deeper tree is a reader fault.
  if (depth > MiniJson::MaxDepth + 1) __builtin_trap();
  std::size_t seen = 1;
  for (const J& element : value.list()) seen += Walk(element, depth + 1);
  for (const J::Member& member : value.map()) {
    if (value.Find(member.key) != &member.value) __builtin_trap();  // keys sorted and unique
    seen += value.Arr(member.key).size() + value.Str(member.key).size();
    seen += static_cast<std::size_t>(value.Int(member.key, 0) & 1);
    if (const auto floats = value.Floats(member.key)) seen += floats->size();
    if (member.value.isMap() && &value.Obj(member.key) != &member.value) __builtin_trap();
    seen += Walk(member.value, depth + 1);
  }
  seen += static_cast<std::size_t>(value.AsInt(-1) & 1);
  return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Tarvel::XR::JDocument doc = MiniJson::Parse(text);
  volatile std::size_t sink = Walk(doc, 1);
  (void)sink;

  // Each step must also stop inside the text when started anywhere in it.
  if (size > 0) {
    std::size_t pos = data[0] % size;
    MiniJson::Read(text, pos);
    if (pos > size) __builtin_trap();
  }
  return 0;
}
