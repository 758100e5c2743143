// SPDX-License-Identifier: GPL-3.0-or-later
// quelvo-video as an author runs it, read back with ffprobe and ffmpeg: the duration, the frames, the
// chapters, and the pixels at every halt against quelvo-frames --pauses.
#include <gtest/gtest.h>

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <ostream>

#include "TempLesson.h"
#include "ToolRun.h"

namespace quelvo {
namespace {

using testing::FilesIn;
using testing::Quoted;
using testing::RunShell;
using testing::ScriptOf;
using testing::TempFolder;
using testing::ToolRun;

// The options go into the shell line unquoted, so one string can carry several of them, and an
// empty one adds nothing but a space. The two paths are quoted, script first and output second.
ToolRun Video(const std::string& options, const std::filesystem::path& script,
              const std::filesystem::path& out) {
  return RunShell(std::string(QUELVO_VIDEO_BINARY) + " " + options + " " + Quoted(script) + " " +
                  Quoted(out));
}

// What quelvo-frames --pauses makes of a lesson: its steps, and the window at each halt by step.
struct Reference {
  // Stays 0 when the tool's output holds no summary to read the count from.
  int64_t steps = 0;
  // Must be in ascending step order: the tests pass an entry's index to HaltShows as the number of
  // halts before it.
  std::vector<std::pair<int64_t, QImage>> halts;
};

Reference Frames(const std::filesystem::path& script, const std::filesystem::path& folder) {
  const ToolRun run =
      RunShell(std::string(QUELVO_FRAMES_BINARY) + " --pauses " + Quoted(script) + " " + Quoted(folder));
  // EXPECT rather than ASSERT, because ASSERT needs a function that returns void. After a failure
  // the caller still gets a Reference, perhaps an empty one, and has to check the halts itself.
  EXPECT_EQ(run.status, 0) << run.output;
  Reference reference;
  // Its summary: "SCRIPT: N steps, ..."
  if (const size_t at = run.output.find(" steps,"); at != std::string::npos) {
    // Walks back from the space before "steps" over the digits. In "x.tvk: 57 steps," the search
    // stops at the space before the 5, and adding 1 makes `from` the start of "57", so digits in
    // the script's path are not picked up.
    const size_t from = run.output.find_last_not_of("0123456789", at - 1) + 1;
    reference.steps = std::stoll(run.output.substr(from, at - from));
  }
  for (const std::string& name : FilesIn(folder)) {
    if (name.rfind("frame-", 0) != 0) continue;
    // The six characters after "frame-" are the step, so "frame-000012" gives 12. The picture
    // becomes RGB888, three bytes a pixel, to match what FrameAt returns; Compare reads raw bytes
    // and depends on both sides having that layout.
    reference.halts.emplace_back(
        std::stoll(name.substr(6, 6)),
        QImage(QString::fromStdString((folder / name).string())).convertToFormat(QImage::Format_RGB888));
  }
  return reference;
}

QJsonObject Probe(const std::filesystem::path& video) {
  // -count_frames makes ffprobe decode the streams and report nb_read_frames, which the frame
  // check needs. Its error stream is dropped so that no message mixes with the JSON; text that
  // does not parse comes back as an empty object.
  const ToolRun run =
      RunShell("ffprobe -v error -count_frames -show_format -show_streams -show_chapters -of json " +
               Quoted(video) + " 2>/dev/null");
  EXPECT_EQ(run.status, 0) << run.output;
  return QJsonDocument::fromJson(QByteArray::fromStdString(run.output)).object();
}

QJsonObject VideoStream(const QJsonObject& probe) {
  for (const auto& stream : probe["streams"].toArray())
    if (stream.toObject()["codec_type"] == "video") return stream.toObject();
  // With no video stream the fields of this empty object read as empty strings and zeros, so the
  // callers' comparisons fail instead of crashing.
  return {};
}

// The frame that shows at `ms`, as ffmpeg decodes it.
QImage FrameAt(const std::filesystem::path& video, int64_t ms, QSize size) {
  // Adding 1000 and cutting the first digit keeps the leading zeros of the milliseconds: 2005
  // gives "2" and "1005" cut to "005", so 2.005. Without it the time would read 2.5.
  const ToolRun run = RunShell("ffmpeg -v error -ss " + std::to_string(ms / 1000) + "." +
                               std::to_string(1000 + ms % 1000).substr(1) + " -i " + Quoted(video) +
                               " -frames:v 1 -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
  QImage image(size, QImage::Format_RGB888);
  // Raw rgb24 has a fixed size, 1,440,000 bytes for 800 by 600. Any other length, as when ffmpeg
  // fails or the video has other dimensions, gives a null image, which the callers assert against
  // before comparing.
  if (run.output.size() != static_cast<size_t>(size.width() * size.height() * 3)) return {};
  // Copied row by row because QImage pads its rows to a multiple of four bytes, while ffmpeg's
  // rows follow each other without a gap.
  for (int y = 0; y < size.height(); ++y)
    std::memcpy(image.scanLine(y), run.output.data() + static_cast<size_t>(y * size.width() * 3),
                static_cast<size_t>(size.width()) * 3);
  return image;
}

// The mean absolute difference per colour byte, and the peak signal-to-noise ratio in decibels,
// which is infinite for identical images.
struct Difference {
  double mean = 0;
  double psnr = INFINITY;
};

// Takes its bounds from `a` alone, so `b` must be at least as large, and both must be RGB888.
Difference Compare(const QImage& a, const QImage& b) {
  double sum = 0, squares = 0;
  const size_t count = static_cast<size_t>(a.width() * a.height() * 3);
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width() * 3; ++x) {
      const int d = a.constScanLine(y)[x] - b.constScanLine(y)[x];
      sum += std::abs(d);
      squares += d * d;
    }
  }
  Difference difference{sum / static_cast<double>(count), INFINITY};
  // This is 10 log10(255² / mean squared error), with the count moved to the numerator. If each
  // byte is off by 1 the error is 1 and the result about 48.1 dB. Identical images skip it, since
  // they would divide by zero.
  if (squares > 0) difference.psnr = 10 * std::log10(255.0 * 255.0 * static_cast<double>(count) / squares);
  return difference;
}

// When the halt at `step` shows, the `halts_before` it held for `hold` instead of `interval`.
int64_t HaltShows(int64_t step, size_t halts_before, int interval, int hold) {
  // The start frame takes the first interval, so without halts step n shows at n intervals. Each
  // earlier halt adds what its hold exceeds the interval by: step 10 after 2 halts, at 400 and
  // 2000 ms, shows at 4000 + 2 * 1600 = 7200 ms.
  return interval * step + static_cast<int64_t>(halts_before) * (hold - interval);
}

std::filesystem::path OwnPicturesLesson(const TempFolder& folder) {
  const auto script = folder.Write(
      "own/lesson.tvk", ScriptOf({"Memo", "10",  "first", "Im1V",    "20", "30",      "Pause", "Line",
                                  "10",   "200", "380",   "210",     "3",  "$0000DC", "Im1N",  "Im2V",
                                  "100",  "100", "Pause", "MemoAdd", "10", "second",  "Stop"}));
  // Red changes with each column, green flips between 40 and 190 every eight rows, and blue falls
  // from 200 to 137, so a shifted, flipped or recoloured picture changes the pixels compared.
  QImage picture(64, 48, QImage::Format_RGB32);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x)
      picture.setPixel(x, y, qRgb((x * 4) & 255, 40 + ((y >> 3) & 1) * 150, 200 - x));
  picture.setPixel(0, 47, qRgb(255, 255, 255));
  // Saved after the script is written, because QImage::save makes no folders and "own" has to
  // exist by then.
  EXPECT_TRUE(picture.save(QString::fromStdString((folder.path() / "own" / "Im1.png").string())));
  return script;
}

