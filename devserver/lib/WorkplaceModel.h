#pragma once
// The modelled workplace the dev back end serves as a glTF binary file, made with the project's own
// writer: a depot with a floor, walkway lines, shelving racks, a workbench, a machine, a forklift, a
// hazard sign with an embedded picture and five task stations ("TQ_Station_1" to "TQ_Station_5").
#include <string>

namespace devserver {

inline constexpr const char* WorkplaceModelName = "workplace-sim.glb";
// The same model under a name the app does not take for a modelled workplace (a site's model).
inline constexpr const char* SiteModelName = "site-model.glb";

// The file's bytes; the same every call (made once).
const std::string& WorkplaceModel();

}  // namespace devserver
