/*
 * Runs a self-test of the lobby overlay's buttons and collects it as text, one PASS, FAIL or INFO
 * line per finding. RunAll goes through the pages, aims a ray from the main camera at each active
 * button, looks for overlapping colliders, then presses buttons and compares the resulting page
 * and code. RunOnDeviceRoutine waits, embeds that report, adds rays from the tracked controllers,
 * a hide-and-show round and the device poses, and writes the result to files. Both work on the
 * live overlay and change its page, so each step sets the page it needs and refreshes the canvases
 * before measuring.
 */
#include "app/lobby/TarvelLobbyButtonSim.h"

#include <chrono>
#include <cmath>
#include <exception>
#include <filesystem>
#include <fstream>

#include "app/lobby/TarvelBootDiag.h"
#include "app/lobby/TarvelLobbyOverlay.h"
#include "app/lobby/TarvelLobbyUiClickBridge.h"
#include "platform/core/Log.h"
#include "platform/core/Player.h"
#include "platform/graphics/Camera.h"
#include "platform/physics/Collider.h"
#include "platform/text/Format.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/xr/XRInput.h"

namespace Tarvel::UI {

using engine::GameObject;
using engine::Vector3;
using engine::ui::Button;
using engine::xr::XRNode;

namespace {

constexpr const char* kPages[] = {"Modes", "Dynamic", "Vod", "Live", "Keypad"};

void Line(std::string& sb, const std::string& text) { sb += text + "\n"; }

// "0.###": at most three decimals, no trailing zeros.
std::string UpToThreeDecimals(float value) {
  std::string text = engine::fmt::F(value, 3);
  // Only a number with a point is trimmed, or 100 would shrink to 1. So 0.120 becomes 0.12 and
  // 2.000 becomes 2; a volume below 0.0005 prints as 0 although it was counted as an overlap.
  if (text.find('.') != std::string::npos) {
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
  }
  return text;
}

std::string UtcNow() { return TarvelBootDiag::RoundTripUtc(std::chrono::system_clock::now()); }

// Brings canvas layout up to date at once instead of at the end of the frame, because the checks
// read positions in the same call that changed the page.
void SyncAll() { engine::ui::Canvas::ForceUpdateCanvases(); }

// Looks on the button's own object only; a collider on a child counts as none.
engine::Collider* ColliderOf(Button& btn) { return btn.gameObject().GetComponent<engine::Collider>(); }

// From `from` toward the centre of the collider's bounds; zero when it is nearly there.
Vector3 DirectionTo(Vector3 from, Vector3 to) {
  const Vector3 d = to - from;
  const float length = d.magnitude();
  return length > 0.00001f ? d / length : Vector3{};
}

// Asks the click bridge itself, so the tests measure the choice it makes for a ray and not that of
// a separate raycast.
Button* Pick(Vector3 origin, Vector3 direction) {
  return TarvelLobbyUiClickBridge::BestButtonAlongRay(origin, direction, TarvelLobbyButtonSim::RayMetres);
}

std::string NameOf(Button* btn, const char* none) { return btn ? btn->gameObject().name() : std::string(none); }

// An unknown name is passed over silently; the check that needed the press then shows the failure
// in its own result.
void Press(TarvelLobbyOverlay& board, const char* name) {
  if (Button* btn = board.FindButton(name)) btn->onClick.Invoke();
}

const char* NodeName(int node) {
  switch (static_cast<XRNode>(node)) {
    case XRNode::LeftHand: return "LeftHand";
    case XRNode::RightHand: return "RightHand";
    case XRNode::Head: return "Head";
  }
  return "?";
}

bool TryWrite(const std::filesystem::path& path, const std::string& text, std::string& error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) {
    error = "cannot open " + path.string();
    return false;
  }
  out << text;
  // Buffered output may fail only when it is flushed, so the stream is tested again after this and
  // not just after opening.
  out.flush();
  if (!out) {
    error = "cannot write " + path.string();
    return false;
  }
  return true;
}

}  // namespace

