/*
 * Drives the offline menu and the appearance menu inside a test app and checks how they react to
 * the local player's name and colour, to connection events and to the voice chat. BuildOffline
 * assembles an OfflineMenu from loose objects and hands back refs to its parts, so a test can act
 * on the menu and then read its texts, icons and pages. Name and colour are static values on
 * XRINetworkGameManager, which is how a change made through one menu reaches the other. Where a
 * result needs a start or a destruction to happen first, the test runs a frame in between.
 */
#include "app/multiplayer/AppearanceMenus.h"

#include "app/multiplayer/OfflinePlayerAvatar.h"
#include "app/multiplayer/VoiceChatManager.h"
#include "platform/core/GameObject.h"
#include "tests/app/multiplayer/MultiplayerFixture.h"

using namespace XRMultiplayer;
using namespace mp_testing;
using engine::Color;
using engine::GameObject;

namespace {

// No two entries are equal, so comparing a colour with an entry tells exactly which index was
// picked.
const std::vector<Color> kPalette = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};

struct Offline {
  engine::Ref<OfflineMenu> menu;
  engine::Ref<GameObject> custom, connection;
  engine::Ref<engine::ui::Text> name, initial;
  engine::Ref<engine::ui::Image> icon, level, mic;
};

template <class T>
engine::Ref<T> Part(const char* name) {
  return engine::Ref(GameObject::Create(name)->AddComponent<T>());
}

// Linked before it wakes, as a scene links it; `picks` answers its random choices in turn.
Offline BuildOffline(std::vector<int>* picks) {
  Offline m;
  GameObject* go = GameObject::Create("OfflineMenu");
  go->SetActive(false);
  m.menu = engine::Ref(go->AddComponent<OfflineMenu>());
  OfflineMenu& o = *m.menu;
  o.m_PlayerColors = kPalette;
  // Takes the front pick and removes it; once the list is empty each choice is 0, and the modulo
  // keeps a pick inside the bound. Picks {1, 2} with three colours give 1, 2, then 0. The list is
  // held by pointer, so it has to outlive the menu's last random choice.
  o.randomIndex = [picks](int bound) {
    int i = picks->empty() ? 0 : picks->front();
    if (!picks->empty()) picks->erase(picks->begin());
    return i % bound;
  };
  o.m_CustomizationPanel = m.custom = engine::Ref(GameObject::Create("Custom"));
  o.m_ConnectionPanel = m.connection = engine::Ref(GameObject::Create("Connection"));
  o.m_PlayerNameText = m.name = Part<engine::ui::Text>("Name");
  o.m_PlayerInitialText = m.initial = Part<engine::ui::Text>("Initial");
  m.icon = Part<engine::ui::Image>("Icon");
  o.m_PlayerColorIcons = {m.icon};
  o.m_VolumeIndicator = m.level = Part<engine::ui::Image>("Level");
  o.m_MicIcon = m.mic = Part<engine::ui::Image>("Mic");
  // Neither the muted nor the unmuted sprite, so a test can tell that the menu never touched the
  // icon.
  m.mic->sprite = "SceneMic";
  o.m_MutedSprite = "Muted";
  o.m_UnmutedSprite = "Unmuted";
  // The menu makes its first random choice as it wakes, so the picks must be filled in before this
  // call.
  go->SetActive(true);
  return m;
}

bool Shown(const engine::Ref<GameObject>& g) { return g && g->activeSelf(); }

class AppearanceMenusTest : public MultiplayerTest {};

}  // namespace

TEST_F(AppearanceMenusTest, RandomColourNeverRepeatsTheCurrentOneAndTakesAnyWhenItIsNotInThePalette) {
  App& a = Add("ann");
  In(a, [&] {
    auto* menu = GameObject::Create("Look")->AddComponent<PlayerAppearanceMenu>();
    menu->m_PlayerColors = kPalette;
    auto& colour = XRINetworkGameManager::LocalPlayerColor();
    // With three colours, a plain random pick would repeat about one time in three, so 60 rounds
    // without a repeat are no accident.
    for (int i = 0; i < 60; ++i) {
      Color before = colour.Value();
      menu->SetRandomColor();
      EXPECT_FALSE(colour.Value() == before) << "round " << i;
    }
    // Off the palette, every entry can come.
    std::vector<int> seen(kPalette.size());
    for (int i = 0; i < 90; ++i) {
      // Reset before every pick, because the pick before left a palette colour that would be
      // excluded from the next one.
      colour.set_Value({0.5f, 0.5f, 0.5f, 1});
      menu->SetRandomColor();
      for (std::size_t k = 0; k < kPalette.size(); ++k) seen[k] += colour.Value() == kPalette[k];
    }
    for (int n : seen) EXPECT_GT(n, 0);
  });
}

