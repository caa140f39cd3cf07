// What an update program's record says of the update, read from its image:
// the record's own description, the defaults where it says nothing, and a
// damaged, missing or unreadable record.
#include "driver/update_description.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/driver_fixture.h"

namespace kelp::testing {
namespace {

class UpdateDescriptionTest : public DriverTest {
 protected:
  // The description of PROG.EXE, an MZ image of 18 pages holding record.
  UpdateDescription Describe(const std::vector<std::uint8_t>& record, StatusCode* rc) {
    std::string image = MzImage(18, record.empty() ? 0 : 1);
    if (!record.empty()) image.replace(512, record.size(), std::string(record.begin(), record.end()));
    drive_.WriteFile("PROG.EXE", image + "the payload behind it");
    UpdateDescription d;
    d.found = true;  // a call that finds nothing says so
    *rc = DescribeUpdateProgram(PathText("C:\\PROG.EXE"), static_cast<std::uint32_t>(image.size()), &d);
    return d;
  }
};

TEST_F(UpdateDescriptionTest, GivesTheRecordsDescriptionOrTheDefaults) {
  UpdateManifest own;
  own.name = "KELP2701";
  own.month = "January, 2027";
  own.own_obsolete_list = true;
  own.obsolete = {{"CRC.KLP", 0x1234ABCD}};
  own.titles = {{"OWN.KLP", "OWN SNIPPETS"}};
  UpdateManifest month_only;
  month_only.month = "March, 2027";
  struct Case {
    const char* what;
    UpdateManifest m;
    std::string name, month;
    std::vector<ObsoleteRow> obsolete;
    std::vector<TitleRow> titles;
  };
  const std::span<const ObsoleteRow> fixed = FixedObsoleteList();
  const std::vector<ObsoleteRow> fixed_rows(fixed.begin(), fixed.end());
  ASSERT_FALSE(fixed_rows.empty());
  const Case cases[] = {
      {"a record of its own", own, "KELP2701", "January, 2027", own.obsolete, own.titles},
      {"the record as compiled", {}, "KELP9708", "August, 1997", fixed_rows, {}},
      {"a month alone", month_only, "KELP9708", "March, 2027", fixed_rows, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StatusCode rc = 1;
    const UpdateDescription d = Describe(EncodeManifestRecord(c.m), &rc);
    EXPECT_EQ(rc, kOk);
    EXPECT_TRUE(d.found);
    EXPECT_FALSE(d.damaged);
    EXPECT_EQ(d.name, c.name);
    EXPECT_EQ(d.month, c.month);
    EXPECT_EQ(d.obsolete, c.obsolete);
    EXPECT_EQ(d.titles, c.titles);
  }
}

TEST_F(UpdateDescriptionTest, ADamagedMissingOrUnreadableRecordSaysSo) {
  UpdateManifest own;
  own.name = "KELP2701";
  std::vector<std::uint8_t> damaged = EncodeManifestRecord(own);
  std::size_t used = damaged.size();
  while (used > 0 && damaged[used - 1] == 0) --used;
  damaged[used - 1] ^= 0x01;
  StatusCode rc = 1;
  UpdateDescription d = Describe(damaged, &rc);
  EXPECT_EQ(rc, kOk);
  EXPECT_TRUE(d.found);
  EXPECT_TRUE(d.damaged);
  EXPECT_TRUE(d.name.empty());

  d = Describe({}, &rc);
  EXPECT_EQ(rc, kOk);
  EXPECT_FALSE(d.found);

  d.found = true;
  rc = DescribeUpdateProgram(PathText("C:\\NONE.EXE"), 9216, &d);
  EXPECT_NE(rc, kOk);
  EXPECT_FALSE(d.found);
  // An image longer than the file cannot be read whole.
  drive_.WriteFile("SHORT.EXE", MzImage(2, 0));
  rc = DescribeUpdateProgram(PathText("C:\\SHORT.EXE"), 9216, &d);
  EXPECT_NE(rc, kOk);
}

}  // namespace
}  // namespace kelp::testing
