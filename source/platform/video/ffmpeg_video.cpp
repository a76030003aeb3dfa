#include "platform/video/ffmpeg_video.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/video/install_video.h"

namespace kvr::platform {

namespace {

double monotonic_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The one file a clip may read. FFmpeg opens every file through its
// context's io_open: the clip's own, and any other that a container names
// (a playlist's segments, a reference movie's media), which could be any
// file on the disk; those are refused.
struct OwnFile {
    std::string path;
    int (*open)(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) = nullptr;
};

int open_own_file(AVFormatContext* context, AVIOContext** pb, const char* url, int flags,
                  AVDictionary** options) {
    const auto* own = static_cast<const OwnFile*>(context->opaque);
    if (own == nullptr || url == nullptr || own->path != url) return AVERROR(EPERM);
    return own->open(context, pb, url, flags, options);
}

struct FormatCloser {
    void operator()(AVFormatContext* context) const {
        std::unique_ptr<OwnFile> own(static_cast<OwnFile*>(context->opaque));
        avformat_close_input(&context);
    }
};
struct CodecFreer {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameFreer {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFreer {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct ResamplerFreer {
    void operator()(SwrContext* context) const { swr_free(&context); }
};

using FormatPtr = std::unique_ptr<AVFormatContext, FormatCloser>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFreer>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;
using ResamplerPtr = std::unique_ptr<SwrContext, ResamplerFreer>;

// Sound nobody takes is dropped from its start past this many seconds.
constexpr std::size_t kept_sound_seconds = 4;

PacketPtr new_packet() { return PacketPtr(av_packet_alloc()); }

std::string ffmpeg_error(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Why the file does not open: the system's reason where it is the system's
// (a good file is not damaged because the process ran out of descriptors).
std::string open_refusal(int code) {
    switch (code) {
        case AVERROR(ENOENT):
            return "no such file";
        case AVERROR(EMFILE):
            return "the process has too many files open (its limit of open files, ulimit -n, is reached)";
        case AVERROR(ENFILE):
            return "the system has too many files open";
        case AVERROR(ENOMEM):
            return "out of memory";
        case AVERROR(EACCES):
            return "no permission to read it";
        default:
            return "FFmpeg reads no container in it: " + ffmpeg_error(code);
    }
}

// The file opened and its streams found; null when it cannot be read, with
// the reason in `refusal`.
FormatPtr open_format(const std::string& path, std::string& refusal) {
    AVFormatContext* raw = avformat_alloc_context();
    if (raw == nullptr) return nullptr;
    auto own = std::make_unique<OwnFile>();
    own->path = path;
    own->open = raw->io_open;
    raw->opaque = own.get();
    raw->io_open = open_own_file;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    // On failure FFmpeg frees the context, not what opaque points at.
    const int opened = avformat_open_input(&raw, path.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) {
        refusal = open_refusal(opened);
        return nullptr;
    }
    FormatPtr format(raw);
    own.release();
    if (const int found = avformat_find_stream_info(format.get(), nullptr); found < 0) {
        refusal = "FFmpeg finds no streams in it: " + ffmpeg_error(found);
        return nullptr;
    }
    return format;
}

class FfmpegClip final : public VideoClip {
public:
    FfmpegClip(std::string path, FormatPtr format, CodecPtr codec, int stream,
               FfmpegVideoLibrary::Clock clock)
        : path_(std::move(path)),
          format_(std::move(format)),
          codec_(std::move(codec)),
          stream_(stream),
          clock_(std::move(clock)),
          width_(static_cast<std::uint32_t>(codec_->width)),
          height_(static_cast<std::uint32_t>(codec_->height)),
          picture_(av_frame_alloc()),
          decoded_(av_frame_alloc()),
          packet_(new_packet()) {}

    ~FfmpegClip() override { sws_freeContext(scaler_); }

    // Reads the stream's frame rate and frame count and the audio tracks;
    // false, with the reason in refusal, when the clip is unusable.
    bool prepare(const VideoOpenRequest& request, const std::string& codec_name, std::string& refusal) {
        if (!picture_ || !decoded_ || !packet_) {
            refusal = "out of memory";
            return false;
        }
        const AVStream* stream = format_->streams[stream_];
        AVRational rate = stream->avg_frame_rate;
        if (rate.num <= 0 || rate.den <= 0) rate = stream->r_frame_rate;
        if (rate.num <= 0 || rate.den <= 0) {
            refusal = "its " + codec_name + " stream has no frame rate";
            return false;
        }
        numerator_ = static_cast<std::uint32_t>(rate.num);
        divisor_ = static_cast<std::uint32_t>(rate.den);
        if ((request.flags & video_open_frame_rate) != 0 && request.rate_numerator > 0 &&
            request.rate_divisor > 0) {
            numerator_ = request.rate_numerator;
            divisor_ = request.rate_divisor;
        }
        for (unsigned i = 0; i < format_->nb_streams; ++i) {
            if (format_->streams[i]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
            if ((request.flags & video_open_sound_track) != 0 && tracks_ == request.sound_track)
                open_sound(static_cast<int>(i));
            ++tracks_;
        }

        // The packets of the picture stream give the frame count; with
        // preload they stay in memory and the file is not read again.
        preload_ = (request.flags & video_open_preload) != 0;
        std::uint32_t count = 0;
        while (av_read_frame(format_.get(), packet_.get()) >= 0) {
            if (packet_->stream_index == stream_ || packet_->stream_index == sound_stream_) {
                if (packet_->stream_index == stream_) ++count;
                if (preload_) {
                    PacketPtr kept = new_packet();
                    if (!kept) {
                        refusal = "out of memory";
                        return false;
                    }
                    av_packet_move_ref(kept.get(), packet_.get());
                    preloaded_.push_back(std::move(kept));
                }
            }
            av_packet_unref(packet_.get());
        }
        if (count == 0) {
            refusal = "its " + codec_name + " stream has no pictures";
            return false;
        }
        frame_count_ = count;
        // The file is opened a second time before the first closes.
        if (!rewind_file(&refusal)) return false;
        start_ = clock_();
        return true;
    }

    std::uint32_t width() const override { return width_; }
    std::uint32_t height() const override { return height_; }
    std::uint32_t frame_count() const override { return frame_count_; }
    std::uint32_t frame() const override { return frame_; }
    std::uint32_t rate_numerator() const override { return numerator_; }
    std::uint32_t rate_divisor() const override { return divisor_; }
    std::int32_t track_count() const override { return tracks_; }
    std::int32_t track_id(std::int32_t index) const override {
        return index >= 0 && index < tracks_ ? index : -1;
    }

    bool wait() override {
        if (paused_) return true;
        // Past the last picture nothing more falls due.
        if (frame_ == frame_count_ && decoded_count_ >= frame_) return true;
        // A microsecond's grace: times summed in floating point fall just short.
        return now() - start_ + 1e-6 < due(frame_);
    }

    void do_frame() override {
        while (decoded_count_ < frame_ && !exhausted_) {
            if (!decode_next()) exhausted_ = true;
        }
        // Sound stored after the last picture is heard with it.
        if (frame_ == frame_count_) finish_sound();
    }

    void next_frame() override {
        if (frame_ < frame_count_) ++frame_;
    }

    void go_to(std::uint32_t frame, std::uint32_t) override {
        frame_ = std::clamp<std::uint32_t>(frame, 1, frame_count_);
        exhausted_ = false;
        if (decoded_count_ >= frame_) {
            // A file that cannot be read again leaves the last picture.
            rewind_file();
            decoded_count_ = 0;
        }
        start_ = now() - due(frame_);
    }

    void pause(bool paused) override {
        if (paused == paused_) return;
        if (paused)
            paused_at_ = clock_();
        else
            start_ += clock_() - paused_at_;
        paused_ = paused;
    }

    void set_volume(std::int32_t track, std::int32_t volume) override {
        if (track >= 0 && track < tracks_) volume_ = volume;
    }

    std::uint32_t sound_rate() const override { return sound_codec_ ? sound_rate_ : 0; }
    std::int32_t sound_channels() const override { return sound_codec_ ? sound_channels_ : 0; }

    void take_sound(std::vector<std::int16_t>& samples) override {
        samples.insert(samples.end(), sound_.begin(), sound_.end());
        sound_.clear();
    }

    void copy_to_buffer(void* destination, std::int32_t pitch, std::uint32_t rows,
                        std::uint32_t type) override {
        if (!has_picture_ || destination == nullptr) return;
        const auto surface = static_cast<VideoSurface>(type & ~video_copy_all);
        if (surface != VideoSurface::b8g8r8x8 && surface != VideoSurface::r5g6b5 &&
            surface != VideoSurface::a1r5g5b5 && surface != VideoSurface::a4r4g4b4)
            return;
        const int height = static_cast<int>(std::min(rows, height_));
        if (height <= 0) return;
        const int width = static_cast<int>(width_);
        const int full = static_cast<int>(height_);
        auto* out = static_cast<std::uint8_t*>(destination);
        // The whole picture is converted to 32 bits (a scale into fewer rows
        // would squash it): straight into a destination that holds it all,
        // else into the spare picture first.
        const bool direct = surface == VideoSurface::b8g8r8x8 && height == full;
        std::uint8_t* bgra = out;
        int bgra_pitch = pitch;
        if (!direct) {
            spare_.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(full) * 4);
            bgra = spare_.data();
            bgra_pitch = width * 4;
        }
        scaler_ = sws_getCachedContext(scaler_, width, full, static_cast<AVPixelFormat>(picture_->format),
                                       width, full, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
        if (scaler_ == nullptr) return;
        std::uint8_t* planes[4] = {bgra, nullptr, nullptr, nullptr};
        const int pitches[4] = {bgra_pitch, 0, 0, 0};
        sws_scale(scaler_, picture_->data, picture_->linesize, 0, full, planes, pitches);
        if (direct) return;
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* in = bgra + static_cast<std::ptrdiff_t>(y) * bgra_pitch;
            std::uint8_t* line = out + static_cast<std::ptrdiff_t>(y) * pitch;
            if (surface == VideoSurface::b8g8r8x8) {
                std::memcpy(line, in, static_cast<std::size_t>(width) * 4);
                continue;
            }
            for (int x = 0; x < width; ++x, in += 4) {
                const unsigned b = in[0];
                const unsigned g = in[1];
                const unsigned r = in[2];
                unsigned value = 0;
                switch (surface) {
                    case VideoSurface::r5g6b5:
                        value = (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
                        break;
                    case VideoSurface::a1r5g5b5:
                        value = 0x8000u | (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
                        break;
                    default:
                        value = 0xF000u | (r >> 4) << 8 | (g >> 4) << 4 | b >> 4;
                        break;
                }
                const auto packed = static_cast<std::uint16_t>(value);
                std::memcpy(line + x * 2, &packed, 2);
            }
        }
    }

private:
    double now() const { return paused_ ? paused_at_ : clock_(); }
    double due(std::uint32_t frame) const {
        return static_cast<double>(frame - 1) * static_cast<double>(divisor_) /
               static_cast<double>(numerator_);
    }

    // Back to the file's first packet, by opening it afresh: a seek to the
    // start time is not that in every container (MPEG program and transport
    // streams land past their first key frame, with an H.264 stream's
    // parameters; raw streams do not seek at all). False, with nothing left
    // to read, when the file cannot be opened again as it was.
    // why: set to the reason when the file does not open again.
    bool rewind_file(std::string* why = nullptr) {
        avcodec_flush_buffers(codec_.get());
        if (sound_codec_) avcodec_flush_buffers(sound_codec_.get());
        draining_ = false;
        sound_finished_ = false;
        next_packet_ = 0;
        if (preload_) return true;
        std::string refusal;
        FormatPtr fresh = open_format(path_, refusal);
        if (!fresh || fresh->nb_streams != format_->nb_streams ||
            fresh->streams[stream_]->codecpar->codec_id != format_->streams[stream_]->codecpar->codec_id) {
            if (why != nullptr)
                *why = fresh ? "it changed while it was read"
                             : "it does not open again to be played: " + refusal;
            exhausted_ = true;
            return false;
        }
        av_packet_unref(packet_.get());
        format_ = std::move(fresh);
        return true;
    }

    // The file's next packet into packet_; false at the end.
    bool next_file_packet() {
        av_packet_unref(packet_.get());
        if (preload_) {
            if (next_packet_ >= preloaded_.size()) return false;
            return av_packet_ref(packet_.get(), preloaded_[next_packet_++].get()) >= 0;
        }
        return av_read_frame(format_.get(), packet_.get()) >= 0;
    }

    // The next packet of the picture stream, decoding the sound read on the
    // way; false at the end.
    bool read_packet() {
        while (next_file_packet()) {
            if (packet_->stream_index == stream_) return true;
            if (packet_->stream_index == sound_stream_) decode_sound();
        }
        return false;
    }

    // At the last picture: decodes the sound packets that follow it in the
    // file (containers interleave coarsely: an Ogg clip may keep its last
    // second there), then what the decoder still holds. The converter
    // keeps nothing back: it does not change the rate.
    // What lies further than the kept seconds past the sound not yet taken
    // is dropped, as sound nobody takes is.
    void finish_sound() {
        if (!sound_codec_ || sound_finished_) return;
        sound_finished_ = true;
        const std::size_t kept = kept_sound_seconds * sound_rate_ * static_cast<std::size_t>(sound_channels_);
        if (!draining_) {
            while (sound_.size() < kept && next_file_packet()) {
                if (packet_->stream_index == sound_stream_) decode_sound();
            }
            av_packet_unref(packet_.get());
        }
        if (avcodec_send_packet(sound_codec_.get(), nullptr) >= 0) receive_sound();
        if (sound_.size() > kept) sound_.resize(kept);
    }

    // Opens the decoder of the chosen sound track, converting to 16 bits
    // in one or two channels; a track that does not open stays silent.
    void open_sound(int stream) {
        const AVCodecParameters* parameters = format_->streams[stream]->codecpar;
        const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
        if (decoder == nullptr || parameters->sample_rate <= 0) return;
        CodecPtr codec(avcodec_alloc_context3(decoder));
        if (!codec || avcodec_parameters_to_context(codec.get(), parameters) < 0) return;
        codec->thread_count = 1;
        if (avcodec_open2(codec.get(), decoder, nullptr) < 0 || codec->ch_layout.nb_channels <= 0) return;
        sound_channels_ = codec->ch_layout.nb_channels == 1 ? 1 : 2;
        sound_rate_ = static_cast<std::uint32_t>(codec->sample_rate);
        AVChannelLayout layout;
        av_channel_layout_default(&layout, sound_channels_);
        SwrContext* raw = nullptr;
        const int made =
            swr_alloc_set_opts2(&raw, &layout, AV_SAMPLE_FMT_S16, codec->sample_rate, &codec->ch_layout,
                                codec->sample_fmt, codec->sample_rate, 0, nullptr);
        ResamplerPtr resampler(raw);
        if (made < 0 || swr_init(resampler.get()) < 0) return;
        sound_frame_.reset(av_frame_alloc());
        if (!sound_frame_) return;
        resampler_ = std::move(resampler);
        sound_codec_ = std::move(codec);
        sound_stream_ = stream;
    }

    // Decodes the sound packet in packet_ onto the kept sound; a damaged
    // packet adds nothing.
    void decode_sound() {
        if (avcodec_send_packet(sound_codec_.get(), packet_.get()) < 0) return;
        receive_sound();
        const std::size_t kept = kept_sound_seconds * sound_rate_ * static_cast<std::size_t>(sound_channels_);
        if (sound_.size() > kept)
            sound_.erase(sound_.begin(), sound_.begin() + static_cast<std::ptrdiff_t>(sound_.size() - kept));
    }

    // Converts every frame the sound decoder has ready onto the kept sound.
    void receive_sound() {
        while (avcodec_receive_frame(sound_codec_.get(), sound_frame_.get()) >= 0) {
            convert_sound(const_cast<const std::uint8_t**>(sound_frame_->extended_data),
                          sound_frame_->nb_samples);
            av_frame_unref(sound_frame_.get());
        }
    }

    // Appends the samples converted to 16 bits.
    void convert_sound(const std::uint8_t** in, int count) {
        const int room = swr_get_out_samples(resampler_.get(), count);
        if (room <= 0) return;
        const std::size_t at = sound_.size();
        sound_.resize(at + static_cast<std::size_t>(room) * static_cast<std::size_t>(sound_channels_));
        auto* out = reinterpret_cast<std::uint8_t*>(sound_.data() + at);
        const int made = swr_convert(resampler_.get(), &out, room, in, count);
        sound_.resize(at + static_cast<std::size_t>(std::max(made, 0)) *
                               static_cast<std::size_t>(sound_channels_));
    }

    // Decodes one more picture into picture_; false when none is left.
    bool decode_next() {
        for (;;) {
            const int received = avcodec_receive_frame(codec_.get(), decoded_.get());
            if (received >= 0) {
                av_frame_unref(picture_.get());
                av_frame_move_ref(picture_.get(), decoded_.get());
                // A picture of another size (a damaged stream) is not shown.
                has_picture_ = static_cast<std::uint32_t>(picture_->width) == width_ &&
                               static_cast<std::uint32_t>(picture_->height) == height_;
                ++decoded_count_;
                return true;
            }
            if (received != AVERROR(EAGAIN)) return false;
            if (draining_) return false;
            if (!read_packet()) {
                draining_ = true;
                if (avcodec_send_packet(codec_.get(), nullptr) < 0) return false;
                continue;
            }
            // A damaged packet is skipped; the next may decode.
            const int sent = avcodec_send_packet(codec_.get(), packet_.get());
            if (sent < 0 && sent != AVERROR(EAGAIN)) continue;
        }
    }

    std::string path_;
    FormatPtr format_;
    CodecPtr codec_;
    int stream_;
    FfmpegVideoLibrary::Clock clock_;
    std::uint32_t width_;
    std::uint32_t height_;
    FramePtr picture_;
    FramePtr decoded_;
    PacketPtr packet_;
    std::vector<PacketPtr> preloaded_;
    std::size_t next_packet_ = 0;
    SwsContext* scaler_ = nullptr;
    std::vector<std::uint8_t> spare_;
    std::uint32_t numerator_ = 1;
    std::uint32_t divisor_ = 1;
    std::uint32_t frame_count_ = 0;
    std::uint32_t frame_ = 1;
    std::uint32_t decoded_count_ = 0;
    std::int32_t tracks_ = 0;
    std::int32_t volume_ = 32768;
    int sound_stream_ = -1;
    CodecPtr sound_codec_;
    ResamplerPtr resampler_;
    FramePtr sound_frame_;
    std::vector<std::int16_t> sound_;
    std::uint32_t sound_rate_ = 0;
    std::int32_t sound_channels_ = 0;
    double start_ = 0.0;
    double paused_at_ = 0.0;
    bool paused_ = false;
    bool preload_ = false;
    bool draining_ = false;
    bool sound_finished_ = false;
    bool exhausted_ = false;
    bool has_picture_ = false;
};

}  // namespace

FfmpegVideoLibrary::FfmpegVideoLibrary(Clock clock)
    : clock_(clock ? std::move(clock) : Clock(monotonic_seconds)) {}

std::unique_ptr<VideoClip> FfmpegVideoLibrary::open(const std::string& path, const VideoOpenRequest& request,
                                                    std::string* refusal) {
    std::string why;
    std::unique_ptr<VideoClip> clip = open_clip(path, request, why);
    if (clip == nullptr && refusal != nullptr) *refusal = std::move(why);
    return clip;
}

std::unique_ptr<VideoClip> FfmpegVideoLibrary::open_clip(const std::string& path,
                                                         const VideoOpenRequest& request,
                                                         std::string& refusal) {
    FormatPtr format = open_format(path, refusal);
    if (!format) return nullptr;
    const AVCodec* decoder = nullptr;
    const int stream = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (stream == AVERROR_DECODER_NOT_FOUND) {
        const int any = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        refusal = "FFmpeg has no decoder for its video codec";
        if (any >= 0)
            refusal += std::string(" ") + avcodec_get_name(format->streams[any]->codecpar->codec_id);
        return nullptr;
    }
    if (stream < 0 || decoder == nullptr) {
        refusal = "it holds no video stream";
        return nullptr;
    }
    const AVCodecParameters* parameters = format->streams[stream]->codecpar;
    const std::string codec_name = avcodec_get_name(parameters->codec_id);
    if (parameters->width <= 0 || parameters->height <= 0 ||
        static_cast<std::uint32_t>(parameters->width) > max_size ||
        static_cast<std::uint32_t>(parameters->height) > max_size) {
        refusal = "its pictures are " + std::to_string(parameters->width) + " x " +
                  std::to_string(parameters->height) + " pixels (at most " + std::to_string(max_size) +
                  " a side are read)";
        return nullptr;
    }
    CodecPtr codec(avcodec_alloc_context3(decoder));
    bool started = codec && avcodec_parameters_to_context(codec.get(), parameters) >= 0;
    if (started) {
        // One thread a clip: the owner decides where a movie runs.
        codec->thread_count = 1;
        started = avcodec_open2(codec.get(), decoder, nullptr) >= 0;
    }
    if (!started) {
        refusal = "FFmpeg's " + codec_name + " decoder does not start for it";
        return nullptr;
    }
    if (codec->width != parameters->width || codec->height != parameters->height) {
        refusal = "its " + codec_name + " pictures are not the size its container says";
        return nullptr;
    }
    auto clip = std::make_unique<FfmpegClip>(path, std::move(format), std::move(codec), stream, clock_);
    if (!clip->prepare(request, codec_name, refusal)) return nullptr;
    return clip;
}

void install_video() {
    // The engine reports a movie that does not open; FFmpeg's own lines
    // would only repeat it.
    av_log_set_level(AV_LOG_QUIET);
    static FfmpegVideoLibrary library;
    install_video_library(&library);
}

}  // namespace kvr::platform
