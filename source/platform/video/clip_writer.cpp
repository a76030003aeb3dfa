#include "platform/video/clip_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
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

struct Writer {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    bool opened = false;

    ~Writer() {
        sws_freeContext(scaler);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        if (format != nullptr) {
            if (opened) avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }

    void drain(const std::string& path, const AVStream* stream) {
        for (;;) {
            const int received = avcodec_receive_packet(codec, packet);
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return;
            if (received < 0) fail(path, "encoding failed");
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (av_interleaved_write_frame(format, packet) < 0) fail(path, "writing failed");
        }
    }
};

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

    std::vector<AVStream*> tracks;
    for (std::int32_t i = 0; i < spec.sound_tracks; ++i) {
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
    }
    if (avcodec_send_frame(writer.codec, nullptr) < 0) fail(path, "encoding failed");
    writer.drain(path, video);
    if (av_write_trailer(writer.format) < 0) fail(path, "cannot finish");
}

}  // namespace kvr::platform
