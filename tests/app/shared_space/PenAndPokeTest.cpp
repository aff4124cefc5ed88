// One player's pens, strokes, poke button and teleport anchor, offline.
#include <limits>

#include "app/multiplayer/XRINetworkGameManager.h"
#include "app/shared_space/GazeFadedPanel.h"
#include "app/shared_space/Pens.h"
#include "platform/core/Animation.h"
#include "platform/graphics/TrailRenderer.h"
#include "platform/ui/RectTransform.h"
#include "platform/xr/Poke.h"
#include "platform/xr/XRInteraction.h"
#include "tests/app/shared_space/SharedRoomFixture.h"

using namespace room_testing;
using engine::Vector3;
using XRMultiplayer::PenTrail;

namespace {

class PenAndPoke : public SharedRoomTest {
 protected:
  SimplePen& Pen(App& a) { return *Object(a, "Pen1").GetComponent<SimplePen>(); }
  std::size_t StrokeCount(App& a) {
    return In(a, [&] { return Pen(a).penTrails().size(); });
  }
};

TEST_F(PenAndPoke, AnOfflinePenTakesTheLocalColourAndDrawsOneStrokeAtATime) {
  App& a = AddInRoom("ann");
  In(a, [] { XRMultiplayer::XRINetworkGameManager::LocalPlayerColor().set_Value({0.1f, 0.8f, 0.3f, 1}); });
  Frames(2);
  In(a, [&] {
    SimplePen& pen = Pen(a);
    pen.SetColor();
    EXPECT_TRUE(pen.currentColor() == (engine::Color{0.1f, 0.8f, 0.3f, 1}));
    pen.ToggleDrawing(false);  // not drawing: nothing
    EXPECT_TRUE(pen.penTrails().empty());
    pen.ToggleDrawing(true);
    PenTrail* first = pen.currentTrail();
    pen.ToggleDrawing(true);  // already drawing: no second stroke
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(pen.currentTrail(), first);
    EXPECT_EQ(pen.penTrails().size(), 1u);
    EXPECT_TRUE(first->trailRenderer()->startColor == pen.currentColor());
    // A stroke keeps the colour its pen had when it began.
    XRMultiplayer::XRINetworkGameManager::LocalPlayerColor().set_Value({0.9f, 0.9f, 0.1f, 1});
    pen.SetColor();
    EXPECT_TRUE(first->m_StartColor == (engine::Color{0.1f, 0.8f, 0.3f, 1}));
  });
  // The drawn stroke follows the tip; ended, it stays where it was drawn.
  In(a, [&] { Object(a, "Pen1").transform().set_position(Position(a, "Pen1") + Vector3{0, 0.2f, 0}); });
  Frames(3);
  In(a, [&] {
    SimplePen& pen = Pen(a);
    PenTrail* stroke = pen.currentTrail();
    EXPECT_GE(stroke->trailRenderer()->positionCount(), 2);
    pen.ToggleDrawing(false);
    EXPECT_EQ(pen.currentTrail(), nullptr);
  });
  const Vector3 where = In(a, [&] { return Pen(a).penTrails()[0]->transform().position(); });
  const int points = In(a, [&] { return Pen(a).penTrails()[0]->trailRenderer()->positionCount(); });
  In(a, [&] { Object(a, "Pen1").transform().set_position(Position(a, "Pen1") + Vector3{0, 0.3f, 0}); });
  Frames(3);
  In(a, [&] {
    PenTrail* stroke = Pen(a).penTrails()[0];
    EXPECT_EQ(stroke->transform().position(), where);
    EXPECT_EQ(stroke->trailRenderer()->positionCount(), points);
  });
}

TEST_F(PenAndPoke, StrokesStayUntilTheConnectionDropsOrTheirLifetimeEnds) {
  App& a = AddInRoom("ann");
  Frames(2);
  auto draw = [&] {
    In(a, [&] {
      Pen(a).ToggleDrawing(true);
      Pen(a).ToggleDrawing(false);
    });
  };
  draw();
  draw();
  Frames(72 * 3);
  EXPECT_EQ(StrokeCount(a), 2u);
  In(a, [&] { Pen(a).ConnectedToNetworkGame(true); });
  Frames(2);
  EXPECT_EQ(StrokeCount(a), 2u);
  In(a, [&] { Pen(a).ConnectedToNetworkGame(false); });
  Frames(2);
  EXPECT_EQ(StrokeCount(a), 0u);

  // A stroke with a lifetime goes (with its collider object) that long after it ended.
  In(a, [&] {
    SimplePen& pen = Pen(a);
    auto make = pen.m_TrailRendererTemplate;
    pen.m_TrailRendererTemplate = [make] {
      engine::GameObject* go = make();
      auto* t = go->GetComponent<PenTrail>();
      t->m_UseLifetime = true;
      t->m_ObjectLifetimeInSeconds = 1;
      return go;
    };
  });
  draw();
  Frames(36);
  EXPECT_EQ(StrokeCount(a), 1u);
  Frames(48);
  EXPECT_EQ(StrokeCount(a), 0u);
  EXPECT_EQ(In(a, [] { return engine::GameObject::Find("PenTrailCollider"); }), nullptr);
}

TEST_F(PenAndPoke, AStrokeWithoutATrailRendererTurnsItselfOff) {
  App& a = AddInRoom("ann");
  In(a, [&] {
    auto* go = engine::GameObject::Create("Bare");
    auto* trail = go->AddComponent<PenTrail>();
    EXPECT_FALSE(trail->enabled());
    trail->SetColor(engine::Color::white());  // no trail: nothing to colour, no crash
    trail->CreateInteractableTrail();
    EXPECT_EQ(trail->spawnedInteractableObject(), nullptr);
  });
  EXPECT_TRUE(a.player->log().Contains(engine::LogLevel::Error, "Missing Components! Disabling Now."));
}

// The button on the stand: the finger's depth moves the face and fills the gauge.
TEST_F(PenAndPoke, ThePokeButtonsFaceFollowsTheFingerDownAndTheFillGrowsWithTheStrength) {
  App& a = AddInRoom("ann");
  Frames(2);
  auto face = [&] { return In(a, [&] { return Object(a, "PokeButton/Face").transform().localPosition(); }); };
  auto fill = [&] {
    return In(a, [&] { return Object(a, "PokeGauge/Fill").GetComponent<engine::ui::RectTransform>()->sizeDelta.get(); });
  };
  const Vector3 rest = face();
  const Vector3 top = In(a, [&] { return Object(a, "PokeButton").transform().position(); });  // the pressed-in depth
  struct Case {
    float above;       // the finger's height over the fully pressed face
    float faceZ;       // where the face settles (its local z; the rest is -0.02)
    float strength;
  } cases[] = {
      {0.30f, -0.02f, 0},           // far above: nothing pokes
      {0.05f, -0.02f, 2.0f / 7},    // 3 cm over the face: the face stays, the fill starts
      {0.01f, -0.01f, 6.0f / 7},    // half way down
      {0.0f, 0.0f, 1},              // pressed all the way
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.above);
    Hand(a, top + Vector3{0, c.above, 0});
    Frames(72);
    EXPECT_NEAR(face().z, c.faceZ, 0.001f);
    EXPECT_NEAR(face().x, rest.x, 1e-4f);
    EXPECT_NEAR(fill().x, 200 * c.strength, 2);
    EXPECT_NEAR(fill().y, 200 * c.strength, 2);
  }
  // The finger leaves: back to rest, at the smoothing rate (not at once).
  Hand(a, top + Vector3{0.5f, 0.3f, 0});
  Frames(1);
  EXPECT_GT(face().z, -0.019f);
  Frames(72);
  EXPECT_NEAR(face().z, rest.z, 1e-4f);
  EXPECT_NEAR(fill().x, 0, 0.5f);
}

