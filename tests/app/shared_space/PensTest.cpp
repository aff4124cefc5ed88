// Pens drawing strokes that every player sees, strokes that a hand highlights and deletes, and
// the billboard that turns to its holder.
#include <cmath>

#include "app/shared_space/Pens.h"
#include "platform/core/TurnToFace.h"
#include "platform/graphics/TrailRenderer.h"
#include "platform/physics/Collider.h"
#include "tests/app/shared_space/SharedRoomFixture.h"

using namespace room_testing;
using engine::Vector3;

namespace {

class Pens : public SharedRoomTest {
 protected:
  SimplePen& Pen(App& a, const std::string& name) { return *Object(a, name).GetComponent<SimplePen>(); }
  std::vector<XRMultiplayer::PenTrail*> Strokes(App& a, const std::string& pen) {
    return In(a, [&] { return Pen(a, pen).penTrails(); });
  }
  std::vector<Vector3> Points(App& a, XRMultiplayer::PenTrail* t) {
    return In(a, [&] { return t->trailRenderer()->positions(); });
  }
  XRMultiplayer::XRINetworkPlayer* PlayerOf(App& a, engine::net::ClientId id) {
    return In(a, [&] {
      XRMultiplayer::XRINetworkPlayer* p = nullptr;
      Gm(a).TryGetPlayerByID(id, p);
      return p;
    });
  }
  // a takes the object in the hand (and so owns it).
  void Take(App& a, const std::string& name) {
    Hand(a, Position(a, name));
    Frames(2);
    Grip(a, true);
    ASSERT_TRUE(RunUntil([&] { return Net(a, name).OwnerClientId() == Id(a) && Held(a, name); }, 120));
    Frames(10);
  }
  // a draws with the held pen, the hand moving from `from` along `path` with the trigger held.
  void Draw(App& a, Vector3 from, Vector3 path) {
    Hand(a, from);
    Frames(20);
    Trigger(a, true);
    Frames(6);
    for (int i = 1; i <= 30; ++i) {
      Hand(a, from + path * (static_cast<float>(i) / 30.0f));
      Frames(1);
    }
    Frames(20);
    Trigger(a, false);
    Frames(20);
  }
  // The farthest any point of `points` lies from the polyline `line`.
  static float Apart(const std::vector<Vector3>& points, const std::vector<Vector3>& line) {
    float worst = 0;
    for (const Vector3& p : points) {
      float best = 1e9f;
      for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        Vector3 ab = line[i + 1] - line[i];
        float t = ab.sqrMagnitude() > 0 ? std::clamp(Vector3::Dot(p - line[i], ab) / ab.sqrMagnitude(), 0.0f, 1.0f) : 0.0f;
        best = std::min(best, Vector3::Distance(p, line[i] + ab * t));
      }
      worst = std::max(worst, best);
    }
    return worst;
  }
};

TEST_F(Pens, TwoPlayersDrawInTurnAndBothSeeTheSameStrokesInTheDrawersColours) {
  App& a = AddInRoom("ann");
  App& b = AddInRoom("bob");
  In(a, [] { XRMultiplayer::XRINetworkGameManager::LocalPlayerColor().set_Value({0.9f, 0.2f, 0.2f, 1}); });
  In(b, [] { XRMultiplayer::XRINetworkGameManager::LocalPlayerColor().set_Value({0.2f, 0.4f, 0.9f, 1}); });
  Connect(a, b);
  ASSERT_FALSE(HasFatalFailure());

  // Bob first, then Ann with the same pen.
  const Vector3 start = Position(b, "Pen1") + Vector3{-0.1f, 0.35f, 0};
  Take(b, "Pen1");
  ASSERT_FALSE(HasFatalFailure());
  Draw(b, start, {0, 0.1f, -0.25f});
  Grip(b, false);
  Frames(10);
  Hand(b, start + Vector3{-0.6f, 0, 0});  // off the stroke, which a touching hand would light up
  Frames(30);
  Take(a, "Pen1");
  ASSERT_FALSE(HasFatalFailure());
  Draw(a, start + Vector3{0, -0.05f, 0}, {0, 0, -0.3f});
  Grip(a, false);
  Frames(10);
  Hand(a, start + Vector3{-0.6f, 0, 0});
  Frames(5);

  ASSERT_TRUE(RunUntil([&] { return Strokes(a, "Pen1").size() == 2 && Strokes(b, "Pen1").size() == 2; }, 120));
  const engine::Color colors[2] = {PlayerOf(a, Id(b))->playerColor(), PlayerOf(a, Id(a))->playerColor()};
  ASSERT_FALSE(colors[0] == colors[1]);
  for (int s = 0; s < 2; ++s) {
    SCOPED_TRACE(s);
    auto* mine = Strokes(a, "Pen1")[s];
    auto* theirs = Strokes(b, "Pen1")[s];
    std::vector<Vector3> pa = Points(a, mine), pb = Points(b, theirs);
    ASSERT_GE(pa.size(), 10u);
    ASSERT_GE(pb.size(), 10u);
    // One stroke, drawn the same on both: each copy lies along the other and ends where it does.
    EXPECT_LT(Apart(pa, pb), 0.02f);
    EXPECT_LT(Apart(pb, pa), 0.02f);
    EXPECT_LT(Vector3::Distance(pa.front(), pb.front()), 0.02f);
    EXPECT_LT(Vector3::Distance(pa.back(), pb.back()), 0.02f);
    EXPECT_GT(Vector3::Distance(pa.front(), pa.back()), 0.2f);
    for (App* app : {&a, &b}) {
      auto* t = app == &a ? mine : theirs;
      In(*app, [&] {
        EXPECT_TRUE(t->trailRenderer()->startColor == colors[s]) << (app == &a ? "ann" : "bob");
        // Ended: left where it was drawn, with a collider object a hand can find.
        EXPECT_EQ(t->transform().parent(), nullptr);
        ASSERT_NE(t->spawnedInteractableObject(), nullptr);
        EXPECT_NE(t->spawnedInteractableObject()->GetComponent<engine::MeshCollider>(), nullptr);
      });
    }
  }
  // The tip shows the colour of whoever holds the pen.
  In(a, [&] { EXPECT_TRUE(Pen(a, "Pen1").currentColor() == colors[1]); });

  // Leaving the session clears the strokes of the one who left, and only there.
  In(b, [&] { Gm(b).Disconnect(); });
  ASSERT_TRUE(RunUntil([&] { return Strokes(b, "Pen1").empty(); }, 300));
  EXPECT_EQ(Strokes(a, "Pen1").size(), 2u);
}

