/*
 * Checks where pin markers stand, how they look, what they say and when a steady gaze at one
 * reports its viewpoint. The tests hand JSON to Apply, which parses it into a scene config and
 * lets the controller's marker component spawn one object per marker; the helpers then read
 * position, text and colour back from those objects. Stations, when given, decide the layout;
 * otherwise markers stand on a ring of radius 3.2, or around the head when the sphere flag is set.
 * Gaze is measured in simulated frames, so those tests apply first and then step the player by
 * exact counts.
 */
#include "app/workplace/TarvelPinMarkers.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/workplace/BillboardFacing.h"
#include "app/workplace/TqPlateGaze.h"
#include "platform/graphics/Camera.h"
#include "platform/graphics/Collider.h"
#include "platform/graphics/MeshRenderer.h"
#include "platform/text/Utf8.h"
#include "platform/ui/Text.h"
#include "tests/app/workplace/ScenarioFixture.h"

using Tarvel::Media::TarvelPinMarkers;
using Tarvel::Media::TqPlateGaze;
using workplace_tests::ScenarioFixture;

namespace {

struct PinMarkers : ScenarioFixture {
  Tarvel::Net::TqSceneConfig Config(const std::string& json) {
    // Text that does not parse is reported with the JSON itself, and the test carries on with a
    // default config.
    auto parsed = engine::json::Parse<Tarvel::Net::TqSceneConfig>(json);
    EXPECT_TRUE(parsed) << json;
    return parsed.value_or(Tarvel::Net::TqSceneConfig{});
  }
  // Hides both Apply overloads of the base fixture, so these tests drive the markers alone and not
  // a whole join. The config is a local that ends with this call, while the teleport callback is
  // handed over because a gaze may call it many frames later.
  void Apply(const std::string& json, bool onSphere, TarvelPinMarkers::Teleport teleport = nullptr,
             std::vector<engine::Vector3> stations = {}) {
    auto config = Config(json);
    In([&] { Markers().Apply(&config, onSphere, std::move(teleport), stations); });
  }
  // Viewpoints come before pins in the spawned list: after two viewpoints, pin 0 is marker 2. In a
  // station layout there are no viewpoints, and skipped pins leave no gap in the numbering.
  engine::GameObject& Marker(std::size_t i) { return *Markers().Spawned().at(i).get(); }
  engine::Vector3 At(std::size_t i) { return Marker(i).transform().position(); }
  std::string Label(std::size_t i) {
    return Marker(i).GetComponentInChildren<engine::ui::Text>()->text;
  }
  engine::Color Colour(std::size_t i) {
    auto* head = Marker(i).transform().Find("Head");
    return head->gameObject().GetComponent<engine::MeshRenderer>()->sharedMaterial()->GetColor("_BaseColor");
  }
};

// Compares the distance between the points, and prints the actual one because EXPECT_NEAR alone
// would show only that distance.
void ExpectNear(engine::Vector3 a, engine::Vector3 b) { EXPECT_NEAR((a - b).magnitude(), 0, 1e-4) << a.x << "," << a.y << "," << a.z; }

TEST_F(PinMarkers, RingPlacesViewpointsThenPinsInTheRemainingSlots) {
  Apply(R"({"viewpoints":[{"id":"a","title":"Gate"},{"id":"b"}],
            "pins":[{"label":"Exit"},{"id":"p2","kind":"Hazard","yaw":90,"pitch":30},
                    {"id":"p3","position":[1,2],"yaw":-90},{"id":"p4","position":[1,2,3],"kind":"MOVE_on"},
                    {"id":"p5","teleport_to":"a"},{"id":"p6","kind":"ppe"}]})",
        false);
  ASSERT_EQ(Markers().Spawned().size(), 8u);
  ExpectNear(At(0), {0, 1.4f, 3.2f});   // angle 0: straight ahead
  ExpectNear(At(1), {0, 1.4f, -3.2f});  // opposite
  // The title follows a middle dot; the second viewpoint has no title, so its id stands in.
  EXPECT_EQ(Label(0), "MOVE \xC2\xB7 Gate");
  EXPECT_EQ(Label(1), "MOVE \xC2\xB7 b");
  EXPECT_EQ(Marker(0).name(), "TQ_Pin_a");
  EXPECT_EQ(Colour(0), TarvelPinMarkers::kGreen);

  const float slot = 6.28318530718f * 2 / 8;  // pin 0 takes ring slot 2 of 8
  // The slot is 2π × 2 / 8, a quarter turn, so pin 0 lands at (3.2, 1.4, 0). Viewpoints divide the
  // circle among themselves, which is why the second of two stands at half a turn and not at slot
  // 1 of 8.
  ExpectNear(At(2), {3.2f * std::sin(slot), 1.4f, 3.2f * std::cos(slot)});
  EXPECT_EQ(Label(2), "Exit");
  EXPECT_EQ(Marker(2).name(), "TQ_Pin_pin0");
  EXPECT_EQ(Colour(2), TarvelPinMarkers::kAmber);
  // Yaw and pitch replace the ring slot: the distance out shrinks to 3.2 × cos 30° = 2.77, and the
  // rise of 1.6 is scaled by 0.35, giving a height of 1.96.
  ExpectNear(At(3), {3.2f * std::cos(0.5236f), 1.4f + 3.2f * 0.5f * 0.35f, 0});  // yaw 90, pitch 30
  EXPECT_EQ(Colour(3), TarvelPinMarkers::kRed);
  // The short position is passed over and the yaw of -90 is used; with no pitch the height stays
  // 1.4.
  ExpectNear(At(4), {-3.2f, 1.4f, 0});  // two numbers are no position
  ExpectNear(At(5), {1, 2, 3});
  // The kind ignores case and need not be the bare word, since MOVE_on counts as a move.
  EXPECT_EQ(Colour(5), TarvelPinMarkers::kGreen);
  EXPECT_EQ(Colour(6), TarvelPinMarkers::kGreen);  // a teleport target makes a pin green
  EXPECT_EQ(Colour(7), TarvelPinMarkers::kAmber);  // ppe is blue only on stations
  // Off the sphere and without a callback, even viewpoints with ids and the teleporting pin get no
  // gaze trigger.
  for (const auto& marker : Markers().Spawned()) EXPECT_EQ(marker->GetComponent<TqPlateGaze>(), nullptr);

  // A marker's parts.
  engine::Transform& m = Marker(0).transform();
  EXPECT_EQ(&m.parent()->gameObject(), &controller->gameObject());
  engine::Transform* pole = m.Find("Pole");
  ASSERT_NE(pole, nullptr);
  EXPECT_EQ(pole->localPosition(), (engine::Vector3{0, 0.5f, 0}));
  EXPECT_EQ(pole->localScale(), (engine::Vector3{0.06f, 0.5f, 0.06f}));
  EXPECT_NE(pole->gameObject().GetComponent<engine::Collider>(), nullptr);
  EXPECT_EQ(m.Find("Head")->localScale(), (engine::Vector3{0.22f, 0.22f, 0.22f}));
  engine::Transform* label = m.Find("Label");
  EXPECT_EQ(label->localPosition(), (engine::Vector3{0, 1.35f, 0}));
  EXPECT_EQ(label->localScale(), (engine::Vector3{0.004f, 0.004f, 0.004f}));
  EXPECT_NE(label->gameObject().GetComponent<Tarvel::Media::BillboardFacing>(), nullptr);
  auto* text = label->Find("Text")->gameObject().GetComponent<engine::ui::Text>();
  EXPECT_EQ(text->fontSize, 36);
  EXPECT_EQ(text->alignment, engine::ui::TextAnchor::MiddleCenter);
  EXPECT_EQ(text->color, engine::Color::white());
}