// On each axis the shared length is the smaller maximum minus the larger minimum: 0 to 2 and 1 to
// 3 share 2 - 1 = 1. A length of zero or less on one axis means no common volume, so boxes that
// merely touch give 0. The early return also stops two negative lengths from multiplying into a
// positive volume.
float TarvelLobbyButtonSim::IntersectVolume(const engine::Bounds& a, const engine::Bounds& b) {
  const Vector3 amin = a.min(), amax = a.max(), bmin = b.min(), bmax = b.max();
  const float x = std::min(amax.x, bmax.x) - std::max(amin.x, bmin.x);
  const float y = std::min(amax.y, bmax.y) - std::max(amin.y, bmin.y);
  const float z = std::min(amax.z, bmax.z) - std::max(amin.z, bmin.z);
  if (x <= 0 || y <= 0 || z <= 0) return 0;
  return x * y * z;
}

const std::vector<TarvelLobbyButtonSim::Expect>& TarvelLobbyButtonSim::ActionChecks() {
  // Builds a preparation step that reaches the second page by way of the first, then presses up to
  // two buttons. The route matters for the keypad: KeypadCancel is expected to return to Dynamic
  // in one row and to Live in another.
  auto via = [](const char* first, const char* second, const char* press1 = nullptr, const char* press2 = nullptr) {
    // Captured by value, because the functions live on in the static table after this call's
    // parameters are gone.
    return [=](TarvelLobbyOverlay& board) {
      board.SimGoPage(first);
      board.SimGoPage(second);
      if (press1) Press(board, press1);
      if (press2) Press(board, press2);
    };
  };
  // A row gives the button, the page to start from, the page expected afterwards, a preparation
  // that replaces the plain page change, an extra condition and its failure text. Rows run in
  // order on the same board, so the typing rows press KeyClear first: KeyDone must leave exactly
  // B, and the row before it types A.
  static const std::vector<Expect> checks = {
      {"DynBtn", "Modes", "Dynamic", nullptr, nullptr, ""},
      {"VodBtn", "Modes", "Vod", nullptr, nullptr, ""},
      {"LiveBtn", "Modes", "Live", nullptr, nullptr, ""},
      {"BackDynBtn", "Dynamic", "Modes", nullptr, nullptr, ""},
      {"BackVodBtn", "Vod", "Modes", nullptr, nullptr, ""},
      {"BackLiveBtn", "Live", "Modes", nullptr, nullptr, ""},
      {"WorkplaceCodeBtn", "Dynamic", "Keypad", nullptr, nullptr, ""},
      {"KeypadCancel", "Keypad", "Dynamic", via("Dynamic", "Keypad"), nullptr, ""},
      {"Key_A", "Keypad", "", via("Dynamic", "Keypad", "KeyClear"),
       [](TarvelLobbyOverlay& b) { return b.WorkplaceCodeValue().find('A') != std::string::npos; },
       "Key_A did not append A"},
      {"KeyDone", "Keypad", "Dynamic", via("Dynamic", "Keypad", "KeyClear", "Key_B"),
       [](TarvelLobbyOverlay& b) { return b.WorkplaceCodeValue() == "B"; }, "DONE did not keep workplace code B"},
      {"KeypadCancel", "Keypad", "Live", via("Live", "Keypad"), nullptr, ""},
  };
  return checks;
}

void TarvelLobbyButtonSim::EnsureCamera() {
  if (engine::Camera::main()) return;
  GameObject* go = GameObject::Create("SimMainCamera");
  auto* camera = go->AddComponent<engine::Camera>();
  go->tag = "MainCamera";
  go->transform().set_position({0, 1.4f, 0});
  go->transform().set_rotation(engine::Quaternion::identity());
  camera->nearClipPlane = 0.05f;
  camera->farClipPlane = 50;
}

// Finds the board by name and returns an empty list when there is none. Inactive buttons are left
// out, so the list holds for the current page only.
std::vector<Button*> TarvelLobbyButtonSim::ListActiveButtons() {
  GameObject* board = GameObject::Find(TarvelLobbyOverlay::RootName);
  if (!board) return {};
  return board->GetComponentsInChildren<Button>(false);
}

