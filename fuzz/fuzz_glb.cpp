// Arbitrary bytes through the workplace model loader's parse and bake: nothing may crash, read out of
// bounds or hit undefined behaviour, file faults end as errors, and every baked primitive is
// consistent (one normal and uv per vertex, whole triangles naming existing vertices).
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>

#include "app/workplace/TarvelWorkplaceGlb.h"

namespace {

using Glb = Tarvel::XR::TarvelWorkplaceGlb;

void Check(const Glb::Baked& baked) {
  for (const Glb::BakedPrimitive& p : baked.primitives) {
    const std::size_t vertices = p.vertices.size();
    if (vertices == 0 || p.normals.size() != vertices || p.uvs.size() != vertices) __builtin_trap();
    if (p.triangles.size() < 3 || p.triangles.size() % 3 != 0) __builtin_trap();
    for (const std::uint32_t index : p.triangles)
      if (index >= vertices) __builtin_trap();
    if (p.indices32 != (vertices > Glb::Max16BitVertices)) __builtin_trap();
  }
  for (const std::string& warning : baked.warnings)
    if (warning.rfind(Glb::SkipWarning, 0) != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> glb(data, size);
  try {
    Check(Glb::Bake(glb));
  } catch (const Tarvel::XR::GlbError&) {
  } catch (const std::invalid_argument&) {
    if (size >= 20) __builtin_trap();  // only the short file is an argument fault
  }
  return 0;
}
