#pragma once
// A mixer asset's exposed parameters by name (volumes in decibels).
#include <map>
#include <string>

namespace engine {

class AudioMixer {
 public:
  bool SetFloat(const std::string& name, float value) {
    params_[name] = value;
    return true;
  }
  bool GetFloat(const std::string& name, float& value) const {
    auto it = params_.find(name);
    if (it == params_.end()) return false;
    value = it->second;
    return true;
  }

 private:
  std::map<std::string, float> params_;
};

}  // namespace engine
