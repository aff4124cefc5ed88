/*
 * Keeps a chosen index into a list of options and builds the popup that lets the user pick
 * another. A click on the dropdown opens or closes the popup, whose objects Show creates anew each
 * time and Hide destroys. A click on an item goes back through its owner to OnItemClicked, which
 * closes the popup and sets the value. Losing the selection or being disabled closes it too.
 */
#include "platform/ui/Dropdown.h"

#include <algorithm>

#include "platform/ui/Canvas.h"
#include "platform/ui/EventSystem.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"

namespace engine::ui {

int Dropdown::Clamp(int v) const {
  // With no options the upper bound would be -1, below the lower one, which std::clamp does not
  // allow. With three options, 7 becomes 2 and -4 becomes 0.
  if (options.empty()) return 0;
  return std::clamp(v, 0, static_cast<int>(options.size()) - 1);
}

void Dropdown::set_value(int v) {
  int next = Clamp(v);
  // Compared after clamping: with three options and value 2, setting 9 raises no event. The
  // caption is still refreshed, as the option's text may have changed.
  if (next == value_) {
    RefreshShownValue();
    return;
  }
  // Stored before the event, so a handler that reads the value sees the new one.
  value_ = next;
  RefreshShownValue();
  onValueChanged.Invoke(value_);
}

void Dropdown::SetValueWithoutNotify(int v) {
  value_ = Clamp(v);
  RefreshShownValue();
}

void Dropdown::ClearOptions() {
  options.clear();
  value_ = 0;
  RefreshShownValue();
}

// Keeps the current value and leaves an open popup as it was built.
void Dropdown::AddOptions(const std::vector<std::string>& texts) {
  for (const auto& t : texts) options.push_back({t});
  RefreshShownValue();
}

void Dropdown::RefreshShownValue() {
  if (Text* caption = captionText.get())
    caption->text = options.empty() ? std::string() : options[static_cast<std::size_t>(Clamp(value_))].text;
}

void Dropdown::Show() {
  if (IsExpanded() || !IsInteractable() || options.empty()) return;
  auto* own = GetComponent<RectTransform>();
  Rect r = own ? own->rect() : Rect{0, 0, 160, 30};
  // Each item is as tall as the dropdown itself, and at least 1 so the list never collapses.
  const float itemHeight = std::max(r.height, 1.0f);

  GameObject* list = GameObject::Create("Dropdown List");
  list->transform().SetParent(&transform(), false);
  list->layer = gameObject().layer;
  // Drawn above the rest of its canvas.
  auto* canvas = list->AddComponent<Canvas>();
  canvas->overrideSorting = true;
  Canvas* parentCanvas = own ? own->canvas() : nullptr;
  canvas->sortingOrder = (parentCanvas ? parentCanvas->rootCanvas()->sortingOrder : 0) + 30000;
  // Adding the Canvas has already given the list its RectTransform, in Canvas::OnAttach.
  auto* listRect = list->GetComponent<RectTransform>();
  // Anchored along the dropdown's bottom edge with the pivot at its own top, the list hangs below
  // at the same width. Four options at height 30 make it 120 tall.
  listRect->anchorMin = {0, 0};
  listRect->anchorMax = {1, 0};
  listRect->pivot = {0.5f, 1};
  listRect->anchoredPosition = {0, 0};
  listRect->sizeDelta = {0, itemHeight * static_cast<float>(options.size())};
  list->AddComponent<Image>()->color = {0.12f, 0.12f, 0.14f, 0.96f};

  for (std::size_t i = 0; i < options.size(); ++i) {
    GameObject* item = GameObject::Create("Item " + std::to_string(i) + ": " + options[i].text);
    item->transform().SetParent(&list->transform(), false);
    item->layer = gameObject().layer;
    auto* itemRect = item->AddComponent<RectTransform>();
    // Items share the height equally from the top down: of four, item 1 spans 0.75 down to 0.5.
    float top = 1.0f - static_cast<float>(i) / static_cast<float>(options.size());
    float bottom = 1.0f - static_cast<float>(i + 1) / static_cast<float>(options.size());
    itemRect->Stretch({0, bottom}, {1, top});
    auto* background = item->AddComponent<Image>();
    auto* entry = item->AddComponent<DropdownItem>();
    // The current option's tint becomes its normal colour, so OnPointerExit restores the tint.
    if (static_cast<int>(i) == value_) entry->normalColor = {0.25f, 0.35f, 0.55f, 1};
    background->color = entry->normalColor;
    entry->owner = Ref<Dropdown>(this);
    entry->index = static_cast<int>(i);
    entry->background = Ref<Graphic>(background);

    GameObject* label = GameObject::Create("Item Label");
    label->transform().SetParent(&item->transform(), false);
    label->layer = gameObject().layer;
    auto* text = label->AddComponent<Text>();
    text->GetComponent<RectTransform>()->Stretch();
    text->text = options[i].text;
    text->fontSize = itemFontSize;
    text->color = Color::white();
    text->alignment = TextAnchor::MiddleCenter;
    // Leaves the item's background as the raycast target, on the object that holds the
    // DropdownItem.
    text->raycastTarget = false;
  }
  list_ = Ref<GameObject>(list);
}

// Does nothing when no list is open, so the closing paths call it without checking.
void Dropdown::Hide() {
  if (GameObject* list = list_.get()) Object::Destroy(list);
  list_.reset();
}

void Dropdown::OnPointerClick(PointerEventData& eventData) {
  if (eventData.button != PointerEventData::InputButton::Left || !IsInteractable()) return;
  if (IsExpanded())
    Hide();
  else
    Show();
}

void Dropdown::OnDeselect(BaseEventData& eventData) {
  Selectable::OnDeselect(eventData);
  Hide();
}

void Dropdown::OnItemClicked(int index) {
  // Closed first, so the popup is already released when onValueChanged handlers run.
  Hide();
  set_value(index);
}

void Dropdown::OnDisable() {
  Selectable::OnDisable();
  Hide();
}

void DropdownItem::OnPointerEnter(PointerEventData&) {
  if (Graphic* g = background.get()) g->color = highlightedColor;
}

void DropdownItem::OnPointerExit(PointerEventData&) {
  if (Graphic* g = background.get()) g->color = normalColor;
}

void DropdownItem::OnPointerClick(PointerEventData& eventData) {
  if (eventData.button != PointerEventData::InputButton::Left) return;
  // Asked again here because the dropdown may have gone or stopped being interactable while its
  // list was open.
  if (Dropdown* d = owner.get(); d && d->IsInteractable()) d->OnItemClicked(index);
}

}  // namespace engine::ui