// The shipped lesson in each container at the lossy default quality: the whole timeline, and each halt's
// frame within a bound of the player's (4:2:0 colour blurs a one-pixel coloured line, little else). One
// case a container, so that the two run side by side.
struct Container {
  // Becomes the end of the test's name, so it may hold only letters and digits.
  const char* label;
  const char* file;
  const char* codec;
};
// GoogleTest finds this by its name and argument types and prints the label for a parameter, where
// it would otherwise dump the struct's bytes.
void PrintTo(const Container& container, std::ostream* out) { *out << container.label; }
class ShippedLessonVideo : public ::testing::TestWithParam<Container> {};

TEST_P(ShippedLessonVideo, TheWholeTimelineAndEachHaltNearThePlayers) {
  const Container& c = GetParam();
  TempFolder folder;
  const auto script = std::filesystem::path(QUELVO_SOURCE_DIR) / "Dode" / "Dode.tvk";
  const Reference reference = Frames(script, folder.path() / "frames");
  // Guards the loop below, which would check nothing if the reference came back empty.
  ASSERT_GT(reference.halts.size(), 10u);
  constexpr int kInterval = 400, kHold = 2000;
  const auto out = folder.path() / c.file;
  // One option is given with "=" and the other with a space, so both spellings are exercised.
  const ToolRun run = Video("--interval=400 --hold 2000", script, out);
  ASSERT_EQ(run.status, 0) << run.output;
  const QJsonObject probe = Probe(out);
  const QJsonObject video = VideoStream(probe);
  EXPECT_EQ(video["codec_name"].toString().toStdString(), c.codec);
  EXPECT_EQ(video["width"].toInt(), 800);
  EXPECT_EQ(video["height"].toInt(), 600);
  // ffprobe writes this count as a JSON string, hence toString first. A halt adds no frames: it is
  // one frame shown for longer.
  EXPECT_EQ(video["nb_read_frames"].toString().toLongLong(), reference.steps + 1)
      << "one frame a step, and the start";
  // The moment a step after the last would show, with all halts behind it, is the end of the
  // video.
  const int64_t total = HaltShows(reference.steps + 1, reference.halts.size(), kInterval, kHold);
  EXPECT_NEAR(probe["format"].toObject()["duration"].toString().toDouble(),
              static_cast<double>(total) / 1000.0, 0.0015);

  const QJsonArray chapters = probe["chapters"].toArray();
  // One chapter for the start and one for each halt. It is an ASSERT because the loop indexes
  // chapters by i + 1.
  ASSERT_EQ(chapters.size(), static_cast<qsizetype>(reference.halts.size() + 1));
  EXPECT_EQ(chapters[0].toObject()["start_time"].toString().toDouble(), 0.0);
  for (size_t i = 0; i < reference.halts.size(); ++i) {
    SCOPED_TRACE("halt at step " + std::to_string(reference.halts[i].first));
    const int64_t shows = HaltShows(reference.halts[i].first, i, kInterval, kHold);
    const QJsonObject chapter = chapters[static_cast<qsizetype>(i + 1)].toObject();
    EXPECT_NEAR(chapter["start_time"].toString().toDouble(), static_cast<double>(shows) / 1000.0, 0.0005);
    EXPECT_FALSE(chapter["tags"].toObject()["title"].toString().isEmpty());
    const QImage frame = FrameAt(out, shows, QSize(800, 600));
    ASSERT_FALSE(frame.isNull());
    const Difference difference = Compare(frame, reference.halts[i].second);
    EXPECT_LT(difference.mean, 2.5);
    EXPECT_GT(difference.psnr, 30.0);
  }
}

