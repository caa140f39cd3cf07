// The payload check of an update program being made, and the program's
// assembly from an image and a payload: each fault with its words, the facts
// of a sound payload, the record filled in, and nothing left behind.
#include "driver/payload_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "driver/driver_fixture.h"
#include "driver/update_assembly.h"

namespace kelp::testing {
namespace {

// Puts each payload on the fixture's drive as a real file and gives CheckPayload its DOS path, so
// the check opens, reads and closes it itself. An empty result means the payload is sound; the
// facts go to the caller's object.
class PayloadCheckTest : public DriverTest {
 protected:
  std::optional<PayloadFault> Check(const std::string& bytes, PayloadFacts* facts) {
    drive_.WriteFile("PAYLOAD.KLP", bytes);
    return CheckPayload(PathText("C:\\PAYLOAD.KLP"), facts);
  }
};

// The default text ends in its one Ctrl-Z, which the check accepts; a case about the text passes
// its own. The key is set by hand, not worked out from the text, so that cases can repeat a key or
// give 0.
Snippet Entry(const std::string& name, const std::string& topic, std::uint32_t key,
              const std::string& data = "program p;\r\nbegin\r\nend.\r\n\x1a") {
  return Snippet{name, topic, "Subject of " + name, key, data};
}

TEST_F(PayloadCheckTest, RefusesEachFaultWithItsPlaceAndWords) {
  struct Case {
    const char* what;
    std::string bytes;
    std::size_t entry;       // 0: the file as a whole
    const char* entry_name;  // nullptr: no name given
    const char* message;     // the start of the words; "" for a status
  };
  const std::string sound = SnippetArchiveBytes({Entry("0001.PAS", "CRC.KLP", 7)});
  std::string bad_crc = sound;
  // The first entry starts at byte 0 of the archive, so its length less 3 is the offset of a byte
  // near that entry's end. Changing it in place moves nothing: the entry is still found and named,
  // and the damage lies in its text.
  bad_crc[SnippetEntryBytes(Entry("0001.PAS", "CRC.KLP", 7)).size() - 3] ^= 0x55;
  // Entries count from 1, so a fault in the second one gives 2. The block is 64000 bytes: 64000
  // letters without a mark are one over the limit of 63999, and 64000 letters with the mark make
  // 64001. The next test takes 63999 letters with the mark, also 64000 bytes, so a closing mark
  // does not count against the limit.
  const Case cases[] = {
      {"no entries", SnippetArchiveBytes({}), 0, nullptr, "the payload holds no entries"},
      {"bytes before the first entry", "junk" + sound, 0, nullptr,
       "bytes stand before the first entry"},
      {"a topic file that is no name", SnippetArchiveBytes({Entry("0001.PAS", "C:\\CRC.KLP", 7)}),
       1, "0001.PAS", "its topic file 'C:\\CRC.KLP' "},
      {"key 0", SnippetArchiveBytes({Entry("0001.PAS", "CRC.KLP", 7), Entry("0002.PAS", "CRC.KLP", 0)}),
       2, "0002.PAS", "its key is 00000000; key each entry by its text"},
      {"a key twice in one topic, spelled in two cases",
       SnippetArchiveBytes({Entry("0001.PAS", "CRC.KLP", 7), Entry("0002.PAS", "crc.klp", 7)}), 2,
       "0002.PAS",
       "its key is that of entry 1 (0001.PAS) of crc.klp; the update would install only one of them"},
      {"a Ctrl-Z inside the text",
       SnippetArchiveBytes({Entry("0001.PAS", "CRC.KLP", 7, "begin\x1a end.\r\n")}), 1, "0001.PAS",
       "its text holds a Ctrl-Z (end-of-text mark) before its end"},
      {"a text that fills the block without its mark",
       SnippetArchiveBytes({Entry("0001.PAS", "CRC.KLP", 7, std::string(kTextBlockSize, 'x'))}), 1,
       "0001.PAS", "its text of 64000 bytes is too long to install; an update installs at most 63999"},
      {"a text beyond the block",
       SnippetArchiveBytes(
           {Entry("0001.PAS", "CRC.KLP", 7, std::string(kTextBlockSize, 'x') + "\x1a")}),
       1, "0001.PAS", "its text of 64001 bytes is too long"},
      {"a damaged text", bad_crc, 1, "0001.PAS", ""},
      {"no archive header", SnippetArchiveBytes({Entry("0001.PAS", "CRC.KLP", 7)}, "T", -1, false),
       0, nullptr, "the archive header does not follow the terminator as the file's last bytes"},
      {"bytes behind the archive header", sound + "tail", 0, nullptr,
       "the archive header does not follow the terminator"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Fresh facts for each case, so that nothing gathered from one payload can be taken for part
    // of the next.
    PayloadFacts facts;
    const std::optional<PayloadFault> fault = Check(c.bytes, &facts);
    ASSERT_TRUE(fault.has_value());
    EXPECT_EQ(fault->entry, c.entry);
    if (c.entry_name == nullptr)
      EXPECT_FALSE(fault->entry_name.has_value());
    else
      EXPECT_EQ(fault->entry_name.value_or("(none)"), c.entry_name);
    // An empty expected message stands for a fault told by its status alone. It needs this branch
    // of its own, because every text starts with an empty one and the comparison below would pass
    // whatever the check said.
    if (*c.message == '\0') {
      EXPECT_EQ(fault->message, "");
      EXPECT_NE(fault->status, kOk);
    } else {
      EXPECT_TRUE(fault->message.starts_with(c.message)) << fault->message;
    }
    // The check closes what it opened, refused or not.
    EXPECT_FALSE(Archive().file.IsOpen());
  }
}

// These payloads lie just inside the rules that the refusals test from the other side: a key
// counts as a duplicate only within one topic, and a text may be empty or fill the block if its
// last byte is the mark.
TEST_F(PayloadCheckTest, TakesASoundPayloadAndGivesItsTopicsAndKeys) {
  struct Case {
    const char* what;
    std::vector<Snippet> snippets;
  };
  const Case cases[] = {
      {"one key in two topics", {Entry("0001.PAS", "CRC.KLP", 7), Entry("0002.PAS", "NEW.KLP", 7)}},
      {"a text of the block less one byte",
       {Entry("0001.PAS", "CRC.KLP", 7, std::string(kTextBlockSize - 1, 'x'))}},
      {"a text of the whole block ending in its mark",
       {Entry("0001.PAS", "CRC.KLP", 7, std::string(kTextBlockSize - 1, 'x') + "\x1a")}},
      {"an empty text", {Entry("0001.PAS", "CRC.KLP", 7, "")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PayloadFacts facts;
    const std::optional<PayloadFault> fault = Check(SnippetArchiveBytes(c.snippets), &facts);
    EXPECT_FALSE(fault.has_value()) << (fault ? fault->message : "");
    EXPECT_EQ(facts.entries, c.snippets.size());
    for (std::size_t i = 0; i < c.snippets.size(); ++i) {
      const Snippet& s = c.snippets[i];
      // Topic and key together find an entry, so key 7 of CRC.KLP and key 7 of NEW.KLP are two
      // records. Looking up the topic as written works because these cases spell it in upper case,
      // as the facts do.
      const auto it = facts.keys.find({s.topic, s.key});
      ASSERT_NE(it, facts.keys.end()) << s.name;
      // The facts number entries from 1 while i starts at 0; number 0 is what a fault uses for the
      // file as a whole.
      EXPECT_EQ(it->second.number, i + 1);
      EXPECT_EQ(it->second.name, s.name);
      // The subscript adds an empty set for a topic that is not there, so a missing topic shows as
      // a count of 0.
      EXPECT_EQ(facts.topics[s.topic].count(s.topic), 1u);
    }
    EXPECT_FALSE(Archive().file.IsOpen());
  }
}

// The facts file a topic under its upper-case name and keep beside it the set of spellings met.
// The two keys must differ here: one key under both spellings would be refused as a duplicate.
TEST_F(PayloadCheckTest, KeepsEachSpellingOfATopic) {
  PayloadFacts facts;
  ASSERT_FALSE(Check(SnippetArchiveBytes({Entry("0001.PAS", "new.klp", 7),
                                          Entry("0002.PAS", "NEW.KLP", 8)}),
                     &facts)
                   .has_value());
  // Counted before the subscript below, which could itself add a topic.
  EXPECT_EQ(facts.topics.size(), 1u);
  EXPECT_EQ(facts.topics["NEW.KLP"], (std::set<std::string>{"NEW.KLP", "new.klp"}));
  // The entry with key 7 was spelled new.klp, yet it is found under the upper-case name.
  EXPECT_EQ(facts.keys.count({"NEW.KLP", 7}), 1u);
}

TEST_F(PayloadCheckTest, TheRecordMustFitThePayload) {
  PayloadFacts facts;
  ASSERT_FALSE(Check(SnippetArchiveBytes({Entry("0001.PAS", "CRC.KLP", 0xABCD),
                                          Entry("0002.PAS", "own.klp", 9)}),
                     &facts)
                   .has_value());
  struct Case {
    const char* what;
    std::vector<ObsoleteRow> obsolete;
    std::vector<TitleRow> titles;
    const char* option;  // nullptr: the record fits
    const char* why;
  };
  // In the case that fits, ABCE is one above the payload's key ABCD, so the row removes some other
  // entry. The title for OWN.KLP belongs to the payload's own.klp, since letter case does not part
  // topics.
  const Case cases[] = {
      {"a row the run would remove and install again", {{"CRC.KLP", 0xABCD}}, {},
       "--remove 'CRC.KLP:0000ABCD'",
       "entry 1 (0001.PAS) of the payload has that key; the update would remove it and install it "
       "again"},
      {"a title for a topic no entry has", {}, {{"NONE.KLP", "NOTHING"}},
       "--title 'NONE.KLP=NOTHING'", "no payload entry belongs to NONE.KLP"},
      {"a title the topic table gives already", {}, {{"CRC.KLP", "MINE"}},
       "--title 'CRC.KLP=MINE'", "the topic table titles CRC.KLP \""},
      {"rows and titles that fit", {{"CRC.KLP", 0xABCE}}, {{"OWN.KLP", "OWN"}}, nullptr, nullptr},
      {"nothing at all", {}, {}, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UpdateManifest m;
    m.own_obsolete_list = !c.obsolete.empty();
    m.obsolete = c.obsolete;
    m.titles = c.titles;
    const std::optional<ManifestFault> fault = CheckManifestAgainstPayload(m, facts);
    if (c.option == nullptr) {
      EXPECT_FALSE(fault.has_value()) << (fault ? fault->why : "");
      // A record that fits leaves no fault to look into, so the checks below must be passed over.
      continue;
    }
    ASSERT_TRUE(fault.has_value());
    // The option is compared whole, as it would be typed: the key is padded to eight digits,
    // 0xABCD giving 0000ABCD.
    EXPECT_EQ(fault->option, c.option);
    EXPECT_TRUE(fault->why.starts_with(c.why)) << fault->why;
  }
}

class UpdateAssemblyTest : public DriverTest {
 protected:
  // The program's size is an argument apart from the file, so a test can state one that the file
  // on the drive does not have.
  std::optional<AssemblyFault> Assemble(const UpdateManifest& m, std::uintmax_t program_size) {
    return AssembleUpdate(UpdateParts{PathText("C:\\PROG.EXE"), program_size,
                                      PathText("C:\\PAYLOAD.KLP"), PathText("C:\\OUT\\UPDATE.EXE"), m});
  }
  void WriteParts(const std::string& program) {
    drive_.WriteFile("PROG.EXE", program);
    drive_.WriteFile("PAYLOAD.KLP", kPayload);
    // An output is there beforehand so that a refusal can be seen to leave it as it was, and a
    // success to replace it.
    drive_.WriteFile("OUT/UPDATE.EXE", "an older file the new one replaces");
  }
  // Names in OUT beside UPDATE.EXE: a partial file left behind.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(drive_.Host("OUT")))
      if (e.path().filename() != "UPDATE.EXE") names.push_back(e.path().filename().string());
    return names;
  }
  const std::string kPayload = SnippetArchiveBytes({Entry("0001.PAS", "CRC.KLP", 7)});
};

TEST_F(UpdateAssemblyTest, WritesTheImageWithTheRecordFilledInAndThePayloadBehind) {
  const std::string image = MzImage(18, 1);
  // A payload the program carries already is left behind.
  WriteParts(image + "an old payload");
  UpdateManifest m;
  m.name = "KELP2701";
  m.month = "January, 2027";
  // The size given is that of the whole file: the image and the 14 bytes of the old payload. The
  // assembly has to find the image's end itself.
  ASSERT_FALSE(Assemble(m, image.size() + 14).has_value());
  const std::string out = drive_.ReadFile("OUT/UPDATE.EXE");
  ASSERT_EQ(out.size(), image.size() + kPayload.size());
  EXPECT_EQ(out.substr(image.size()), kPayload);
  // The record lies beyond the first 512 bytes, so filling it in must leave these as they were.
  EXPECT_EQ(out.substr(0, 512), image.substr(0, 512));
  // The search covers the image alone, so the payload's bytes cannot pass for a record. The size
  // check above makes this range valid.
  const std::vector<std::uint8_t> bytes(out.begin(), out.begin() + image.size());
  const ManifestPlace place = FindManifestRecord(bytes);
  ASSERT_EQ(place.kind, ManifestPlace::kOne);
  EXPECT_EQ(DecodeManifestRecord(std::span(bytes).subspan(place.offset, kManifestRecordSize)), m);
  EXPECT_TRUE(Leftovers().empty());
}

TEST_F(UpdateAssemblyTest, RefusesAProgramItCannotTakeAndLeavesTheOutputAlone) {
  UpdateManifest described;
  described.name = "KELP2701";
  struct Case {
    const char* what;
    std::string program;
    std::uintmax_t size_given;  // 0: the program's own size
    UpdateManifest m;
    const char* message;
  };
  // MzImage takes the image's length in units of 512 bytes and the number of records. The second
  // case states 18 * 512 - 1 = 9215 bytes for an image of 9216; the file itself is whole, and the
  // stated size decides. The first two cases carry an empty manifest, so their faults do not
  // depend on a record.
  const Case cases[] = {
      {"no program", "just some text, no header", 0, {}, "not a program file (no MZ or ELF header)"},
      {"an image longer than the file", MzImage(18, 0), 18 * 512 - 1, {},
       "the program file is cut off"},
      {"no record for a description", MzImage(18, 0), 0, described,
       "the program has no record for an update's month, name and obsolete list; take a "
       "kelp-update of this version"},
      {"two records for a description", MzImage(36, 2), 0, described,
       "the program holds more than one update record"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Written anew for each case, which also puts the older output back.
    WriteParts(c.program);
    const std::optional<AssemblyFault> fault =
        Assemble(c.m, c.size_given != 0 ? c.size_given : c.program.size());
    ASSERT_TRUE(fault.has_value());
    EXPECT_EQ(fault->subject, AssemblyFault::kProgram);
    EXPECT_TRUE(fault->message.starts_with(c.message)) << fault->message;
    EXPECT_EQ(drive_.ReadFile("OUT/UPDATE.EXE"), "an older file the new one replaces");
    EXPECT_TRUE(Leftovers().empty());
  }
}

// An empty manifest has nothing to fill in, so an image without a record is accepted and copied
// unchanged; with a description the same kind of image is refused above.
TEST_F(UpdateAssemblyTest, AnImageWithoutARecordServesTheAugust1997Update) {
  const std::string image = MzImage(4, 0);
  WriteParts(image);
  ASSERT_FALSE(Assemble(UpdateManifest{}, image.size()).has_value());
  EXPECT_EQ(drive_.ReadFile("OUT/UPDATE.EXE"), image + kPayload);
}

TEST_F(UpdateAssemblyTest, AFailedWriteIsTheOutputsFaultAndLeavesNothing) {
  const std::string image = MzImage(4, 0);
  WriteParts(image);
  // Set only once the parts are on the drive, and cleared right after the call: an ASSERT that
  // fails leaves the test at once, and the failing writes would then carry over into later tests.
  dos::InjectWriteFailureEvery(1);
  const std::optional<AssemblyFault> fault = Assemble(UpdateManifest{}, image.size());
  dos::InjectWriteFailureEvery(0);
  ASSERT_TRUE(fault.has_value());
  EXPECT_EQ(fault->subject, AssemblyFault::kOut);
  // The fault has no words of its own; its status gives the reason.
  EXPECT_EQ(fault->message, "");
  EXPECT_NE(fault->status, kOk);
  EXPECT_EQ(drive_.ReadFile("OUT/UPDATE.EXE"), "an older file the new one replaces");
  EXPECT_TRUE(Leftovers().empty());
}

}  // namespace
}  // namespace kelp::testing
