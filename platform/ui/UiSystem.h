#pragma once
// The UI drawing state one player owns: its font, glyph atlas and the cached layouts of
// its texts. Kept in the player's statics.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/core/Object.h"
#include "platform/font/Font.h"
#include "platform/font/GlyphAtlas.h"
#include "platform/render/Renderer.h"
#include "platform/ui/TextLayout.h"

namespace engine {
class Camera;
class Player;
}

namespace engine::ui {

class Text;

// A glyph quad in the text's own space, ready to be placed.
struct GlyphQuad {
  float x0, y0, x1, y1;
  float u0, v0, u1, v1;
  bool hasColor;
  Color color;
  std::shared_ptr<Texture2D> page;
};

class UiSystem {
 public:
  static UiSystem& Of(Player& player);
  static UiSystem& Current();

  // The UI font family, loaded on first use. Null when it is missing: the warning is
  // logged once and text is not drawn.
  const font::FontFamily* font();
  // The reason there is no font ("" while there is one).
  const std::string& fontWarning();

  // The layout of a text in its current rectangle; laid out again only when the text or
  // a setting changed.
  const TextLayout* Layout(const Text& text);
  // Its glyph quads for glyphs drawn pixelsPerUnit pixels to a UI unit.
  const std::vector<GlyphQuad>* Quads(const Text& text, float pixelsPerUnit);

  font::GlyphAtlas& atlas() { return atlas_; }

  // Layouts made so far (a cached text adds none).
  std::size_t layoutCount() const { return layouts_; }
  // Called once per drawn picture; forgets texts not seen for a while.
  void EndPicture();

 private:
  struct Cached {
    TextSettings settings;
    TextLayout layout;
    int quadSize = -1;  // the pixel-size step the quads were made for
    std::uint64_t quadGeneration = 0;
    std::vector<GlyphQuad> quads;
    std::uint64_t lastUsed = 0;
  };
  Cached* Entry(const Text& text);

  Player* player_ = nullptr;
  bool fontTried_ = false;
  std::unique_ptr<font::FontFamily> font_;
  std::string fontWarning_;
  font::GlyphAtlas atlas_;
  std::unordered_map<std::uint64_t, Cached> texts_;
  std::size_t layouts_ = 0;
  std::uint64_t pictures_ = 0;
  friend struct UiSystemAccess;
};

// Appends what a camera shows of the player's canvases to `out`: world-space canvases it
// sees, its screen-space camera canvases, and (when it draws to the screen, without a
// target texture) the overlay canvases laid out for width x height.
void CollectUi(const Camera& camera, int width, int height, UiDrawList& out);

// The text as drawn (tags removed, wrapped and truncated as shown); empty without a font.
std::string TextAsDrawn(const Text& text);

// Logs the missing-font warning at start-up when there is no UI font (true when there is one).
bool CheckUiFont(Player& player);

}  // namespace engine::ui