TEST_F(AppearanceMenusTest, AnEmptyNameBringsBackTheDefaultWithANewColourAndTheInitialIsOneWholeLetter) {
  App& a = Add("ann");
  // Waking the menu uses up the 1 (green); the empty name later uses the 2 (blue).
  std::vector<int> picks = {1, 2};
  In(a, [&] {
    Offline m = BuildOffline(&picks);
    EXPECT_EQ(XRINetworkGameManager::LocalPlayerName().Value(), "Player");
    EXPECT_TRUE(XRINetworkGameManager::LocalPlayerColor().Value() == kPalette[1]);
    EXPECT_EQ(m.name->text, "") << "values set at wake come before the subscriptions";

    auto* look = GameObject::Create("Look")->AddComponent<PlayerAppearanceMenu>();
    // The first letter takes two bytes in UTF-8, so an initial cut after one byte would be a
    // broken character.
    look->SubmitNewPlayerName("\xC3\x84nne");
    EXPECT_EQ(m.name->text, "\xC3\x84nne");
    EXPECT_EQ(m.initial->text, "\xC3\x84");
    // The colour expected next is the offline menu's second pick; this appearance menu is given no
    // palette here.
    look->SubmitNewPlayerName("");
    EXPECT_EQ(XRINetworkGameManager::LocalPlayerName().Value(), "Player");
    EXPECT_TRUE(XRINetworkGameManager::LocalPlayerColor().Value() == kPalette[2]);
    EXPECT_TRUE(m.icon->color == kPalette[2]);
  });
}

TEST_F(AppearanceMenusTest, PagesFollowCustomisationConnectsDropsAndFailures) {
  App& a = Add("ann");
  std::vector<int> picks;
  Offline m = In(a, [&] { return BuildOffline(&picks); });
  Frames(1);  // its start shows the customisation page
  EXPECT_TRUE(Shown(m.custom));
  EXPECT_FALSE(Shown(m.connection));
  In(a, [&] { XRINetworkGameManager::Instance()->ConnectionFailed("no"); });
  EXPECT_FALSE(Shown(m.custom)) << "a failure goes back to the connection page";
  EXPECT_TRUE(Shown(m.connection));
  In(a, [&] {
    // Brings the customisation page back first, so that the connect has a page to hide.
    m.menu->ShowCustomization();
    m.menu->OnConnected(true);
  });
  EXPECT_FALSE(Shown(m.custom));
  EXPECT_FALSE(Shown(m.connection)) << "a connect leaves the connection page as it was";
  In(a, [&] {
    // Hidden by hand, so the drop has to work on an inactive menu and switch it back on.
    m.menu->gameObject().SetActive(false);
    m.menu->OnConnected(false);
  });
  EXPECT_TRUE(m.menu->gameObject().activeSelf()) << "a drop shows the menu again";
  EXPECT_TRUE(Shown(m.custom)) << "a drop shows the customisation page again";
}

TEST_F(AppearanceMenusTest, TheMicIconFollowsTheMuteAndTheMeterTheOfflineLevelEvenWithoutVoiceChat) {
  App& a = Add("ann");
  std::vector<int> picks;
  Frames(2);  // the voice chat learns of the microphone permission
  In(a, [&] {
    Offline withVoice = BuildOffline(&picks);
    ASSERT_TRUE(withVoice.menu->voiceChatManager());
    withVoice.menu->voiceChatManager()->ToggleSelfMute();
    EXPECT_EQ(withVoice.mic->sprite, "Muted");
    withVoice.menu->voiceChatManager()->ToggleSelfMute();
    EXPECT_EQ(withVoice.mic->sprite, "Unmuted");

    engine::Object::Destroy(&withVoice.menu->voiceChatManager()->gameObject());
  });
  // Gives the destruction a frame to finish, so the second menu finds no voice chat when it wakes.
  Frames(1);
  In(a, [&] {
    Offline without = BuildOffline(&picks);
    EXPECT_FALSE(without.menu->voiceChatManager());
    // The level is static and reaches the meter through its change notification, within this call
    // and without a frame.
    OfflinePlayerAvatar::voiceAmp().set_Value(0.4f);
    EXPECT_FLOAT_EQ(without.level->fillAmount, 0.4f);
    EXPECT_EQ(without.mic->sprite, "SceneMic");
  });
}