INSTANTIATE_TEST_SUITE_P(Containers, ShippedLessonVideo,
                         ::testing::Values(Container{"WebM", "lesson.webm", "vp9"},
                                           Container{"MP4", "lesson.mp4", "h264"}),
                         [](const ::testing::TestParamInfo<Container>& container) { return container.param.label; });

// Lossless: every halt's frame exactly the player's, the lesson's own picture included; scaled, each pixel a
// square of them.
TEST(QuelvoVideo, LosslessFramesAreThePlayersExactly) {
  TempFolder folder;
  const auto script = OwnPicturesLesson(folder);
  const Reference reference = Frames(script, folder.path() / "frames");
  ASSERT_EQ(reference.halts.size(), 3u);
  struct Case {
    const char* name;
    int scale;
  };
  for (const Case& c : {Case{"exact.webm", 1}, Case{"exact.mp4", 1}, Case{"twice.webm", 2}}) {
    SCOPED_TRACE(c.name);
    const auto out = folder.path() / c.name;
    const ToolRun run =
        Video("--lossless --interval=300 --hold=1000 --scale=" + std::to_string(c.scale), script, out);
    ASSERT_EQ(run.status, 0) << run.output;
    for (size_t i = 0; i < reference.halts.size(); ++i) {
      SCOPED_TRACE("halt at step " + std::to_string(reference.halts[i].first));
      // By default scaled() takes the nearest pixel without smoothing, so at scale 2 each pixel
      // becomes a 2 by 2 block and no blended colours appear.
      const QImage expected = reference.halts[i].second.scaled(800 * c.scale, 600 * c.scale);
      const QImage frame = FrameAt(out, HaltShows(reference.halts[i].first, i, 300, 1000), expected.size());
      ASSERT_FALSE(frame.isNull());
      // Exact equality is sound here: the sum is of whole, non-negative numbers, so the mean is
      // 0.0 only if no byte differs.
      EXPECT_EQ(Compare(frame, expected).mean, 0.0);
    }
  }
}