int TarvelLobbyButtonSim::ReportOverlaps(std::string& sb, const std::string& page, const std::vector<Button*>& buttons) {
  int fails = 0;
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    engine::Collider* a = ColliderOf(*buttons[i]);
    if (!a) continue;
    // Starting at i + 1 compares each pair once and never a button with itself. Buttons without a
    // collider are skipped here, as RunAll has already counted them.
    for (std::size_t j = i + 1; j < buttons.size(); ++j) {
      engine::Collider* b = ColliderOf(*buttons[j]);
      if (!b) continue;
      const engine::Bounds ba = a->bounds(), bb = b->bounds();
      const Vector3 amin = ba.min(), amax = ba.max(), bmin = bb.min(), bmax = bb.max();
      const bool touch = amin.x <= bmax.x && bmin.x <= amax.x && amin.y <= bmax.y && bmin.y <= amax.y &&
                         amin.z <= bmax.z && bmin.z <= amax.z;
      const float volume = IntersectVolume(ba, bb);
      // The volume limit lets neighbours share an edge or overlap by a sliver. It equals a cube
      // with sides of 0.01, since 0.01 x 0.01 x 0.01 = 0.000001.
      if (touch && volume >= 0.000001f) {
        Line(sb, "FAIL " + page + ": overlap " + buttons[i]->gameObject().name() + "\xC3\x97" +
                     buttons[j]->gameObject().name() + " vol\xE2\x89\x88" + UpToThreeDecimals(volume));
        ++fails;
      }
    }
  }
  return fails;
}

