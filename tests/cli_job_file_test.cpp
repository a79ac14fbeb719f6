// Job files: what a good one says, and a table of broken ones that `job
// check` (and `run`) refuse with the key and its line, exit 2, before any
// programmer is touched.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/production/job_file/job_file.h"
#include "cli_harness.h"
#include "common/sha256.h"

namespace vardex::test {
namespace {

using ::testing::HasSubstr;

// A folder with an image, a layout, and job files written into it.
class JobFolder {
public:
    // The image is 8192 bytes (0x2000), exactly the size of boot and app together. In the layout,
    // app and data share 0x1800..0x1fff on purpose: a job that names both is the
    // overlapping-regions case, while boot with app is a valid pair.
    JobFolder() {
        image_ = PatternBytes(8192, 7);
        WriteBytes(dir_ / "boot.bin", image_);
        digest_ = tools::Sha256Hex(image_.data(), image_.size());
        WriteWholeFile(dir_ / "chip.layout", "0:0fff boot\n1000:1fff app\n1800:2fff data\n");
    }
    const std::string &digest() const { return digest_; }
    // Job files go beside the image and the layout, so they can name both by relative path. The
    // default name is the same each time, which lets the table of broken jobs reuse one path. Only
    // the disk changes, hence const.
    std::string Write(const std::string &text, const std::string &name = "job.toml") const {
        WriteWholeFile(dir_ / name, text);
        return dir_ / name;
    }
    const TempDirectory &dir() const { return dir_; }

