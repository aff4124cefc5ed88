/*
 * Builds a keyboard out of child objects in Awake and turns key presses into edits of one line of
 * text. Each key's listener passes its key name to PressKey, which changes text_ or shift_;
 * Refresh then copies both into the preview line and the letter labels. Text set before Awake is
 * kept and drawn by the Refresh that ends Build.
 */
#include "platform/ui/WorldKeyboard.h"

#include <cctype>
#include <vector>

#include "platform/core/GameObject.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"

namespace engine::ui {

namespace {

// Build makes one key per byte of these strings, so an entry must be a single-byte character, and
// its loop counts on exactly four rows.
const char* const kRows[] = {"1234567890", "qwertyuiop", "asdfghjkl'", "zxcvbnm,.?"};

GameObject* Child(GameObject& parent, const std::string& name, Vector2 min, Vector2 max) {
  GameObject* go = GameObject::Create(name);
  go->transform().SetParent(&parent.transform(), false);
  go->AddComponent<RectTransform>()->Stretch(min, max);
  return go;
}

Text* Label(GameObject& go, const std::string& text, int size) {
  auto* label = go.AddComponent<Text>();
  label->font = "LegacyRuntime.ttf";
  label->text = text;
  label->fontSize = size;
  label->alignment = TextAnchor::MiddleCenter;
  label->color = Color::white();
  // The label covers its key, so it must not catch the ray meant for the button's image.
  label->raycastTarget = false;
  return label;
}

std::string Upper(const std::string& key) {
  std::string out = key;
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

void WorldKeyboard::Awake() { Build(); }

void WorldKeyboard::Build() {
  GameObject& root = gameObject();
  auto* back = root.AddComponent<Image>();
  back->color = {0.05f, 0.06f, 0.09f, 0.96f};
  GameObject* line = Child(root, "Preview", {0.02f, 0.82f}, {0.98f, 0.98f});
  line->AddComponent<Image>()->color = {0.16f, 0.19f, 0.25f, 1};
  GameObject* lineText = Child(*line, "Text", {0.02f, 0}, {0.98f, 1});
  preview_ = Ref(Label(*lineText, "", 26));
  preview_->alignment = TextAnchor::MiddleLeft;
  // Listeners outlive Build, so they hold a Ref that can be tested rather than a bare this.
  const Ref<WorldKeyboard> self(this);
  auto key = [&](GameObject& parent, const std::string& name, const std::string& shown, Vector2 min, Vector2 max) {
    GameObject* go = Child(parent, name, min, max);
    auto* image = go->AddComponent<Image>();
    image->color = {0.22f, 0.26f, 0.34f, 1};
    auto* button = go->AddComponent<Button>();
    button->targetGraphic = Ref<Graphic>(image);
    button->onClick.AddListener([self, name] {
      if (WorldKeyboard* k = self.get()) k->PressKey(name);
    });
    GameObject* labelGo = Child(*go, "Label", {0, 0}, {1, 1});
    return Label(*labelGo, shown, 28);
  };
  // Five rows share the lower 0.8 of the board, 0.16 each; the second row (r = 1) spans 0.48 to
  // 0.64.
  const float rowHeight = 0.8f / 5;
  for (int r = 0; r < 4; ++r) {
    const std::string keys = kRows[r];
    const float top = 0.8f - rowHeight * static_cast<float>(r), bottom = top - rowHeight;
    GameObject* row = Child(root, "Row" + std::to_string(r), {0.02f, bottom}, {0.98f, top});
    const float w = 1.0f / static_cast<float>(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const std::string k(1, keys[i]);
      // Leaves a gap of 0.01 between neighbours: with ten keys, the one at i = 3 spans 0.305 to
      // 0.395.
      Text* label = key(*row, k, k, {w * static_cast<float>(i) + 0.005f, 0.08f}, {w * static_cast<float>(i + 1) - 0.005f, 0.92f});
      // Only letters change with shift, so only their labels are kept for Refresh.
      if (std::isalpha(static_cast<unsigned char>(keys[i]))) letterLabels_.push_back(Ref(label));
    }
  }
  GameObject* bottomRow = Child(root, "Row4", {0.02f, 0.0f}, {0.98f, rowHeight});
  key(*bottomRow, "Shift", "Shift", {0.0f, 0.08f}, {0.14f, 0.92f});
  key(*bottomRow, "Close", "Close", {0.15f, 0.08f}, {0.29f, 0.92f});
  key(*bottomRow, " ", "Space", {0.30f, 0.08f}, {0.68f, 0.92f});
  key(*bottomRow, "Backspace", "Del", {0.69f, 0.08f}, {0.83f, 0.92f});
  key(*bottomRow, "Enter", "Enter", {0.84f, 0.08f}, {1.0f, 0.92f});
  Refresh();
}

void WorldKeyboard::set_text(const std::string& value) {
  // The limit counts bytes, here and in PressKey; what goes beyond it is dropped silently.
  text_ = value.substr(0, characterLimit);
  Refresh();
}

void WorldKeyboard::PressKey(const std::string& key) {
  if (key == "Shift") {
    shift_ = !shift_;
  } else if (key == "Backspace") {
    // Whole UTF-8 characters go at once.
    while (!text_.empty() && (static_cast<unsigned char>(text_.back()) & 0xC0) == 0x80) text_.pop_back();
    // The loop removed the trailing continuation bytes, so this takes the lead byte, or a plain
    // one-byte character.
    if (!text_.empty()) text_.pop_back();
  } else if (key == "Enter") {
    // The line is copied and cleared, and the keyboard closed, before listeners run, so a listener
    // may set new text or open the keyboard again without having that undone here.
    std::string submitted = text_;
    text_.clear();
    if (closeOnSubmit) Close();
    onSubmit.Invoke(submitted);
  } else if (key == "Close") {
    Close();
  } else if (!key.empty() && text_.size() + key.size() <= characterLimit) {
    // Shift lasts for one accepted character, even one without an upper case such as "1". A
    // character refused by the limit leaves shift on.
    text_ += shift_ ? Upper(key) : key;
    shift_ = false;
  }
  Refresh();
}

void WorldKeyboard::Open() { gameObject().SetActive(true); }
// Only hides the object; the text and the shift state stay for the next Open.
void WorldKeyboard::Close() { gameObject().SetActive(false); }

void WorldKeyboard::Refresh() {
  if (Text* p = preview_.get()) p->text = text_;
  // Each label is recased from its own current letter, so no separate list of key names is needed.
  for (const auto& label : letterLabels_)
    if (Text* t = label.get()) {
      const char c = t->text.empty() ? 'a' : t->text[0];
      t->text = std::string(1, static_cast<char>(shift_ ? std::toupper(static_cast<unsigned char>(c))
                                                        : std::tolower(static_cast<unsigned char>(c))));
    }
}

}  // namespace engine::ui
