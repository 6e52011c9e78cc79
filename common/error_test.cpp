#include "common/error.h"

#include <gtest/gtest.h>

#include <string>

#include "common/cancel.h"
#include "tests/testing/error_of.h"

namespace vorel {
namespace {

using testing::KindOf;

// Context goes before the text, the kind stays, and a ResourceError or a
// CancelledError is still one after it is wrapped, so whoever tells them
// apart by type still sees them.
TEST(ThrowWithContextTest, KeepsTheKindAndTheType) {
  const auto wrapped = [](const VorelError& inner) -> std::string {
    try {
      ThrowWithContext("a.png: ", inner);
    } catch (const CancelledError& e) {
      EXPECT_EQ(e.Kind(), TErrorKind::kCancelled);
      return std::string("cancelled: ") + e.what();
    } catch (const ResourceError& e) {
      EXPECT_EQ(e.Kind(), TErrorKind::kResource);
      return std::string("resource: ") + e.what();
    } catch (const VorelError& e) {
      return std::string(ErrorKindName(e.Kind())) + ": " + e.what();
    }
    return "(none)";
  };
  EXPECT_EQ(wrapped(VorelError(TErrorKind::kBadInput, "broken")), "kBadInput: a.png: broken");
  EXPECT_EQ(wrapped(VorelError(TErrorKind::kOutput, "full")), "kOutput: a.png: full");
  EXPECT_EQ(wrapped(ResourceError("no memory")), "resource: a.png: no memory");
  // A reader's own kResource error is not a ResourceError, and stays so.
  EXPECT_EQ(wrapped(VorelError(TErrorKind::kResource, "libpng")), "kResource: a.png: libpng");
  // A cancel says what the user did, so it goes on as it was.
  EXPECT_EQ(wrapped(CancelledError()), "cancelled: 処理を中止しました");
}

TEST(EndsTheRunTest, OnlyTheSystemsFailuresAndACancel) {
  EXPECT_TRUE(EndsTheRun(ResourceError("no descriptors")));
  EXPECT_TRUE(EndsTheRun(CancelledError()));
  EXPECT_FALSE(EndsTheRun(VorelError(TErrorKind::kBadInput, "damaged")));
  EXPECT_FALSE(EndsTheRun(VorelError(TErrorKind::kInputMissing, "gone")));
  // A reader's own kResource error fails its file only.
  EXPECT_FALSE(EndsTheRun(VorelError(TErrorKind::kResource, "libpng")));
}

TEST(ErrorKindTest, TheRaisersOfCommonHaveTheirKinds) {
  EXPECT_EQ(KindOf([] { ThrowIfCancelled(); }), std::nullopt);
  RequestCancel();
  EXPECT_EQ(KindOf([] { ThrowIfCancelled(); }), TErrorKind::kCancelled);
  ResetCancel();
  EXPECT_EQ(KindOf([] { throw ResourceError("x"); }), TErrorKind::kResource);
  EXPECT_EQ(KindOf([] { throw ListIndexError(3); }), TErrorKind::kInternal);
  EXPECT_EQ(KindOf([] { throw ListIndexError(3, TErrorKind::kBadInput); }), TErrorKind::kBadInput);
}

}  // namespace
}  // namespace vorel