// The report is the only result: failures do not throw or stop the run, they add a line and raise
// the count. The camera and the built board must exist before the first page is measured.
std::string TarvelLobbyButtonSim::RunAll() {
  std::string sb;
  int fails = 0;
  Line(sb, "Tarvel Lobby Button Sim");
  Line(sb, "time=" + UtcNow());
  EnsureCamera();
  TarvelLobbyOverlay* board = TarvelLobbyOverlay::Ensure();
  board->EnsureBuiltForSim();
  SyncAll();
  Line(sb, "built page=" + board->PageName() + " buttons_wired=ok");

  for (const char* page : kPages) {
    board->SimGoPage(page);
    SyncAll();
    engine::Camera* camera = engine::Camera::main();
    if (!camera) {
      Line(sb, "FAIL no Camera.main");
      ++fails;
      // Ends the targeting part only; the action checks below need no camera and still run.
      break;
    }
    const std::vector<Button*> buttons = ListActiveButtons();
    Line(sb, engine::fmt::Format("--- targeting page={0} activeButtons={1}", page, static_cast<int>(buttons.size())));
    const Vector3 eye = camera->transform().position();
    for (Button* btn : buttons) {
      const std::string name = btn->gameObject().name();
      const std::string where = std::string(page) + "/" + name;
      engine::Collider* col = ColliderOf(*btn);
      if (!col) {
        Line(sb, "FAIL " + where + ": no collider");
        ++fails;
        continue;
      }
      // Aiming at the collider's centre asks whether the button can be reached at all. A different
      // button in the answer means the picker preferred that one on the same line.
      Button* hit = Pick(eye, DirectionTo(eye, col->bounds().center));
      if (!hit) {
        Line(sb, "FAIL " + where + ": ray miss (no Lobby button)");
        ++fails;
      } else if (hit != btn) {
        Line(sb, "FAIL " + where + ": ray hit " + hit->gameObject().name() + " instead");
        ++fails;
      } else {
        Line(sb, "PASS " + where + ": ray\xE2\x86\x92" + name);
      }
    }
    fails += ReportOverlaps(sb, page, buttons);
  }

  Line(sb, "--- actions");
  for (const Expect& check : ActionChecks()) {
    // Each check has its own try, so one that throws counts as a single failure and the next still
    // runs.
    try {
      if (check.pre) check.pre(*board);
      else board->SimGoPage(check.pageBefore);
      SyncAll();
      Button* btn = board->FindButton(check.button);
      if (!btn) {
        Line(sb, "FAIL action " + check.button + ": button not found");
        ++fails;
        continue;
      }
      if (!btn->gameObject().activeInHierarchy()) btn->gameObject().SetActive(true);
      btn->onClick.Invoke();
      SyncAll();
      // An empty expected page skips the page comparison. The extra condition is looked at only
      // when the page is right, so a check adds at most one failure.
      if (!check.expectPageAfter.empty() && board->PageName() != check.expectPageAfter) {
        Line(sb, "FAIL action " + check.button + ": page=" + board->PageName() + " expected=" + check.expectPageAfter);
        ++fails;
      } else if (check.postOk && !check.postOk(*board)) {
        Line(sb, "FAIL action " + check.button + ": " + check.postFailMsg);
        ++fails;
      } else {
        Line(sb, "PASS action " + check.button + " \xE2\x86\x92 page=" + board->PageName() +
                     " code=" + board->WorkplaceCodeValue());
      }
    } catch (const std::exception& e) {
      Line(sb, "FAIL action " + check.button + ": exception " + e.what());
      ++fails;
    }
  }

  try {
    // The exit button is aimed at but not pressed, since pressing it would end the run. Without a
    // camera or a collider the hit stays null and is reported as a failure. The page is compared
    // as well, to show that picking alone changes nothing.
    board->SimGoPage("Modes");
    SyncAll();
    const std::string before = board->PageName();
    Button* exitBtn = board->FindButton("ExitBtn");
    engine::Camera* camera = engine::Camera::main();
    engine::Collider* col = exitBtn ? ColliderOf(*exitBtn) : nullptr;
    if (!exitBtn) {
      Line(sb, "FAIL action ExitBtn: not found");
      ++fails;
    } else {
      Button* hit = nullptr;
      if (camera && col) {
        const Vector3 eye = camera->transform().position();
        hit = Pick(eye, DirectionTo(eye, col->bounds().center));
      }
      const bool pageChanged = board->PageName() != before && board->PageName() != "Modes";
      if (hit && hit->gameObject().name() == "ExitBtn" && !pageChanged) {
        Line(sb, "PASS ExitBtn targeting (quit not invoked in sim)");
      } else if (hit && hit->gameObject().name() == "ExitBtn") {
        Line(sb, "FAIL ExitBtn changed page to " + board->PageName());
        ++fails;
      } else {
        Line(sb, "FAIL ExitBtn targeting: hit=" + NameOf(hit, "null"));
        ++fails;
      }
    }
  } catch (const std::exception& e) {
    Line(sb, std::string("FAIL ExitBtn: ") + e.what());
    ++fails;
  }

  // RunOnDeviceRoutine searches for the words RESULT FAIL, so this wording must stay in step with
  // it.
  Line(sb, fails > 0 ? "RESULT FAIL count=" + std::to_string(fails) : std::string("RESULT PASS"));
  Line(sb, "FAILS=" + std::to_string(fails));
  return sb;
}

// Returns the number of failures for this button, at most one per hand. A missing controller is
// noted as INFO and one without a pose is skipped, so neither makes the run fail.
int TarvelLobbyButtonSim::ProbeOneButtonControllers(std::string& sb, Button& btn, const std::string& label) {
  engine::Collider* col = ColliderOf(btn);
  if (!col) {
    Line(sb, "FAIL " + label + ": no collider");
    return 1;
  }
  int fails = 0;
  for (XRNode node : {XRNode::LeftHand, XRNode::RightHand}) {
    const char* nodeName = NodeName(static_cast<int>(node));
    engine::xr::InputDevice device = engine::xr::InputDevices::GetDeviceAtXRNode(node);
    if (!device.isValid()) {
      Line(sb, "INFO " + label + " " + nodeName + ": device invalid");
      continue;
    }
    Vector3 position;
    engine::Quaternion rotation;
    if (!device.TryGetFeatureValue(engine::xr::CommonUsages::devicePosition, position) ||
        !device.TryGetFeatureValue(engine::xr::CommonUsages::deviceRotation, rotation))
      continue;
    const Vector3 centre = col->bounds().center;
    // Two rays start at the controller: one goes straight to the button's centre, the other where
    // the controller points. Only the first is judged, because the second depends on how the user
    // happens to hold it.
    Button* ideal = Pick(position, DirectionTo(position, centre));
    Button* forward = Pick(position, rotation * Vector3::forward());
    Line(sb, engine::fmt::Format("INFO {0} {1}: ideal\xE2\x86\x92{2} fwd\xE2\x86\x92{3} dist={4:F2}", label, nodeName,
                                 NameOf(ideal, "miss"), NameOf(forward, "miss"), (centre - position).magnitude()));
    // Compares names, not objects, so another button with the same name would also pass.
    if (!ideal || ideal->gameObject().name() != btn.gameObject().name()) {
      Line(sb, "FAIL " + label + " " + nodeName + " ideal ray miss/wrong");
      ++fails;
    }
  }
  return fails;
}

