#include "compressor/lzw_decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "compressor/lzw_coder.h"
#include "compressor/reference_coder.h"
#include "compressor/reference_decoder.h"
#include "compressor/sample_text.h"
#include "compressor/test_support.h"

namespace {

using lzw_test::Bytes;
using lzw_test::RandomBytes;

std::string Text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(LzwDecoder, GivesBackEveryTextTheCoderTook) {
  std::mt19937 rng(77);
  std::vector<std::vector<std::uint8_t>> texts = {{}, Bytes("la la la la la"), Bytes("yeah yeah yeah"),
                                                  {0x61, 0x61, 0x61, 0x61}, std::vector<std::uint8_t>(64000, 0)};
  std::vector<std::uint8_t> filling(64000);
  for (std::size_t i = 0; i < filling.size(); ++i) filling[i] = static_cast<std::uint8_t>(7 * i % 256);
  texts.push_back(filling);
  for (int i = 0; i < 25; ++i) {
    texts.push_back(RandomBytes(rng() % 64001, rng(), i % 2 == 0 ? 256 : 4));
    texts.push_back(Bytes(sample::SongTexts(rng() % 64001, rng())));
  }
  for (const auto& text : texts) {
    std::vector<std::uint8_t> payload = CompressText(text);
    DecodeResult decoded = DecompressEntry(payload);
    ASSERT_TRUE(decoded.ok()) << DescribeDecodeError(decoded.error) << " at code " << decoded.code_number;
    ASSERT_EQ(decoded.text, Text(text)) << "text of " << text.size() << " bytes";
  }
}

TEST(LzwDecoder, RejectsPayloadsNoCoderWrites) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> payload;
    DecodeError error;
    std::size_t code_number;
    std::string text_before;
  };
  const Case cases[] = {
      {"OneByte", {0xF8}, DecodeError::kTruncatedCode, 0, ""},
      {"EndsInsideThirdCode", {0xF8, 0x1F, 0x82, 0xF8}, DecodeError::kTruncatedCode, 2, "ab"},
      {"PaddingNotZero", {0xF8, 0x11}, DecodeError::kBadPadding, 0, ""},
      // Before any addition only the one-byte strings F00h to FFFh exist.
      {"FirstCodeNoByte", {0x00, 0x00}, DecodeError::kUnknownCode, 0, ""},
      // After "a" only (F81h, 61h) may appear unknown, in its slot 041h.
      {"UnusedSlot", {0xF8, 0x10, 0x50}, DecodeError::kUnknownCode, 1, "a"},
      // "a", "a", "a": a coder would have put the string "aa" for the second and third.
      {"ShorterThanTheTableAllows", {0xF8, 0x1F, 0x81, 0xF8, 0x10}, DecodeError::kNotLongestMatch, 2, "aa"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DecodeResult r = DecompressEntry(c.payload);
    EXPECT_EQ(r.error, c.error) << DescribeDecodeError(r.error);
    EXPECT_EQ(r.code_number, c.code_number);
    EXPECT_EQ(r.text, c.text_before);
  }
  // The string that is being added may be used at once (the run of four bytes).
  DecodeResult run = DecompressEntry(std::vector<std::uint8_t>{0xF8, 0x10, 0x41, 0xF8, 0x10});
  ASSERT_TRUE(run.ok());
  EXPECT_EQ(run.text, "aaaa");
}

// A limit on the text stops the decoding at the code whose string passes it; a text of
// exactly the limit is whole.
TEST(LzwDecoder, StopsAtTheCodeThatPassesTheLimit) {
  std::vector<std::uint8_t> payload = CompressText(std::vector<std::uint8_t>(64000, 0));
  DecodeResult whole = DecompressEntry(payload, 64000);
  ASSERT_TRUE(whole.ok());
  EXPECT_EQ(whole.text.size(), 64000u);
  DecodeResult cut = DecompressEntry(payload, 63999);
  EXPECT_EQ(cut.error, DecodeError::kTextTooLong);
  EXPECT_EQ(cut.code_number, 357u);  // the last of the 358 codes
  DecodeResult early = DecompressEntry(CompressText(Bytes("la la la la la")), 3);
  EXPECT_EQ(early.error, DecodeError::kTextTooLong);
  EXPECT_EQ(early.code_number, 3u);  // F8C, F81, FC0 give "la ", the fourth passes 3
}

