#include "platform/video/clip_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

namespace kvr::platform {

namespace {

[[noreturn]] void fail(const std::string& path, const char* what) {
    throw std::runtime_error("[ClipWriter] " + std::string(what) + ": " + path);
}

constexpr int audio_rate = 22050;

// The encoder's first pixel format that the converter writes (planar 4:2:0
// when it lists none); none when the converter writes none of them.
AVPixelFormat encoder_format(const AVCodec& encoder) {
    if (encoder.pix_fmts == nullptr) return AV_PIX_FMT_YUV420P;
    for (const AVPixelFormat* format = encoder.pix_fmts; *format != AV_PIX_FMT_NONE; ++format)
        if (sws_isSupportedOutput(*format) > 0) return *format;
    return AV_PIX_FMT_NONE;
}

// The encoder's rate: 22,050 when it takes any or that one, else the
// lowest it lists above that (or its highest).
int encoder_rate(const AVCodec& encoder) {
    if (encoder.supported_samplerates == nullptr) return audio_rate;
    int chosen = 0;
    for (const int* rate = encoder.supported_samplerates; *rate != 0; ++rate) {
        if (*rate == audio_rate) return audio_rate;
        if (*rate > audio_rate ? chosen < audio_rate || *rate < chosen : *rate > chosen) chosen = *rate;
    }
    return chosen != 0 ? chosen : audio_rate;
}

// One sound track made by an audio encoder: silence, a frame of the
// encoder's size at a time.
struct SoundTrack {
    AVStream* stream = nullptr;
    AVCodecContext* codec = nullptr;
    AVFrame* frame = nullptr;
    // The samples the frame's buffer holds.
    int capacity = 0;
    std::int64_t written = 0;

    ~SoundTrack() {
        av_frame_free(&frame);
        avcodec_free_context(&codec);
    }
};

struct Writer {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    std::vector<std::unique_ptr<SoundTrack>> sound;
    bool opened = false;

