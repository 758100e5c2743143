// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/VideoWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace quelvo {
namespace {

// Milliseconds: every interval and hold is a whole number of them, so the video lasts exactly their sum.
constexpr AVRational kMilliseconds{1, 1000};
// Counted in QString's UTF-16 units, without the ellipsis that a cut title gets.
constexpr qsizetype kChapterTitleLength = 60;

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// The lines of `now` that `before` did not have: what the panel gained.
size_t Kept(const std::vector<RecordedLine>& before, const std::vector<RecordedLine>& now) {
  // The result is the length of the common beginning, so it is also the index of the first gained
  // line. A, B, C against A, B, D, E gives 2. Text and box must both match, so a line that moved
  // counts as gained.
  size_t kept = 0;
  while (kept < before.size() && kept < now.size() && before[kept] == now[kept]) ++kept;
  return kept;
}

// avformat_free_context does not close the output, so pb is closed first. avio_closep also sets pb
// to null, which keeps this destructor from closing it again after WriteVideo has done so.
struct FormatContext {
  AVFormatContext* context = nullptr;
  ~FormatContext() {
    if (context == nullptr) return;
    if (context->pb != nullptr) avio_closep(&context->pb);
    avformat_free_context(context);
  }
};
struct CodecContext {
  AVCodecContext* context = nullptr;
  ~CodecContext() { avcodec_free_context(&context); }
};
// The allocation can fail and leave null; WriteVideo checks for that before it uses the frame or
// the packet.
struct Frame {
  AVFrame* frame = av_frame_alloc();
  ~Frame() { av_frame_free(&frame); }
};
struct Packet {
  AVPacket* packet = av_packet_alloc();
  ~Packet() { av_packet_free(&packet); }
};
struct Scaler {
  SwsContext* context = nullptr;
  ~Scaler() { sws_freeContext(context); }
};

// The window at each step, rebuilt from the first one and what each step changed.
class Frames {
 public:
  // Keeps a reference, so the recording must outlive this object.
  explicit Frames(const LessonRecording& recording)
      : recording_(recording), window_(recording.first.convertToFormat(QImage::Format_RGB32)) {}
  const QImage& Window() const { return window_; }
  // Patches hold just what changed, so the steps must be applied one by one from 0; a skipped step
  // would leave old pixels in the later windows.
  void Step(size_t index) {
    QPainter painter(&window_);
    for (const Patch& patch : recording_.steps[index].patches)
      painter.drawImage(patch.rect.topLeft(), patch.pixels);
  }

 private:
  const LessonRecording& recording_;
  QImage window_;
};

}  // namespace

// Gives one frame more than there are steps. With an interval of 500 and three steps, the last a
// halt that gained 10 characters, the frames start at 0, 500, 1000 and 1500; the halt holds for
// 3000, and the total is 4500.
VideoTimeline PlanVideo(const LessonRecording& recording, const VideoOptions& options) {
  VideoTimeline timeline;
  int64_t now = 0;
  const auto show = [&](int64_t duration) {
    timeline.start_ms.push_back(now);
    timeline.duration_ms.push_back(duration);
    now += duration;
  };
  // The start is a chapter too: some containers have their first chapter begin with the video anyway.
  timeline.chapters.push_back({0, 0, QStringLiteral("Начало")});
  show(options.interval_ms);
  // `lines` follows the panel step by step while `at_last_halt` stays put between halts, so text
  // gained over several running steps is counted together at the next halt.
  std::vector<RecordedLine> lines = recording.first_panel, at_last_halt = recording.first_panel;
  int halts = 0;
  for (const RecordedStep& step : recording.steps) {
    if (step.panel) lines = *step.panel;
    if (!step.halted) {
      show(options.interval_ms);
      continue;
    }
    const size_t kept = Kept(at_last_halt, lines);
    int64_t characters = 0;
    QString gained;
    for (size_t i = kept; i < lines.size(); ++i) {
      // Blank lines and outer spaces count towards the reading time, though they are left out of
      // the title.
      characters += lines[i].text.size();
      if (!lines[i].text.trimmed().isEmpty()) gained += lines[i].text.trimmed() + QLatin1Char(' ');
    }
    // The chapter is named by the start of what the panel gained, cut at a word.
    QString title = gained.trimmed();
    if (title.size() > kChapterTitleLength) {
      // The search runs backwards from index 60 itself, so a space just after 60 characters still
      // allows a title of full length. With no space up to there the text is cut at 60, even
      // inside a word.
      const qsizetype space = title.lastIndexOf(QLatin1Char(' '), kChapterTitleLength);
      title = title.left(space > 0 ? space : kChapterTitleLength) + QStringLiteral("…");
    }
    at_last_halt = lines;
    ++halts;
    // The number counts the halts so far, titled ones included: if only the third halt gained no
    // text, it is still named with 3.
    if (title.isEmpty()) title = QStringLiteral("Остановка %1").arg(halts);
    // The minimum applies up to 50 characters (50 x 60 = 3000); 100 characters hold for 6000. A
    // hold given in the options is taken as it is, even below the minimum.
    const int64_t hold = options.hold_ms
                             ? *options.hold_ms
                             : std::max<int64_t>(kMinimumHoldMs, characters * kReadingMsPerCharacter);
    timeline.chapters.push_back({now, now + hold, title});
    show(hold);
  }
  // A chapter lasts until the next one, the last until the end.
  for (size_t i = 0; i < timeline.chapters.size(); ++i) {
    // This replaces the end set at the halt, so that the steps played after a hold belong to its
    // chapter: a halt held from 1500 to 4500, with the next one at 6000, ends at 6000.
    timeline.chapters[i].end_ms = i + 1 < timeline.chapters.size() ? timeline.chapters[i + 1].start_ms : now;
  }
  timeline.total_ms = now;
  return timeline;
}

