#include "app/multiplayer/PlayerNameTag.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

#include "app/multiplayer/VoiceChatManager.h"
#include "app/multiplayer/WorldCanvas.h"
#include "platform/services/Permissions.h"
#include "platform/ui/RectTransform.h"
#include "tests/app/multiplayer/PlayerViewsFixture.h"

using namespace XRMultiplayer;
using namespace mp_testing;

namespace {

// One instance with a bare tag at (0, 0.3, 0) and a camera to look at it from.
struct TagOnItsOwn {
  std::unique_ptr<engine::Player> player = testing_support::MakePlayer("nametag-view");
  PlayerNameTag* tag = nullptr;
  engine::GameObject* cam = nullptr;
  TagOnItsOwn() {
    player->Boot();
    engine::PlayerScope s(*player);
    cam = engine::GameObject::Create("Cam");
    cam->tag = "MainCamera";
    tag = BuildPlayerNameTag(engine::GameObject::Create("Holder")->transform());
  }
  void ViewFrom(engine::Vector3 p) {
    cam->transform().set_position(p);
    player->RunFrames(1);
  }
  bool bodyShown() const { return tag->m_HideObject->activeSelf(); }
  bool detailsShown() const { return tag->m_DetailObjects.front()->activeSelf(); }
};

std::vector<PlayerNameTag*> TagsUnder(const WorldCanvas& wc) {
  std::vector<PlayerNameTag*> tags;
  for (const auto& e : wc.playerDictionary())
    if (auto* t = e.tag.get()) tags.push_back(t);
  return tags;
}

}  // namespace

TEST(PlayerNameTagView, DistanceStatesAndFacing) {
  TagOnItsOwn t;
  engine::PlayerScope s(*t.player);
  struct Case {
    float distance;
    bool focused;
    bool hidden, minimized;
  };
  const Case cases[] = {
      {2.0f, false, false, false}, {0.9f, false, true, false}, {3.5f, false, false, true},
      {2.0f, false, false, false}, {3.5f, true, false, false}, {0.5f, true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.distance);
    t.tag->ToggleFocused(c.focused);
    t.ViewFrom({0, 0.3f, c.distance});
    EXPECT_EQ(t.tag->isHidden(), c.hidden);
    EXPECT_EQ(t.bodyShown(), !c.hidden);
    EXPECT_EQ(t.tag->isMinimized(), c.minimized);
    EXPECT_EQ(t.detailsShown(), !c.minimized);
  }
  // Focusing a minimal tag brings its details back at once.
  t.tag->ToggleFocused(false);
  t.ViewFrom({0, 0.3f, 5});
  ASSERT_TRUE(t.tag->isMinimized());
  t.tag->ToggleFocused(true);
  EXPECT_FALSE(t.tag->isMinimized());
  EXPECT_TRUE(t.detailsShown());

  // It faces the viewer about the vertical axis only, even from above.
  t.ViewFrom({2, 1.3f, 0});
  engine::Vector3 f = t.tag->transform().forward();
  EXPECT_NEAR(f.x, 1, 1e-4f);
  EXPECT_NEAR(f.y, 0, 1e-4f);
  EXPECT_NEAR(f.z, 0, 1e-4f);
  // A viewer right at the tag gives no direction: the last rotation stays.
  t.ViewFrom({0, 0.3f, 0});
  EXPECT_NEAR(t.tag->transform().forward().x, 1, 1e-4f);
  EXPECT_TRUE(t.tag->isHidden());
}

