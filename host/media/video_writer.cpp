// The video file: FFV1 pictures and FLAC sound in Matroska, written with libavformat and
// libavcodec as their installed headers document them. The libraries are opened when a video is
// first written, not linked: with the hundred and more libraries they load, every start of the
// program took some 20 ms longer.
#include "host/media/video_writer.h"

#include <dlfcn.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
}

#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "host/media/wav_writer.h"

namespace {

// Gathers pictures with their session times and at the end writes them, with the rendered tones,
// as one video. AddFrame only stores; Finish loads the libraries, opens both encoders, writes the
// header, feeds pictures and sound by time through Encode, drains the encoders and ends the file.
// Library functions are called through the pointer `av`, which has to be set before an Output
// exists. Output owns the library objects, so an early return from Finish releases them.
constexpr AVRational kTickBase = {1, 100};  // a picture's time: the handheld's 10 ms ticks

// The functions used, each of the type its header declares, found in the libraries of the major
// versions the program was built against.
struct Av {
// The one list of functions, expanded twice: here into the pointers and in LoadAv into their
// lookups. The first argument must be the name of a handle variable in LoadAv, which is also the
// library named in the error.
#define LEAPWICK_AV_FUNCTIONS(X)              \
  X(avutil, av_strerror)                      \
  X(avutil, av_channel_layout_default)        \
  X(avutil, av_frame_alloc)                   \
  X(avutil, av_frame_free)                    \
  X(avutil, av_frame_unref)                   \
  X(avutil, av_frame_get_buffer)              \
  X(avcodec, avcodec_find_encoder)            \
  X(avcodec, avcodec_alloc_context3)          \
  X(avcodec, avcodec_open2)                   \
  X(avcodec, avcodec_free_context)            \
  X(avcodec, avcodec_parameters_from_context) \
  X(avcodec, avcodec_send_frame)              \
  X(avcodec, avcodec_receive_packet)          \
  X(avcodec, av_packet_alloc)                 \
  X(avcodec, av_packet_free)                  \
  X(avcodec, av_packet_rescale_ts)            \
  X(avformat, avformat_alloc_output_context2) \
  X(avformat, avformat_new_stream)            \
  X(avformat, avformat_free_context)          \
  X(avformat, avformat_write_header)          \
  X(avformat, av_interleaved_write_frame)     \
  X(avformat, av_write_trailer)               \
  X(avformat, avio_open)                      \
  X(avformat, avio_closep)
// The `::` picks the header's function, since the member being declared has the same name.
#define LEAPWICK_AV_POINTER(library, name) decltype(&::name) name = nullptr;
  LEAPWICK_AV_FUNCTIONS(LEAPWICK_AV_POINTER)
#undef LEAPWICK_AV_POINTER
};

// The libraries, opened once; null with the reason when one is not there.
const Av* LoadAv(std::string* error) {
  // Kept between calls because the lookup below runs once: after a failure, later calls report
  // this same reason and do not try again.
  static std::string failure;
  static const Av* loaded = [] {
    // The major version is part of the file name because Finish reads and sets fields of the
    // libraries' structs directly, and their layout may differ between major versions.
    const std::string names[] = {"libavutil.so." + std::to_string(LIBAVUTIL_VERSION_MAJOR),
                                 "libavcodec.so." + std::to_string(LIBAVCODEC_VERSION_MAJOR),
                                 "libavformat.so." + std::to_string(LIBAVFORMAT_VERSION_MAJOR)};
    void* handles[3] = {};
    for (int i = 0; i < 3; ++i) {
      // RTLD_NOW makes unresolved symbols fail here and not in the middle of a video; RTLD_LOCAL
      // keeps the library's names out of the program's global lookup. The handles are not closed
      // on success, as the pointers found below need the libraries loaded.
      handles[i] = ::dlopen(names[i].c_str(), RTLD_NOW | RTLD_LOCAL);
      if (handles[i] == nullptr) {
        failure = "FFmpeg's " + names[i] + " is not installed (Debian: libavformat" +
                  std::to_string(LIBAVFORMAT_VERSION_MAJOR) + ")";
        return static_cast<const Av*>(nullptr);
      }
    }
    static Av av;
    void* avutil = handles[0];
    void* avcodec = handles[1];
    void* avformat = handles[2];
// Each use expands to code in the lambda's body, so its `return` ends the whole load at the first
// function not found.
#define LEAPWICK_AV_FIND(library, name)                                   \
  av.name = reinterpret_cast<decltype(av.name)>(::dlsym(library, #name)); \
  if (av.name == nullptr) {                                               \
    failure = std::string("FFmpeg's ") + #library + " has no " + #name;   \
    return static_cast<const Av*>(nullptr);                               \
  }
    LEAPWICK_AV_FUNCTIONS(LEAPWICK_AV_FIND)
#undef LEAPWICK_AV_FIND
    return static_cast<const Av*>(&av);
  }();
  if (loaded == nullptr) *error = failure;
  return loaded;
}

// Finish returns before creating an Output when this is null, because Output's destructor calls
// through it unchecked.
const Av* av = nullptr;  // once a video is written

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av->av_strerror(code, text, sizeof text);
  return text;
}

// Holds what Finish has made so far; members not reached yet stay null, which the free functions
// accept. The streams belong to `format` and go with it. The file is closed separately, as freeing
// the format context does not close it; `avio_closep` nulls `pb`, so a file already closed is not
// closed twice.
struct Output {
  AVFormatContext* format = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  AVStream* videoStream = nullptr;
  AVStream* audioStream = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  ~Output() {
    av->av_packet_free(&packet);
    av->av_frame_free(&frame);
    av->avcodec_free_context(&video);
    av->avcodec_free_context(&audio);
    if (format != nullptr) {
      if (format->pb != nullptr) av->avio_closep(&format->pb);
      av->avformat_free_context(format);
    }
  }
};

// Sends `frame` (null: the end) to the encoder and writes every packet it gives back.
int Encode(Output& out, AVCodecContext* codec, AVStream* stream, const AVFrame* frame,
           int64_t duration) {
  int status = av->avcodec_send_frame(codec, frame);
  if (status < 0) return status;
  while ((status = av->avcodec_receive_packet(codec, out.packet)) >= 0) {
    // FFV1 is intra-only: each packet is the picture just sent, shown until the next.
    if (codec == out.video && frame != nullptr) out.packet->duration = duration;
    // The muxer may choose its own stream time base when the header is written: picture time 7 in
    // hundredths becomes 70 in a stream counting milliseconds.
    av->av_packet_rescale_ts(out.packet, codec->time_base, stream->time_base);
    out.packet->stream_index = stream->index;
    // This call takes over the packet's data and leaves the packet blank, ready for the next
    // round.
    status = av->av_interleaved_write_frame(out.format, out.packet);
    if (status < 0) return status;
  }
  // EAGAIN means the encoder wants another frame, EOF that it is drained: both are normal ends of
  // the loop.
  return status == AVERROR(EAGAIN) || status == AVERROR_EOF ? 0 : status;
}

}  // namespace

VideoWriter::VideoWriter(int32_t width, int32_t height, int32_t scale)
    : width_(width), height_(height), scale_(scale) {}

void VideoWriter::AddFrame(const device::DisplayImage& image, int64_t startMs) {
  // Pictures land on ticks; the last one of a tick is the one that tick shows.
  const int64_t ms = startMs / device::kTickMs * device::kTickMs;
  // With 10 ms ticks, pictures at 1003 and 1007 both land on 1000, and the second replaces the
  // first.
  if (!frames_.empty() && frames_.back().ms == ms) {
    frames_.back().image = image;
  } else if (frames_.empty() || frames_.back().image != image) {
    // A picture equal to the last is not stored; the last one simply lasts until the next entry,
    // as Finish works out durations from the gaps.
    frames_.push_back({ms, image});
  }
}

bool VideoWriter::Finish(const std::string& path, const std::vector<device::Tone>& tones,
                         int64_t endMs, int32_t volume, std::string* error) {
  // An unfinished tick at the end is dropped, 1237 becoming 1230, so durations are whole ticks. An
  // end within the first tick becomes 0 and is refused below.
  endMs = endMs / device::kTickMs * device::kTickMs;
  std::string why;
  if ((av = LoadAv(&why)) == nullptr) {
    *error = path + ": " + why;
    return false;
  }
  Output out;
  // A negative `code` is a library error, whose text is added; 0 stands for failures that have
  // none.
  auto fail = [&](const std::string& what, int code) {
    *error = path + ": " + what + (code < 0 ? ": " + AvError(code) : std::string());
    return false;
  };
  if (width_ <= 0 || height_ <= 0 || endMs <= 0) return fail("no picture to write", 0);
  const int32_t width = width_ * scale_;
  const int32_t height = height_ * scale_;
  int status = av->avformat_alloc_output_context2(&out.format, nullptr, "matroska", nullptr);
  if (status < 0) return fail("no Matroska muxer", status);
  const AVCodec* ffv1 = av->avcodec_find_encoder(AV_CODEC_ID_FFV1);
  const AVCodec* flac = av->avcodec_find_encoder(AV_CODEC_ID_FLAC);
  if (ffv1 == nullptr || flac == nullptr) return fail("no FFV1 or FLAC encoder in FFmpeg", 0);

  out.video = av->avcodec_alloc_context3(ffv1);
  out.video->width = width;
  out.video->height = height;
  out.video->pix_fmt = AV_PIX_FMT_GRAY8;
  out.video->time_base = kTickBase;
  out.video->framerate = {100, 1};
  // For containers that keep the codec's setup in the file header. It has to be set before the
  // encoder is opened, and the parameters copied to the stream after, when that setup exists.
  if (out.format->oformat->flags & AVFMT_GLOBALHEADER)
    out.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if ((status = av->avcodec_open2(out.video, ffv1, nullptr)) < 0)
    return fail("cannot open the FFV1 encoder", status);
  out.videoStream = av->avformat_new_stream(out.format, nullptr);
  av->avcodec_parameters_from_context(out.videoStream->codecpar, out.video);
  out.videoStream->time_base = kTickBase;

  out.audio = av->avcodec_alloc_context3(flac);
  out.audio->sample_fmt = AV_SAMPLE_FMT_S16;
  out.audio->sample_rate = kToneSampleRate;
  av->av_channel_layout_default(&out.audio->ch_layout, 1);
  // One unit is one sample, so a sound frame's timestamp is the index of its first sample.
  out.audio->time_base = {1, kToneSampleRate};
  if (out.format->oformat->flags & AVFMT_GLOBALHEADER)
    out.audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if ((status = av->avcodec_open2(out.audio, flac, nullptr)) < 0)
    return fail("cannot open the FLAC encoder", status);
  out.audioStream = av->avformat_new_stream(out.format, nullptr);
  av->avcodec_parameters_from_context(out.audioStream->codecpar, out.audio);
  out.audioStream->time_base = out.audio->time_base;

  // Written beside the file and renamed over it once whole.
  const std::string temporary = path + ".part";
  if ((status = av->avio_open(&out.format->pb, temporary.c_str(), AVIO_FLAG_WRITE)) < 0)
    return fail("cannot write", status);
  // For failures once the temporary file is open: it is closed and removed before the error is
  // reported, and a file already at `path` is left as it was.
  auto abandon = [&](const std::string& what, int code) {
    av->avio_closep(&out.format->pb);
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    return fail(what, code);
  };
  if ((status = av->avformat_write_header(out.format, nullptr)) < 0)
    return abandon("cannot write the header", status);

  // The sound as the --wav file holds it, cut at the run's end: 441 samples a tick exactly.
  std::vector<int16_t> samples = RenderTones(tones, endMs, kToneSampleRate, volume);
  const int64_t sampleCount = endMs * kToneSampleRate / 1000;
  // Cuts sound that runs past the end and fills a shorter rendering with silence.
  samples.resize(size_t(sampleCount), 0);
  // A `frame_size` of 0 means the encoder sets no size, so any block will do.
  const int frameSize = out.audio->frame_size > 0 ? out.audio->frame_size : 4096;

  out.frame = av->av_frame_alloc();
  out.packet = av->av_packet_alloc();
  size_t picture = 0;
  int64_t sample = 0;
  // Both streams in time order, so the file interleaves them as a player reads it.
  while (picture < frames_.size() || sample < sampleCount) {
    // Compares the picture's start, in samples, with the next sample to send. With blocks of 4096,
    // a picture at 100 ms (sample 4410) waits at sample 4096 and goes at 8192. Once one stream
    // runs out, the other goes on alone.
    const bool pictureFirst =
        picture < frames_.size() &&
        (sample >= sampleCount || frames_[picture].ms * kToneSampleRate / 1000 <= sample);
    // Drops the last buffer and resets the fields, as `av_frame_get_buffer` expects a frame
    // without one; the encoder may still hold its own reference.
    av->av_frame_unref(out.frame);
    if (pictureFirst) {
      const Frame& f = frames_[picture];
      const int64_t next = picture + 1 < frames_.size() ? frames_[picture + 1].ms : endMs;
      ++picture;
      // A picture at or after the end is left out; `picture` has already moved on, so the loop
      // still ends.
      if (f.ms >= endMs) continue;
      out.frame->format = AV_PIX_FMT_GRAY8;
      out.frame->width = width;
      out.frame->height = height;
      if ((status = av->av_frame_get_buffer(out.frame, 0)) < 0)
        return abandon("no memory for a picture", status);
      for (int32_t y = 0; y < height; ++y) {
        // Rows may be padded for alignment, so they are stepped by `linesize` and not by the
        // width.
        uint8_t* row = out.frame->data[0] + ptrdiff_t(y) * out.frame->linesize[0];
        // Each pixel becomes a square of `scale_` by `scale_`: at scale 3, columns 0 to 2 come
        // from pixel 0 and 3 to 5 from pixel 1.
        for (int32_t x = 0; x < width; ++x)
          row[x] = f.image.Pixel(x / scale_, y / scale_) ? 0 : 255;
      }
      out.frame->pts = f.ms / device::kTickMs;
      // A picture at 70 whose successor starts at 120 lasts 3 ticks when the end is 100.
      status = Encode(out, out.video, out.videoStream, out.frame,
                      (std::min(next, endMs) - f.ms) / device::kTickMs);
      if (status < 0) return abandon("cannot encode a picture", status);
    } else {
      // Full blocks except the last, which may be shorter.
      const int count = int(std::min<int64_t>(frameSize, sampleCount - sample));
      out.frame->format = AV_SAMPLE_FMT_S16;
      out.frame->sample_rate = kToneSampleRate;
      out.frame->nb_samples = count;
      av->av_channel_layout_default(&out.frame->ch_layout, 1);
      if ((status = av->av_frame_get_buffer(out.frame, 0)) < 0)
        return abandon("no memory for the sound", status);
      std::copy(samples.begin() + sample, samples.begin() + sample + count,
                reinterpret_cast<int16_t*>(out.frame->data[0]));
      out.frame->pts = sample;
      sample += count;
      if ((status = Encode(out, out.audio, out.audioStream, out.frame, 0)) < 0)
        return abandon("cannot encode the sound", status);
    }
  }
  // A null frame makes each encoder give up what it still holds; this has to come before the
  // trailer, and no frame can follow it.
  if ((status = Encode(out, out.video, out.videoStream, nullptr, 0)) < 0 ||
      (status = Encode(out, out.audio, out.audioStream, nullptr, 0)) < 0)
    return abandon("cannot end the streams", status);
  if ((status = av->av_write_trailer(out.format)) < 0)
    return abandon("cannot end the file", status);
  // Closing writes out what is still buffered, so a write error can first show here; it is checked
  // before the rename.
  if ((status = av->avio_closep(&out.format->pb)) < 0) return abandon("cannot write", status);
  std::error_code code;
  std::filesystem::rename(temporary, path, code);
  if (code) {
    std::filesystem::remove(temporary, code);
    return fail("cannot write: " + code.message(), 0);
  }
  return true;
}
