// The image lock a front end holds while it works on the image file itself: it keeps
// Volume handles, other holds and hfsutils out as Volume::open's lock does, and lets
// them in once it is released or gone.
#include "engine/image_hold.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "support/image_tools.h"

namespace ferry::engine {
namespace {

class ImageHoldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_HFSUTILS();
    image_ = dir_.file("held.img");
    std::string why;
    ASSERT_TRUE(test::make_hfs_image(image_, 2880, "Held", &why)) << why;
  }
  Status open_volume(Access access) {
    OpenOptions options;
    options.access = access;
    Result<std::unique_ptr<Volume>> v = Volume::open(image_, options);
    if (!v) return v.error();
    return Done{};
  }

  test::TempDir dir_;
  std::string image_;
};

// What a second taker gets while a hold is there: readers share, a writer is kept out
// and kept apart from readers, with the message every front end shows.
TEST_F(ImageHoldTest, AHoldKeepsOutWhatItsKindKeepsOut) {
  struct Case {
    const char* what;
    Access held, then;
    bool busy;
  } cases[] = {
      {"reader then reader", Access::read_only, Access::read_only, false},
      {"reader then writer", Access::read_only, Access::read_write, true},
      {"writer then reader", Access::read_write, Access::read_only, true},
      {"writer then writer", Access::read_write, Access::read_write, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImageHold hold;
    ASSERT_TRUE(hold.acquire(image_, c.held).ok());
    EXPECT_TRUE(hold.held());
    ImageHold other;
    const Status seconds[] = {other.acquire(image_, c.then), open_volume(c.then)};
    for (const Status& second : seconds) {
      EXPECT_EQ(second.ok(), !c.busy);
      if (second.ok()) continue;
      EXPECT_EQ(second.error().fault, Fault::busy);
      EXPECT_EQ(second.error().message, image_ + " is in use by another program");
    }
  }
}

// hfsutils takes the same record lock: it cannot mount an image held for writing, and
// can once the hold is released; a hold that goes lets go too.
TEST_F(ImageHoldTest, HfsutilsIsKeptOutUntilTheHoldIsReleased) {
  ImageHold hold;
  ASSERT_TRUE(hold.acquire(image_, Access::read_write).ok());
  EXPECT_FALSE(test::run_hfs_on(image_, "hls").ok());
  hold.release();
  EXPECT_FALSE(hold.held());
  const test::CommandResult after = test::run_hfs_on(image_, "hls");
  EXPECT_TRUE(after.ok()) << after.output;

  ASSERT_TRUE(hold.acquire(image_, Access::read_write).ok());
  ImageHold moved = std::move(hold);
  EXPECT_TRUE(moved.held());
  EXPECT_FALSE(open_volume(Access::read_only).ok());
  { ImageHold gone = std::move(moved); }
  EXPECT_TRUE(open_volume(Access::read_write).ok());
}

// An image that cannot be opened says why, after its name.
TEST_F(ImageHoldTest, AnImageThatCannotBeOpenedSaysWhy) {
  const std::string missing = dir_.file("no such folder/x.img");
  ImageHold hold;
  const Status held = hold.acquire(missing, Access::read_write);
  ASSERT_FALSE(held.ok());
  EXPECT_EQ(held.error().fault, Fault::unavailable);
  EXPECT_EQ(held.error().message, missing + ": No such file or directory");
  EXPECT_FALSE(hold.held());
}

}  // namespace
}  // namespace ferry::engine
