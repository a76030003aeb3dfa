// The script members of the video player ("VideoPlayer").
#include "script/member_binding.h"
#include "sound/video_player.h"

namespace kvr {

void VideoPlayer::register_members(script::MemberSet& set) {
    set.add("start_playing_synch", &VideoPlayer::start_playing_synch);
    set.add("start_playing_asynch", &VideoPlayer::start_playing_asynch);
    set.add("update", &VideoPlayer::update);
    set.add("start_fadeout", &VideoPlayer::start_fadeout);
    set.add("stop_playing", &VideoPlayer::stop_playing);
    set.add("loop_count", &VideoPlayer::loop_count);
}

}  // namespace kvr
