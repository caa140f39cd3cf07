// The run's JSON document, byte for byte: every kind of change with texts
// that need escaping (quotes, backslashes, controls, code page 437 letters,
// UTF-8 host paths), the stop and the early end, and the update's own
// month and name.
#include "driver/run_report.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "driver/update_manifest.h"

namespace kelp::testing {
namespace {

// Fills in what every kind of change has. The flags, the new name and the reason stay at their
// defaults, and a caller sets those its kind needs.
UpdateChange Change(ChangeKind kind, const std::string& archive, const std::string& host,
                    const std::string& topic, const std::string& entry, std::uint32_t key) {
  UpdateChange c;
  c.kind = kind;
  c.archive = PathText(archive);
  c.archive_host = host;
  c.topic_file = PathText(topic);
  c.entry_name = PathText(entry);
  c.key = key;
  return c;
}

// A run on a collection named by a host path beyond ASCII, with one change
// of every kind.
struct Report {
  // Built afresh for each case, so that a case can alter the run without touching the next one's.
  // The counts are set by hand and not worked out from the list of changes.
  UpdateState run;
  std::vector<UpdateChange> changes;
  Report() {
    run.named_host = "/srv/k\xC3\xA9lp";
    run.origin = DirectoryOrigin::kNamed;
    UpdateChange removed = Change(ChangeKind::kRemoved, "C:\\MISC.KLP", "/srv/k\xC3\xA9lp/MISC.KLP",
                                  "MISC.KLP", "0001.PAS", 0xEAC4C320);
    removed.archive_erased = true;
    // A name with a quote, a code page 437 letter (0x82) and a backslash.
    UpdateChange installed = Change(ChangeKind::kInstalled, "C:\\CRC.KLP", "/srv/\"q\"/CRC.KLP",
                                    "CRC.KLP", "Q\"\x82\\.PAS", 0x1001);
    installed.new_name = PathText("0003.PAS");
    installed.archive_created = true;
    // With no archive behind it, the change has an empty host path, which the document gives as
    // null and not as an empty text.
    UpdateChange skipped = Change(ChangeKind::kSkipped, "", "", "D\x01S.KLP", "X.PAS", 0x2001);
    skipped.reason = Text("a tab\there");
    changes = {removed, installed, skipped,
               Change(ChangeKind::kPresent, "C:\\CRC.KLP", "/srv/x/CRC.KLP", "CRC.KLP", "C.PAS",
                      0xABCDEF)};
    run.counts = UpdateCounts{1, 1, 1, 1, 1};
  }
};

const std::string kCollection =
    "{\"collection\":{\"host\":\"/srv/k\xC3\xA9lp\",\"dos\":\"\","
    "\"origin\":\"named with --collection\"},";
const std::string kChanges =
    "\"changes\":["
    "{\"change\":\"removed\",\"archive\":\"/srv/k\xC3\xA9lp/MISC.KLP\",\"topic_file\":\"MISC.KLP\","
    "\"entry\":\"0001.PAS\",\"key\":\"EAC4C320\",\"archive_erased\":true},"
    "{\"change\":\"installed\",\"archive\":\"/srv/\\\"q\\\"/CRC.KLP\",\"topic_file\":\"CRC.KLP\","
    "\"entry\":\"Q\\\"\xC3\xA9\\\\.PAS\",\"key\":\"00001001\",\"new_name\":\"0003.PAS\","
    "\"archive_created\":true},"
    "{\"change\":\"skipped\",\"archive\":null,\"topic_file\":\"D\\u0001S.KLP\",\"entry\":\"X.PAS\","
    "\"key\":\"00002001\",\"reason\":\"a tab\\u0009here\"},"
    "{\"change\":\"present\",\"archive\":\"/srv/x/CRC.KLP\",\"topic_file\":\"CRC.KLP\","
    "\"entry\":\"C.PAS\",\"key\":\"00ABCDEF\"}],"
    "\"counts\":{\"removed\":1,\"installed\":1,\"created\":1,\"present\":1,\"skipped\":1},";

TEST(RunReportJson, TheDocumentEscapesEveryTextAndEndsWithTheStop) {
  struct Case {
    const char* what;
    bool dry_run;
    // Brings the run to its end state; the list of changes stays the same, so the cases differ
    // only in dry_run and the stop.
    std::function<void(UpdateState&)> end;
    std::string stop;
  };
  const Case cases[] = {
      {"a run to its end", false, [](UpdateState&) {}, "\"stop\":null}"},
      {"a dry run to its end", true, [](UpdateState&) {}, "\"stop\":null}"},
      {"a stop on a file",
       false,
       [](UpdateState& run) {
         run.stop.stopped = true;
         run.stop.message = "ERROR : C:\\COLL \"x\"";
         // The literal is split because a hex escape takes in every hex digit that follows:
         // unsplit, the b of the path would become part of the escape.
         run.stop.file = "/srv/a\x1b" "b";
         run.stop.cause = "it is \\ damaged";
       },
       "\"stop\":{\"message\":\"ERROR : C:\\\\COLL \\\"x\\\"\",\"file\":\"/srv/a\\u001bb\","
       "\"cause\":\"it is \\\\ damaged\"}}"},
      {"a stop on no file",
       true,
       [](UpdateState& run) {
         run.stop.stopped = true;
         run.stop.message = "out";
         run.stop.cause = "out of memory";
       },
       "\"stop\":{\"message\":\"out\",\"file\":null,\"cause\":\"out of memory\"}}"},
      {"Escape",
       false,
       [](UpdateState& run) {
         // Escape leaves stop.stopped unset. The document makes the message and the cause itself,
         // from the flag and the two numbers: 2 and 4 give "after 2 of 4 entries".
         run.escaped = true;
         run.entry_number = 2;
         run.entry_total = 4;
       },
       "\"stop\":{\"message\":\"stopped by Escape after 2 of 4 entries\",\"file\":null,"
       "\"cause\":\"Escape was pressed\"}}"},
  };
  for (const Case& c : cases) {
    Report r;
    c.end(r.run);
    EXPECT_EQ(JsonDocument(r.run, c.dry_run, r.changes),
              kCollection + "\"dry_run\":" + (c.dry_run ? "true," : "false,") + kChanges + c.stop)
        << c.what;
  }
}

// Even with nothing done the document keeps its full shape: changes is an empty list and each
// count stands as 0, so a reader need not test for missing members.
TEST(RunReportJson, AnEmptyRunHasAnEmptyListOfChanges) {
  UpdateState run;
  run.named_host = "/c";
  run.origin = DirectoryOrigin::kSearch;
  EXPECT_EQ(JsonDocument(run, true, {}),
            "{\"collection\":{\"host\":\"/c\",\"dos\":\"\","
            "\"origin\":\"found by the search for topic archives\"},\"dry_run\":true,"
            "\"changes\":[],\"counts\":{\"removed\":0,\"installed\":0,\"created\":0,"
            "\"present\":0,\"skipped\":0},\"stop\":null}");
}

// An update that says something of itself names its month and name after
// the collection, and says which are the built-in ones; the August 1997
// update's document is as it always was.
TEST(RunReportJson, AnUpdateOfItsOwnNamesItsMonthAndName) {
  struct Case {
    const char* what;
    UpdateManifest manifest;
    std::string member;  // what comes between the collection and "dry_run"
  };
  UpdateManifest both;
  both.month = "January, 2027";
  both.name = "KELP2701";
  UpdateManifest month;
  month.month = "Mai \"97\" \\ \x84";  // quote, backslash and a code page 437 letter
  UpdateManifest name;
  name.name = "KELP2701";
  UpdateManifest list;
  // This alone is enough for the update member to appear, though both own_ flags are false and the
  // name and month are the built-in ones.
  list.own_obsolete_list = true;
  const Case cases[] = {
      {"built without options", UpdateManifest{}, ""},
      {"--month and --name", both,
       "\"update\":{\"name\":\"KELP2701\",\"month\":\"January, 2027\",\"own_name\":true,"
       "\"own_month\":true},"},
      {"--month", month,
       "\"update\":{\"name\":\"KELP9708\",\"month\":\"Mai \\\"97\\\" \\\\ \xC3\xA4\","
       "\"own_name\":false,\"own_month\":true},"},
      {"--name", name,
       "\"update\":{\"name\":\"KELP2701\",\"month\":\"August, 1997\",\"own_name\":true,"
       "\"own_month\":false},"},
      {"--remove none", list,
       "\"update\":{\"name\":\"KELP9708\",\"month\":\"August, 1997\",\"own_name\":false,"
       "\"own_month\":false},"},
  };
  for (const Case& c : cases) {
    // The manifest in use is shared state that JsonDocument reads without being handed it, so it
    // must be set before the call.
    UseManifest(c.manifest);
    Report r;
    EXPECT_EQ(JsonDocument(r.run, false, r.changes),
              kCollection + c.member + "\"dry_run\":false," + kChanges + "\"stop\":null}")
        << c.what;
  }
  // Ends the use of the last case's manifest, which would otherwise show in the documents of later
  // tests. The loop uses EXPECT, not ASSERT, so a mismatch does not keep the test from reaching
  // this line.
  UseProgramManifest();
}

}  // namespace
}  // namespace kelp::testing