// The ending is compared in lower case, so ".MP4" works too. `lossless` changes the encoder for
// .mp4 alone; VP9 has one encoder for both, and WriteVideo sets its lossless option.
std::optional<VideoFormat> VideoFormatFor(const std::filesystem::path& out, bool lossless, std::string& why) {
  std::string ending = out.extension().string();
  std::transform(ending.begin(), ending.end(), ending.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  VideoFormat format;
  if (ending == ".webm") {
    format = {"webm", "libvpx-vp9"};
  } else if (ending == ".mp4") {
    // Lossless H.264 in RGB: exact, but few players play it.
    format = {"mp4", lossless ? "libx264rgb" : "libx264"};
  } else {
    why = "the video's name must end in .webm (VP9) or .mp4 (H.264)";
    return std::nullopt;
  }
  if (avcodec_find_encoder_by_name(format.encoder.c_str()) == nullptr) {
    why = "the FFmpeg libraries here have no " + format.encoder + " encoder for " + ending + "; try " +
          (ending == ".mp4" ? ".webm" : ".mp4");
    return std::nullopt;
  }
  return format;
}

// The timeline must come from this same recording, since frame i is drawn by applying step i - 1.
// The order is fixed by libavformat and libavcodec: open the encoder, write the header, send the
// frames, flush, write the trailer, and only then close and rename.
std::string WriteVideo(const LessonRecording& recording, const VideoTimeline& timeline,
                       const VideoOptions& options, const VideoFormat& format,
                       const std::filesystem::path& out, const std::function<void(size_t frame)>& progress) {
  // The encoders' notes (their versions, their settings) are no concern of an author; failures are returned.
  av_log_set_level(AV_LOG_ERROR);
  const std::filesystem::path folder = out.has_parent_path() ? out.parent_path() : ".";
  std::string temporary = (folder / ("." + out.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return std::strerror(errno);
  // umask can be read only by setting it, so it is set to 0 and put back. A mask of 022 gives the
  // file mode 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  ::close(fd);
  // Deletes the temporary file on each early return. It is declared before the muxer and so
  // destroyed after it, when the output has been closed.
  struct Remove {
    std::string path;
    bool keep = false;
    ~Remove() {
      if (!keep) ::unlink(path.c_str());
    }
  } remove{temporary};

  FormatContext muxer;
  // The container is given by name because the temporary file's name ends in random characters,
  // which tell libavformat nothing.
  int code =
      avformat_alloc_output_context2(&muxer.context, nullptr, format.container.c_str(), temporary.c_str());
  if (code < 0) return AvError(code);
  const AVCodec* codec = avcodec_find_encoder_by_name(format.encoder.c_str());
  if (codec == nullptr) return "no " + format.encoder + " encoder";
  AVStream* stream = avformat_new_stream(muxer.context, nullptr);
  CodecContext encoder{avcodec_alloc_context3(codec)};
  if (stream == nullptr || encoder.context == nullptr) return "out of memory";

  const int width = recording.first.width() * options.scale,
            height = recording.first.height() * options.scale;
  AVCodecContext& c = *encoder.context;
  c.width = width;
  c.height = height;
  c.time_base = kMilliseconds;
  c.max_b_frames = 0;  // a frame's packet comes out in order, with its own duration
  // At most 50 frames lie between key frames; chapter starts add their own.
  c.gop_size = 50;
  if (format.encoder == "libvpx-vp9") {
    // Lossless needs an RGB format: 4:2:0 keeps one colour sample for four pixels.
    c.pix_fmt = options.lossless ? AV_PIX_FMT_GBRP : AV_PIX_FMT_YUV420P;
    if (options.lossless) {
      av_opt_set_int(c.priv_data, "lossless", 1, 0);
    } else {
      av_opt_set_int(c.priv_data, "crf", 24, 0);
    }
    av_opt_set(c.priv_data, "deadline", "good", 0);
    av_opt_set_int(c.priv_data, "cpu-used", 4, 0);
    av_opt_set_int(c.priv_data, "row-mt", 1, 0);
    // With no target bit rate, crf alone sets VP9's quality.
    c.bit_rate = 0;
    c.thread_count = 4;
  } else {
    c.pix_fmt = options.lossless ? AV_PIX_FMT_BGR0 : AV_PIX_FMT_YUV420P;
    av_opt_set(c.priv_data, "preset", "medium", 0);
    av_opt_set(c.priv_data, "tune", "stillimage", 0);
    av_opt_set_int(c.priv_data, "crf", options.lossless ? 0 : 20, 0);
    if (options.lossless) av_opt_set_int(c.priv_data, "qp", 0, 0);
  }
  if (options.lossless) {
    c.colorspace = AVCOL_SPC_RGB;
  } else {
    // swscale converts with BT.601's matrix into the limited range: say so, so players convert back alike.
    c.colorspace = AVCOL_SPC_SMPTE170M;
    c.color_range = AVCOL_RANGE_MPEG;
  }
  c.color_primaries = AVCOL_PRI_BT709;
  c.color_trc = AVCOL_TRC_IEC61966_2_1;
  // Such containers keep the codec's setup data in their header instead of in the packets. The
  // encoder has to know this before it is opened.
  if (muxer.context->oformat->flags & AVFMT_GLOBALHEADER) c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if ((code = avcodec_open2(&c, codec, nullptr)) < 0) return "cannot open the encoder: " + AvError(code);
  // Copied after opening, because that is when the encoder fills in its setup data.
  if ((code = avcodec_parameters_from_context(stream->codecpar, &c)) < 0) return AvError(code);
  stream->time_base = kMilliseconds;

  // Chapters are added before the header is written, as a muxer may write them there. They are
  // allocated with libavutil's functions because avformat_free_context frees them with the muxer.
  for (size_t i = 0; i < timeline.chapters.size(); ++i) {
    auto* chapter = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
    if (chapter == nullptr ||
        av_dynarray_add_nofree(&muxer.context->chapters, reinterpret_cast<int*>(&muxer.context->nb_chapters),
                               chapter) < 0) {
      // The chapter did not get into the muxer's array, so it must be freed here; av_free accepts
      // null.
      av_free(chapter);
      return "out of memory";
    }
    chapter->id = static_cast<int64_t>(i + 1);
    chapter->time_base = kMilliseconds;
    chapter->start = timeline.chapters[i].start_ms;
    chapter->end = timeline.chapters[i].end_ms;
    av_dict_set(&chapter->metadata, "title", timeline.chapters[i].title.toUtf8().constData(), 0);
  }
  av_dict_set(&muxer.context->metadata, "title", recording.application.toUtf8().constData(), 0);

  if ((code = avio_open(&muxer.context->pb, temporary.c_str(), AVIO_FLAG_WRITE)) < 0) return AvError(code);
  if ((code = avformat_write_header(muxer.context, nullptr)) < 0) return AvError(code);

  Frame frame;
  Packet packet;
  Scaler scaler;
  if (frame.frame == nullptr || packet.packet == nullptr) return "out of memory";
  frame.frame->format = c.pix_fmt;
  frame.frame->width = width;
  frame.frame->height = height;
  frame.frame->color_range = c.color_range;
  frame.frame->colorspace = c.colorspace;
  if ((code = av_frame_get_buffer(frame.frame, 0)) < 0) return AvError(code);
  // Both sizes are equal, so this converts only the pixel format; enlarging is done before by Qt.
  // RGB32 pixels lie in memory as B, G, R and a fourth byte on little-endian machines, which is
  // the BGRA order named here.
  scaler.context =
      sws_getContext(width, height, AV_PIX_FMT_BGRA, width, height, c.pix_fmt,
                     SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
  if (scaler.context == nullptr) return "cannot convert the frames";

  // Packets keep their frame's time: the duration is looked up by it (the last one's says when the video
  // ends).
  std::map<int64_t, int64_t> duration_at;
  const auto drain = [&]() -> std::string {
    for (;;) {
      const int got = avcodec_receive_packet(&c, packet.packet);
      // EAGAIN means the encoder wants another frame first, EOF that the flush is finished.
      // Neither is an error.
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return {};
      if (got < 0) return AvError(got);
      // Looked up before the rescaling below, while pts is still in the milliseconds that serve as
      // keys. The encoder may hold frames back, so this packet need not belong to the frame just
      // sent.
      if (const auto found = duration_at.find(packet.packet->pts); found != duration_at.end())
        packet.packet->duration = found->second;
      // avformat_write_header may have chosen another time base for the stream than the one asked
      // for.
      av_packet_rescale_ts(packet.packet, c.time_base, stream->time_base);
      packet.packet->stream_index = stream->index;
      // This call takes over the packet's data and leaves the packet blank, ready for the next
      // round.
      if (const int wrote = av_interleaved_write_frame(muxer.context, packet.packet); wrote < 0)
        return AvError(wrote);
    }
  };

  Frames frames(recording);
  std::vector<int64_t> chapter_starts;
  // PlanVideo adds chapters in time order, so the list is sorted as the binary search below
  // requires.
  for (const VideoTimeline::Chapter& chapter : timeline.chapters) chapter_starts.push_back(chapter.start_ms);
  for (size_t index = 0; index < timeline.start_ms.size(); ++index) {
    // Frame 0 is the window before any step.
    if (index > 0) frames.Step(index - 1);
    // The fast transformation takes the nearest pixel, so each one becomes a sharp square block.
    const QImage window = options.scale == 1 ? frames.Window()
                                             : frames.Window().scaled(width, height, Qt::IgnoreAspectRatio,
                                                                      Qt::FastTransformation);
    // The encoder may still hold a reference to the last picture's buffer. This makes a fresh one
    // in that case, so that the conversion does not overwrite a frame waiting to be encoded.
    if ((code = av_frame_make_writable(frame.frame)) < 0) return AvError(code);
    const uint8_t* source[] = {window.constBits()};
    const int source_stride[] = {static_cast<int>(window.bytesPerLine())};
    sws_scale(scaler.context, source, source_stride, 0, height, frame.frame->data, frame.frame->linesize);
    frame.frame->pts = timeline.start_ms[index];
    frame.frame->pkt_duration = timeline.duration_ms[index];
    // A chapter starts on a key frame, so a player that jumps there shows it at once.
    frame.frame->pict_type =
        std::binary_search(chapter_starts.begin(), chapter_starts.end(), frame.frame->pts)
            ? AV_PICTURE_TYPE_I
            : AV_PICTURE_TYPE_NONE;
    // Entered before the frame is sent, since its packet may come out in the very next drain.
    duration_at[frame.frame->pts] = timeline.duration_ms[index];
    if ((code = avcodec_send_frame(&c, frame.frame)) < 0) return AvError(code);
    if (std::string problem = drain(); !problem.empty()) return problem;
    if (progress) progress(index);
  }
  // A null frame tells the encoder that no more will come, and the drain then collects the packets
  // it still held.
  if ((code = avcodec_send_frame(&c, nullptr)) < 0) return AvError(code);
  if (std::string problem = drain(); !problem.empty()) return problem;
  if ((code = av_write_trailer(muxer.context)) < 0) return AvError(code);
  // Closed here and not left to the destructor, so that an error in writing the last buffered
  // bytes is returned.
  if ((code = avio_closep(&muxer.context->pb)) < 0) return AvError(code);
  // On the disk before it takes the old video's name.
  if (const int written = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC); written >= 0) {
    const bool synced = ::fsync(written) == 0;
    ::close(written);
    if (!synced) return std::strerror(errno);
  }
  if (::rename(temporary.c_str(), out.c_str()) != 0) return std::strerror(errno);
  // Set only once the rename has succeeded; until then a return still deletes the temporary file.
  remove.keep = true;
  return {};
}

}  // namespace quelvo