TEST_F(PinMarkers, OneViewpointAndOnePinStandOpposite) {
  Apply(R"({"viewpoints":[{"title":"Only"}],"pins":[{"label":"Pin"}]})", false);
  ExpectNear(At(0), {0, 1.4f, 3.2f});
  // The pin takes slot 1 of 2, half a turn from the viewpoint. Counting pins from slot 0 would put
  // both markers in one place.
  ExpectNear(At(1), {0, 1.4f, -3.2f});
  EXPECT_EQ(Marker(0).name(), "TQ_Pin_vp0");
  // A second apply replaces the first one's markers, so the indices start again at 0.
  Apply(R"({"viewpoints":[{},{"title":""}]})", false);
  EXPECT_EQ(Label(0), "MOVE \xC2\xB7 Place 1");
  EXPECT_EQ(Label(1), "MOVE \xC2\xB7 ");  // an empty title is a title
}

TEST_F(PinMarkers, LabelsAreCutToWholeCharacters) {
  const std::string sixty = std::string(40, 'a') + std::string(10, 'b') + "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xE2\x80\x91\xE2\x80\x91\xE2\x80\x91\xE2\x80\x91\xE2\x80\x91";
  // Sixty characters but 75 bytes: the limits below count code points.
  ASSERT_EQ(engine::CodePointCount(sixty), 60u);
  // Above 48 characters a label keeps its first 45 and gains an ellipsis, so 60 become 46.
  EXPECT_EQ(TarvelPinMarkers::ShortLabel(sixty),
            std::string(40, 'a') + std::string(5, 'b') + "\xE2\x80\xA6");
  const std::string accents = std::string(44, 'x') + "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";  // 49 characters
  EXPECT_EQ(TarvelPinMarkers::ShortLabel(accents), std::string(44, 'x') + "\xC3\xA9\xE2\x80\xA6");
  // 48 characters in 50 bytes stay whole; a limit counted in bytes would have cut them.
  const std::string fortyEight = std::string(46, 'y') + "\xC3\xA9\xC3\xA9";
  EXPECT_EQ(TarvelPinMarkers::ShortLabel(fortyEight), fortyEight);
  // An empty label gives way to the prompt, here 10 + 50 characters, of which 45 remain.
  Apply(R"({"pins":[{"label":"","prompt":"Check the )" + std::string(50, 'z') + R"("}]})", false);
  EXPECT_EQ(Label(0), "Check the " + std::string(35, 'z') + "\xE2\x80\xA6");
}

