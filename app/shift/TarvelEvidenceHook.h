#pragma once
// Records a learner's work in a shared workplace as an evidence attempt on the back end: opens
// one when the session bridge reports a connected workplace, posts events to it, closes it on
// leave. Every request body is written by the JSON writer, compact and in a fixed member order.
#include <memory>
#include <optional>
#include <string>

#include "app/session/TarvelSessionBridge.h"
#include "app/shift/TqShiftRecords.h"
#include "platform/core/Component.h"
#include "platform/core/Event.h"
#include "platform/core/Object.h"
#include "platform/core/Task.h"

namespace Tarvel::Evidence {

class TarvelEvidenceHook : public engine::Behaviour {
 public:
  static constexpr const char* LogTag = "[Tarvel Evidence] ";

  TarvelEvidenceHook();

  // Settings.
  engine::Ref<Tarvel::Net::TarvelSessionBridge> bridge;
  std::string apiBaseUrl;
  bool autoOpenOnPresence = true;
  std::string deviceLabel = "quest";
  // Transport limits of every post, as the session client's; a post cut off fails with status 0.
  double ConnectTimeoutSeconds = 10;
  double RequestTimeoutSeconds = 30;

  const std::string& ActiveAttemptId() const { return _attemptId; }
  const std::string& ActivePhase() const { return _phase; }

  engine::Task<std::string> PostAsync(std::string path, std::string jsonBody);
  // The empty text, without a request, when no attempt is open.
  engine::Task<std::string> PushEventAsync(std::string type, std::string phase, std::string payloadJson);
  // Never raises; failures are logged.
  engine::Task<void> OpenFromJoinAsync();
  // Never raises; the attempt is forgotten in every outcome.
  engine::Task<void> CloseAttemptAsync(std::string reason);

  static std::string Escape(const std::optional<std::string>& text);
  static std::optional<std::string> ExtractJsonString(const std::string& json, const std::string& key);
  // Payloads of the shift's own events.
  static std::string TaskDonePayload(const std::string& taskId);
  static std::string ShiftTickPayload(int seconds);

 protected:
  void Awake() override;
  void Start() override;

 private:
  std::string _attemptId;
  // Event posts still on their way; shared with them, so a post never touches a hook that is gone.
  std::shared_ptr<int> _postsInFlight = std::make_shared<int>(0);
  std::string _phase = "induct";
  engine::ScopedConnection _presence;  // ends with the hook, whichever of it and the bridge goes first
};

}  // namespace Tarvel::Evidence
