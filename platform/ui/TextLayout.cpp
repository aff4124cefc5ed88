/*
 * Turns a text and its settings into glyphs placed in a rectangle. ParseRichText reads the tags
 * into styled characters, Itemize looks each one up in a font face, BreakLines cuts the items into
 * lines with PlaceLine filling in pen positions, and LayoutText drops the lines that do not fit,
 * aligns the rest and emits them. MeasureWidth runs the same steps up to line breaking with
 * wrapping off. Items and the x array share one index, and a line is a range of it.
 */
#include "platform/ui/TextLayout.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace engine::ui {

// The font name and the colour are not copied, so changing either leaves the settings equal and a
// layout compared by them stays in use.
TextSettings TextSettings::Of(const Text& text, Rect rect) {
  TextSettings s;
  s.text = text.text;
  s.fontSize = text.fontSize;
  s.fontStyle = text.fontStyle;
  s.alignment = text.alignment;
  s.horizontalOverflow = text.horizontalOverflow;
  s.verticalOverflow = text.verticalOverflow;
  s.lineSpacing = text.lineSpacing;
  s.richText = text.supportRichText;
  s.rect = rect;
  return s;
}

namespace {

// Decodes one code point; a malformed sequence reads as U+FFFD and one byte.
char32_t NextCodePoint(std::string_view s, std::size_t& i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  // The high bits of the first byte give the length; 0 marks a byte that cannot start a sequence,
  // such as a stray continuation byte.
  int len = (b0 & 0xE0) == 0xC0 ? 2 : (b0 & 0xF0) == 0xE0 ? 3 : (b0 & 0xF8) == 0xF0 ? 4 : 0;
  if (len == 0 || i + static_cast<std::size_t>(len) > s.size()) {
    ++i;
    return 0xFFFD;
  }
  // The mask keeps the payload bits of the first byte: 0x1F for length 2, 0x0F for 3, 0x07 for 4.
  // The bytes C3 A9 give 3, then 3 << 6 | 0x29 = 0xE9.
  char32_t cp = b0 & (0x7F >> len);
  for (int k = 1; k < len; ++k) {
    unsigned char b = byte(i + static_cast<std::size_t>(k));
    if ((b & 0xC0) != 0x80) {
      // Skipping one byte rather than len lets a valid character right after the broken one still
      // be read.
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // The smallest code point each length may carry, indexed by length. C0 80 decodes to 0, below
  // 0x80, and is refused as an overlong form; surrogates are refused too.
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += static_cast<std::size_t>(len);
  return cp;
}

// Does no checking of its own: the code points come from NextCodePoint, which replaces invalid
// ones first.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Leaves out untouched on failure, so ReadTag can go on to try the value as a name. "#FF8000"
// gives 255, 128, 0 and, with no fourth pair, the default alpha of 255.
bool ParseHexColor(std::string_view v, Color& out) {
  if (v.empty() || v[0] != '#') return false;
  v.remove_prefix(1);
  if (v.size() != 6 && v.size() != 8) return false;
  unsigned value[4] = {0, 0, 0, 255};
  for (std::size_t k = 0; k < v.size() / 2; ++k) {
    unsigned byte = 0;
    for (int d = 0; d < 2; ++d) {
      char c = v[k * 2 + static_cast<std::size_t>(d)];
      int n = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (n < 0) return false;
      byte = byte * 16 + static_cast<unsigned>(n);
    }
    value[k] = byte;
  }
  out = {value[0] / 255.0f, value[1] / 255.0f, value[2] / 255.0f, value[3] / 255.0f};
  return true;
}

// The comparison is case-sensitive: "red" matches, "Red" does not, and its tag then stays text.
bool NamedColor(std::string_view name, Color& out) {
  struct Entry {
    const char* name;
    std::uint32_t rgb;
  };
  static constexpr Entry kNames[] = {
      {"aqua", 0x00FFFF},      {"black", 0x000000},  {"blue", 0x0000FF},   {"brown", 0xA52A2A},
      {"cyan", 0x00FFFF},      {"darkblue", 0x0000A0}, {"fuchsia", 0xFF00FF}, {"green", 0x008000},
      {"grey", 0x808080},      {"gray", 0x808080},   {"lightblue", 0xADD8E6}, {"lime", 0x00FF00},
      {"magenta", 0xFF00FF},   {"maroon", 0x800000}, {"navy", 0x000080},   {"olive", 0x808000},
      {"orange", 0xFFA500},    {"purple", 0x800080}, {"red", 0xFF0000},    {"silver", 0xC0C0C0},
      {"teal", 0x008080},      {"white", 0xFFFFFF},  {"yellow", 0xFFFF00},
  };
  for (const Entry& e : kNames)
    if (name == e.name) {
      out = {static_cast<float>((e.rgb >> 16) & 0xFF) / 255.0f, static_cast<float>((e.rgb >> 8) & 0xFF) / 255.0f,
             static_cast<float>(e.rgb & 0xFF) / 255.0f, 1};
      return true;
    }
  return false;
}

// The tags open at the current position. Bold, italic and voffset only need a count; size and
// colour need stacks, so that a closing tag brings back the value outside it. Each kind is tracked
// apart, so kinds may close in a different order than they opened.
struct TagState {
  int bold = 0, italic = 0;
  std::vector<float> sizes;
  std::vector<Color> colors;
  int voffsets = 0;
};

// Reads the tag starting at text[i] == '<'; on success applies it and moves i past it.
bool ReadTag(const std::string& text, std::size_t& i, TagState& st) {
  std::size_t close = text.find('>', i + 1);
  // A '>' further than 64 bytes away is not taken as the end of this tag, which keeps a lone '<'
  // in running text from swallowing what follows.
  if (close == std::string::npos || close - i > 64) return false;
  std::string_view tag(text.data() + i + 1, close - i - 1);
  bool closing = !tag.empty() && tag[0] == '/';
  if (closing) tag.remove_prefix(1);
  std::string_view name = tag.substr(0, tag.find('='));
  std::string_view value = tag.find('=') == std::string_view::npos ? std::string_view{} : tag.substr(tag.find('=') + 1);
  // One pair of matching quotes is dropped, so color="red" and color=red read alike.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  if (closing) {
    if (!value.empty()) return false;
    if (name == "b" && st.bold > 0) --st.bold;
    else if (name == "i" && st.italic > 0) --st.italic;
    else if (name == "size" && !st.sizes.empty()) st.sizes.pop_back();
    else if (name == "color" && !st.colors.empty()) st.colors.pop_back();
    else if (name == "voffset" && st.voffsets > 0) --st.voffsets;
    else return false;
  } else if (name == "b" && value.empty() && tag.size() == 1) {
    // The size test refuses "b=", whose value is empty as well.
    ++st.bold;
  } else if (name == "i" && value.empty() && tag.size() == 1) {
    ++st.italic;
  } else if (name == "size" && !value.empty()) {
    char* end = nullptr;
    std::string v(value);
    float n = std::strtof(v.c_str(), &end);
    // Written as !(n > 0) so that NaN is refused along with zero and negatives. Trailing
    // characters are tolerated: "20px" reads as 20.
    if (end == v.c_str() || !(n > 0) || n > 1000) return false;
    st.sizes.push_back(n);
  } else if (name == "voffset" && !value.empty()) {
    ++st.voffsets;  // read so it never shows as text; lines keep one baseline
  } else if (name == "color" && !value.empty()) {
    Color c;
    if (!ParseHexColor(value, c) && !NamedColor(value, c)) return false;
    st.colors.push_back(c);
  } else {
    return false;
  }
  // Failures return before i or the state has changed, so the caller can read the '<' as an
  // ordinary character.
  i = close + 1;
  return true;
}

}  // namespace

std::vector<StyledChar> ParseRichText(const std::string& text, bool richText, float fontSize, bool bold, bool italic) {
  std::vector<StyledChar> out;
  out.reserve(text.size());
  TagState st;
  std::size_t i = 0;
  while (i < text.size()) {
    if (richText && text[i] == '<' && ReadTag(text, i, st)) continue;
    char32_t cp = NextCodePoint(text, i);
    // The innermost size tag replaces the base size rather than scaling it: with a base of 14,
    // "a<size=20>b</size>c" gives 14, 20, 14. Bold or italic passed in by the caller cannot be
    // switched off by a tag.
    StyledChar c{cp, bold || st.bold > 0, italic || st.italic > 0, st.sizes.empty() ? fontSize : st.sizes.back(),
                 !st.colors.empty(), st.colors.empty() ? Color{} : st.colors.back()};
    out.push_back(c);
  }
  return out;
}

namespace {

enum class Kind { Glyph, Space, NoBreakSpace, Newline, Invisible };

// One item per styled character, newlines and invisible ones included, so that line ranges and pen
// positions can be plain indices. The face is borrowed from the family, which must outlive the
// items.
struct Item {
  StyledChar c;
  Kind kind;
  font::Style style;
  const font::FontFace* face;
  std::uint32_t glyph;
  bool box;
  float advance;
};

// The carriage return counts as invisible, so "\r\n" ends a line once, by its newline. Tab and
// newline are left out because Itemize treats them separately.
bool IsInvisible(char32_t c) {
  return c == 0x200B || c == 0x200C || c == 0x200D || c == 0x2060 || c == 0xFEFF || c == '\r' || c == 0x00AD ||
         (c < 0x20 && c != '\n' && c != '\t');
}

constexpr float kBoxAdvance = 0.6f;  // ems

std::vector<Item> Itemize(const font::FontFamily& family, const TextSettings& s) {
  bool bold = s.fontStyle == FontStyle::Bold || s.fontStyle == FontStyle::BoldAndItalic;
  bool italic = s.fontStyle == FontStyle::Italic || s.fontStyle == FontStyle::BoldAndItalic;
  auto chars = ParseRichText(s.text, s.richText, static_cast<float>(s.fontSize), bold, italic);
  std::vector<Item> items;
  items.reserve(chars.size());
  for (const StyledChar& c : chars) {
    Item it{c, Kind::Glyph, font::Style::Regular, nullptr, 0, false, 0};
    // Bold is bit 1 and italic bit 2, so both give 3; the cast relies on font::Style being
    // numbered that way.
    it.style = static_cast<font::Style>((c.bold ? 1 : 0) | (c.italic ? 2 : 0));
    it.face = &family.face(it.style);
    char32_t ch = c.ch;
    if (ch == '\n') {
      it.kind = Kind::Newline;
    } else if (IsInvisible(ch)) {
      it.kind = Kind::Invisible;
    } else {
      // A tab is looked up and spaced as a single space, but c.ch keeps the tab, which LayoutText
      // converts again for the visible text.
      if (ch == '\t') ch = ' ';
      if (ch == ' ' || ch == 0x3000) it.kind = Kind::Space;
      // Takes up room like a space but is a kind of its own, so Breakable refuses it and no line
      // wraps there.
      if (ch == 0x00A0 || ch == 0x202F) it.kind = Kind::NoBreakSpace;
      it.glyph = it.face->GlyphIndex(ch);
      // A non-breaking hyphen reads as a hyphen where a font lacks it.
      if (!it.glyph && ch == 0x2011) it.glyph = it.face->GlyphIndex(0x2010);
      if (!it.glyph && ch == 0x2011) it.glyph = it.face->GlyphIndex('-');
      if (!it.glyph && (it.kind == Kind::NoBreakSpace)) it.glyph = it.face->GlyphIndex(' ');
      if (it.glyph) {
        it.advance = it.face->Advance(it.glyph) * c.size;
      } else {
        // Only a visible character gets a box; a missing space leaves a plain gap. At size 20 the
        // box advances 12 units and the gap 5.
        it.box = it.kind == Kind::Glyph;
        it.advance = (it.box ? kBoxAdvance : 0.25f) * c.size;
      }
    }
    items.push_back(it);
  }
  return items;
}

struct Line {
  std::size_t begin, end;  // items [begin, end)
  float width = 0;
  float size = 0;  // the largest font size on the line
};

// Pairs are kerned only within one face and one size, since glyph indices mean nothing across
// faces and the result is scaled by a single size.
float Kern(const Item& a, const Item& b) {
  if (a.face != b.face || a.c.size != b.c.size || !a.glyph || !b.glyph) return 0;
  return a.face->Kerning(a.glyph, b.glyph) * a.c.size;
}

bool Breakable(const Item& it) { return it.kind == Kind::Space; }

// Pen positions of the items of one line from 0, and the width without trailing spaces.
float PlaceLine(std::vector<Item>& items, std::size_t begin, std::size_t end, std::vector<float>& x) {
  // The pen moves over everything, while width catches up only after an item that is not a space.
  // With advances of 5 and no kerning, "ab " leaves the pen at 15 and the width at 10, so trailing
  // spaces do not push centred or right-aligned lines off.
  float pen = 0, width = 0;
  const Item* prev = nullptr;
  for (std::size_t i = begin; i < end; ++i) {
    Item& it = items[i];
    if (it.kind == Kind::Invisible) {
      x[i] = pen;
      continue;
    }
    if (prev) pen += Kern(*prev, it);
    x[i] = pen;
    pen += it.advance;
    if (it.kind != Kind::Space) width = pen;
    prev = &it;
  }
  return width;
}

// Fills lines greedily. Each pass of the outer loop settles one line: end is where its items stop
// and next is where the following line starts, with n + 1 meaning that the text has run out.
std::vector<Line> BreakLines(std::vector<Item>& items, const TextSettings& s, std::vector<float>& x) {
  std::vector<Line> lines;
  const bool wrap = s.horizontalOverflow == HorizontalWrapMode::Wrap;
  // The small slack keeps float rounding from wrapping a text whose rectangle is exactly as wide
  // as it is.
  const float limit = s.rect.width + 1e-3f;
  std::size_t start = 0;
  const std::size_t n = items.size();
  // Start may equal n, which gives a text ending in a newline its last, empty line: "a\n" makes
  // two lines.
  while (start <= n) {
    std::size_t i = start, lastBreak = SIZE_MAX;
    float pen = 0;
    const Item* prev = nullptr;
    std::size_t end = n, next = n + 1;
    for (; i < n; ++i) {
      Item& it = items[i];
      if (it.kind == Kind::Newline) {
        end = i;
        next = i + 1;
        break;
      }
      if (it.kind == Kind::Invisible) continue;
      float k = prev ? Kern(*prev, it) : 0.0f;
      float after = pen + k + it.advance;
      // Spaces may hang past the limit without causing a wrap. Requiring i > start puts at least
      // one item on each line, so the loop advances even when the rectangle is narrower than a
      // glyph.
      if (wrap && after > limit && !Breakable(it) && i > start) {
        if (lastBreak != SIZE_MAX) {
          // The space at the break and those after it belong to neither line. With unit advances
          // and a width of 5, "aaa bbb" overflows at index 5, breaks at 3 and resumes at 4.
          end = lastBreak;
          next = lastBreak + 1;
          while (next < n && items[next].kind == Kind::Space) ++next;
        } else {
          end = i;  // a word wider than the line breaks inside
          next = i;
        }
        break;
      }
      if (Breakable(it)) lastBreak = i;
      pen = after;
      prev = &it;
    }
    Line line{start, end, 0, 0};
    // Positions are worked out afresh from 0 for the final range, as the pen above may have run
    // past the break.
    line.width = PlaceLine(items, start, end, x);
    for (std::size_t k = start; k < end; ++k)
      if (items[k].kind != Kind::Invisible) line.size = std::max(line.size, items[k].c.size);
    if (line.size == 0)  // an empty line is as tall as the text around it
      line.size = end < n ? items[end].c.size : start < n ? items[start].c.size : static_cast<float>(s.fontSize);
    lines.push_back(line);
    if (next > n) break;
    start = next;
    if (start == n && (n == 0 || items[n - 1].kind != Kind::Newline)) break;
  }
  return lines;
}

}  // namespace

TextLayout LayoutText(const font::FontFamily& family, const TextSettings& s) {
  TextLayout out;
  // The empty result has a line count of 0 and no glyphs.
  if (s.text.empty() || s.fontSize <= 0) return out;
  std::vector<Item> items = Itemize(family, s);
  std::vector<float> x(items.size(), 0.0f);
  std::vector<Line> lines = BreakLines(items, s, x);

  // Line metrics come from the regular face even for bold or italic text, so a style tag does not
  // shift the baselines.
  const font::FontFace& regular = family.face(font::Style::Regular);
  const float asc = regular.ascender(), desc = regular.descender(), lineEm = regular.lineHeight();
  const float spacing = s.lineSpacing;
  // Baselines from the block's top, and the block's height, for the first k lines.
  std::vector<float> baseline(lines.size());
  float top = 0;
  std::size_t kept = lines.size();
  float blockHeight = 0;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    // Y grows upwards, so baselines are negative offsets from the block's top. For size 20,
    // ascender 0.9, line height 1.2 and spacing 1 they are -18 and -42. Line spacing does not
    // touch the first line, and each later step uses the size of the line being placed.
    float b = k == 0 ? -lines[0].size * asc : baseline[k - 1] - lines[k].size * lineEm * spacing;
    baseline[k] = b;
    float height = top - (b + lines[k].size * desc);
    if (s.verticalOverflow == VerticalWrapMode::Truncate && height > s.rect.height + 0.5f) {
      kept = k;
      break;
    }
    blockHeight = height;
  }
  lines.resize(kept);
  out.lineCount = static_cast<int>(kept);
  if (kept == 0) return out;