TEST_F(Pens, TheBillboardTurnsToTheHeadOfWhoeverHoldsItOnEveryPeer) {
  App& a = AddInRoom("ann");
  App& b = AddInRoom("bob");
  Connect(a, b);
  ASSERT_FALSE(HasFatalFailure());
  auto facing = [&](App& viewer, engine::net::ClientId holder) {
    return In(viewer, [&] {
      auto& sign = Object(viewer, "Billboard");
      auto* head = PlayerOf(viewer, holder)->head.get();
      Vector3 to = head->transform().position() - sign.transform().position();
      to.y = 0;
      Vector3 f = sign.transform().forward();
      f.y = 0;
      return Vector3::Dot(f.normalized(), to.normalized());
    });
  };
  auto turning = [&](App& viewer) {
    return In(viewer, [&] { return Object(viewer, "Billboard").GetComponent<engine::TurnToFace>()->enabled(); });
  };
  for (App* holder : {&b, &a}) {
    SCOPED_TRACE(holder == &a ? "ann" : "bob");
    // The holder stands off to one side of the sign.
    In(*holder, [&] {
      engine::xr::XRInputSubsystem::Current().SetPose(engine::xr::XRNode::Head, Position(*holder, "Billboard") + Vector3{-1, 0.6f, 0.8f},
                                                     engine::Quaternion::identity());
    });
    Take(*holder, "Billboard");
    ASSERT_FALSE(HasFatalFailure());
    Hand(*holder, Position(*holder, "Billboard") + Vector3{0, 0.3f, 0});
    Frames(40);
    for (App* viewer : {&a, &b}) {
      EXPECT_TRUE(turning(*viewer));
      EXPECT_GT(facing(*viewer, Id(*holder)), 0.99f);
    }
    Grip(*holder, false);
    ASSERT_TRUE(RunUntil([&] { return !turning(a) && !turning(b); }, 120));
    Frames(30);
  }
}

TEST_F(Pens, AHandHighlightsAStrokeItTouchesAndDeletesItWithGripAndTrigger) {
  App& a = AddInRoom("ann");
  App& b = AddInRoom("bob");
  Connect(a, b);
  ASSERT_FALSE(HasFatalFailure());
  const Vector3 start = Position(a, "Pen2") + Vector3{-0.1f, 0.4f, 0};
  Take(a, "Pen2");
  ASSERT_FALSE(HasFatalFailure());
  Draw(a, start, {0, 0, -0.3f});
  ASSERT_TRUE(RunUntil([&] { return Strokes(a, "Pen2").size() == 1 && Strokes(b, "Pen2").size() == 1; }, 120));
  auto* stroke = Strokes(b, "Pen2")[0];
  const std::vector<Vector3> points = Points(b, stroke);
  const engine::Color own = In(b, [&] { return stroke->m_StartColor; });
  const float width = In(b, [&] { return stroke->trailRenderer()->startWidth; });

  // Bob touches his copy of the stroke: threefold and red; away again: as it was.
  Hand(b, points[points.size() / 2]);
  Frames(3);
  In(b, [&] {
    EXPECT_FLOAT_EQ(stroke->trailRenderer()->startWidth, 3 * width);
    EXPECT_FLOAT_EQ(stroke->trailRenderer()->endWidth, 3 * width);
    EXPECT_TRUE(stroke->trailRenderer()->startColor == (engine::Color{1, 0, 0, 1}));
  });
  Hand(b, points[points.size() / 2] + Vector3{0, -0.4f, -1});
  Frames(3);
  In(b, [&] {
    EXPECT_FLOAT_EQ(stroke->trailRenderer()->startWidth, width);
    EXPECT_TRUE(stroke->trailRenderer()->startColor == own);
    EXPECT_TRUE(stroke->trailRenderer()->endColor == own);
  });
  // Grip and trigger on it delete Bob's copy only.
  Hand(b, points[points.size() / 2]);
  Frames(3);
  Grip(b, true);
  Frames(2);
  Trigger(b, true);
  Frames(3);
  Trigger(b, false);
  Grip(b, false);
  Frames(3);
  EXPECT_TRUE(Strokes(b, "Pen2").empty());
  Frames(30);
  EXPECT_EQ(Strokes(a, "Pen2").size(), 1u);
}

}  // namespace