TEST_F(PinMarkers, OnTheSphereMarkersCircleTheHeadAndLeadToViewpoints) {
  // The head has to move before the apply, because the markers are placed around where it is then.
  In([] { engine::Camera::main()->transform().set_position({1, 2, 3}); });
  std::vector<std::string> arrived;
  Apply(R"({"viewpoints":[{"id":"a"},{"title":"No id"},{"id":"c"}],
            "pins":[{"id":"go","teleport_to":"c","yaw":90,"pitch":10},{"id":"stay","kind":"hazard"}]})",
        true, [&](const std::string& id) { arrived.push_back(id); });
  // Viewpoints hang 6° (0.10472 rad) below eye level: 3.2 × sin 6° = 0.334 down and 3.18 out.
  ExpectNear(At(0), engine::Vector3{1, 2, 3} + engine::Vector3{0, -3.2f * std::sin(0.10472f), 3.2f * std::cos(0.10472f)});
  ExpectNear(At(1), engine::Vector3{1, 2, 3} + engine::Vector3{3.2f * std::sin(2.0944f) * std::cos(0.10472f),
                                                               -3.2f * std::sin(0.10472f),
                                                               3.2f * std::cos(2.0944f) * std::cos(0.10472f)});
  // Here the pitch is a true angle around the head, without the 0.35 scaling of the ring.
  ExpectNear(At(3), engine::Vector3{1, 2, 3} + engine::Vector3{3.2f * std::cos(0.174533f), 3.2f * std::sin(0.174533f), 0});
  ExpectNear(At(4), {3.2f * std::sin(6.28318f * 4 / 5), 1.4f, 3.2f * std::cos(6.28318f * 4 / 5)});  // ring slot, also here
  auto gazeOf = [&](std::size_t i) {
    auto* gaze = Marker(i).GetComponent<TqPlateGaze>();
    // The dash tells a marker with no trigger from one whose trigger holds an empty id.
    return gaze ? gaze->ViewpointId : std::string("-");
  };
  EXPECT_EQ(gazeOf(0), "a");
  EXPECT_EQ(gazeOf(1), "-");  // a viewpoint without an id leads nowhere
  EXPECT_EQ(gazeOf(2), "c");
  EXPECT_EQ(gazeOf(3), "c");
  EXPECT_EQ(gazeOf(4), "-");
  In([] {
    // With the camera still found at (1, 2, 3) the result would be (1, 2, 4).
    engine::Object::Destroy(&engine::Camera::main()->gameObject());
    // Without a head the sphere is centred at standing eye height.
    EXPECT_EQ(TarvelPinMarkers::AroundHeadset(0, 0, 1), (engine::Vector3{0, 1.6f, 1}));
  });
}