    ~Writer() {
        sws_freeContext(scaler);
        sound.clear();
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        if (format != nullptr) {
            if (opened) avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }

    void drain(const std::string& path, const AVStream* stream) { drain(path, codec, stream); }

    void drain(const std::string& path, AVCodecContext* from, const AVStream* stream) {
        for (;;) {
            const int received = avcodec_receive_packet(from, packet);
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return;
            if (received < 0) fail(path, "encoding failed");
            av_packet_rescale_ts(packet, from->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (av_interleaved_write_frame(format, packet) < 0) fail(path, "writing failed");
        }
    }

    // Encodes the track's silence up to `until` samples; the last frame may
    // be short when the encoder takes that (else it is whole).
    void encode_sound(const std::string& path, SoundTrack& track, std::int64_t until, bool last) {
        AVCodecContext& encoder = *track.codec;
        const bool any_size =
            encoder.frame_size == 0 || (encoder.codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) != 0;
        const bool short_last =
            any_size || (encoder.codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0;
        while (track.written < until) {
            std::int64_t count = any_size ? until - track.written : encoder.frame_size;
            if (track.written + count > until) {
                if (!last) break;
                if (short_last) count = until - track.written;
            }
            // A copy made writable has the samples that nb_samples says.
            track.frame->nb_samples = track.capacity;
            if (av_frame_make_writable(track.frame) < 0) fail(path, "out of memory");
            track.frame->nb_samples = static_cast<int>(count);
            av_samples_set_silence(track.frame->extended_data, 0, track.frame->nb_samples,
                                   encoder.ch_layout.nb_channels, encoder.sample_fmt);
            track.frame->pts = track.written;
            if (avcodec_send_frame(track.codec, track.frame) < 0) fail(path, "encoding failed");
            drain(path, track.codec, track.stream);
            track.written += count;
        }
    }
};

// A sound track of the named encoder, opened, its stream's parameters set.
std::unique_ptr<SoundTrack> open_sound_track(const std::string& path, Writer& writer, const AVCodec& encoder,
                                             std::int64_t samples) {
    auto track = std::make_unique<SoundTrack>();
    track->stream = avformat_new_stream(writer.format, nullptr);
    track->codec = avcodec_alloc_context3(&encoder);
    track->frame = av_frame_alloc();
    if (track->stream == nullptr || track->codec == nullptr || track->frame == nullptr)
        fail(path, "out of memory");
    AVCodecContext& codec = *track->codec;
    codec.sample_fmt = encoder.sample_fmts != nullptr ? encoder.sample_fmts[0] : AV_SAMPLE_FMT_S16;
    codec.sample_rate = encoder_rate(encoder);
    av_channel_layout_default(&codec.ch_layout, 1);
    codec.time_base = AVRational{1, codec.sample_rate};
    codec.thread_count = 1;
    if ((writer.format->oformat->flags & AVFMT_GLOBALHEADER) != 0) codec.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(track->codec, &encoder, nullptr) < 0) fail(path, "sound encoder does not open");
    if (avcodec_parameters_from_context(track->stream->codecpar, track->codec) < 0)
        fail(path, "encoder settings");
    track->stream->time_base = codec.time_base;
    AVFrame& frame = *track->frame;
    frame.format = codec.sample_fmt;
    frame.sample_rate = codec.sample_rate;
    if (av_channel_layout_copy(&frame.ch_layout, &codec.ch_layout) < 0) fail(path, "out of memory");
    const bool any_size =
        codec.frame_size == 0 || (encoder.capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) != 0;
    frame.nb_samples = any_size ? static_cast<int>(std::max<std::int64_t>(samples, 1)) : codec.frame_size;
    if (av_frame_get_buffer(track->frame, 0) < 0) fail(path, "out of memory");
    track->capacity = frame.nb_samples;
    return track;
}

}  // namespace

void write_clip(const std::string& path, const ClipSpec& spec, const DrawFrame& draw) {
    if (spec.width <= 0 || spec.height <= 0 || spec.frames <= 0 || spec.rate_numerator <= 0 ||
        spec.rate_divisor <= 0)
        fail(path, "bad clip settings");
    Writer writer;
    if (avformat_alloc_output_context2(&writer.format, nullptr, nullptr, path.c_str()) < 0)
        fail(path, "no container");
    const bool named = !spec.encoder.empty();
    const bool lossless = !named && spec.codec == ClipSpec::Codec::lossless;
    const AVCodec* encoder = named ? avcodec_find_encoder_by_name(spec.encoder.c_str())
                                   : avcodec_find_encoder(lossless ? AV_CODEC_ID_FFV1 : AV_CODEC_ID_MPEG4);
    if (encoder == nullptr) fail(path, "no encoder");
    const AVPixelFormat pixels_format = lossless ? AV_PIX_FMT_RGB32 : encoder_format(*encoder);
    if (pixels_format == AV_PIX_FMT_NONE) fail(path, "no pixel format");
    AVStream* video = avformat_new_stream(writer.format, nullptr);
    writer.codec = avcodec_alloc_context3(encoder);
    if (video == nullptr || writer.codec == nullptr) fail(path, "out of memory");
    AVCodecContext& codec = *writer.codec;
    codec.width = spec.width;
    codec.height = spec.height;
    codec.time_base = AVRational{spec.rate_divisor, spec.rate_numerator};
    codec.framerate = AVRational{spec.rate_numerator, spec.rate_divisor};
    codec.pix_fmt = pixels_format;
    codec.gop_size = spec.key_frame_interval;
    codec.thread_count = 1;
    // About two bits a pixel a second: small files that still look like the
    // pictures drawn.
    if (!lossless)
        codec.bit_rate = std::max<std::int64_t>(
            static_cast<std::int64_t>(spec.width) * spec.height * 2 * spec.rate_numerator / spec.rate_divisor,
            100000);
    if ((writer.format->oformat->flags & AVFMT_GLOBALHEADER) != 0) codec.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // Options of some encoders, which the others ignore: x265 reports on
    // standard error itself, past FFmpeg's log; libaom's and libvpx's
    // default speeds take seconds a picture of noise.
    av_opt_set(codec.priv_data, "x265-params", "log-level=error", 0);
    av_opt_set(codec.priv_data, "cpu-used", "6", 0);
    if (avcodec_open2(writer.codec, encoder, nullptr) < 0) fail(path, "encoder does not open");
    if (avcodec_parameters_from_context(video->codecpar, writer.codec) < 0) fail(path, "encoder settings");
    video->time_base = codec.time_base;
    video->avg_frame_rate = codec.framerate;

    // The sound of a track runs as long as the pictures.
    const auto sound_until = [&spec](std::int32_t frames, int rate) {
        return static_cast<std::int64_t>(frames) * rate * spec.rate_divisor / spec.rate_numerator;
    };
    const AVCodec* sound_encoder = nullptr;
    if (!spec.sound_encoder.empty() && spec.sound_tracks > 0) {
        sound_encoder = avcodec_find_encoder_by_name(spec.sound_encoder.c_str());
        if (sound_encoder == nullptr || sound_encoder->type != AVMEDIA_TYPE_AUDIO)
            fail(path, "no sound encoder");
        for (std::int32_t i = 0; i < spec.sound_tracks; ++i)
            writer.sound.push_back(open_sound_track(path, writer, *sound_encoder,
                                                    sound_until(spec.frames, encoder_rate(*sound_encoder))));
    }
    std::vector<AVStream*> tracks;
    for (std::int32_t i = 0; sound_encoder == nullptr && i < spec.sound_tracks; ++i) {
        AVStream* track = avformat_new_stream(writer.format, nullptr);
        if (track == nullptr) fail(path, "out of memory");
        track->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
        track->codecpar->codec_id = AV_CODEC_ID_PCM_S16LE;
        track->codecpar->sample_rate = audio_rate;
        av_channel_layout_default(&track->codecpar->ch_layout, 1);
        track->codecpar->bits_per_coded_sample = 16;
        track->codecpar->block_align = 2;
        track->time_base = AVRational{1, audio_rate};
        tracks.push_back(track);
    }

    if (avio_open(&writer.format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) fail(path, "cannot create");
    writer.opened = true;
    if (avformat_write_header(writer.format, nullptr) < 0) fail(path, "cannot write header");

    writer.frame = av_frame_alloc();
    writer.packet = av_packet_alloc();
    if (writer.frame == nullptr || writer.packet == nullptr) fail(path, "out of memory");
    writer.frame->format = codec.pix_fmt;
    writer.frame->width = spec.width;
    writer.frame->height = spec.height;
    if (av_frame_get_buffer(writer.frame, 0) < 0) fail(path, "out of memory");
    if (!lossless) {
        writer.scaler = sws_getContext(spec.width, spec.height, AV_PIX_FMT_BGRA, spec.width, spec.height,
                                       pixels_format, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (writer.scaler == nullptr) fail(path, "no converter");
    }

    const int pitch = spec.width * 4;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(pitch) * static_cast<std::size_t>(spec.height));
    const int samples =
        static_cast<int>(static_cast<std::int64_t>(audio_rate) * spec.rate_divisor / spec.rate_numerator);
    std::vector<std::uint8_t> silence(static_cast<std::size_t>(std::max(samples, 1)) * 2, 0);
    for (std::int32_t index = 0; index < spec.frames; ++index) {
        draw(index, pixels.data(), pitch);
        for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
        if (av_frame_make_writable(writer.frame) < 0) fail(path, "out of memory");
        if (lossless) {
            for (int y = 0; y < spec.height; ++y)
                std::copy_n(
                    pixels.data() + static_cast<std::ptrdiff_t>(y) * pitch, pitch,
                    writer.frame->data[0] + static_cast<std::ptrdiff_t>(y) * writer.frame->linesize[0]);
        } else {
            const std::uint8_t* source[1] = {pixels.data()};
            sws_scale(writer.scaler, source, &pitch, 0, spec.height, writer.frame->data,
                      writer.frame->linesize);
        }
        writer.frame->pts = index;
        if (avcodec_send_frame(writer.codec, writer.frame) < 0) fail(path, "encoding failed");
        writer.drain(path, video);
        for (AVStream* track : tracks) {
            AVPacket* packet = writer.packet;
            if (av_new_packet(packet, static_cast<int>(silence.size())) < 0) fail(path, "out of memory");
            std::copy(silence.begin(), silence.end(), packet->data);
            packet->stream_index = track->index;
            packet->pts = packet->dts = av_rescale_q(index, codec.time_base, track->time_base);
            packet->duration = samples;
            if (av_interleaved_write_frame(writer.format, packet) < 0) fail(path, "writing failed");
        }
        for (const auto& track : writer.sound) {
            const bool last = index + 1 == spec.frames;
            writer.encode_sound(path, *track, sound_until(index + 1, track->codec->sample_rate), last);
        }
    }
    for (const auto& track : writer.sound) {
        if (avcodec_send_frame(track->codec, nullptr) < 0) fail(path, "encoding failed");
        writer.drain(path, track->codec, track->stream);
    }
    if (avcodec_send_frame(writer.codec, nullptr) < 0) fail(path, "encoding failed");
    writer.drain(path, video);
    if (av_write_trailer(writer.format) < 0) fail(path, "cannot finish");
}

}  // namespace kvr::platform
