// Image size of MZ and ELF program files, and the program's own file in DOS
// form.
#include "driver/program_image.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dos_files.h"
#include "platform/own_program.h"
#include "support/temp_drive.h"

namespace kelp {
namespace {

namespace fs = std::filesystem;
using testing::TempDrive;

// An MZ header: signature, bytes in the last page, pages, then zeros to 28
// bytes, followed by filler.
std::string MzFile(unsigned last_page, unsigned pages, std::size_t filler = 100) {
  // The two fields follow the signature low byte first, as MZ stores them: 263 pages is 0x107, so
  // bytes 4 and 5 become 07 01.
  std::string b = "MZ";
  b += static_cast<char>(last_page & 0xFF);
  b += static_cast<char>(last_page >> 8);
  b += static_cast<char>(pages & 0xFF);
  b += static_cast<char>(pages >> 8);
  // The file stays at 28 + filler bytes, 128 by default, however many pages the header claims. An
  // expected size of 134656 can therefore come only from the header fields, not from the length of
  // the file.
  b.resize(28 + filler, '\0');
  return b;
}

struct ImageCase {
  const char* what;
  std::string bytes;
  std::uint32_t image_size;
};

TEST(ImageSizeTest, FollowsTheMzRuleAndGivesZeroForOtherFiles) {
  // The rule under test is (pages - 1) * 512 + bytes in the last page, where 0 bytes in the last
  // page means a full one: 263 pages with 192 give 262 * 512 + 192 = 134336, and with 0 give 263 *
  // 512 = 134656. Zero pages give 0 whatever the other field holds, so the subtraction must not
  // wrap.
  const std::vector<ImageCase> cases = {
      {"263 full pages", MzFile(0, 263), 134656},
      {"263 pages, 192 bytes in the last", MzFile(192, 263), 134336},
      {"one full page", MzFile(0, 1), 512},
      {"one page of one byte", MzFile(1, 1), 1},
      {"no pages", MzFile(0, 0), 0},
      {"no pages but a partial last page", MzFile(100, 0), 0},
      {"largest header", MzFile(0xFFFF, 0xFFFF), 0xFFFE * 512u + 0xFFFF},
      {"only the fields read", MzFile(192, 263).substr(0, 6), 134336},
      {"signature cut short", std::string("MZ\x01", 3), 0},
      {"signature reversed", "ZM" + MzFile(0, 263).substr(2), 0},
      {"text file", "program x; begin end.\r\n", 0},
      {"empty file", "", 0},
  };
  TempDrive drive;
  for (const auto& c : cases) {
    drive.WriteFile("PROG.EXE", c.bytes);
    EXPECT_EQ(ImageSize("C:\\PROG.EXE"), c.image_size) << c.what;
  }
  EXPECT_EQ(ImageSize("C:\\MISSING.EXE"), 0u);
  // A directory exists under its name but has no header to read, so it must give 0 just as the
  // missing file does.
  fs::create_directory(drive.Host("DIR.EXE"));
  EXPECT_EQ(ImageSize("C:\\DIR.EXE"), 0u);
}

// A small ELF file built field by field: the header, one program header
// table and one section header table, each entry given as offset and size.
struct ElfSpec {
  bool wide = true;          // ELF64, else ELF32
  bool big_endian = false;
  // ElfFile writes each offset into the header only if the matching list below has entries;
  // otherwise the field is 0.
  std::uint64_t phoff = 0, shoff = 0;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> segments;        // offset, file size
  std::vector<std::tuple<std::uint32_t, std::uint64_t, std::uint64_t>> sections;  // type, offset, size
  // A lower bound: ElfFile pads up to it but does not shorten a file that its tables have already
  // made longer.
  std::size_t file_size = 0;
};

// Writes the low width bytes of v at offset at, first growing b with zeros if it is too short.
// Tables can thus be placed far beyond the current end, and the gap reads as zeros.
void Put(std::string& b, std::size_t at, std::uint64_t v, std::size_t width, bool big) {
  if (b.size() < at + width) b.resize(at + width, '\0');
  for (std::size_t i = 0; i < width; ++i) {
    // The shift picks the byte of v for place i. With width 2 and v = 0x0138, big-endian shifts by
    // 8 then 0 and stores 01 38; little-endian shifts by 0 then 8 and stores 38 01.
    std::size_t shift = 8 * (big ? width - 1 - i : i);
    b[at + i] = static_cast<char>((v >> shift) & 0xFF);
  }
}

std::string ElfFile(const ElfSpec& s) {
  // 64 and 52 are the ELF64 and ELF32 header sizes. Header fields not set below, such as the
  // machine type, stay zero.
  std::string b(s.wide ? 64 : 52, '\0');
  b[0] = 0x7F, b[1] = 'E', b[2] = 'L', b[3] = 'F';
  b[4] = s.wide ? 2 : 1;
  b[5] = s.big_endian ? 2 : 1;
  b[6] = 1;
  const bool be = s.big_endian;
  const std::size_t w = s.wide ? 8 : 4;
  // Entry sizes fixed by the ELF format for program and section headers. They serve both as header
  // fields and as the stride when the entries are laid out, so the two must agree.
  const std::size_t phent = s.wide ? 56 : 32, shent = s.wide ? 64 : 40;
  Put(b, s.wide ? 0x20 : 0x1C, s.segments.empty() ? 0 : s.phoff, w, be);
  Put(b, s.wide ? 0x28 : 0x20, s.sections.empty() ? 0 : s.shoff, w, be);
  Put(b, s.wide ? 0x36 : 0x2A, phent, 2, be);
  Put(b, s.wide ? 0x38 : 0x2C, s.segments.size(), 2, be);
  Put(b, s.wide ? 0x3A : 0x2E, shent, 2, be);
  Put(b, s.wide ? 0x3C : 0x30, s.sections.size(), 2, be);
  for (std::size_t i = 0; i < s.segments.size(); ++i) {
    std::size_t at = s.phoff + i * phent;
    Put(b, at, 1, 4, be);  // loadable
    // Offset and file size sit at different places in the two classes because ELF64 fields are
    // wider and its flags come earlier. The memory size is left at zero.
    Put(b, at + (s.wide ? 8 : 4), s.segments[i].first, w, be);
    Put(b, at + (s.wide ? 32 : 16), s.segments[i].second, w, be);
  }
  for (std::size_t i = 0; i < s.sections.size(); ++i) {
    std::size_t at = s.shoff + i * shent;
    auto [type, offset, size] = s.sections[i];
    Put(b, at + 4, type, 4, be);
    Put(b, at + (s.wide ? 24 : 16), offset, w, be);
    Put(b, at + (s.wide ? 32 : 20), size, w, be);
  }
  if (b.size() < s.file_size) b.resize(s.file_size, 'x');
  return b;
}

TEST(ImageSizeTest, ElfImageEndsAtTheFarthestTableSegmentOrSectionWithFileBytes) {
  constexpr std::uint32_t kProgBits = 1, kNoBits = 8;
  struct ElfCase {
    const char* what;
    ElfSpec spec;
    std::uint32_t image_size;
  };
  std::vector<ElfCase> cases;
  {
    // The candidates are 64 + 56 = 120 for the program table, 400 for the segment, 500 for the
    // section and 1128 for the section table; the largest wins. The 5000-byte file length must not
    // matter.
    ElfSpec s;  // section table last, as linkers write it
    s.phoff = 64, s.segments = {{0, 400}};
    s.shoff = 1000, s.sections = {{0, 0, 0}, {kProgBits, 200, 300}};
    s.file_size = 5000;
    cases.push_back({"section header table last", s, 1000 + 2 * 64});
  }
  {
    ElfSpec s;  // a segment reaches farthest
    s.phoff = 64, s.segments = {{0, 400}, {400, 3000}};
    s.shoff = 200, s.sections = {{kProgBits, 64, 10}};
    s.file_size = 5000;
    cases.push_back({"segment last", s, 3400});
  }
  {
    ElfSpec s;  // a section beyond the segments and tables
    s.phoff = 64, s.segments = {{0, 300}};
    s.shoff = 300, s.sections = {{kProgBits, 0, 100}, {kProgBits, 2000, 48}};
    s.file_size = 5000;
    cases.push_back({"section last", s, 2048});
  }
  {
    // Counting either section would give 9000 or 9600 instead of 628, the end of the section
    // table.
    ElfSpec s;  // .bss-like and unused sections occupy no file bytes
    s.phoff = 64, s.segments = {{0, 500}};
    s.shoff = 500, s.sections = {{0, 0, 9000}, {kNoBits, 600, 9000}};
    s.file_size = 5000;
    cases.push_back({"sections without file bytes", s, 500 + 2 * 64});
  }
  {
    // The section table ends at 700 + 40 = 740, below the section's 100 + 1500. Reading with the
    // wrong class or byte order would miss these values.
    ElfSpec s;  // ELF32, big-endian
    s.wide = false, s.big_endian = true;
    s.phoff = 52, s.segments = {{0, 700}};
    s.shoff = 700, s.sections = {{kProgBits, 100, 1500}};
    s.file_size = 4000;
    cases.push_back({"ELF32 big-endian", s, 1600});
  }
  {
    ElfSpec s;  // tables beyond the end of a cut-off file still count
    s.phoff = 64, s.segments = {{0, 100}};
    s.shoff = 4000, s.sections = {{kProgBits, 0, 10}};
    s.file_size = 200;
    cases.push_back({"cut-off file", s, 4000 + 64});
  }
  {
    ElfSpec s;  // no tables at all: the ELF header alone
    s.file_size = 300;
    cases.push_back({"header only", s, 64});
  }
  TempDrive drive;
  for (const auto& c : cases) {
    drive.WriteFile("PROG", ElfFile(c.spec));
    EXPECT_EQ(ImageSize("C:\\PROG"), c.image_size) << c.what;
  }
  std::string bad_class = ElfFile(cases[0].spec);
  bad_class[4] = 3;
  drive.WriteFile("PROG", bad_class);
  EXPECT_EQ(ImageSize("C:\\PROG"), 0u) << "unknown ELF class";
  // Forty bytes keep the signature and class intact, so the zero must come from the incomplete
  // 64-byte header.
  drive.WriteFile("PROG", ElfFile(cases[0].spec).substr(0, 40));
  EXPECT_EQ(ImageSize("C:\\PROG"), 0u) << "ELF header cut short";
}

// Runs a command, returning its standard output lines.
std::vector<std::string> RunLines(const std::string& command, int* exit_code) {
  std::vector<std::string> lines;
  FILE* p = popen(command.c_str(), "r");
  // exit_code is left alone here, so the caller's starting value of -1 still signals failure.
  if (!p) return lines;
  std::string out;
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  // Called after the output has been read to its end, so the child cannot block on a full pipe
  // while it is being waited for.
  int status = pclose(p);
  *exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::istringstream in(out);
  // An empty line is kept as an empty string, so the probe's values keep their positions even when
  // one of them is blank.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(ImageSizeTest, TheBuiltProgramEndsWhereItsHeadersSayAndAnythingAppendedIsBehind) {
  std::string self = dos::ProgramHostPath();
  ASSERT_FALSE(self.empty());
  TempDrive drive;
  std::uintmax_t size = fs::file_size(self);
  // The bytes are appended to a copy, leaving the running test program unchanged.
  fs::copy_file(self, drive.Host("PROG"));
  EXPECT_EQ(ImageSize("C:\\PROG"), size) << "nothing appended";
  std::ofstream(drive.Host("PROG"), std::ios::binary | std::ios::app) << std::string(1000, 'P');
  EXPECT_EQ(ImageSize("C:\\PROG"), size) << "1000 bytes appended";
}

TEST(ProgramFileTest, NamesTheRunningProgramOnTheDriveThatHoldsIt) {
  std::string self = dos::ProgramHostPath();
  ASSERT_FALSE(self.empty());
  dos::ResetDriveMap();
  auto plain = dos::DosPathOf(self);
  ASSERT_TRUE(plain) << "the build directory lies on no drive";
  EXPECT_EQ(ProgramFile(), *plain);
}

TEST(ProgramFileTest, AProgramOnNoDriveIsNamedThroughASpareDriveOnce) {
  std::string self = dos::ProgramHostPath();
  TempDrive drive;  // C: is now a temporary directory that does not hold the program
  // If C: did hold the program, ProgramFile would have a plain path to return and the spare drive
  // would go untested.
  ASSERT_FALSE(dos::DosPathOf(self));
  PathText file = ProgramFile();
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(file.substr(0, 3), "Z:\\");
  EXPECT_EQ(dos::HostPath(file).value_or(""), self);
  EXPECT_EQ(ProgramFile(), file) << "a second call takes no other letter";
  // Drives are numbered from A = 0, so this is Y:, which must stay free after both calls.
  EXPECT_FALSE(dos::DriveMapped('Y' - 'A'));
}

TEST(ProgramFileTest, AProgramDeeperThanAPathCanReachFindsItsOwnFileAndPayload) {
  const fs::path probe = KELP_BINARY_DIR "/tests/driver/program_file_probe";
  TempDrive drive;
  // On C: its path alone is far longer than the 79 characters of a DOS path.
  fs::path deep = drive.Host(std::string(40, 'a') + "/" + std::string(40, 'b') + "/update-dir");
  fs::create_directories(deep);
  fs::path copy = deep / "probe";
  fs::copy_file(probe, copy);
  // Taken before the append, so it is the size the headers should give; the whole file is then 777
  // bytes longer.
  const std::uintmax_t image = fs::file_size(copy);
  std::ofstream(copy, std::ios::binary | std::ios::app) << std::string(777, '\x1a');

  int exit_code = -1;
  // The copy has to run as its own process, since ProgramFile names the program that calls it.
  auto lines = RunLines("KELP_DRIVE_C='" + drive.root().string() + "' '" + copy.string() + "'",
                        &exit_code);
  ASSERT_EQ(exit_code, 0);
  ASSERT_EQ(lines.size(), 4u);
  // The spare drive stands for the directory that holds the copy, so the long host path shrinks to
  // the file name alone.
  EXPECT_EQ(lines[0], "Z:\\probe");
  // Compared in canonical form because the temporary directory may itself be reached through a
  // symbolic link.
  EXPECT_EQ(lines[1], fs::canonical(copy).string());
  EXPECT_EQ(lines[2], std::to_string(image)) << "the image ends before the appended bytes";
  EXPECT_EQ(lines[3], std::to_string(image + 777));
}

}  // namespace
}  // namespace kelp