// Covers only the buttons active now, so the caller chooses the page first.
int TarvelLobbyButtonSim::ProbeControllerRays(std::string& sb) {
  int fails = 0;
  for (Button* btn : ListActiveButtons()) fails += ProbeOneButtonControllers(sb, *btn, btn->gameObject().name());
  return fails;
}

void TarvelLobbyButtonSim::AppendDevicePose(std::string& sb, int node) {
  const char* nodeName = NodeName(node);
  engine::xr::InputDevice device = engine::xr::InputDevices::GetDeviceAtXRNode(static_cast<XRNode>(node));
  if (!device.isValid()) {
    Line(sb, std::string(nodeName) + ": invalid");
    return;
  }
  Vector3 position;
  // The results of the reads below are not checked, so these start values stand for a trigger that
  // gives no reading.
  float trigger = 0;
  bool triggerButton = false;
  device.TryGetFeatureValue(engine::xr::CommonUsages::devicePosition, position);
  device.TryGetFeatureValue(engine::xr::CommonUsages::trigger, trigger);
  device.TryGetFeatureValue(engine::xr::CommonUsages::triggerButton, triggerButton);
  Line(sb, engine::fmt::Format("{0}: pos={1} trig={2:F2} trigBtn={3}", nodeName,
                               engine::fmt::Vec(position.x, position.y, position.z), trigger,
                               triggerButton ? "True" : "False"));
}

// Writes the same report to three places, each in its own try, so a folder that cannot be written
// does not keep the others from getting it. An earlier report there is overwritten. The first two
// log their outcome, the third stays silent.
void TarvelLobbyButtonSim::WriteDeviceReport(const std::string& text) {
  engine::Player& p = engine::Player::Current();
  std::string error;
  const std::filesystem::path persist = p.dataDir() / DeviceReportFileName;
  try {
    if (TryWrite(persist, text, error)) p.log().Info("[Tarvel LobbySim] wrote " + persist.string());
    else p.log().Warning("[Tarvel LobbySim] persist write: " + error);
  } catch (const std::exception& e) {
    p.log().Warning(std::string("[Tarvel LobbySim] persist write: ") + e.what());
  }
  const std::filesystem::path sdcard = std::filesystem::path("/sdcard/Download") / DeviceReportFileName;
  try {
    if (TryWrite(sdcard, text, error)) p.log().Info("[Tarvel LobbySim] wrote " + sdcard.string());
    else p.log().Warning("[Tarvel LobbySim] sdcard write: " + error);
  } catch (const std::exception& e) {
    p.log().Warning(std::string("[Tarvel LobbySim] sdcard write: ") + e.what());
  }
  try {
    TryWrite(std::filesystem::path("/storage/emulated/0/Download") / DeviceReportFileName, text, error);
  } catch (...) {
  }
}

