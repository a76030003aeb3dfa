// The script members of the matchmaking object, in the order scripts see
// them.
#include "online/matchmaking/gamespy.h"
#include "script/libraries/script_vector.h"
#include "script/member_binding.h"

namespace kvr {

void Gamespy::register_members(script::MemberSet& set) {
    set.add({"available", "whether the matchmaking service answered and the kit runs"}, &Gamespy::available);
    set.add({"connect",
             "(nick) logs in to the lobby under the nick; answers come as the events \"connect_succeeded\" "
             "or \"connect_failed\""},
            &Gamespy::connect);
    set.add({"disconnect", "leaves the lobby"}, &Gamespy::disconnect);
    set.add({"is_connected", "whether the lobby connection is up"}, &Gamespy::is_connected);
    set.add({"fix_nick", "(nick) the nick with the characters the service refuses replaced"},
            &Gamespy::fix_nick);
    set.add(
        {"change_nick",
         "(nick) asks for another nick; answers come as \"change_nick_succeeded\" or \"change_nick_failed\""},
        &Gamespy::change_nick);
    set.add({"nick", "the nick the lobby took last, kept after a disconnect; empty before the first login"},
            &Gamespy::nick);
    set.add(
        {"new_user",
         "(email, nick, password) makes the account with the nick as its unique nick, or finds it made (it "
         "does not log in); answers come as \"new_user_succeeded\" or \"new_user_failed\""},
        &Gamespy::new_user);
    set.add({"connect_user",
             "(unused, nick, password) logs in with an account; answers come as \"connect_succeeded\" or "
             "\"connect_failed\""},
            &Gamespy::connect_user);
    set.add({"suggest_unique_nick",
             "(nick) asks for free nicks like it; they come as the event \"suggest_unique_nick\""},
            &Gamespy::suggest_unique_nick);
    set.add({"set_callback_object",
             "(object) the object whose member named like each event (with the event's texts as arguments) "
             "hears of every result"},
            &Gamespy::set_callback_object);
    set.add({"main_room",
             "the room the player is in, a staging room before a group room before the title room: "
             "\"staging\", \"group\", \"title\" or \"none\""},
            &Gamespy::main_room);
    set.add({"room_name", "the name of that room; empty outside rooms"}, &Gamespy::room_name);
    set.add({"join_title_room",
             "joins the game's title room; answers come as \"join_room_succeeded\" or \"join_room_failed\""},
            &Gamespy::join_title_room);
    set.add({"leave_title_room", "(reason) leaves the title room"}, &Gamespy::leave_title_room);
    set.add({"message_room", "(text) sends the text to the `main_room`"}, &Gamespy::message_room);
    set.add({"message_player", "(nick, text) sends the text to one player (only while in a room)"},
            &Gamespy::message_player);
    set.add({"refresh_group_list",
             "asks for the group rooms; the event \"group_list_refreshed\" says when they are there"},
            &Gamespy::refresh_group_list);
    set.add({"num_groups", "the number of group rooms listed"}, &Gamespy::num_groups);
    set.add({"group_id", "(index) the id of the listed group room; 0 outside the list"}, &Gamespy::group_id);
    set.add({"group_name", "(index) the name of the listed group room; empty outside the list"},
            &Gamespy::group_name);
    set.add({"join_group_room", "(group) joins the group room of that id"}, &Gamespy::join_group_room);
    set.add({"leave_group_room", "(reason) leaves the group room"}, &Gamespy::leave_group_room);
    set.add({"refresh_player_list",
             "asks for the players of the `main_room`; the event \"player_list_refreshed\" says when they "
             "are there"},
            &Gamespy::refresh_player_list);
    set.add({"num_players", "the number of players listed"}, &Gamespy::num_players);
    set.add({"player", "(index) the nick of the listed player; empty outside the list"}, &Gamespy::player);
    set.add({"create_staging_room",
             "(name, max_players, password) hosts a staging room for a game (empty password: open)"},
            &Gamespy::create_staging_room);
    set.add({"set_room_name", "(name) renames the hosted staging room"}, &Gamespy::set_room_name);
    set.add(
        {"join_staging_room", "(game, password) joins the staging room of the listed game, by id or name"},
        &Gamespy::join_staging_room);
    set.add({"leave_staging_room", "(reason) leaves the staging room"}, &Gamespy::leave_staging_room);
    set.add({"kick_player", "(nick, reason) removes a player from the `main_room`"}, &Gamespy::kick_player);
    set.add({"is_player_host", "(nick) whether the player hosts the room"}, &Gamespy::is_player_host);
    set.add({"player_flag",
             "(nick, flag) whether the player has the flag: \"staging\", \"ready\", \"playing\", \"away\", "
             "\"host\", \"op\" or \"voice\""},
            &Gamespy::player_flag);
    set.add({"player_ping",
             "(nick) the ping to the player, in milliseconds; -1 when unknown, in silence: pings arrive over "
             "time, and a script polls whether one has"},
            &Gamespy::player_ping);
    set.add({"start_reporting", "starts telling the service about the hosted game"},
            &Gamespy::start_reporting);
    set.add({"set_num_game_players", "(count) how many players the game report lists"},
            &Gamespy::set_num_game_players);
    set.add({"set_num_game_teams", "(count) how many teams the game report lists"},
            &Gamespy::set_num_game_teams);
    set.add({"set_server_key", "(key, value) a value of the hosted game's report"}, &Gamespy::set_server_key);
    set.add({"set_player_key", "(player, key, value) a player's value of the hosted game's report"},
            &Gamespy::set_player_key);
    set.add({"set_team_key", "(team, key, value) a team's value of the hosted game's report"},
            &Gamespy::set_team_key);
    set.add({"set_ready", "(ready) marks this player ready in the staging room"}, &Gamespy::set_ready);
    set.add({"are_all_ready", "whether every player of the staging room is ready"}, &Gamespy::are_all_ready);
    set.add({"start_game",
             "the host starts the game: the staging room's players get the event \"game_started\" with its "
             "address"},
            &Gamespy::start_game);
    set.add({"start_playing", "marks this player as playing"}, &Gamespy::start_playing);
    set.add({"stop_game", "marks this player as no longer playing (the game is over)"}, &Gamespy::stop_game);
    set.add({"start_listing_games",
             "(filter) lists the hosted games that match the service's filter text; the event "
             "\"game_list_changed\" says when the list changes"},
            &Gamespy::start_listing_games);
    set.add({"stop_listing_games", "stops listing games"}, &Gamespy::stop_listing_games);
    set.add({"listing_games_progress", "how far the listing has got, as the service last reported it"},
            &Gamespy::listing_games_progress);
    set.add({"game_list", "a vector of the listed games' ids"}, &Gamespy::game_list);
    set.add({"game_exists", "(id) whether the listed game exists"}, &Gamespy::game_exists);
    set.add({"game_name", "(id) the listed game's name; empty for an unknown id"}, &Gamespy::game_name);
    set.add({"game_address",
             "(id) the address to reach the listed game at (\"a.b.c.d:port\"); empty for an unknown id"},
            &Gamespy::game_address);
    set.add({"game_name_to_id",
             "(name) the id of the listed game of that name; -1 when none, in silence: the list fills over "
             "time, and a script polls whether the game is listed"},
            &Gamespy::game_name_to_id);
    set.add({"game_update_keys", "(id) asks the listed game for its report values again"},
            &Gamespy::game_update_keys);
    set.add({"game_key", "(id, key) a value of the listed game's report; empty when unknown"},
            &Gamespy::game_key);
    set.add({"game_player_key",
             "(id, player, key) a player's value of the listed game's report; empty when unknown"},
            &Gamespy::game_player_key);
    set.add(
        {"game_team_key", "(id, team, key) a team's value of the listed game's report; empty when unknown"},
        &Gamespy::game_team_key);
    set.add({"game_ping", "(id) the ping to the listed game, in milliseconds; 0 when unknown"},
            &Gamespy::game_ping);
    set.add({"is_playing", "whether this player plays a started game"}, &Gamespy::is_playing);
    set.add({"public_address",
             "this machine's address as the service sees it (\"a.b.c.d:port\"); empty until known"},
            static_cast<std::string (Gamespy::*)() const>(&Gamespy::public_address));
    set.add({"set_country_code", "(code) stores the player's country code with the account"},
            &Gamespy::set_country_code);
    set.add({"send_password_reminder",
             "(email_template, email, unique_nick) asks the service to mail the account's password"},
            &Gamespy::send_password_reminder);
    set.add({"track_usage", "tells the service that the game runs, with its version"}, &Gamespy::track_usage);
}

}  // namespace kvr
