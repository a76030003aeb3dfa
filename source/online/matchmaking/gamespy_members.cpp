// The script members of the matchmaking object, in the order scripts see
// them.
#include "online/matchmaking/gamespy.h"
#include "script/libraries/script_vector.h"
#include "script/member_binding.h"

namespace kvr {

void Gamespy::register_members(script::MemberSet& set) {
    set.add("available", &Gamespy::available);
    set.add("connect", &Gamespy::connect);
    set.add("disconnect", &Gamespy::disconnect);
    set.add("is_connected", &Gamespy::is_connected);
    set.add("fix_nick", &Gamespy::fix_nick);
    set.add("change_nick", &Gamespy::change_nick);
    set.add("nick", &Gamespy::nick);
    set.add("new_user", &Gamespy::new_user);
    set.add("connect_user", &Gamespy::connect_user);
    set.add("suggest_unique_nick", &Gamespy::suggest_unique_nick);
    set.add("set_callback_object", &Gamespy::set_callback_object);
    set.add("main_room", &Gamespy::main_room);
    set.add("room_name", &Gamespy::room_name);
    set.add("join_title_room", &Gamespy::join_title_room);
    set.add("leave_title_room", &Gamespy::leave_title_room);
    set.add("message_room", &Gamespy::message_room);
    set.add("message_player", &Gamespy::message_player);
    set.add("refresh_group_list", &Gamespy::refresh_group_list);
    set.add("num_groups", &Gamespy::num_groups);
    set.add("group_id", &Gamespy::group_id);
    set.add("group_name", &Gamespy::group_name);
    set.add("join_group_room", &Gamespy::join_group_room);
    set.add("leave_group_room", &Gamespy::leave_group_room);
    set.add("refresh_player_list", &Gamespy::refresh_player_list);
    set.add("num_players", &Gamespy::num_players);
    set.add("player", &Gamespy::player);
    set.add("create_staging_room", &Gamespy::create_staging_room);
    set.add("set_room_name", &Gamespy::set_room_name);
    set.add("join_staging_room", &Gamespy::join_staging_room);
    set.add("leave_staging_room", &Gamespy::leave_staging_room);
    set.add("kick_player", &Gamespy::kick_player);
    set.add("is_player_host", &Gamespy::is_player_host);
    set.add("player_flag", &Gamespy::player_flag);
    set.add("player_ping", &Gamespy::player_ping);
    set.add("start_reporting", &Gamespy::start_reporting);
    set.add("set_num_game_players", &Gamespy::set_num_game_players);
    set.add("set_num_game_teams", &Gamespy::set_num_game_teams);
    set.add("set_server_key", &Gamespy::set_server_key);
    set.add("set_player_key", &Gamespy::set_player_key);
    set.add("set_team_key", &Gamespy::set_team_key);
    set.add("set_ready", &Gamespy::set_ready);
    set.add("are_all_ready", &Gamespy::are_all_ready);
    set.add("start_game", &Gamespy::start_game);
    set.add("start_playing", &Gamespy::start_playing);
    set.add("stop_game", &Gamespy::stop_game);
    set.add("start_listing_games", &Gamespy::start_listing_games);
    set.add("stop_listing_games", &Gamespy::stop_listing_games);
    set.add("listing_games_progress", &Gamespy::listing_games_progress);
    set.add("game_list", &Gamespy::game_list);
    set.add("game_exists", &Gamespy::game_exists);
    set.add("game_name", &Gamespy::game_name);
    set.add("game_address", &Gamespy::game_address);
    set.add("game_name_to_id", &Gamespy::game_name_to_id);
    set.add("game_update_keys", &Gamespy::game_update_keys);
    set.add("game_key", &Gamespy::game_key);
    set.add("game_player_key", &Gamespy::game_player_key);
    set.add("game_team_key", &Gamespy::game_team_key);
    set.add("game_ping", &Gamespy::game_ping);
    set.add("is_playing", &Gamespy::is_playing);
    set.add("public_address", static_cast<std::string (Gamespy::*)() const>(&Gamespy::public_address));
    set.add("set_country_code", &Gamespy::set_country_code);
    set.add("send_password_reminder", &Gamespy::send_password_reminder);
    set.add("track_usage", &Gamespy::track_usage);
}

}  // namespace kvr
