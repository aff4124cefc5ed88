#pragma once
// A behaviour that writes its lifecycle steps into a shared trace.
#include <string>
#include <vector>

#include "platform/core/Player.h"

struct Trace {
  std::vector<std::string> lines;
  void Add(std::string s) { lines.push_back(std::move(s)); }
  std::string Joined() const {
    std::string out;
    for (const auto& l : lines) out += (out.empty() ? "" : " ") + l;
    return out;
  }
  void Clear() { lines.clear(); }
};

class Recorder : public engine::Behaviour {
 public:
  Trace* trace = nullptr;
  std::string tag = "r";
  bool updates = false;  // record Update / LateUpdate too
  void Log(const std::string& step) {
    if (trace) trace->Add(tag + "." + step);
  }

 protected:
  void Awake() override { Log("Awake"); }
  void OnEnable() override { Log("OnEnable"); }
  void Start() override { Log("Start"); }
  void Update() override {
    if (updates) Log("Update");
  }
  void LateUpdate() override {
    if (updates) Log("LateUpdate");
  }
  void OnDisable() override { Log("OnDisable"); }
  void OnDestroy() override { Log("OnDestroy"); }
};

// Adds a recorder with its trace set before the lifecycle starts.
inline Recorder* AddRecorder(engine::GameObject* go, Trace& trace, const std::string& tag, bool updates = false) {
  // Set the fields through a subclass constructor so Awake already sees them.
  struct Preset : Recorder {
    Preset(Trace* t, std::string g, bool u) {
      trace = t;
      tag = std::move(g);
      updates = u;
    }
  };
  return go->AddComponent<Preset>(&trace, tag, updates);
}