  const Rect& r = s.rect;
  // Relies on TextAnchor listing its values row by row, left to right: MiddleRight is 5, so column
  // 2 and row 1. Reordering the enum would break the alignment.
  int column = static_cast<int>(s.alignment) % 3;
  int row = static_cast<int>(s.alignment) / 3;
  // All three cases yield the top edge of the block. In a rectangle from y 0 to 100, a block 46
  // high set in the middle row has its top at 73.
  float blockTop = row == 0 ? r.yMax() : row == 1 ? r.y + r.height * 0.5f + blockHeight * 0.5f : r.yMin() + blockHeight;
  float minX = 1e30f, maxX = -1e30f;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const Line& line = lines[k];
    float x0 = column == 0 ? r.xMin() : column == 1 ? r.x + (r.width - line.width) * 0.5f : r.xMax() - line.width;
    float y = blockTop + baseline[k];
    minX = std::min(minX, x0);
    maxX = std::max(maxX, x0 + line.width);
    if (k > 0) out.visibleText += '\n';
    for (std::size_t i = line.begin; i < line.end; ++i) {
      const Item& it = items[i];
      if (it.kind == Kind::Invisible) continue;
      AppendUtf8(out.visibleText, it.c.ch == '\t' ? U' ' : it.c.ch);
      // Spaces go into the visible text above but need no glyph; neither does a no-break space for
      // which the font has nothing.
      if (it.kind == Kind::Space || (!it.glyph && !it.box)) continue;
      PlacedGlyph g;
      g.glyph = it.glyph;
      g.style = it.style;
      g.x = x0 + x[i];
      g.y = y;
      g.size = it.c.size;
      g.box = it.box;
      g.advance = it.advance;
      g.hasColor = it.c.hasColor;
      g.color = it.c.color;
      out.glyphs.push_back(g);
    }
  }
  out.bounds = Rect::MinMax(minX, blockTop - blockHeight, maxX, blockTop);
  return out;
}

// Works on a copy with wrapping off, so the rectangle has no say. Newlines in the text still split
// it, and the widest line counts.
float MeasureWidth(const font::FontFamily& family, const TextSettings& settings) {
  TextSettings s = settings;
  s.horizontalOverflow = HorizontalWrapMode::Overflow;
  s.verticalOverflow = VerticalWrapMode::Overflow;
  std::vector<Item> items = Itemize(family, s);
  std::vector<float> x(items.size(), 0.0f);
  float width = 0;
  for (const Line& line : BreakLines(items, s, x)) width = std::max(width, line.width);
  return width;
}

}  // namespace engine::ui
