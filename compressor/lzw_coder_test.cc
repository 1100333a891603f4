#include "compressor/lzw_coder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "compressor/plain_table.h"
#include "compressor/reference_coder.h"
#include "compressor/sample_text.h"
#include "compressor/test_support.h"

namespace {

using lzw_test::Bytes;
using lzw_test::Crc32;
using lzw_test::RandomBytes;

struct Added {
  int prefix, suffix, slot;
};

struct Example {
  const char* name;
  std::vector<std::uint8_t> text;
  std::vector<int> codes;
  std::vector<std::uint8_t> payload;
  std::vector<Added> added;  // strings whose slot is not visible in the codes
};

std::vector<Example> Examples() {
  return {
      {"LaLaLa", Bytes("la la la la la"),
       {0xF8C, 0xF81, 0xFC0, 0x1E1, 0x86C, 0x000, 0xC00, 0x1E1},
       {0xF8, 0xCF, 0x81, 0xFC, 0x01, 0xE1, 0x86, 0xC0, 0x00, 0xC0, 0x01, 0xE1},
       {{0xF8C, 0x61, 0x1E1}, {0xF81, 0x20, 0x000}, {0xFC0, 0x6C, 0x86C}, {0x1E1, 0x20, 0xC00},
        {0x86C, 0x61, 0xDE1}, {0x000, 0x6C, 0x06C}, {0xC00, 0x6C, 0x0D1}}},
      {"Empty", {}, {}, {}, {}},
      {"OneByte61", {0x61}, {0xF81}, {0xF8, 0x10}, {}},
      {"OneByte1F", {0x1F}, {0xFFF}, {0xFF, 0xF0}, {}},
      {"TwoBytes", {0x61, 0x62}, {0xF81, 0xF82}, {0xF8, 0x1F, 0x82}, {{0xF81, 0x62, 0x042}}},
      {"ThreeBytes", {0x61, 0x62, 0x63}, {0xF81, 0xF82, 0xF83}, {0xF8, 0x1F, 0x82, 0xF8, 0x30}, {}},
      {"FourEqualBytes", {0x61, 0x61, 0x61, 0x61}, {0xF81, 0x041, 0xF81},
       {0xF8, 0x10, 0x41, 0xF8, 0x10}, {{0xF81, 0x61, 0x041}}},
      {"YeahWrapsToSlotZero", Bytes("yeah yeah yeah"),
       {0xF99, 0xF85, 0xF81, 0xF88, 0xFC0, 0x345, 0x048, 0x879, 0x0C1, 0xF88},
       {0xF9, 0x9F, 0x85, 0xF8, 0x1F, 0x88, 0xFC, 0x03, 0x45, 0x04, 0x88, 0x79, 0x0C, 0x1F, 0x88},
       {{0x879, 0x65, 0x000}}},
  };
}

TEST(LzwCoder, ExamplesGiveTheirCodesSlotsAndPayloads) {
  for (const Example& ex : Examples()) {
    SCOPED_TRACE(ex.name);
    reference::Coding ref = reference::Compress(ex.text);
    EXPECT_EQ(ref.codes, ex.codes);
    EXPECT_EQ(ref.payload, ex.payload);
    EXPECT_EQ(CompressText(ex.text), ex.payload);
    // The slots the strings took, rebuilt the plain way.
    auto table = std::make_unique<plain::Table>();
    plain::InitTable(*table);
    for (const Added& a : ex.added) {
      plain::AddString(*table, static_cast<std::uint16_t>(a.prefix), static_cast<std::uint16_t>(a.suffix));
      EXPECT_EQ(plain::LookupString(*table, static_cast<std::uint16_t>(a.prefix),
                                    static_cast<std::uint16_t>(a.suffix)),
                a.slot);
    }
  }
}

TEST(LzwCoder, InitTablePutsEveryByteInItsHomeSlot) {
  auto table = std::make_unique<plain::Table>();
  plain::InitTable(*table);
  EXPECT_EQ(table->TableCount, 256);
  for (int c = 0; c < 256; ++c) {
    int slot = 0xF00 + (c ^ 0xE0);
    EXPECT_EQ(table->slots.Prefix[slot], NoPrefix);
    EXPECT_EQ(table->slots.Suffix[slot], c);
    EXPECT_EQ(table->slots.Next[slot], NoSlot);
  }
  for (int slot = 0; slot < 0xF00; ++slot) ASSERT_EQ(table->slots.Used[slot], 0);
}

TEST(LzwCoder, TextThatFillsTheTable) {
  std::vector<std::uint8_t> text(64000);
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<std::uint8_t>(7 * i % 256);
  reference::Coding ref = reference::Compress(text);
  EXPECT_EQ(ref.codes.size(), 5920u);
  EXPECT_EQ(ref.full_at_code, 3840);
  EXPECT_EQ(ref.table_count, 4096);
  std::vector<std::size_t> blocks;
  std::vector<std::uint8_t> payload = CompressText(text, &blocks);
  EXPECT_EQ(payload.size(), 8880u);
  EXPECT_EQ(Crc32(payload), 0x0BC9A864u);
  EXPECT_EQ(blocks, (std::vector<std::size_t>{8192, 688}));
  EXPECT_EQ(payload, ref.payload);
}

TEST(LzwCoder, SixtyFourThousandZeroBytes) {
  std::vector<std::uint8_t> text(64000, 0);
  reference::Coding ref = reference::Compress(text);
  EXPECT_EQ(ref.codes.size(), 358u);
  std::vector<std::uint8_t> payload = CompressText(text);
  ASSERT_EQ(payload.size(), 537u);
  EXPECT_EQ(Crc32(payload), 0xC3ECDEBBu);
  EXPECT_EQ(std::vector<std::uint8_t>(payload.begin(), payload.begin() + 4),
            (std::vector<std::uint8_t>{0xFE, 0x0C, 0x00, 0x00}));
  EXPECT_EQ(payload, ref.payload);
}

TEST(LzwCoder, TakesTheTextInChunksAcrossTheirBoundaries) {
  // 8192 bytes fill one chunk exactly; 8193 need a second of one byte; 16385 a third.
  std::vector<std::uint8_t> text = Bytes(sample::SongTexts(16385, 7));
  for (std::size_t n : {8191u, 8192u, 8193u, 16384u, 16385u}) {
    SCOPED_TRACE(n);
    std::span<const std::uint8_t> part(text.data(), n);
    EXPECT_EQ(CompressText(part), reference::Compress(part).payload);
  }
  // The last byte alone in its chunk must still be coded: a text differing only there.
  std::vector<std::uint8_t> other(text.begin(), text.begin() + 8193);
  other.back() ^= 0x55;
  EXPECT_NE(CompressText(std::span(text.data(), 8193)), CompressText(other));
}

// The shortest prefix of text whose payload has n bytes (the payload never shrinks
// when a byte is added, and grows by at most two bytes).
std::size_t PrefixWithPayload(const std::vector<std::uint8_t>& text, std::size_t n) {
  std::size_t lo = 0, hi = text.size();
  while (lo < hi) {
    std::size_t mid = (lo + hi) / 2;
    if (reference::Compress(std::span(text.data(), mid)).payload.size() < n) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

TEST(LzwCoder, WritesFullBlocksOnlyWhenAFurtherByteComes) {
  std::vector<std::uint8_t> text = RandomBytes(20000, 3);
  struct Case {
    std::size_t payload;
    std::vector<std::size_t> blocks;
  };
  for (const Case& c : {Case{8192, {8192}}, Case{8193, {8192, 1}}, Case{8190, {8190}}}) {
    SCOPED_TRACE(c.payload);
    std::size_t length = PrefixWithPayload(text, c.payload);
    std::span<const std::uint8_t> part(text.data(), length);
    ASSERT_EQ(reference::Compress(part).payload.size(), c.payload);
    std::vector<std::size_t> blocks;
    EXPECT_EQ(CompressText(part, &blocks), reference::Compress(part).payload);
    EXPECT_EQ(blocks, c.blocks);
    EXPECT_EQ(LzwCoder().Code(std::span(reinterpret_cast<const char*>(part.data()), part.size()), [](std::span<const char>) {}),
              static_cast<std::int32_t>(c.payload));
  }
}

// Inputs of every kind the fast coder must agree on with the plain one: random bytes
// over wide and narrow alphabets (narrow ones build long chains and fill the table),
// song texts, runs, and sizes around the chunk and block boundaries.
std::vector<std::vector<std::uint8_t>> AgreementInputs() {
  std::vector<std::vector<std::uint8_t>> inputs;
  std::mt19937 rng(2026);
  const int alphabets[] = {256, 2, 3, 16, 40, 95};
  for (int i = 0; i < 60; ++i) {
    std::size_t n = i < 10 ? static_cast<std::size_t>(i) : rng() % 64001;
    inputs.push_back(RandomBytes(n, rng(), alphabets[i % std::size(alphabets)]));
  }
  for (std::size_t n : {1u, 100u, 1000u, 4000u, 8192u, 8193u, 30000u, 64000u}) {
    inputs.push_back(Bytes(sample::SongTexts(n, static_cast<std::uint32_t>(n))));
  }
  for (int i = 0; i < 20; ++i) {
    inputs.push_back(Bytes(sample::SongTexts(rng() % 64001, rng())));
  }
  std::vector<std::uint8_t> runs;
  while (runs.size() < 64000) runs.insert(runs.end(), rng() % 300, static_cast<std::uint8_t>(rng()));
  runs.resize(64000);
  inputs.push_back(runs);
  return inputs;
}

TEST(LzwCoder, FastCoderEqualsThePlainOneOnEveryInput) {
  int filled = 0;
  for (const auto& text : AgreementInputs()) {
    reference::Coding ref = reference::Compress(text);
    if (ref.table_count == kTableSlots) ++filled;
    ASSERT_EQ(CompressText(text), ref.payload) << "text of " << text.size() << " bytes";
  }
  EXPECT_GT(filled, 20);  // the inputs do exercise a full table
}

// The table block itself ends as the plain coder leaves it, slot by slot and field by
// field, though the fast coder reaches the slots another way.
TEST(LzwCoder, FastCoderLeavesTheTableAsThePlainOneDoes) {
  for (const auto& text : {Bytes(sample::SongTexts(64000, 21)), Bytes(sample::SongTexts(3000, 22)),
                           RandomBytes(64000, 23, 3), RandomBytes(20000, 24, 40)}) {
    reference::Coding ref = reference::Compress(text);
    auto fast = std::make_unique<StringTable>();
    CompressText(text, nullptr, fast.get());
    for (int slot = 0; slot < kTableSlots; ++slot) {
      ASSERT_EQ(fast->Used[slot], ref.table->Used[slot]) << "slot " << slot << ", text of " << text.size();
      ASSERT_EQ(fast->Prefix[slot], ref.table->Prefix[slot]) << "slot " << slot << ", text of " << text.size();
      ASSERT_EQ(fast->Suffix[slot], ref.table->Suffix[slot]) << "slot " << slot << ", text of " << text.size();
      ASSERT_EQ(fast->Next[slot], ref.table->Next[slot]) << "slot " << slot << ", text of " << text.size();
    }
  }
}

// Once the table is full the rest is coded differently; around that point and around
// the length from which the rest is cut into parts, the codes must not change.
TEST(LzwCoder, FastCoderEqualsThePlainOneWhereTheTableFills) {
  for (const auto& text : {Bytes(sample::SongTexts(64000, 11)), RandomBytes(64000, 12, 3), RandomBytes(64000, 13)}) {
    std::size_t lo = 0, hi = text.size();
    while (lo < hi) {  // the shortest prefix that fills the table
      std::size_t mid = (lo + hi) / 2;
      if (reference::Compress(std::span(text.data(), mid)).table_count < kTableSlots) lo = mid + 1;
      else hi = mid;
    }
    ASSERT_LT(lo + 5000, text.size());
    for (std::size_t extra : {0u, 1u, 2u, 4095u, 4096u, 4097u, 4999u}) {
      std::span<const std::uint8_t> part(text.data(), lo + extra);
      ASSERT_EQ(CompressText(part), reference::Compress(part).payload) << "full at " << lo << ", " << extra << " more";
    }
  }
}

// The shortest text that can fill the table: every byte after the first ends a string
// of two bytes never seen before, so 3841 bytes fill it. A text this short is coded
// with the full table all the same, here over a rest long enough to be cut into parts.
TEST(LzwCoder, FastCoderEqualsThePlainOneWhenTheShortestTextFillsTheTable) {
  // Steps of 1, 3, ..., 29, 256 of each: an odd step visits every byte value once, so
  // no two neighbours repeat.
  std::vector<std::uint8_t> text{0};
  for (int step = 1; step < 30; step += 2) {
    for (int i = 0; i < 256; ++i) text.push_back(static_cast<std::uint8_t>(text.back() + step));
  }
  reference::Coding filled = reference::Compress(text);
  ASSERT_EQ(filled.full_at_code, 3840);
  ASSERT_EQ(filled.codes.size(), 3841u);
  std::vector<std::uint8_t> rest = Bytes(sample::SongTexts(6000, 5));
  text.insert(text.end(), rest.begin(), rest.end());
  EXPECT_EQ(CompressText(text), reference::Compress(text).payload);
}

// Coded with the next text at hand (two tables filled side by side), every text gives
// the plain coder's payload and leaves its table: texts of every kind one after the
// other, so that in a pair one fills its table or runs out of its chunk while the other
// goes on, empty ones among them. A next that was announced but does not come leaves the
// text that does come, and itself later, coded as ever.
TEST(LzwCoder, TextsCodedWithTheNextAtHandEqualThePlainOnes) {
  std::vector<std::vector<std::uint8_t>> texts = AgreementInputs();
  std::mt19937 rng(7);
  std::shuffle(texts.begin(), texts.end(), rng);
  int filled = 0;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    std::span<const std::uint8_t> next;
    if (i + 1 < texts.size()) next = texts[i + 1];
    reference::Coding ref = reference::Compress(texts[i]);
    if (ref.table_count == kTableSlots) ++filled;
    auto table = std::make_unique<StringTable>();
    ASSERT_EQ(CompressText(texts[i], nullptr, table.get(), next), ref.payload) << "text " << i;
    ASSERT_EQ(std::memcmp(table.get(), ref.table.get(), sizeof(StringTable)), 0) << "text " << i;
  }
  EXPECT_GT(filled, 20);

  const std::vector<std::uint8_t> a = Bytes(sample::SongTexts(4000, 1)), b = Bytes(sample::SongTexts(4000, 2)),
                                  c = Bytes(sample::SongTexts(3000, 3));
  EXPECT_EQ(CompressText(a, nullptr, nullptr, b), reference::Compress(a).payload);
  EXPECT_EQ(CompressText(c), reference::Compress(c).payload);
  EXPECT_EQ(CompressText(b), reference::Compress(b).payload);
}

}  // namespace