// A damaged payload is either rejected or it is exactly what the coder makes of the
// text it decodes to: the decoder accepts nothing else.
TEST(LzwDecoder, DamagedPayloadsAreRejectedOrReencodeIdentically) {
  std::mt19937 rng(5);
  int rejected = 0, accepted = 0;
  for (int i = 0; i < 300; ++i) {
    std::vector<std::uint8_t> text = i % 3 == 0 ? RandomBytes(rng() % 3000, rng(), 3)
                                                : Bytes(sample::SongTexts(rng() % 6000 + 1, rng()));
    std::vector<std::uint8_t> payload = CompressText(text);
    if (payload.empty()) continue;
    switch (rng() % 3) {
      case 0: payload[rng() % payload.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8)); break;
      case 1: payload.resize(rng() % payload.size()); break;
      default: payload[rng() % payload.size()] = static_cast<std::uint8_t>(rng()); break;
    }
    DecodeResult r = DecompressEntry(payload);
    if (!r.ok()) {
      ++rejected;
      continue;
    }
    ++accepted;
    ASSERT_EQ(CompressText(Bytes(r.text)), payload) << "case " << i;
  }
  EXPECT_GT(rejected, 100);
  EXPECT_GT(accepted, 10);
}

// The decoder gives what the straightforward one gives, on payloads the coder wrote and
// on damaged ones, with and without a limit on the text: the text, and for a payload no
// coder writes the same fault at the same code with the same text before it. Long texts
// damaged after the table is full, and codes of the string just added, are among them.
TEST(LzwDecoder, AgreesWithThePlainDecoder) {
  std::mt19937 rng(11);
  int faults = 0;
  for (int i = 0; i < 400; ++i) {
    std::vector<std::uint8_t> text;
    switch (i % 4) {
      case 0: text = RandomBytes(rng() % 9000, rng(), 256); break;  // fills the table
      case 1: text = RandomBytes(rng() % 20000, rng(), 2); break;    // long strings
      default: text = Bytes(sample::SongTexts(rng() % 64001, rng())); break;
    }
    std::vector<std::uint8_t> payload = CompressText(text);
    if (!payload.empty()) {
      const std::size_t at = rng() % payload.size();
      switch (rng() % 5) {
        case 0: break;
        case 1: payload[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8)); break;
        case 2: payload.resize(at); break;
        case 3: payload[at] = static_cast<std::uint8_t>(rng()); break;
        default: std::swap(payload[at], payload[rng() % payload.size()]); break;
      }
    }
    const std::size_t limit = rng() % 2 == 0 ? SIZE_MAX : rng() % (text.size() + 1);
    DecodeResult fast = DecompressEntry(payload, limit);
    DecodeResult plain = reference::Decompress(payload, limit);
    ASSERT_EQ(fast.error, plain.error) << "case " << i << ": " << DescribeDecodeError(fast.error);
    ASSERT_EQ(fast.code_number, plain.code_number) << "case " << i;
    ASSERT_EQ(fast.text, plain.text) << "case " << i;
    faults += fast.ok() ? 0 : 1;
  }
  EXPECT_GT(faults, 150);
}

// Payloads of codes drawn at random from the few a coder could put next, so that they
// get far before a fault: each fault is the plain decoder's.
TEST(LzwDecoder, AgreesWithThePlainDecoderOnCodesNearTheTable) {
  std::mt19937 rng(3);
  for (int i = 0; i < 300; ++i) {
    std::vector<std::uint8_t> text = RandomBytes(rng() % 6000, rng(), 1 + static_cast<int>(rng() % 4));
    reference::Coding coding = reference::Compress(text);
    std::vector<int> codes = coding.codes;
    // A code replaced by a neighbour slot, or by a slot a probe could reach.
    for (int j = 0; j < 3 && !codes.empty(); ++j) {
      int& c = codes[rng() % codes.size()];
      c = (c + static_cast<int>(rng() % 3) - 1 + (rng() % 2 == 0 ? 0 : kProbeStep)) & 0xFFF;
    }
    std::vector<std::uint8_t> payload;
    reference::PackCodes(codes, payload);
    DecodeResult fast = DecompressEntry(payload);
    DecodeResult plain = reference::Decompress(payload);
    ASSERT_EQ(fast.error, plain.error) << "case " << i << ": " << DescribeDecodeError(fast.error);
    ASSERT_EQ(fast.code_number, plain.code_number) << "case " << i;
    ASSERT_EQ(fast.text, plain.text) << "case " << i;
  }
}

}  // namespace