    // A good job with `extra` lines appended to its [target] table.
    std::string GoodText(const std::string &target = "start = 0x10000\n") const {
        // `target` must end with a newline, because the [sites] header follows it directly.
        // Passing `target` replaces the default start line rather than adding to it.
        return "name = \"sensor\"\n[image]\nfile = \"boot.bin\"\nsha256 = \"" + digest_ + "\"\n[target]\n" + target +
               "[sites]\naddresses = [\"127.0.0.9\"]\n";
    }

private:
    // Holds everything the job refers to, so a test that runs the tool also uses it as the working
    // directory.
    TempDirectory dir_;
    std::vector<std::uint8_t> image_;
    std::string digest_;
};

TEST(JobFile, GoodJobResolvesItsPathsAndKeepsEverySetting) {
    JobFolder folder;
    // The digest is turned to capitals inside the expression, and the regions are listed against
    // address order, so the checks below show what the reader normalises.
    std::string path = folder.Write(
        "name = \"sensor\"\n"
        "[image]\nfile = \"boot.bin\"\nsha256 = \"" + [&] {
            std::string upper = folder.digest();
            for (char &c : upper) c = static_cast<char>(std::toupper(c));
            return upper;  // a digest in capitals is the same digest
        }() + "\"\nformat = \"bin\"\n"
        "[target]\nlayout = \"chip.layout\"\nregions = [\"app\", \"boot\"]\n"
        "[write]\nmode = \"erase\"\nverify = \"sample\"\n"
        "[sites]\naddresses = [\"127.0.0.9\", \"127.0.0.10\"]\nwindow = 8\ntimeout = 2.5\n"
        "[records]\nlocation = \"line/records.sqlite3\"\n");
    cli::production::JobFile job = cli::production::ReadJobFile(path);
    EXPECT_EQ(job.name, "sensor");
    // The file names "boot.bin" alone; the reader resolves it against the job file's own folder.
    EXPECT_EQ(job.image_path, folder.dir() / "boot.bin");
    EXPECT_EQ(job.image_sha256, folder.digest());
    // This is the digest of the job file's text, distinct from image_sha256, so any edit to the
    // job changes it.
    EXPECT_EQ(job.digest, tools::Sha256HexOfFile(path));
    // Must hold before the first region is indexed.
    ASSERT_EQ(job.regions.size(), 2u);
    EXPECT_EQ(job.regions[0].name, "boot");  // address order
    EXPECT_EQ(job.mode, cli::WriteMode::kErase);
    EXPECT_EQ(job.verify, cli::VerifyKind::kSample);
    EXPECT_EQ(job.sites, (std::vector<std::string>{"127.0.0.9", "127.0.0.10"}));
    EXPECT_EQ(job.window, 8u);
    EXPECT_DOUBLE_EQ(job.timeout_seconds, 2.5);
    // Resolved like the image path, although nothing here creates the "line" folder: reading a job
    // does not need the records to exist.
    EXPECT_EQ(job.records, folder.dir() / "line/records.sqlite3");
}

TEST(JobFile, CheckShowsWhatItWouldDoAndTheJobDigest) {
    JobFolder folder;
    std::string path = folder.Write(folder.GoodText());
    ToolRun run = RunTool(folder.dir().path(), {"job", "check", path, "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    auto lines = run.JsonLines();
    // One job gives one JSON object, and the checks below index it.
    ASSERT_EQ(lines.size(), 1u) << run.out;
    EXPECT_EQ(lines[0]["job_digest"].asString(), tools::Sha256HexOfFile(path));
    // The job gives a start but no length, so the range takes the image's size: 0x10000 + 0x2000 -
    // 1 = 0x11fff.
    EXPECT_THAT(lines[0]["target"].asString(), HasSubstr("0x00010000..0x00011fff"));
    EXPECT_EQ(lines[0]["sites"].asString(), "127.0.0.9");
    // The same job without --json: the readable output must carry the digest too.
    run = RunTool(folder.dir().path(), {"job", "check", path});
    EXPECT_THAT(run.out, HasSubstr("nothing was sent"));
    EXPECT_THAT(run.out, HasSubstr(tools::Sha256HexOfFile(path)));
}

TEST(JobFile, BrokenJobsAreRefusedWithTheLineAndExit2) {
    JobFolder folder;
    // Exactly one line long, newline included, because the expected line numbers count on it:
    // [image] is 1, file 2, sha256 3, the next table header 4 and its first key 5.
    const std::string good_digest = "sha256 = \"" + folder.digest() + "\"\n";
    // The length of a real SHA-256 in hex, so the job is refused for a digest that does not match
    // and not for one that is malformed.
    const std::string wrong_digest(64, 'e');
    struct Case {
        const char *what;
        std::string text;
        std::vector<std::string> expected;  // in the message
    };
    const std::string sites = "[sites]\naddresses = [\"127.0.0.9\"]\n";
    // A later check uses the wrong-digest row by its index, 1, so new rows belong after it.
    const std::vector<Case> cases = {
        {"missing image", "[image]\nfile = \"gone.bin\"\n" + good_digest + "[target]\nstart = 0\n" + sites,
         {"line 2", "gone.bin does not exist"}},
        {"wrong digest", "[image]\nfile = \"boot.bin\"\nsha256 = \"" + wrong_digest + "\"\n" + sites,
         {"line 3", folder.digest(), wrong_digest, "refusing"}},
        {"unknown key at the top", "name = \"x\"\nimage_file = \"boot.bin\"\n", {"line 2", "unknown key 'image_file'"}},
        {"unknown key in a table", "[image]\nfile = \"boot.bin\"\n" + good_digest + "[target]\nstart = 0\nlenght = 4096\n",
         {"line 6", "unknown key 'lenght' in [target]"}},
        {"overlapping regions",
         "[image]\nfile = \"boot.bin\"\n" + good_digest + "[target]\nlayout = \"chip.layout\"\nregions = [\"app\", \"data\"]\n",
         {"line 6", "overlap"}},
        {"negative start", "[image]\nfile = \"boot.bin\"\n" + good_digest + "[target]\nstart = -4096\n",
         {"line 5", "must not be negative"}},
        {"a number that is not one", "[image]\nfile = \"boot.bin\"\n" + good_digest + "[target]\nstart = \"12Q\"\n",
         {"line 5", "'start' in [target]"}},
        {"zero length", "[image]\nfile = \"boot.bin\"\n" + good_digest + "[target]\nstart = 0\nlength = 0\n",
         {"line 6", "must not be 0"}},
        {"window too large", "[image]\nfile = \"boot.bin\"\n" + good_digest + "[sites]\nwindow = 65\n",
         {"line 5", "more than 64"}},
        {"an address that is not one", "[image]\nfile = \"boot.bin\"\n" + good_digest + "[sites]\naddresses = [\"127.0.0.256\"]\n",
         {"line 5", "not an IPv4 address"}},
        {"a site named twice", "[image]\nfile = \"boot.bin\"\n" + good_digest + "[sites]\naddresses = [\"127.0.0.9\",\n \"127.0.0.9\"]\n",
         {"line 6", "named twice"}},
        {"an unknown write mode", "[image]\nfile = \"boot.bin\"\n" + good_digest + "[write]\nmode = \"fast\"\n",
         {"line 5", "safe, no-diff, erase"}},
        {"text where a table goes", "image = \"boot.bin\"\n", {"line 1", "must be a table"}},
        {"TOML that does not parse", "[image]\nfile = \"boot.bin\n", {"line 2"}},
        {"no image at all", "name = \"x\"\n", {"names no image"}},
    };
    for (const Case &c : cases) {
        // Overwrites the previous row's job under the same name, so each run sees just its own
        // text.
        std::string path = folder.Write(c.text);
        ToolRun check = RunTool(folder.dir().path(), {"job", "check", path});
        EXPECT_EQ(check.status, 2) << c.what << ": " << check.out << check.err;
        for (const std::string &part : c.expected) EXPECT_THAT(check.err, HasSubstr(part)) << c.what;
        // The message names the job file as well as the line.
        EXPECT_THAT(check.err, HasSubstr(path)) << c.what;
    }
    // run refuses the same way, before it opens a record or a connection.
    std::string path = folder.Write(cases[1].text);
    // Uses the wrong-digest job, whose image exists and whose sites are given, so the digest is
    // what stops the run.
    ToolRun run = RunTool(folder.dir().path(), {"run", path, "--records", folder.dir() / "records.sqlite3"});
    EXPECT_EQ(run.status, 2);
    EXPECT_THAT(run.err, HasSubstr(wrong_digest));
    // The records path was given on the command line, so a run that got as far as opening its
    // records would have left this file behind.
    EXPECT_FALSE(std::filesystem::exists(folder.dir() / "records.sqlite3"));
}

TEST(JobFile, AWriteThatWouldAskAQuestionIsAJobError) {
    JobFolder folder;  // 8 KiB image into a 4 KiB region: the write would ask
    // The digest and the site are good here. The job fails because 8192 bytes do not fit the 4096
    // given as length, and that shows already in `job check`, with the same exit status 2 as a
    // malformed file.
    std::string path = folder.Write(folder.GoodText("start = 0\nlength = 4096\n"));
    ToolRun check = RunTool(folder.dir().path(), {"job", "check", path});
    EXPECT_EQ(check.status, 2);
    EXPECT_THAT(check.err, HasSubstr("larger than"));
}

}  // namespace
}  // namespace vardex::test