// A tag at rest is not worked out again; each change below must still show in the next frame.
TEST(PlayerNameTagView, ARestingTagTurnsAgainOnEveryChangeOfWhatItFaces) {
  struct Case {
    const char* what;
    std::function<void(TagOnItsOwn&)> change;
    engine::Vector3 forward;  // where the tag faces after it
    bool hidden, minimized;
  };
  const Case cases[] = {
      {"nothing", [](TagOnItsOwn&) {}, {0, 0, 1}, false, false},
      {"the viewer moved", [](TagOnItsOwn& t) { t.cam->transform().set_position({2, 0.3f, 0}); }, {1, 0, 0}, false, false},
      {"the holder moved", [](TagOnItsOwn& t) { t.tag->transform().parent()->parent()->set_position({-2, 0, 2}); },
       {1, 0, 0}, false, false},
      {"the holder turned",
       [](TagOnItsOwn& t) { t.tag->transform().parent()->parent()->set_rotation(engine::Quaternion::Euler(0, 90, 0)); },
       {0, 0, 1}, false, false},
      {"the far limit came closer", [](TagOnItsOwn& t) { t.tag->m_MaxDistanceThreshold = 1.5f; }, {0, 0, 1}, false, true},
      {"the near limit went further", [](TagOnItsOwn& t) { t.tag->m_MinDistanceThreshold = 2.5f; }, {0, 0, 1}, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TagOnItsOwn t;
    engine::PlayerScope s(*t.player);
    t.ViewFrom({0, 0.3f, 2});
    t.player->RunFrames(2);
    c.change(t);
    t.player->RunFrames(1);
    engine::Vector3 f = t.tag->transform().forward();
    EXPECT_NEAR(f.x, c.forward.x, 1e-4f);
    EXPECT_NEAR(f.y, c.forward.y, 1e-4f);
    EXPECT_NEAR(f.z, c.forward.z, 1e-4f);
    EXPECT_EQ(t.tag->isHidden(), c.hidden);
    EXPECT_EQ(t.tag->isMinimized(), c.minimized);
  }
}

// Every part of a tag stays inside a tag-sized rectangle over the head, read from the viewer's side.
TEST(PlayerNameTagView, ThePartsFitInASmallTagThatReadsTowardTheViewer) {
  TagOnItsOwn t;
  engine::PlayerScope s(*t.player);
  t.tag->UpdateName("Ada Lovelace");
  t.ViewFrom({0, 0.3f, 3});
  auto bounds = [](const engine::Transform& tr) {
    auto c = tr.gameObject().GetComponent<engine::ui::RectTransform>()->GetWorldCorners();
    float x0 = c[0].x, x1 = c[0].x, y0 = c[0].y, y1 = c[0].y;
    for (const auto& p : c) x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    return std::array<float, 4>{x0, x1, y0, y1};
  };
  auto tag = bounds(t.tag->transform());
  EXPECT_LT(tag[1] - tag[0], 1.0f);
  EXPECT_LT(tag[3] - tag[2], 0.3f);
  for (const engine::Transform* part : {&t.tag->m_ColoredImage->transform(), &t.tag->m_NameBox->transform(),
                                        &t.tag->m_MuteButton->transform(), &t.tag->m_VoiceChatFillImage->transform()}) {
    auto b = bounds(*part);
    EXPECT_GE(b[0], tag[0] - 1e-3f) << part->gameObject().name();
    EXPECT_LE(b[3], tag[3] + 1e-3f) << part->gameObject().name();
    EXPECT_GT(b[1] - b[0], 0.01f) << part->gameObject().name();
  }
  // The face of the body turns away from its forward, which points at the viewer.
  EXPECT_LT(engine::Vector3::Dot(t.tag->m_HideObject->transform().forward(), t.tag->transform().forward()), -0.99f);
}

TEST(PlayerNameTagView, SpeechStartsAndStopsTheParticlesAtTheThreshold) {
  TagOnItsOwn t;
  engine::PlayerScope s(*t.player);
  auto& ps = *t.tag->m_voiceParticles.front();
  t.tag->UpdateVoice(0.0005f);
  EXPECT_FALSE(t.tag->emittingVoice());
  EXPECT_FALSE(ps.isPlaying());

  t.tag->UpdateVoice(0.4f);
  EXPECT_TRUE(ps.isEmitting());
  EXPECT_FLOAT_EQ(ps.emissionRateOverTime, 1.4f);
  EXPECT_EQ(ps.emittedCount(), 1);
  t.tag->UpdateVoice(0.9f);  // louder speech does not retune a running emitter
  EXPECT_FLOAT_EQ(ps.emissionRateOverTime, 1.4f);
  EXPECT_FLOAT_EQ(t.tag->m_VoiceChatFillImage->fillAmount, 0.9f);
  EXPECT_EQ(ps.emittedCount(), 1);

  t.tag->UpdateVoice(0.001f);  // the threshold itself stops a running emitter...
  EXPECT_FALSE(t.tag->emittingVoice());
  EXPECT_FALSE(ps.isEmitting());
  EXPECT_TRUE(ps.isPlaying());  // particles already out live on
  t.tag->UpdateVoice(0.001f);   // ...and starts a stopped one
  EXPECT_TRUE(ps.isEmitting());
  EXPECT_FLOAT_EQ(ps.emissionRateOverTime, 1.001f);
  EXPECT_EQ(ps.emittedCount(), 2);
  t.tag->UpdateVoice(3.0f);
  t.tag->UpdateVoice(0.0f);
  t.tag->UpdateVoice(3.0f);  // rate is clamped energy + 1
  EXPECT_FLOAT_EQ(ps.emissionRateOverTime, 2.0f);
}

TEST(PlayerNameTagView, NamesAndInitials) {
  TagOnItsOwn t;
  engine::PlayerScope s(*t.player);
  struct Case {
    std::string name, shown, initial;
  };
  const Case cases[] = {
      {"Ana", "Ana", "A"},
      {"", "Ana", "A"},  // an empty name keeps the previous one
      {"\xC3\x89lise", "\xC3\x89lise", "\xC3\x89"},  // the initial is a whole character
      {"<b>Eve", "<\xE2\x80\x8B" "b>Eve", "<\xE2\x80\x8B"},
  };
  for (const auto& c : cases) {
    t.tag->UpdateName(c.name);
    EXPECT_EQ(t.tag->m_NameTagText->text, c.shown);
    EXPECT_EQ(t.tag->m_InitialsText->text, c.initial);
  }
  t.tag->UpdateName("Ana");
  EXPECT_FLOAT_EQ(t.tag->m_NameBox->sizeDelta->x, engine::ui::PreferredWidth(*t.tag->m_NameTagText) * 0.25f);
  float shortWidth = t.tag->m_NameBox->sizeDelta->x;
  t.tag->UpdateName("Anastasia");
  EXPECT_FLOAT_EQ(t.tag->m_NameBox->sizeDelta->x, engine::ui::PreferredWidth(*t.tag->m_NameTagText) * 0.25f);
  EXPECT_GT(t.tag->m_NameBox->sizeDelta->x, shortWidth * 2.5f);
}

class NameTags : public PlayerViewsTest {};

TEST_F(NameTags, TagsFollowThreePlayersAndLeaveWithThem) {
  App& a = Add("ann");
  App& b = Add("bob", {}, /*micGranted=*/false);
  App& c = Add("cat");
  ASSERT_TRUE(ConnectAll(a, "Ann", {{&b, "<i>Bob"}, {&c, "Cat"}}));
  In(c, [] { XRINetworkGameManager::LocalPlayerColor().set_Value(engine::Color(0, 0, 1, 1)); });
  Frames(3);

  for (App* app : {&a, &b, &c}) {
    In(*app, [&] {
      auto* wc = WorldCanvas::Find();
      ASSERT_NE(wc, nullptr);
      auto tags = TagsUnder(*wc);
      ASSERT_EQ(tags.size(), 3u);
      for (auto* tag : tags) {
        auto* p = tag->player();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(tag->playerId(), p->OwnerClientId());
        // Taken over: under the world canvas, the template's own canvas gone.
        EXPECT_TRUE(tag->transform().IsChildOf(&wc->transform()));
        EXPECT_EQ(p->transform().Find(kNameTagCanvasName), nullptr);
        EXPECT_EQ(tag->gameObject().activeSelf(), !p->IsLocalPlayer());  // never one's own
        EXPECT_EQ(tag->m_ColoredImage->color, p->playerColor());
        engine::Vector3 above = p->head->transform().position() + engine::Vector3(0, 0.3f, 0);
        EXPECT_NEAR(engine::Vector3::Distance(tag->transform().position(), above), 0, 1e-5f);
      }
    });
  }
  PlayerNameTag* bobTagOnAnn = nullptr;
  PlayerNameTag* catTagOnAnn = nullptr;
  In(a, [&] {
    for (auto* tag : TagsUnder(*WorldCanvas::Find())) {
      if (tag->player() == PlayerNamed(a, "<i>Bob")) bobTagOnAnn = tag;
      if (tag->player() == PlayerNamed(a, "Cat")) catTagOnAnn = tag;
    }
  });
  ASSERT_TRUE(bobTagOnAnn && catTagOnAnn);
  EXPECT_EQ(bobTagOnAnn->m_NameTagText->text, "<\xE2\x80\x8Bi>Bob");  // peer markup shown as text
  EXPECT_EQ(catTagOnAnn->m_InitialsText->text, "C");
  EXPECT_EQ(catTagOnAnn->m_ColoredImage->color, engine::Color(0, 0, 1, 1));

  // Renames and mute changes reach the other peers' tags.
  In(c, [] { XRINetworkGameManager::LocalPlayerName().set_Value("Kat"); });
  Frames(3);
  EXPECT_EQ(catTagOnAnn->m_NameTagText->text, "Kat");
  EXPECT_EQ(catTagOnAnn->m_InitialsText->text, "K");
  // Cat's mute switch reaches Ann's tag of her, and only hers.
  for (bool muted : {true, false, true}) {
    In(c, [&] { engine::FindObjectOfType<VoiceChatManager>()->ToggleSelfMute(true, muted); });
    Frames(3);
    ASSERT_EQ(In(c, [] { return XRINetworkPlayer::LocalPlayer()->selfMutedVariable().Value(); }), muted);
    EXPECT_EQ(catTagOnAnn->m_MicIcon->sprite, muted ? catTagOnAnn->m_MutedSprite : catTagOnAnn->m_UnmutedSprite);
  }
  EXPECT_EQ(bobTagOnAnn->m_MicIcon->sprite, bobTagOnAnn->m_UnmutedSprite);

  // Moving the head carries the tag along.
  In(c, [] { XRINetworkPlayer::LocalPlayer()->head->transform().set_position({3, 1.5f, -2}); });
  Frames(4);
  EXPECT_NEAR(engine::Vector3::Distance(catTagOnAnn->transform().position(), {3, 1.8f, -2}), 0, 1e-4f);

  // Cat leaves: her tag goes on both other peers, the others stay.
  In(c, [&] { Gm(c).Disconnect(); });
  ASSERT_TRUE(RunUntil([&] { return Players(a).size() == 2 && Players(b).size() == 2; }));
  Frames(2);
  for (App* app : {&a, &b})
    In(*app, [&] {
      auto tags = TagsUnder(*WorldCanvas::Find());
      EXPECT_EQ(tags.size(), 2u);
      for (auto* tag : tags) EXPECT_NE(tag->player(), nullptr);
    });
  In(c, [] { EXPECT_TRUE(WorldCanvas::Find()->playerDictionary().empty()); });

  // Ann's own connection ends: nothing remains under her world canvas.
  In(a, [&] { Gm(a).Disconnect(); });
  ASSERT_TRUE(RunUntil([&] { return Players(a).empty(); }));
  Frames(2);
  In(a, [] {
    auto* wc = WorldCanvas::Find();
    EXPECT_TRUE(wc->playerDictionary().empty());
    EXPECT_EQ(wc->m_PlayerNameTagsParent->transform().childCount(), 0u);
    EXPECT_TRUE(engine::FindObjectsOfType<PlayerNameTag>(true).empty());
  });
}

TEST_F(NameTags, SpeechAndSquelchThroughTheTag) {
  App& a = Add("ann");
  App& b = Add("bob");
  ASSERT_TRUE(ConnectAll(a, "Ann", {{&b, "Bob"}}));
  auto voiceOf = [&](App& app) { return In(app, [] { return engine::FindObjectOfType<VoiceChatManager>(); }); };
  ASSERT_TRUE(RunUntil([&] { return voiceOf(a)->connectedToRoom() && voiceOf(b)->connectedToRoom(); }));
  Frames(3);
  auto* bobOnA = PlayerNamed(a, "Bob");
  ASSERT_NE(bobOnA, nullptr);
  PlayerNameTag* tag = In(a, [&] {
    for (auto* t : TagsUnder(*WorldCanvas::Find()))
      if (t->player() == bobOnA) return t;
    return static_cast<PlayerNameTag*>(nullptr);
  });
  ASSERT_NE(tag, nullptr);
  EXPECT_FALSE(tag->m_SquelchedIcon->gameObject().activeSelf());

  engine::android::Microphone::For(*b.player).Feed(std::vector<float>(480, 0.3f));
  Frames(60);
  EXPECT_NEAR(tag->m_VoiceChatFillImage->fillAmount, bobOnA->playerVoiceAmp(), 0.02f);
  EXPECT_GT(tag->m_VoiceChatFillImage->fillAmount, 0.25f);
  EXPECT_TRUE(tag->emittingVoice());

  // The tag's button mutes Bob for Ann only, and shows it; pressing again undoes it.
  In(a, [&] { tag->m_MuteButton->Click(); });
  EXPECT_TRUE(bobOnA->squelched.Value());
  EXPECT_TRUE(tag->m_SquelchedIcon->gameObject().activeSelf());
  In(a, [&] { tag->m_MuteButton->Click(); });
  EXPECT_FALSE(bobOnA->squelched.Value());
  EXPECT_FALSE(tag->m_SquelchedIcon->gameObject().activeSelf());
}

TEST_F(NameTags, WithoutAWorldCanvasTheTagStaysOnItsPlayer) {
  App& a = Add("ann");
  App& b = Add("bob");
  for (App* app : {&a, &b})
    In(*app, [] { engine::Object::Destroy(&WorldCanvas::Find()->gameObject()); });
  Frames(1);
  ASSERT_TRUE(ConnectAll(a, "Ann", {{&b, "Bob"}}));
  auto* bobOnA = PlayerNamed(a, "Bob");
  ASSERT_NE(bobOnA, nullptr);
  auto* tag = In(a, [&] { return bobOnA->GetComponentInChildren<PlayerNameTag>(); });
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ(tag->player(), bobOnA);
  EXPECT_EQ(tag->m_NameTagText->text, "Bob");
  EXPECT_NE(bobOnA->transform().Find(kNameTagCanvasName), nullptr);
  In(b, [] { XRINetworkGameManager::LocalPlayerName().set_Value("Rob"); });
  Frames(3);
  EXPECT_EQ(tag->m_NameTagText->text, "Rob");
}

TEST(WorldCanvasView, RemovingAnUnknownPlayerOnlyWarns) {
  auto player = testing_support::MakePlayer("worldcanvas-remove");
  player->Boot();
  engine::PlayerScope s(*player);
  auto* wc = BuildWorldCanvas();
  EXPECT_FALSE(wc->RemovePlayerNameTag(42));
  EXPECT_TRUE(player->log().Contains(engine::LogLevel::Warning, "Failed to Remove Player with id 42."));
}

// The world canvas places a tag and feeds its level only when something it reads changed: each
// row changes one such thing after the tag came to rest, and the tag must show it.
TEST_F(NameTags, ARestingTagStillFollowsEveryChangeItShows) {
  App& a = Add("ann");
  App& b = Add("bob");
  ASSERT_TRUE(ConnectAll(a, "Ann", {{&b, "Bob"}}));
  auto* bobOnA = PlayerNamed(a, "Bob");
  ASSERT_NE(bobOnA, nullptr);
  WorldCanvas* wc = In(a, [] { return WorldCanvas::Find(); });
  PlayerNameTag* tag = In(a, [&] {
    for (auto* t : TagsUnder(*wc))
      if (t->player() == bobOnA) return t;
    return static_cast<PlayerNameTag*>(nullptr);
  });
  ASSERT_NE(tag, nullptr);
  struct Case {
    const char* what;
    std::function<void()> change;  // on Ann's instance, unless it says Bob
  };
  const std::vector<Case> cases = {
      {"Bob turns his head round and steps", [&] { In(b, [] { XRINetworkPlayer::LocalPlayer()->head->transform().set_position({1, 1.6f, 2}); }); }},
      {"something else moves the tag", [&] { tag->transform().set_position({9, 9, 9}); }},
      {"the tags' parent moves", [&] { wc->m_PlayerNameTagsParent->transform().set_position({0, 2, 0}); }},
      {"Bob's copy moves as a whole", [&] { bobOnA->transform().set_position({-1, 0, 0.5f}); }},
      {"the height over the head changes", [&] { wc->m_nameTagOffsetHeight = 0.5f; }},
      {"the level changes while the tag is hidden",
       [&] {
         tag->ToggleHiddenState(true);
         bobOnA->UpdatePlayerVoiceEnergy(0.6f);
       }},
      {"the fill image is replaced at the same level",
       [&] {
         auto* other = engine::GameObject::Create("Other Level");
         other->transform().SetParent(&tag->transform(), false);
         auto* image = other->AddComponent<engine::ui::Image>();
         image->fillAmount = 0.25f;
         tag->m_VoiceChatFillImage = engine::Ref(image);
       }},
      {"the level falls back to silence", [&] { bobOnA->UpdatePlayerVoiceEnergy(0.0f); }},
      // Last: the tag then follows the hand. Handing over an object that exists changes no tree.
      {"Bob's copy is given another head object", [&] { bobOnA->head = bobOnA->leftHand; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Frames(150);  // at rest: the smoothed voice level has stopped changing and nothing moves
    In(a, c.change);
    Frames(150);
    In(a, [&] {
      engine::Vector3 above = bobOnA->head->transform().position() + engine::Vector3(0, wc->m_nameTagOffsetHeight, 0);
      EXPECT_NEAR(engine::Vector3::Distance(tag->transform().position(), above), 0, 1e-4f);
      EXPECT_NEAR(tag->m_VoiceChatFillImage->fillAmount, bobOnA->playerVoiceAmp(), 1e-3f);
    });
  }
}
