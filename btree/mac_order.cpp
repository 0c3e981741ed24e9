// The Macintosh's catalog name order, written out as the sequence of Mac Roman characters
// from lowest to highest, and the name comparison built on it.
#include "btree/mac_order.h"

#include <array>

namespace ferry {
namespace {

// One step of the order: the characters first..last, each ranking on its own in code
// order. When twin is not 0, character first + j shares its rank with twin + j: its
// other-case form. Every character not named by a step ranks after all steps, in code
// order (the symbols of 0xA0 and above that are not letters).
struct OrderStep {
  std::uint8_t first;
  std::uint8_t last;
  std::uint8_t twin;
};

// The order from lowest to highest. Letters fold case (A = a), and each accented letter
// ranks of its own right after its base letter: first the accented forms that Mac Roman
// has in both cases (which fold, À = à), then the lower-case-only forms. The backquote
// sorts among the forms of A, and the typographic quotes right after their ASCII quote.
constexpr OrderStep kOrder[] = {
    {0x00, 0x1F, 0},     // control characters
    {0x20, 0x20, 0xCA},  // space = no-break space
    {0x21, 0x22, 0},     // ! "
    {0xD2, 0xD2, 0},     // “
    {0xD3, 0xD3, 0},     // ”
    {0xC7, 0xC7, 0},     // «
    {0xC8, 0xC8, 0},     // »
    {0x23, 0x27, 0},     // # $ % & '
    {0xD4, 0xD4, 0},     // ‘
    {0xD5, 0xD5, 0},     // ’
    {0x28, 0x40, 0},     // ( ) * + , - . / 0-9 : ; < = > ? @
    {0x41, 0x41, 0x61},  // A = a
    {0xCB, 0xCB, 0x88},  // À = à
    {0x80, 0x80, 0x8A},  // Ä = ä
    {0xCC, 0xCC, 0x8B},  // Ã = ã
    {0x81, 0x81, 0x8C},  // Å = å
    {0xAE, 0xAE, 0xBE},  // Æ = æ
    {0x60, 0x60, 0},     // `
    {0x87, 0x87, 0},     // á
    {0x89, 0x89, 0},     // â
    {0xBB, 0xBB, 0},     // ª
    {0x42, 0x43, 0x62},  // B = b, C = c
    {0x82, 0x82, 0x8D},  // Ç = ç
    {0x44, 0x45, 0x64},  // D = d, E = e
    {0x83, 0x83, 0x8E},  // É = é
    {0x8F, 0x8F, 0},     // è
    {0x90, 0x90, 0},     // ê
    {0x91, 0x91, 0},     // ë
    {0x46, 0x49, 0x66},  // F = f ... I = i
    {0x92, 0x92, 0},     // í
    {0x93, 0x93, 0},     // ì
    {0x94, 0x94, 0},     // î
    {0x95, 0x95, 0},     // ï
    {0x4A, 0x4E, 0x6A},  // J = j ... N = n
    {0x84, 0x84, 0x96},  // Ñ = ñ
    {0x4F, 0x4F, 0x6F},  // O = o
    {0x85, 0x85, 0x9A},  // Ö = ö
    {0xCD, 0xCD, 0x9B},  // Õ = õ
    {0xAF, 0xAF, 0xBF},  // Ø = ø
    {0xCE, 0xCE, 0xCF},  // Œ = œ
    {0x97, 0x97, 0},     // ó
    {0x98, 0x98, 0},     // ò
    {0x99, 0x99, 0},     // ô
    {0xBC, 0xBC, 0},     // º
    {0x50, 0x53, 0x70},  // P = p ... S = s
    {0xA7, 0xA7, 0},     // ß
    {0x54, 0x55, 0x74},  // T = t, U = u
    {0x86, 0x86, 0x9F},  // Ü = ü
    {0x9C, 0x9C, 0},     // ú
    {0x9D, 0x9D, 0},     // ù
    {0x9E, 0x9E, 0},     // û
    {0x56, 0x59, 0x76},  // V = v ... Y = y
    {0xD8, 0xD8, 0},     // ÿ
    {0x5A, 0x5A, 0x7A},  // Z = z
    {0x5B, 0x5F, 0},     // [ \ ] ^ _
    {0x7B, 0x7F, 0},     // { | } ~ and DEL
};

struct RankTable {
  std::array<std::uint8_t, 256> rank{};
  bool valid = true;  // every character placed exactly once, ranks within a byte
};

constexpr RankTable build_ranks() {
  RankTable t;
  std::array<bool, 256> placed{};
  int next = 0;
  auto place = [&](int c, int r) {
    if (placed[static_cast<std::size_t>(c)] || r > 255) t.valid = false;
    placed[static_cast<std::size_t>(c)] = true;
    t.rank[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(r);
  };
  for (const OrderStep& s : kOrder) {
    for (int c = s.first; c <= s.last; ++c, ++next) {
      place(c, next);
      if (s.twin != 0) place(s.twin + (c - s.first), next);
    }
  }
  for (int c = 0; c < 256; ++c)
    if (!placed[static_cast<std::size_t>(c)]) place(c, next++);
  return t;
}

constexpr RankTable kRanks = build_ranks();
static_assert(kRanks.valid, "the catalog order names a character twice");
static_assert(kRanks.rank[0x83] == kRanks.rank[0x8E], "É sorts with é");
static_assert(kRanks.rank['a'] == kRanks.rank['A'] && kRanks.rank['Z'] < kRanks.rank['_']);

}  // namespace

int mac_compare_names(const std::uint8_t* a, std::size_t a_length, const std::uint8_t* b,
                      std::size_t b_length) {
  const std::size_t common = a_length < b_length ? a_length : b_length;
  for (std::size_t i = 0; i < common; ++i) {
    const std::uint8_t ra = kRanks.rank[a[i]];
    const std::uint8_t rb = kRanks.rank[b[i]];
    if (ra != rb) return ra > rb ? 1 : -1;
  }
  if (a_length == b_length) return 0;
  return a_length > b_length ? 1 : -1;
}

}  // namespace ferry
