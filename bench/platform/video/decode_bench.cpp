// Decoding a 640 x 360 clip (MPEG-4 part 2, 60 frames at 30 per second)
// into 32-bit pixels: through the video library (platform/video: decode the
// frame due, convert it into the caller's buffer, move on) against the same
// work straight on libavformat, libavcodec and libswscale. Items are frames;
// at the clip's end both go back to its start, which each pays the same
// way (a seek and a decoder flush). The goal: the library at most 1.1 x the
// direct decode. Meaningful in an optimised build without sanitizers; run
// with --benchmark_enable_random_interleaving=true to interleave the two.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/video/clip_writer.h"
#include "platform/video/ffmpeg_video.h"

namespace {

constexpr int clip_width = 640;
constexpr int clip_height = 360;
constexpr int clip_frames = 60;

// Written once per process, removed at exit.
const std::string& clip_path() {
    struct Clip {
        std::string path = (std::filesystem::temp_directory_path() / "torvan-decode-bench.avi").string();
        Clip() {
            kvr::platform::ClipSpec spec;
            spec.width = clip_width;
            spec.height = clip_height;
            spec.frames = clip_frames;
            spec.rate_numerator = 30;
            spec.codec = kvr::platform::ClipSpec::Codec::mpeg4;
            kvr::platform::write_clip(path, spec,
                                      [](std::int32_t index, std::uint8_t* pixels, std::int32_t pitch) {
                                          for (int y = 0; y < clip_height; ++y)
                                              for (int x = 0; x < clip_width; ++x) {
                                                  std::uint8_t* pixel = pixels + y * pitch + x * 4;
                                                  pixel[0] = static_cast<std::uint8_t>(x + index * 4);
                                                  pixel[1] = static_cast<std::uint8_t>(y * 2 + index);
                                                  pixel[2] = static_cast<std::uint8_t>((x ^ y) + index * 8);
                                              }
                                      });
        }
        ~Clip() {
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
        }
    };
    static const Clip clip;
    return clip.path;
}

void BM_LibraryDecode(benchmark::State& state) {
    kvr::platform::FfmpegVideoLibrary library([] { return 1.0e9; });
    auto clip = library.open(clip_path(), {});
    if (clip == nullptr) {
        state.SkipWithError("the clip does not open");
        return;
    }
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(clip_width) * clip_height * 4);
    const auto surface = static_cast<std::uint32_t>(kvr::VideoSurface::b8g8r8x8) | kvr::video_copy_all;
    for (auto _ : state) {
        clip->do_frame();
        clip->copy_to_buffer(pixels.data(), clip_width * 4, clip_height, surface);
        if (clip->frame() == clip->frame_count())
            clip->go_to(1, 0);
        else
            clip->next_frame();
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LibraryDecode)->Unit(benchmark::kMicrosecond);

// The peer: libavformat, libavcodec and libswscale called directly.
void BM_DirectDecode(benchmark::State& state) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, clip_path().c_str(), nullptr, nullptr) < 0 ||
        avformat_find_stream_info(format, nullptr) < 0) {
        state.SkipWithError("the clip does not open");
        return;
    }
    const AVCodec* decoder = nullptr;
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    AVCodecContext* codec = avcodec_alloc_context3(decoder);
    avcodec_parameters_to_context(codec, format->streams[stream]->codecpar);
    codec->thread_count = 1;
    avcodec_open2(codec, decoder, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* scaler = nullptr;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(clip_width) * clip_height * 4);
    bool draining = false;
    const auto next_frame = [&] {
        for (;;) {
            if (avcodec_receive_frame(codec, frame) >= 0) return true;
            if (draining) {
                // The end: back to the start.
                av_seek_frame(format, stream, 0, AVSEEK_FLAG_BACKWARD);
                avcodec_flush_buffers(codec);
                draining = false;
                continue;
            }
            bool sent = false;
            while (av_read_frame(format, packet) >= 0) {
                const bool ours = packet->stream_index == stream;
                if (ours) avcodec_send_packet(codec, packet);
                av_packet_unref(packet);
                if (ours) {
                    sent = true;
                    break;
                }
            }
            if (!sent) {
                avcodec_send_packet(codec, nullptr);
                draining = true;
            }
        }
    };
    for (auto _ : state) {
        next_frame();
        scaler = sws_getCachedContext(scaler, frame->width, frame->height,
                                      static_cast<AVPixelFormat>(frame->format), frame->width, frame->height,
                                      AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
        std::uint8_t* planes[4] = {pixels.data(), nullptr, nullptr, nullptr};
        const int pitches[4] = {clip_width * 4, 0, 0, 0};
        sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, pitches);
        av_frame_unref(frame);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetItemsProcessed(state.iterations());
    sws_freeContext(scaler);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
}
BENCHMARK(BM_DirectDecode)->Unit(benchmark::kMicrosecond);

}  // namespace