// By default a halt holds long enough to read what the panel gained there, and never less than 3 s.
TEST(QuelvoVideo, AHaltHoldsForItsReading) {
  TempFolder folder;
  const std::string long_line(100, 'a');
  const auto script = folder.Write(
      "lesson.tvk", ScriptOf({"Memo", "10", "short", "Pause", "MemoAdd", "10", long_line, "Pause"}));
  const auto out = folder.path() / "lesson.webm";
  const ToolRun run = Video("", script, out);
  ASSERT_EQ(run.status, 0) << run.output;
  const QJsonObject probe = Probe(out);
  // The start and each step 500 ms, each halt its hold: "short" 3 s, the hundred letters 100 x 60 ms.
  EXPECT_NEAR(probe["format"].toObject()["duration"].toString().toDouble(),
              (500 + 500 + 3000 + 500 + 6000) / 1000.0, 0.0015);
  const QJsonArray chapters = probe["chapters"].toArray();
  ASSERT_EQ(chapters.size(), 3);
  EXPECT_EQ(chapters[1].toObject()["tags"].toObject()["title"].toString(), "short");
  // The second halt begins after 500 + 500 + 3000 + 500 ms.
  EXPECT_EQ(chapters[2].toObject()["start_time"].toString().toDouble(), 4.5);
}

TEST(QuelvoVideo, RefusalsLeaveNoFile) {
  TempFolder folder;
  const auto script = folder.Write("lesson.tvk", ScriptOf({"Memo", "10", "one", "Pause"}));
  // Its name ends like a script's, so the refusal has to come from its being a folder.
  std::filesystem::create_directories(folder.path() / "a-folder.tvk");
  struct Case {
    const char* what;
    std::string options;
    std::filesystem::path script;
    const char* out;
    const char* said;
  };
  const Case cases[] = {
      {"an ending that names no container", "", script, "lesson.avi", ".webm (VP9) or .mp4 (H.264)"},
      {"a folder for a script", "", folder.path() / "a-folder.tvk", "lesson.webm", "is a folder"},
      {"no such script", "", folder.path() / "missing.tvk", "lesson.webm", "File not found"},
      {"a scale too large", "--scale=5", script, "lesson.webm", "--scale takes a whole number from 1 to 4"},
      {"an interval that is not a number", "--interval=fast", script, "lesson.webm", "not 'fast'"},
      {"a hold without its number: the script taken for it", "--hold", script, "lesson.webm",
       "missing operand"},
      {"a folder that is not there", "", script, "no/such/lesson.webm", "cannot write"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ToolRun run = Video(c.options, c.script, folder.path() / c.out);
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
  }
  // Looked at once after all the cases, so a partial video or a created "no" folder left by any of
  // them shows up here.
  EXPECT_EQ(FilesIn(folder.path()), (std::set<std::string>{"a-folder.tvk", "lesson.tvk"}));

  // An older video is replaced whole, and nothing is left beside it.
  const auto out = folder.Write("lesson.webm", "an older video");
  // The old content is plain text, so finding a vp9 stream afterwards shows that it was replaced.
  ASSERT_EQ(Video("--interval=250 --hold=250", script, out).status, 0);
  EXPECT_EQ(VideoStream(Probe(out))["codec_name"].toString(), "vp9");
  EXPECT_EQ(FilesIn(folder.path()), (std::set<std::string>{"a-folder.tvk", "lesson.tvk", "lesson.webm"}));
}

}  // namespace
}  // namespace quelvo
