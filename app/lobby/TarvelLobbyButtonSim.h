#pragma once
// A developer's self-test of the lobby board: every visible button must be hit by a ray from the head
// camera (and, on the device, from each controller), no two visible buttons of a page may overlap,
// and the page and keypad buttons must lead to the expected page and workplace code. It writes a
// plain-text report; the app itself never starts it.
#include <functional>
#include <string>
#include <vector>

#include "platform/core/Routine.h"
#include "platform/math/Math.h"
#include "platform/render/Mesh.h"

namespace engine::ui {
class Button;
}

namespace Tarvel::UI {

class TarvelLobbyOverlay;

class TarvelLobbyButtonSim {
 public:
  static constexpr const char* DeviceReportFileName = "tq_lobby_button_sim_report.txt";
  static constexpr float RayMetres = 12;

  struct Expect {
    std::string button;
    std::string pageBefore;
    std::string expectPageAfter;  // empty: any page
    std::function<void(TarvelLobbyOverlay&)> pre;
    std::function<bool(TarvelLobbyOverlay&)> postOk;
    std::string postFailMsg;
  };

  // The camera and action checks at once; the report text.
  static std::string RunAll();
  // The longer report of the headset, written to the report files; run it on a component.
  static engine::Routine RunOnDeviceRoutine(TarvelLobbyOverlay* overlay);
  // The report into the data folder and the device's download folders; each write replaces the file.
  static void WriteDeviceReport(const std::string& text);

  // The volume two boxes share (0 when they only touch).
  static float IntersectVolume(const engine::Bounds& a, const engine::Bounds& b);
  static const std::vector<Expect>& ActionChecks();

 private:
  static void EnsureCamera();
  static std::vector<engine::ui::Button*> ListActiveButtons();
  static int ReportOverlaps(std::string& sb, const std::string& page, const std::vector<engine::ui::Button*>& buttons);
  static int ProbeControllerRays(std::string& sb);
  static int ProbeOneButtonControllers(std::string& sb, engine::ui::Button& btn, const std::string& label);
  static void AppendDevicePose(std::string& sb, int node);
};

}  // namespace Tarvel::UI