TEST_F(PenAndPoke, PokeFollowHonoursChildTargetsAndItsClamps) {
  App& a = AddInRoom("ann");
  In(a, [&] {
    auto* root = engine::GameObject::Create("Btn");
    auto* face = engine::GameObject::Create("Face");
    face->transform().SetParent(&root->transform(), false);
    face->transform().set_localPosition({0, 0, -0.02f});
    auto* child = engine::GameObject::Create("Deco");
    child->transform().SetParent(&root->transform(), false);
    auto* follow = root->AddComponent<XRMultiplayer::XRPokeFollowAffordanceFill>();
    follow->m_PokeFollowTransform = engine::Ref(&face->transform());
    follow->m_SmoothingSpeed = 0;
    follow->m_ClampToMaxDistance = true;
    follow->m_ClampToMinDistance = true;
    follow->m_MinDistance = 0.005f;
  });
  Frames(2);
  auto poke = [&](const std::string& target, Vector3 localPoint, float strength) {
    return In(a, [&] {
      auto* root = engine::GameObject::Find("Btn");
      auto* follow = root->GetComponent<XRMultiplayer::XRPokeFollowAffordanceFill>();
      engine::xr::PokeStateData d;
      auto* t = target.empty() ? nullptr : &engine::GameObject::Find(target)->transform();
      d.target = engine::Ref(t);
      d.axisAlignedPokeInteractionPoint = t ? t->TransformPoint(localPoint) : Vector3{};
      d.interactionStrength = strength;
      follow->OnPokeStateDataUpdated(d);
      return std::make_pair(follow->followTarget(), follow->strengthTarget());
    });
  };
  struct Case {
    const char* what;
    std::string target;
    bool childPokes;
    Vector3 point;
    Vector3 expect;
    float strength;
  } cases[] = {
      {"on the button", "Btn", true, {0, 0, -0.01f}, {0, 0, -0.01f}, 0.5f},
      {"strength clamped", "Btn", true, {0, 0, -0.01f}, {0, 0, -0.01f}, 1},
      {"never past the rest's length", "Btn", true, {0, 0, -0.08f}, {0, 0, -0.02f}, 0.2f},
      {"never shorter than the minimum", "Btn", true, {0, 0, -0.001f}, {0, 0, -0.005f}, 0.9f},
      {"a child counts by default", "Btn/Deco", true, {0, 0, -0.012f}, {0, 0, -0.012f}, 0.4f},
      {"a child does not when child pokes are off", "Btn/Deco", false, {0, 0, -0.012f}, {0, 0, -0.02f}, 0},
      {"nothing pokes: back to rest", "", true, {}, {0, 0, -0.02f}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    In(a, [&] { engine::GameObject::Find("Btn")->GetComponent<XRMultiplayer::XRPokeFollowAffordanceFill>()->m_ApplyIfChildIsTarget = c.childPokes; });
    poke("Btn", {0, 0, -0.015f}, 0.3f);  // from a poke that applies
    const float s = c.strength > 0.99f && std::string(c.what) == "strength clamped" ? 3.0f : c.strength;
    auto [target, strength] = poke(c.target, c.point, s);
    EXPECT_NEAR((target - c.expect).magnitude(), 0, 1e-5f);
    EXPECT_FLOAT_EQ(strength, std::min(c.strength, 1.0f));
  }
  // Smoothing off: the face is where the target is after one late step.
  Frames(1);
  EXPECT_NEAR(In(a, [&] { return engine::GameObject::Find("Btn/Face")->transform().localPosition().z; }), -0.02f, 1e-5f);

  // Without a follow part it warns and turns itself off.
  In(a, [&] {
    auto* go = engine::GameObject::Create("NoFace");
    go->AddComponent<XRMultiplayer::XRPokeFollowAffordanceFill>();
  });
  Frames(2);
  EXPECT_TRUE(a.player->log().Contains(engine::LogLevel::Warning,
                                       "Missing Poke Follow Transform assignment on NoFace. Disabling component."));
  EXPECT_FALSE(In(a, [] { return engine::GameObject::Find("NoFace")->GetComponent<XRMultiplayer::XRPokeFollowAffordanceFill>()->enabled(); }));
}

TEST_F(PenAndPoke, TheAnchorsArrowRisesWhileAHandPointsAtItAndHidesOnTeleport) {
  App& a = AddInRoom("ann");
  Frames(2);
  auto visuals = [&] { return In(a, [&] { return Object(a, "TeleportAnchor").GetComponent<XRMultiplayer::AnchorVisuals>(); }); };
  auto arrow = [&] { return In(a, [&] { return Object(a, "TeleportAnchor/Arrow").transform().localPosition(); }); };
  auto fade = [&] { return In(a, [&] { return Object(a, "TeleportAnchor").GetComponent<engine::Animation>(); }); };
  EXPECT_EQ(arrow(), Vector3{});  // at the anchor's origin until the first enter
  EXPECT_FLOAT_EQ(In(a, [&] { return fade()->normalizedTime(); }), 1);
  EXPECT_FALSE(In(a, [&] { return fade()->isPlaying(); }));

  const Vector3 pad = Position(a, "TeleportAnchor");
  Hand(a, pad + Vector3{0, 0.05f, 0});
  Frames(2);
  EXPECT_TRUE(In(a, [&] { return fade()->isPlaying() && fade()->speed() == 1 && fade()->normalizedTime() < 0.2f; }));
  Frames(5);  // part way up
  EXPECT_GT(arrow().y, 0.05f);
  EXPECT_LT(arrow().y, 0.95f);
  Frames(15);  // 0.2 s and more
  EXPECT_FLOAT_EQ(arrow().y, 1);

  // The hand leaves: the clip runs back at 1.5 times, the arrow comes down.
  Hand(a, pad + Vector3{0, 1.2f, -1.5f});
  Frames(2);
  EXPECT_TRUE(In(a, [&] { return fade()->speed() == -1.5f; }));
  Frames(20);
  EXPECT_FLOAT_EQ(arrow().y, 0);
  EXPECT_FLOAT_EQ(In(a, [&] { return fade()->normalizedTime(); }), 0);

  // Grip on the pad teleports the rig there; the arrow shrinks away until the next enter.
  Hand(a, pad + Vector3{0, 0.05f, 0});
  Frames(20);
  Grip(a, true);
  Frames(3);
  EXPECT_EQ(In(a, [&] { return Object(a, "TeleportAnchor/Arrow").transform().localScale(); }), Vector3{});
  const Vector3 rig = In(a, [] { return engine::xr::XROrigin::Find()->transform().position(); });
  EXPECT_NEAR(rig.x, pad.x, 0.01f);
  EXPECT_NEAR(rig.z, pad.z, 0.01f);
  Grip(a, false);
  In(a, [&] { visuals()->OnAnchorExit(); visuals()->OnAnchorEnter(); });
  EXPECT_EQ(In(a, [&] { return Object(a, "TeleportAnchor/Arrow").transform().localScale(); }), Vector3::one());
}

}  // namespace
