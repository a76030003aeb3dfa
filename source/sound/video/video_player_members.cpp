// The script members of the video player ("VideoPlayer").
#include "script/member_binding.h"
#include "sound/video/video_player.h"

namespace kvr {

void VideoPlayer::register_members(script::MemberSet& set) {
    set.add({"start_playing_synch",
             "(file, looping, x, y, preload, sound_fade, picture_fade, red, green, blue) plays the movie "
             "full screen, stepped by `update`: at pixel offset x, y (negative: centred), fading in from the "
             "colour (0-255 each) over the fade times in seconds"},
            &VideoPlayer::start_playing_synch);
    set.add({"start_playing_asynch",
             "(file, looping, x, y, preload, sound_fade, picture_fade, red, green, blue) as "
             "`start_playing_synch`, on a thread of its own that keeps playing while a level loads"},
            &VideoPlayer::start_playing_asynch);
    set.add({"update", "shows the next movie frame when it is due; false when the graphics device was lost"},
            &VideoPlayer::update);
    set.add({"start_fadeout",
             "(sound_fade, picture_fade, red, green, blue) fades the movie out to the colour (0-255 each) "
             "over the fade times in seconds"},
            &VideoPlayer::start_fadeout, script::Arity{5, 5});
    set.add({"stop_playing", "(fade_first) ends the movie, after its fade-out when fade_first"},
            &VideoPlayer::stop_playing);
    set.add({"loop_count", "how many times the movie has started again"}, &VideoPlayer::loop_count);
}

}  // namespace kvr