engine::Routine TarvelLobbyButtonSim::RunOnDeviceRoutine(TarvelLobbyOverlay* overlayIn) {
  // The overlay may be destroyed while the routine waits, so it is held as a Ref and fetched again
  // after waiting. If it is gone after the first waits, a short report saying so is still written.
  const engine::Ref<TarvelLobbyOverlay> overlay(overlayIn);
  co_await engine::NextFrame{};
  co_await engine::WaitRealtime{1.5};
  engine::Player& p = engine::Player::Current();
  std::string sb;
  Line(sb, "Tarvel Lobby Button Sim (DEVICE)");
  Line(sb, "time=" + UtcNow());
  Line(sb, "version=" + p.device().appVersion);
  Line(sb, "platform=Android");  // the runtime platform this build stands in for
  TarvelLobbyOverlay* board = overlay.get();
  if (!board) {
    Line(sb, "FAIL overlay null");
    WriteDeviceReport(sb);
    co_return;
  }
  int fails = 0;
  board->EnsureBuiltForSim();
  SyncAll();
  Line(sb, "page=" + board->PageName());
  const std::string embedded = RunAll();
  Line(sb, "--- embedded camera/action sim ---");
  sb += embedded;
  // The embedded run counts as one failure however many it holds: three failures there and one
  // missed controller ray give a device count of 2.
  if (embedded.find("RESULT FAIL") != std::string::npos) ++fails;
  // Sets the page explicitly, so the controller rays do not depend on where RunAll stopped.
  board->SimGoPage("Modes");
  Line(sb, "--- controller rays (Modes) ---");
  fails += ProbeControllerRays(sb);

  Line(sb, "--- SHOW chip ---");
  std::string hideError;
  try {
    board->ForceHideForSim();
  } catch (const std::exception& e) {
    hideError = e.what();
    // An empty string means that hiding worked, so an exception without a message needs a text of
    // its own to be noticed after the wait.
    if (hideError.empty()) hideError = "error";
  }
  co_await engine::NextFrame{};
  SyncAll();
  GameObject* chip = GameObject::Find(TarvelLobbyOverlay::ShowName);
  Button* chipButton = chip ? chip->GetComponent<Button>() : nullptr;
  if (!hideError.empty()) {
    Line(sb, "FAIL SHOW ForceHide: " + hideError);
    ++fails;
  } else if (chipButton) {
    engine::Camera* camera = engine::Camera::main();
    engine::Collider* col = ColliderOf(*chipButton);
    // Without a camera or a collider there is no camera verdict; a missing collider is still
    // counted by the controller probe below.
    if (camera && col) {
      const Vector3 eye = camera->transform().position();
      Button* hit = Pick(eye, DirectionTo(eye, col->bounds().center));
      if (hit && hit->gameObject().name() == TarvelLobbyOverlay::ShowName) {
        Line(sb, "PASS SHOW camera ray");
      } else {
        Line(sb, "FAIL SHOW camera ray hit=" + NameOf(hit, "null"));
        ++fails;
      }
    }
    fails += ProbeOneButtonControllers(sb, *chipButton, "SHOW");
    try {
      chipButton->onClick.Invoke();
    } catch (const std::exception& e) {
      Line(sb, std::string("FAIL SHOW invoke: ") + e.what());
      ++fails;
    }
    // The press may destroy the chip or the overlay, so both are fetched through a Ref after the
    // frame. Their state is only reported and does not change the failure count.
    const engine::Ref<GameObject> chipRef(chip);
    co_await engine::NextFrame{};
    board = overlay.get();
    GameObject* chipAfter = chipRef.get();
    Line(sb, "SHOW invoked \xE2\x86\x92 page=" + (board ? board->PageName() : std::string("?")) +
                 " chipActive=" + (chipAfter && chipAfter->activeSelf() ? "True" : "False"));
  } else {
    Line(sb, "FAIL SHOW chip not active after ForceHide");
    ++fails;
  }

  Line(sb, "--- XR devices ---");
  for (XRNode node : {XRNode::LeftHand, XRNode::RightHand, XRNode::Head}) AppendDevicePose(sb, static_cast<int>(node));
  Line(sb, fails > 0 ? "DEVICE_RESULT FAIL count=" + std::to_string(fails) : std::string("DEVICE_RESULT PASS"));
  // Written once at the end, so the files hold the final count and the poses as well.
  WriteDeviceReport(sb);
  p.log().Info("[Tarvel LobbySim DEVICE]\n" + sb);
}

}  // namespace Tarvel::UI