TEST_F(PinMarkers, StationPinsQueueBesideTheStationsAndSkipMoves) {
  const std::vector<engine::Vector3> stations = {{0, 0, 2}, {2, 0, 2}, {4, 0, 2}};
  Apply(R"({"viewpoints":[{"id":"v"}],"pins":[{"id":"a","kind":"hazard"},{"kind":"move"},{"id":"b","kind":"PPE"},
            {"id":"c"},{"id":"t","kind":"teleport"},{"id":"d"},{"id":"e","label":"Fifth"}]})",
        false, nullptr, stations);
  ASSERT_EQ(Markers().Spawned().size(), 5u);  // no viewpoints, no moves
  ExpectNear(At(0), {0, 0, 2});
  ExpectNear(At(2), {4, 0, 2});
  // The fourth pin kept wraps round to the first station, moved 0.55 along x so that it does not
  // cover the pin there. The move and teleport pins use up no station.
  ExpectNear(At(3), {0.55f, 0, 2});
  ExpectNear(At(4), {2.55f, 0, 2});
  EXPECT_EQ(Colour(0), TarvelPinMarkers::kRed);
  EXPECT_EQ(Colour(1), TarvelPinMarkers::kBlue);
  EXPECT_EQ(Colour(2), TarvelPinMarkers::kAmber);
  EXPECT_EQ(Label(3), "d");
  EXPECT_EQ(Label(4), "Fifth");
  EXPECT_EQ(Marker(1).name(), "TQ_Pin_b");

  Apply(R"({"pins":[]})", false, nullptr, stations);
  EXPECT_TRUE(Markers().Spawned().empty());
  In([&] { Markers().Apply(nullptr, false); });
  EXPECT_TRUE(Markers().Spawned().empty());
}

TEST_F(PinMarkers, ClearRemovesEveryMarkerItMade) {
  Apply(R"({"viewpoints":[{"id":"a"}],"pins":[{"id":"b"}]})", false);
  // Taken before Clear empties the list; it tests false afterwards only if the object itself was
  // destroyed.
  engine::Ref<engine::GameObject> first = Markers().Spawned()[0];
  In([&] { Markers().Clear(); });
  EXPECT_TRUE(Markers().Spawned().empty());
  EXPECT_FALSE(first);
  EXPECT_EQ(Find("TQ_Pin_b"), nullptr);
}

TEST_F(PinMarkers, GazeFiresAfterItsDwellOnceAndAgainAfterLookingAway) {
  std::vector<std::string> arrived;
  Apply(R"({"viewpoints":[{"id":"ahead"}]})", true, [&](const std::string& id) { arrived.push_back(id); });
  // 72 frames a second: 1.05 s is the 76th frame.
  player->RunFrames(72);
  EXPECT_TRUE(arrived.empty());
  player->RunFrames(3);
  EXPECT_TRUE(arrived.empty());
  player->RunFrames(1);
  EXPECT_EQ(arrived, std::vector<std::string>{"ahead"});
  player->RunFrames(200);
  EXPECT_EQ(arrived.size(), 1u);

  auto turn = [&](float yaw) {
    In([&] { engine::Camera::main()->transform().set_rotation(engine::Quaternion::Euler(0, yaw, 0)); });
  };
  turn(20);  // outside the cone (cos 20° < 0.96)
  player->RunFrames(1);
  // Leaving the cone drops the held time to zero, so the next dwell needs its full 76 frames
  // again.
  EXPECT_EQ(Marker(0).GetComponent<TqPlateGaze>()->held(), 0);
  // The marker also hangs 6° down, so the cosine is cos 10° × cos 6° = 0.979, still above 0.96.
  turn(10);  // inside it again
  player->RunFrames(75);
  EXPECT_EQ(arrived.size(), 1u);
  player->RunFrames(1);
  EXPECT_EQ(arrived.size(), 2u);
}

TEST_F(PinMarkers, LabelsTurnToTheHeadAboutTheVerticalOnly) {
  Apply(R"({"pins":[{"id":"p","position":[3,0,0]}]})", false);
  In([] { engine::Camera::main()->transform().set_position({0, 5, 0}); });
  player->RunFrames(1);
  engine::Transform* label = Marker(0).transform().Find("Label");
  // Its forward points away from the head, level.
  ExpectNear(label->forward(), {1, 0, 0});
  In([] { engine::Camera::main()->transform().set_position({3, 1.35f, 0}); });  // straight above the label's place
  player->RunFrames(1);
  // The head has no horizontal offset from the label, so there is no direction to take; the label
  // faces +z and does not keep its last heading.
  ExpectNear(label->forward(), {0, 0, 1});
}

}  // namespace
