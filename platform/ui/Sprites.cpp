/*
 * Resolves a picture name to a texture for the current player. Two maps in that player's statics
 * back it: pictures registered by code, asked first, and the results of earlier disk lookups,
 * failures included. Register changes the first map alone, so removing a registered picture brings
 * the disk result of that name back into view.
 */
#include "platform/ui/Sprites.h"

#include <fstream>
#include <iterator>
#include <map>
#include <vector>

#include "platform/core/Player.h"
#include "platform/render/ImageCodec.h"

namespace engine::ui {

namespace {

struct SpriteTable {
  // The transparent comparator lets find take a string_view without building a string for it.
  std::map<std::string, std::shared_ptr<Texture2D>, std::less<>> registered;
  std::map<std::string, std::shared_ptr<Texture2D>, std::less<>> loaded;  // null: looked for, not found
};

bool PlainName(std::string_view name) {
  return !name.empty() && name.find('/') == std::string_view::npos && name.find('\\') == std::string_view::npos &&
         name != "." && name != "..";
}

std::shared_ptr<Texture2D> LoadResource(const Player& player, std::string_view name) {
  if (!PlainName(name)) return nullptr;  // a name never reaches outside the resources folder
  for (const char* ext : {".png", ".jpg"}) {
    auto file = player.assetsDir() / "Resources" / (std::string(name) + ext);
    std::ifstream in(file, std::ios::binary);
    // A missing .png moves on to .jpg, while a .png that opens but fails to decode ends the search
    // with null.
    if (!in) continue;
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto texture = std::make_shared<Texture2D>(2, 2);
    std::string error;
    if (!LoadImage(*texture, bytes, &error)) {
      Debug::LogWarning("[UI] sprite " + std::string(name) + ": " + error);
      return nullptr;
    }
    texture->name = std::string(name);
    texture->wrapMode = TextureWrapMode::Clamp;
    texture->Apply();
    return texture;
  }
  return nullptr;
}

}  // namespace

void Sprites::Register(std::string_view name, std::shared_ptr<Texture2D> texture) {
  auto& table = Player::Current().Statics<SpriteTable>();
  if (texture)
    table.registered.insert_or_assign(std::string(name), std::move(texture));
  else if (auto it = table.registered.find(name); it != table.registered.end())
    table.registered.erase(it);
}

std::shared_ptr<Texture2D> Sprites::Find(std::string_view name) {
  Player& player = Player::Current();
  auto& table = player.Statics<SpriteTable>();
  if (auto it = table.registered.find(name); it != table.registered.end()) return it->second;
  if (auto it = table.loaded.find(name); it != table.loaded.end()) return it->second;
  auto texture = LoadResource(player, name);
  // Null is stored as well, so a missing name costs one disk probe, and a file added afterwards
  // goes unseen for as long as this entry lives.
  table.loaded.emplace(std::string(name), texture);
  return texture;
}

}  // namespace engine::ui
