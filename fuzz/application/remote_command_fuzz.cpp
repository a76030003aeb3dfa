// Any bytes as a remote-command stream, fed in chunk sizes that the input's
// first bytes choose: the reader never reads outside what it was given,
// holds at most one capped frame, and answers the same frames however the
// stream is cut.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "application/remote_command_server.h"

namespace {

std::vector<std::string> read(const std::uint8_t* data, std::size_t size, const std::uint8_t* cuts, std::size_t cut_count) {
    RemoteFrameReader reader;
    std::vector<std::string> events;
    std::size_t at = 0;
    std::size_t i = 0;
    while (at < size) {
        const std::size_t chunk = cut_count == 0 ? size : std::size_t{cuts[i++ % cut_count]} + 1;
        const std::size_t n = chunk < size - at ? chunk : size - at;
        reader.append(data + at, n);
        at += n;
        std::string command;
        for (;;) {
            const RemoteFrameReader::Result result = reader.next(command);
            if (result == RemoteFrameReader::Result::need_more) break;
            if (result == RemoteFrameReader::Result::bad) {
                events.push_back("bad");
                return events;
            }
            events.push_back(result == RemoteFrameReader::Result::command ? "c" + command : "s");
        }
        if (reader.buffered() > RemoteFrameReader::max_frame_length + 8 + n) std::abort();
    }
    return events;
}

}  // namespace

namespace fuzz::remote_command {

int test_one_input(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t cut_count = data[0] % 8;
    if (size < 1 + cut_count) return 0;
    const std::uint8_t* cuts = data + 1;
    const std::uint8_t* stream = data + 1 + cut_count;
    const std::size_t stream_size = size - 1 - cut_count;
    if (read(stream, stream_size, cuts, cut_count) != read(stream, stream_size, nullptr, 0)) std::abort();
    return 0;
}

}  // namespace fuzz::remote_command
