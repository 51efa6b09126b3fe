/*
 * Runs AssembleJpegIccProfile on chunks built in memory, checking the order of joining and the
 * refusals by size and number.
 */
#include "imaging/colour/icc_profile.h"

#include <gtest/gtest.h>

namespace kvref::imaging {

namespace {

IccChunk Chunk(int sequence, int count, const std::string& bytes) {
  IccChunk c;
  c.sequence = sequence;
  c.count = count;
  c.bytes = bytes;
  return c;
}

TEST(JpegIccProfile, JoinsChunksInSequenceOrder) {
  const std::string a(100, 'a'), b(50, 'b'), c(7, 'c');
  std::string profile, problem;
  // Given as 3, 1, 2; the different letters and lengths would show any other order in the result.
  ASSERT_TRUE(AssembleJpegIccProfile({Chunk(3, 3, c), Chunk(1, 3, a), Chunk(2, 3, b)}, &profile,
                                     &problem))
      << problem;
  EXPECT_EQ(profile, a + b + c);

  // `profile` still holds 157 bytes from the call above, so this also shows that it is cleared.
  ASSERT_TRUE(AssembleJpegIccProfile({}, &profile, &problem));
  EXPECT_EQ(profile, "");
}

TEST(JpegIccProfile, RefusesChunksThatDoNotFit) {
  const std::string big(200, 'x');
  // Each chunk fits by itself, but two make 16777218 bytes, 2 over the limit.
  const std::string max(kMaxIccProfileBytes / 2 + 1, 'x');
  const struct {
    const char* label;
    std::vector<IccChunk> chunks;
    const char* problem;
  } cases[] = {
      {"too short", {Chunk(1, 1, std::string(20, 'x'))}, "it holds only 20 bytes"},
      {"too large", {Chunk(1, 2, max), Chunk(2, 2, max)},
       "its chunks add up to more than 16777216 bytes"},
      {"beyond the count", {Chunk(1, 2, big), Chunk(3, 2, big)}, "it has a chunk numbered 3 of 2"},
  };
  for (const auto& c : cases) {
    std::string profile, problem;
    EXPECT_FALSE(AssembleJpegIccProfile(c.chunks, &profile, &problem)) << c.label;
    EXPECT_EQ(problem, c.problem) << c.label;
    EXPECT_EQ(profile, "") << c.label;
  }
}

}  // namespace

}  // namespace kvref::imaging
